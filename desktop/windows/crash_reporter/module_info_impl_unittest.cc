/*
 * Builds small 64-bit PE files in memory, damages some of them, writes them to a temporary folder
 * and checks what ModuleInfoImpl reports after mapping them. One set of constants fixes where the
 * headers, export name, resource tree and version data lie, and the builder, the damage functions
 * and the expectations all rely on it, so a change to the layout must suit all three. Each row of
 * the case table pairs a file recipe and a damage step with the expected name, version and time
 * stamp. Separate tests cover a module without a file and run FindVersionString directly on
 * hand-made UTF-16 bytes.
 */
#include "desktop/windows/crash_reporter/module_info_impl.h"

#include <windows.h>

#include <stddef.h>
#include <string.h>

#include <ostream>
#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/pe_image_builder.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

// The layout of the crafted module file: headers, then one section that
// holds the export directory, the export name, the resource tree and the
// version data.
const uint32_t kPeOffset = 0x80;
// Differs from kSectionRva on purpose of the lookup: a reader that used an RVA directly as a file
// position would land 0xC00 bytes too far and find none of the tables.
const uint32_t kSectionFileOffset = 0x400;
const uint32_t kSectionRva = 0x1000;
const uint32_t kSectionSize = 0x1000;
const uint32_t kExportRva = kSectionRva;
const uint32_t kExportNameRva = kSectionRva + 0x100;
const uint32_t kResourceRva = kSectionRva + 0x200;
const uint32_t kVersionRva = kSectionRva + 0x300;
// Must not be zero, because a zero time stamp in a case stands for headers that could not be read.
const uint32_t kTimestamp = 0x5F00AA11;
const uint32_t kBaseOfCode = 0x1000;
const uint32_t kSizeOfCode = 0x2345;
// Lies above 4 GB, so a base address cut to 32 bits anywhere would fail the comparisons.
const uint64_t kModuleBase = 0x7FF600000000ull;
const uint32_t kModuleSize = 0x9000;

// Where the header fields the cases damage lie in the file.
const size_t kSectionTableOffset = kPeOffset + sizeof(DWORD) +
                                   sizeof(IMAGE_FILE_HEADER) +
                                   sizeof(IMAGE_OPTIONAL_HEADER64);

// Valid only for addresses inside the one section; a smaller rva would wrap around. For example
// kVersionRva, 0x1300, gives 0x400 + 0x300 = 0x700.
uint32_t FileOffset(uint32_t rva) {
  return kSectionFileOffset + (rva - kSectionRva);
}

// UTF-16 text of |text| with its NUL, padded to 4 bytes as version data is.
std::string Utf16(const std::string& text) {
  std::string bytes;
  // Adding '\0' to the text makes the loop write the terminator as a two-byte character too.
  for (char c : text + '\0') {
    bytes += c;
    bytes += '\0';
  }
  // An even number of characters before the NUL leaves the size off by two: "FileVersio" takes 11
  // * 2 = 22 bytes and is padded to 24, while "FileVersion" already fills 24.
  while (bytes.size() % 4)
    bytes += '\0';
  return bytes;
}

// What goes into a crafted file. The defaults give it both an export name and an original file
// name, so a case turns off the sources that would win over the one it tests.
struct ModuleFile {
  bool exports = true;
  bool original_name = true;
  std::string version_key = "FileVersion";
};

// The version data as a String table holds it: a key, then its value.
std::string VersionData(const ModuleFile& file) {
  // The length and type fields of real version blocks are left out, since FindVersionString scans
  // for the key text and does not walk the block structure.
  std::string data = Utf16("VS_VERSION_INFO") + Utf16("StringFileInfo") +
                     Utf16("040904b0") + Utf16("CompanyName") +
                     Utf16("Example");
  if (file.original_name)
    data += Utf16("OriginalFilename") + Utf16("original.dll");
  // The version value has to stay last: VersionValueOffset finds it by counting back from the end.
  data += Utf16(file.version_key) + Utf16("1.2.3.4");
  return data;
}

std::string MakeModuleFile(const ModuleFile& file) {
  std::string image =
      base::MakePeImage(IMAGE_FILE_MACHINE_AMD64, kPeOffset, 0x200);
  IMAGE_FILE_HEADER header = {};
  header.Machine = IMAGE_FILE_MACHINE_AMD64;
  header.NumberOfSections = 1;
  header.TimeDateStamp = kTimestamp;
  header.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER64);
  base::PutBytesAt(&image, kPeOffset + sizeof(DWORD), &header, sizeof(header));
  IMAGE_OPTIONAL_HEADER64 optional = {};
  optional.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  optional.BaseOfCode = kBaseOfCode;
  optional.SizeOfCode = kSizeOfCode;
  optional.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
  // Without exports the directory entry keeps its zero size, which is what makes ReadInfo skip it.
  // The export table and name are still written below, but nothing points to them.
  if (file.exports) {
    optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT] = {
        kExportRva, sizeof(IMAGE_EXPORT_DIRECTORY)};
  }
  optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE] = {kResourceRva,
                                                            0x100};
  base::PutBytesAt(&image, kPeOffset + sizeof(DWORD) + sizeof(header),
                   &optional, sizeof(optional));
  IMAGE_SECTION_HEADER section = {};
  memcpy(section.Name, ".rdata", 6);
  section.VirtualAddress = kSectionRva;
  section.Misc.VirtualSize = kSectionSize;
  section.SizeOfRawData = kSectionSize;
  section.PointerToRawData = kSectionFileOffset;
  base::PutBytesAt(&image, kSectionTableOffset, &section, sizeof(section));

  IMAGE_EXPORT_DIRECTORY exports = {};
  exports.Name = kExportNameRva;
  base::PutBytesAt(&image, FileOffset(kExportRva), &exports, sizeof(exports));
  // 13 bytes are the 12 characters and the NUL at which CopyFileText stops.
  base::PutBytesAt(&image, FileOffset(kExportNameRva), "exported.dll", 13);

  // Type 16 -> name 1 -> language 0x409 -> the data entry; offsets are
  // from the start of the resource tree.
  struct Level {
    // The entry must follow its directory header directly, because FindResourceEntry looks for the
    // entries right behind it.
    IMAGE_RESOURCE_DIRECTORY directory;
    IMAGE_RESOURCE_DIRECTORY_ENTRY entry;
  };
  const WORD ids[] = {16, 1, 0x409};
  const DWORD level_size = sizeof(Level);
  for (int i = 0; i < 3; ++i) {
    Level level = {};
    level.directory.NumberOfIdEntries = 1;
    // The first two ids are matched by number; the language id is not, as ReadInfo takes the first
    // entry at that level.
    level.entry.Id = ids[i];
    // The directory flag is the high bit and the rest is the offset. With a 24-byte Level the
    // first entry leads to the directory at 24, the second to the one at 48, and the third,
    // without the flag, to the data entry at 72.
    level.entry.OffsetToData =
        i < 2 ? (IMAGE_RESOURCE_DATA_IS_DIRECTORY | (i + 1) * level_size)
              : 3 * level_size;
    base::PutBytesAt(&image, FileOffset(kResourceRva) + i * level_size, &level,
                     sizeof(level));
  }
  const std::string version = VersionData(file);
  IMAGE_RESOURCE_DATA_ENTRY data = {};
  // An RVA, unlike the offsets within the tree, so it goes through the section table again.
  data.OffsetToData = kVersionRva;
  data.Size = static_cast<DWORD>(version.size());
  base::PutBytesAt(&image, FileOffset(kResourceRva) + 3 * level_size, &data,
                   sizeof(data));
  base::PutBytesAt(&image, FileOffset(kVersionRva), version.data(),
                   version.size());
  // Fills the file with zeros up to the end of the section's raw data, 0x1400 bytes in all, so
  // that an undamaged file holds everything its section header claims.
  image.resize(kSectionFileOffset + kSectionSize);
  return image;
}

// The file offset of the version value "1.2.3.4".
size_t VersionValueOffset(const ModuleFile& file) {
  const std::string data = VersionData(file);
  // The size of the encoded value includes its NUL and padding, 16 bytes here. The default file
  // has 228 bytes of version data, so the value starts at 0x700 + 212 = 2004.
  return FileOffset(kVersionRva) + data.size() - Utf16("1.2.3.4").size();
}

struct ModuleCase {
  const char* test_name;
  const wchar_t* snapshot_name;  // Null: the module has no name.
  ModuleFile file;
  // Turns the sound file into the damaged one.
  void (*damage)(const ModuleFile& file, std::string* image);
  const char* name;  // Null: the crafted file's own name.
  const char* version;
  uint32_t timestamp;
};

// Failures name the case, not its bytes.
void PrintTo(const ModuleCase& c, std::ostream* os) {
  *os << c.test_name;
}

// Lets the test call damage for every case without a null check.
void Keep(const ModuleFile&, std::string*) {}

// The file ends at 0xC0. The optional header starts at 0x98, so its magic can still be read but
// the whole header does not fit, and ReadPeLayout fails before any time stamp is stored.
void TruncateHeaders(const ModuleFile&, std::string* image) {
  // Inside the optional header.
  image->resize(kPeOffset + 0x40);
}

// The offset is positive and so passes the sign check; it is the bounds check on the PE signature
// that rejects it.
void PeOffsetBeyondFile(const ModuleFile&, std::string* image) {
  const LONG offset = 0x10000000;
  base::PutBytesAt(image, offsetof(IMAGE_DOS_HEADER, e_lfanew), &offset,
                   sizeof(offset));
}

// The headers stay readable, so the time stamp survives. The resource RVA still falls in the
// section, but its file position is now 0x10000200, where no directory can be read.
void SectionOutsideFile(const ModuleFile&, std::string* image) {
  const DWORD pointer = 0x10000000;
  base::PutBytesAt(
      image,
      kSectionTableOffset + offsetof(IMAGE_SECTION_HEADER, PointerToRawData),
      &pointer, sizeof(pointer));
}

// With the default file the cut is at 2010 while the data entry reaches to 2020. The block is
// refused as a whole, so the expected version is empty and not "1.2".
void TruncateVersion(const ModuleFile& file, std::string* image) {
  // In the middle of "1.2.3.4": the data entry still claims all of it.
  image->resize(VersionValueOffset(file) + 6);
}

// The first four cases follow the order in which names are tried: the one passed to MapFile, the
// export name, the original file name, then the name of the mapped file. The damaged files pass a
// name, so they show that it outlives a failed read.
const ModuleCase kModuleCases[] = {
    {"SnapshotNameWins",
     L"snap.dll",
     {},
     &Keep,
     "snap.dll",
     "1.2.3.4",
     kTimestamp},
    {"ExportNameWithoutSnapshotName",
     nullptr,
     {},
     &Keep,
     "exported.dll",
     "1.2.3.4",
     kTimestamp},
    {"OriginalFilenameWithoutExports",
     nullptr,
     {/*exports=*/false, /*original_name=*/true, "FileVersion"},
     &Keep,
     "original.dll",
     "1.2.3.4",
     kTimestamp},
    {"MappedFileNameWithoutExportsOrOriginalFilename",
     nullptr,
     {/*exports=*/false, /*original_name=*/false, "FileVersion"},
     &Keep,
     nullptr,
     "1.2.3.4",
     kTimestamp},
    {"MixedCaseVersionKey",
     L"snap.dll",
     {/*exports=*/true, /*original_name=*/true, "fILEvERSION"},
     &Keep,
     "snap.dll",
     "1.2.3.4",
     kTimestamp},
    {"TruncatedHeaders", L"snap.dll", {}, &TruncateHeaders, "snap.dll", "", 0},
    {"PeOffsetBeyondFile",
     L"snap.dll",
     {},
     &PeOffsetBeyondFile,
     "snap.dll",
     "",
     0},
    {"SectionOutsideFile",
     L"snap.dll",
     {},
     &SectionOutsideFile,
     "snap.dll",
     "",
     kTimestamp},
    {"TruncatedVersionResource",
     L"snap.dll",
     {},
     &TruncateVersion,
     "snap.dll",
     "",
     kTimestamp},
};

class ModuleInfoImplFileTest : public testing::TestWithParam<ModuleCase> {
 protected:
  // A failed assertion here keeps the test body from running without its folder.
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    // Outside the ANSI code page, as a user's folder may be.
    folder_ = temp_.GetPath().Append(L"modules\x4E2D");
    ASSERT_TRUE(base::CreateDirectory(folder_));
  }

  base::ScopedTempDir temp_;
  base::FilePath folder_;
};

TEST_P(ModuleInfoImplFileTest, ReadsWhatTheFileHolds) {
  const ModuleCase& c = GetParam();
  std::string image = MakeModuleFile(c.file);
  c.damage(c.file, &image);
  const base::FilePath path = folder_.Append(L"crafted_module.dll");
  // A short write has to stop the test, as it would otherwise look like one of the truncated
  // files.
  ASSERT_EQ(
      static_cast<int>(image.size()),
      base::WriteFile(path, image.data(), static_cast<int>(image.size())));
  // MapFile does not close the handle, so it is owned here. Being local to the test body, it is
  // closed before the fixture removes the folder; Windows would not delete the file while it is
  // open without delete sharing.
  base::win::ScopedHandle file(::CreateFileW(path.value().c_str(), GENERIC_READ,
                                             FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file.IsValid());

  ModuleInfoImpl module;
  module.MapFile(c.snapshot_name, file.Get(), kModuleBase, kModuleSize);

  // The fallback must equal the last part of the path written above, since ReadInfo keeps only the
  // text after the last backslash.
  EXPECT_STREQ(c.name ? c.name : "crafted_module.dll", module.GetName());
  EXPECT_STREQ(c.version, module.GetVersion());
  EXPECT_EQ(c.timestamp, module.GetTimestamp());
  EXPECT_EQ(kModuleBase, module.GetBaseAddress());
  EXPECT_EQ(kModuleSize, module.GetSize());
  EXPECT_EQ(kModuleBase, module.GetCodeStart());
  // Readable headers give 0x1000 + 0x2345 = 0x3345, as the code is counted from the module base.
  // Otherwise the code end stays zero and so does the size.
  EXPECT_EQ(c.timestamp ? kBaseOfCode + kSizeOfCode : 0u, module.GetCodeSize());
}

INSTANTIATE_TEST_SUITE_P(,
                         ModuleInfoImplFileTest,
                         testing::ValuesIn(kModuleCases),
                         [](const testing::TestParamInfo<ModuleCase>& info) {
                           // gtest needs these names to be unique and made of letters, digits and
                           // underscores.
                           return std::string(info.param.test_name);
                         });

TEST(ModuleInfoImplTest, WithoutAFileKeepsNameAndPlace) {
  ModuleInfoImpl module;
  // The null handle makes MapFile return after storing name and place, so the version is still the
  // empty string set by the constructor.
  module.MapFile(L"gone.dll", nullptr, kModuleBase, kModuleSize);
  EXPECT_STREQ("gone.dll", module.GetName());
  EXPECT_STREQ("", module.GetVersion());
  EXPECT_EQ(kModuleBase, module.GetBaseAddress());
  EXPECT_EQ(kModuleSize, module.GetSize());
}

struct VersionStringCase {
  const char* test_name;
  // A std::string, because the bytes contain NULs and their count must be kept.
  std::string data;
  const char* key;
  // Counts the NUL as well: a limit of 4 leaves room for "1.2".
  size_t limit;
  bool found;
  const char* value;
};

// The space case matches because 0x20 with bit 5 cleared is 0, the same as the end of the key; an
// X in that place stays nonzero and breaks the match. After a partial match the search resumes one
// character past the old start.
TEST(FindVersionStringTest, Cases) {
  const VersionStringCase cases[] = {
      {"utf16", Utf16("FileVersion") + Utf16("1.0.5"), "FILEVERSION", 128, true,
       "1.0.5"},
      {"lower case", Utf16("fileversion") + Utf16("7"), "FILEVERSION", 128,
       true, "7"},
      {"key ended by a space", Utf16("FileVersion 2.0"), "FILEVERSION", 128,
       true, "2.0"},
      {"restart after a partial match",
       Utf16("FileVersio") + Utf16("FileVersion") + Utf16("3.1"), "FILEVERSION",
       128, true, "3.1"},
      {"longer key is no match", Utf16("FileVersionX") + Utf16("9"),
       "FILEVERSION", 128, false, ""},
      {"value cut at the limit", Utf16("FileVersion") + Utf16("1.2.3.4"),
       "FILEVERSION", 4, true, "1.2"},
      {"no value", Utf16("FileVersion"), "FILEVERSION", 128, false, ""},
      {"missing", Utf16("ProductVersion") + Utf16("1"), "FILEVERSION", 128,
       false, ""},
  };
  for (const VersionStringCase& c : cases) {
    SCOPED_TRACE(c.test_name);
    char out[128] = "unchanged";
    EXPECT_EQ(c.found,
              FindVersionString(reinterpret_cast<const uint8_t*>(c.data.data()),
                                c.data.size(), c.key, c.limit, out));
    // The buffer is compared only on success: a missing key leaves it unchanged, while a key
    // without a value makes it empty.
    if (c.found) {
      EXPECT_STREQ(c.value, out);
    }
  }
}

TEST(FindVersionStringTest, StopsAtTheEndOfTheData) {
  // The value runs to the end of the data: nothing after it is read.
  const std::string data = Utf16("FileVersion") + std::string("5\0.\0", 4);
  // The extra digit lies just past the size that is passed in, so reading too far would give
  // "5.9".
  std::string bounded = data + "9";
  char out[128];
  ASSERT_TRUE(
      FindVersionString(reinterpret_cast<const uint8_t*>(bounded.data()),
                        data.size(), "FILEVERSION", sizeof(out), out));
  EXPECT_STREQ("5.", out);
}

}  // namespace
}  // namespace crash_reporter
