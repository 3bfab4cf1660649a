/*
 * These tests check how the payload reader finds, classifies and writes out a payload, and which
 * headers it rejects as corrupted. Small helpers build images as strings: bare PE headers, an
 * optional trailer, an optional fake certificate table. Most such images go through
 * LocatePayload() in memory, between guard pages, and also through a PayloadReader on a file in a
 * temporary directory. The last group runs the reader on real executables from a folder named by
 * an environment variable, and is skipped when that variable is not set.
 */
#include "desktop/windows/installer/package_fetcher/payload_reader.h"

#include <windows.h>

#include <string.h>

#include <algorithm>
#include <random>
#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/guarded_buffer.h"
#include "base/test/pe_image_builder.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/test_source_root.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

using internal::LocatePayload;
using internal::PayloadLocation;

// The array holds 7 bytes because of its terminating zero, so its users pass the length 6
// explicitly.
const char k7zSignature[] = "7z\xBC\xAF\x27\x1C";
// The first offset behind the PE offset field itself, which takes the four bytes from 0x3C to
// 0x3F.
const uint32_t kPeOffset = 0x40;

// Copies with memcpy because the offset need not be aligned. There is no bounds check: the caller
// must make sure that four bytes lie at the offset.
uint32_t GetUint32At(const std::string& image, size_t offset) {
  uint32_t value = 0;
  memcpy(&value, image.data() + offset, sizeof(value));
  return value;
}

// Where the certificate table's entry lies for an image whose PE signature
// is at |pe_offset|: PE32 for 32-bit x86, PE32+ for every other machine.
size_t SecurityEntryOffset(uint16_t machine, uint32_t pe_offset) {
  return pe_offset + (machine == IMAGE_FILE_MACHINE_I386 ? 0x98 : 0xA8);
}

// The headers the reader needs and nothing more: "MZ", the PE offset at
// 0x3C, then at that offset "PE\0\0", the machine, and the file ending with
// the certificate table's entry of the data directory (all zero: unsigned).
std::string MakeImage(uint16_t machine = IMAGE_FILE_MACHINE_AMD64,
                      uint32_t pe_offset = kPeOffset) {
  // The 8 is the size of the directory entry, so the image ends exactly with it. With the default
  // offset a PE32+ image has 0x40 + 0xA8 + 8 = 240 bytes and a PE32 image 0x40 + 0x98 + 8 = 224;
  // cutting off one byte already makes the entry unreadable.
  return base::MakePeImage(machine, pe_offset,
                           SecurityEntryOffset(machine, pe_offset) + 8);
}

// Writes the certificate table's entry of |image| (its PE header must lie
// inside it).
std::string WithSecurityEntry(std::string image,
                              uint32_t offset,
                              uint32_t size) {
  // The offset and the machine are read back from the image, so the entry lands in the right place
  // for PE32 and PE32+ alike. The machine follows the four signature bytes.
  const uint32_t pe_offset = GetUint32At(image, 0x3C);
  uint16_t machine = 0;
  memcpy(&machine, image.data() + pe_offset + 4, sizeof(machine));
  const size_t entry = SecurityEntryOffset(machine, pe_offset);
  // An entry is two 32-bit values, first the table's file offset and then its size. The reader
  // takes a size of 0 to mean unsigned, whatever the offset says.
  base::PutBytesAt(&image, entry, &offset, sizeof(offset));
  base::PutBytesAt(&image, entry + 4, &size, sizeof(size));
  return image;
}

// Changes only the field at 0x3C and leaves the PE header where it was, so the field then points
// at other bytes or outside the image.
std::string WithPeOffset(std::string image, uint32_t pe_offset) {
  base::PutBytesAt(&image, 0x3C, &pe_offset, sizeof(pe_offset));
  return image;
}

// Copies the integer as it lies in memory, which is little-endian on Windows, the order the
// trailer uses.
std::string LengthField(size_t length) {
  const uint32_t field = static_cast<uint32_t>(length);
  return std::string(reinterpret_cast<const char*>(&field), sizeof(field));
}

// "ZRV", the payload, its length.
std::string Trailer(const std::string& payload) {
  // The length counts the payload alone, without the magic and without itself: Trailer("id=1") is
  // 3 + 4 + 4 = 11 bytes with a length of 4.
  return "ZRV" + payload + LengthField(payload.size());
}

std::string Package() {
  // The explicit lengths are needed: the second literal begins with a zero byte, at which a plain
  // conversion to a string would stop. The package is 6 + 15 = 21 bytes long.
  return std::string(k7zSignature, 6) + std::string("\0\4 package body", 15);
}

// |image| with a certificate table appended and named in its header, as a
// signing tool leaves it.
std::string Signed(const std::string& image) {
  // The filler also keeps the search at the end of the file from succeeding by chance. Its last
  // four bytes read as the length 0x43434343, far longer than these images, so the reader goes on
  // to search in front of the table.
  const std::string table(24, 'C');
  return WithSecurityEntry(image + table, static_cast<uint32_t>(image.size()),
                           static_cast<uint32_t>(table.size()));
}

// LocatePayload() over |image| placed once against the guard page behind it
// and once against the one in front of it: a read outside the image faults.
// Both placements must find the same.
PayloadLocation LocateGuarded(const std::string& image) {
  // The buffer is exactly as large as the image. The result can be compared in full even when
  // nothing is found, because the offset and length are then 0 in both placements.
  base::GuardedBuffer buffer(image.size());
  const PayloadLocation at_end = LocatePayload(
      reinterpret_cast<const uint8_t*>(buffer.Place(image)), image.size());
  const PayloadLocation at_start = LocatePayload(
      reinterpret_cast<const uint8_t*>(buffer.PlaceAtStart(image)),
      image.size());
  EXPECT_EQ(at_end.type, at_start.type);
  EXPECT_EQ(at_end.offset, at_start.offset);
  EXPECT_EQ(at_end.length, at_start.length);
  return at_end;
}

// Gives each test its own temporary directory, which is removed again with the fixture.
class PayloadReaderTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  // Creates the file or replaces its contents, so loops can reuse one name. A reader on the same
  // file must be gone by then, because Windows does not truncate a file that is still mapped.
  base::FilePath Write(const std::string& name, const std::string& contents) {
    base::FilePath path = temp_dir_.GetPath().AppendASCII(name);
    EXPECT_EQ(static_cast<int>(contents.size()),
              base::WriteFile(path, contents.data(),
                              static_cast<int>(contents.size())));
    return path;
  }

  base::ScopedTempDir temp_dir_;
};

// The last two rows lie outside the enumerators. Casting to them is well defined because the enum
// has a fixed underlying type, and they reach the empty string behind the switch. The two checks
// at the end pin the first and last numeric values.
TEST(PayloadTypeToStringTest, NamesEveryType) {
  const struct {
    PayloadType type;
    const char* name;
  } cases[] = {
      {PAYLOAD_TYPE_NONE, "none"},
      {PAYLOAD_TYPE_TRACKING_DATA, "tracking_data"},
      {PAYLOAD_TYPE_EXTERNAL_TRACKING_DATA, "external_tracking_data"},
      {PAYLOAD_TYPE_FULL_PACKAGE, "full_package"},
      {PAYLOAD_TYPE_CORRUPTED, "corrupted"},
      {static_cast<PayloadType>(5), ""},
      {static_cast<PayloadType>(-1), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.name, PayloadTypeToString(c.type)) << c.type;
  EXPECT_EQ(0, PAYLOAD_TYPE_NONE);
  EXPECT_EQ(4, PAYLOAD_TYPE_CORRUPTED);
}

TEST_F(PayloadReaderTest, TrailersAreFoundAndClassified) {
  const std::string image = MakeImage();
  const std::string i386 = MakeImage(IMAGE_FILE_MACHINE_I386);
  const std::string tracking = "0123456789";
  const std::string package = Package();
  const std::string signed_package = Signed(image + Trailer(package));
  // Where the payload of a trailer appended to |front| starts.
  auto last = [](const std::string& front) { return front.size() + 3; };
  // A PE32 image that would yield a package if its entry were read at the PE32+ place. The image
  // ends at 224 and the PE32+ entry would cover bytes 232 to 239, so 16 zeros make just enough
  // room for it in front of the trailer. The real PE32 entry stays zero, so the reader must treat
  // the file as unsigned and find only filler at its end.
  std::string pe32_misread = i386 + std::string(16, '\0') + Trailer(package);
  const uint32_t pe32_plus_entry[] = {
      static_cast<uint32_t>(pe32_misread.size()), 24};
  base::PutBytesAt(&pe32_misread,
                   SecurityEntryOffset(IMAGE_FILE_MACHINE_AMD64, kPeOffset),
                   pe32_plus_entry, sizeof(pe32_plus_entry));
  pe32_misread += std::string(24, 'C');
  // The order of the two searches decides several rows: the end of the file is tried first, the
  // place before the table only if that fails. Tracking data behind the table therefore wins over
  // a signed package, while a package there gives "none". In the row with three zeros before the
  // table, the length 21 is stored as 15 00 00 00; the search reads its last byte and the zeros as
  // length 0, then finds 15 00 00 instead of the magic.
  const struct {
    const char* what;
    std::string file;
    PayloadType type;
    size_t offset;
    std::string payload;
  } cases[] = {
      {"tracking data", image + Trailer(tracking), PAYLOAD_TYPE_TRACKING_DATA,
       last(image), tracking},
      {"empty payload", image + Trailer(""), PAYLOAD_TYPE_TRACKING_DATA,
       last(image), ""},
      {"package", image + Trailer(package), PAYLOAD_TYPE_FULL_PACKAGE,
       last(image), package},
      {"package of a PE32 image", i386 + Trailer(package),
       PAYLOAD_TYPE_FULL_PACKAGE, last(i386), package},
      {"5 bytes of the 7z signature", image + Trailer(package.substr(0, 5)),
       PAYLOAD_TYPE_TRACKING_DATA, last(image), package.substr(0, 5)},
      {"padding in front of the trailer",
       image + std::string(5, '\0') + Trailer(tracking),
       PAYLOAD_TYPE_TRACKING_DATA, image.size() + 8, tracking},
      {"no trailer", image, PAYLOAD_TYPE_NONE, 0, ""},
      {"wrong magic", image + "ZRW" + Trailer(tracking).substr(3),
       PAYLOAD_TYPE_NONE, 0, ""},
      // The length of everything in front of the length field but the
      // magic, and one more.
      {"length reaching the start", image + "ZRV" + LengthField(image.size()),
       PAYLOAD_TYPE_NONE, 0, ""},
      {"length reaching before the start",
       image + "ZRV" + LengthField(image.size() + 1), PAYLOAD_TYPE_NONE, 0, ""},
      {"largest length", image + "ZRV" + std::string(4, '\xFF'),
       PAYLOAD_TYPE_NONE, 0, ""},
      {"signed, package before the table", signed_package,
       PAYLOAD_TYPE_FULL_PACKAGE, last(image), package},
      {"signed PE32, package before the table", Signed(i386 + Trailer(package)),
       PAYLOAD_TYPE_FULL_PACKAGE, last(i386), package},
      {"signed, tracking data before the table",
       Signed(image + Trailer(tracking)), PAYLOAD_TYPE_TRACKING_DATA,
       last(image), tracking},
      {"signed, package after the table", Signed(image) + Trailer(package),
       PAYLOAD_TYPE_NONE, 0, ""},
      {"signed, package before and tracking data after the table",
       signed_package + Trailer(tracking), PAYLOAD_TYPE_TRACKING_DATA,
       last(signed_package), tracking},
      // A signing tool's alignment zeros between trailer and table hide it.
      {"signed, zeros between trailer and table",
       Signed(image + Trailer(package) + std::string(3, '\0')),
       PAYLOAD_TYPE_NONE, 0, ""},
      {"signed, no trailer", Signed(image), PAYLOAD_TYPE_NONE, 0, ""},
      // The entry is read where the machine says: here only the place of
      // a PE32+ entry names a table, in a PE32 image.
      {"PE32 image, table named at the PE32+ place", pe32_misread,
       PAYLOAD_TYPE_NONE, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PayloadLocation location = LocateGuarded(c.file);
    EXPECT_EQ(c.type, location.type);
    // For "none" the table's offset of 0 is only a placeholder, so the position is compared only
    // when a payload was found.
    if (c.type != PAYLOAD_TYPE_NONE) {
      EXPECT_EQ(c.payload.size(), location.length);
      EXPECT_EQ(c.offset, location.offset);
    }

    // Repeats the case through the constructor and a mapped file. The reader ends with the round,
    // which releases the mapping before the next round rewrites image.exe.
    PayloadReader reader(Write("image.exe", c.file));
    EXPECT_EQ(c.type, reader.type());
    EXPECT_EQ(c.payload, reader.GetTrackingData());
  }
}

// The rows fail at different stages: while the PE header is read, while the 8-byte certificate
// entry is read, and when the table's offset is checked against the file. All of these must end in
// "corrupted" and not in "none", even for the files that contain a valid package.
TEST_F(PayloadReaderTest, HostileHeadersAreCorrupted) {
  const std::string image = MakeImage();
  const std::string i386 = MakeImage(IMAGE_FILE_MACHINE_I386);
  // No trailer at the end: the search before the table would run.
  const std::string signed_package = Signed(image + Trailer(Package()));
  // The file has 240 + 28 + 24 = 292 bytes, so a table at 293 is the first one rejected as past
  // the end. A table at 292 would pass that check.
  const uint32_t size = static_cast<uint32_t>(signed_package.size());
  std::string no_pe_signature = image;
  // Changes the last of the four signature bytes, so a check of "PE" alone would not notice.
  no_pe_signature[kPeOffset + 3] = '\1';
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"one byte", "M"},
      {"DOS signature only", "MZ"},
      {"no DOS signature", "ZM" + image.substr(2)},
      {"cut inside the PE offset", image.substr(0, 0x3E)},
      {"PE offset past the file", WithPeOffset(image, 0x1000)},
      {"largest PE offset", WithPeOffset(image, 0xFFFFFFFF)},
      {"PE offset at the last two bytes",
       WithPeOffset(image, static_cast<uint32_t>(image.size() - 2))},
      {"no PE signature", no_pe_signature},
      {"cut before the machine", image.substr(0, kPeOffset + 4)},
      {"cut inside the machine", image.substr(0, kPeOffset + 5)},
      {"cut inside the PE32+ certificate entry",
       image.substr(0, image.size() - 1)},
      {"cut inside the PE32 certificate entry",
       i386.substr(0, i386.size() - 4)},
      {"text", "This is not an executable, just some text.\r\n"},
      {"table one byte past the file",
       WithSecurityEntry(signed_package, size + 1, 8)},
      {"table at the largest offset",
       WithSecurityEntry(signed_package, 0xFFFFFFFF, 8)},
      // No trailer fits in front of a table that starts this early; counting
      // back from it would read before the file.
      {"table at offset 0", WithSecurityEntry(signed_package, 0, 8)},
      {"table at offset 3", WithSecurityEntry(signed_package, 3, 8)},
      {"table at offset 6", WithSecurityEntry(signed_package, 6, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PAYLOAD_TYPE_CORRUPTED, LocateGuarded(c.file).type);
    PayloadReader reader(Write("hostile.exe", c.file));
    EXPECT_EQ(PAYLOAD_TYPE_CORRUPTED, reader.type());
    EXPECT_EQ("", reader.GetTrackingData());
  }
  // No bytes at all count as corrupted here. A reader on an empty file reports "none" instead, as
  // UnreadableFilesHaveNoPayload expects.
  EXPECT_EQ(PAYLOAD_TYPE_CORRUPTED, LocatePayload(nullptr, 0).type);
}

// The counterpart of HostileHeadersAreCorrupted: values that just pass the same checks. With a
// table at offset 7 the length field would lie at bytes 3 to 6 and the magic at 0 to 2, where the
// image has its "MZ", so the search runs but finds nothing. In the row without a size, the offset
// 0xFFFFFFFF must not be checked at all.
TEST_F(PayloadReaderTest, TablesAtTheEdgesAreAccepted) {
  const std::string image = MakeImage();
  const std::string with_tracking = image + Trailer("id=1");
  const uint32_t size = static_cast<uint32_t>(with_tracking.size());
  const struct {
    const char* what;
    std::string file;
    PayloadType type;
  } cases[] = {
      // The first offset with room for an empty trailer in front.
      {"table at offset 7", WithSecurityEntry(image, 7, 8), PAYLOAD_TYPE_NONE},
      {"table at the end of the file",
       WithSecurityEntry(with_tracking, size, 8), PAYLOAD_TYPE_TRACKING_DATA},
      {"offset without a size: unsigned",
       WithSecurityEntry(with_tracking, 0xFFFFFFFF, 0),
       PAYLOAD_TYPE_TRACKING_DATA},
      {"PE32 headers ending at the last byte",
       MakeImage(IMAGE_FILE_MACHINE_I386), PAYLOAD_TYPE_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.type, LocateGuarded(c.file).type);
    PayloadReader reader(Write("edge.exe", c.file));
    EXPECT_EQ(c.type, reader.type());
  }
}

// Tells apart outcomes that share a type: a missing trailer and a package behind the table both
// give "none", and the two bad table offsets both give "corrupted". Only the log line shows which
// check decided.
TEST_F(PayloadReaderTest, EachOutcomeIsLogged) {
  const std::string image = MakeImage();
  const std::string signed_image = Signed(image + Trailer("id=3"));
  const uint32_t size = static_cast<uint32_t>(signed_image.size());
  const struct {
    const char* what;
    std::string file;
    const char* line;
  } cases[] = {
      {"no trailer", image, "No valid payload found"},
      {"package after the table", Signed(image) + Trailer(Package()),
       "Found full package that is not covered by the signature"},
      {"table past the file", WithSecurityEntry(signed_image, size + 1, 8),
       "Security directory is located past the image file length"},
      {"table at offset 3", WithSecurityEntry(signed_image, 3, 8),
       "Security directory is located inside the image headers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The capture must exist before the reader, because the constructor does the logging. A new
    // one in each round keeps a line from an earlier case from satisfying a later one.
    base::ScopedLogCapture log(logging::LOG_INFO);
    PayloadReader reader(Write("image.exe", c.file));
    EXPECT_TRUE(log.Contains("Reading Payload"));
    EXPECT_TRUE(log.Contains(c.line));
  }

  // One capture spans both readers below; the messages looked for differ, so they cannot be
  // confused.
  base::ScopedLogCapture log(logging::LOG_INFO);
  PayloadReader missing(temp_dir_.GetPath().Append(L"missing.exe"));
  EXPECT_TRUE(log.Contains("Could not initialize memory mapped file"));
  PayloadReader tracking(Write("tracking.exe", image + Trailer("id=4")));
  EXPECT_TRUE(
      tracking.WritePayloadToFile(temp_dir_.GetPath().Append(L"tracking.txt")));
  EXPECT_TRUE(log.Contains("Writing payload to file "));
  EXPECT_TRUE(log.Contains("tracking.txt"));
}

// A missing file, an empty file and a directory cannot be mapped. The constructor then returns
// before it searches, and the type keeps its initial value "none", not "corrupted".
TEST_F(PayloadReaderTest, UnreadableFilesHaveNoPayload) {
  const base::FilePath paths[] = {
      temp_dir_.GetPath().Append(L"missing.exe"),
      Write("empty.exe", ""),
      temp_dir_.GetPath(),
  };
  for (const base::FilePath& path : paths) {
    PayloadReader reader(path);
    EXPECT_EQ(PAYLOAD_TYPE_NONE, reader.type()) << path.AsUTF8Unsafe();
    EXPECT_EQ("", reader.GetTrackingData());
  }
}

// External data must take over whatever the file gave, including "none" and "corrupted", for which
// a write would otherwise be refused.
TEST_F(PayloadReaderTest, ExternalTrackingDataReplacesThePayload) {
  const std::string image = MakeImage();
  const base::FilePath paths[] = {
      Write("none.exe", image),
      Write("corrupted.exe", "ZM" + image.substr(2)),
      Write("tracking.exe", image + Trailer("from the file")),
  };
  for (const base::FilePath& path : paths) {
    SCOPED_TRACE(path.AsUTF8Unsafe());
    PayloadReader reader(path);
    reader.SetExternalTrackingData("from the command line");
    EXPECT_EQ(PAYLOAD_TYPE_EXTERNAL_TRACKING_DATA, reader.type());
    EXPECT_EQ("from the command line", reader.GetTrackingData());

    // The three rounds write to the same path, each replacing the file of the one before.
    const base::FilePath out = temp_dir_.GetPath().Append(L"external.txt");
    ASSERT_TRUE(reader.WritePayloadToFile(out));
    std::string written;
    ASSERT_TRUE(base::ReadFileToString(out, &written));
    EXPECT_EQ("from the command line", written);
  }
}

TEST_F(PayloadReaderTest, WritePayloadToFile) {
  const std::string image = MakeImage();
  const std::string package = Package();
  const struct {
    const char* what;
    std::string file;
    bool written;
    std::string contents;
  } cases[] = {
      {"none", image, false, ""},
      {"corrupted", "ZM" + image.substr(2), false, ""},
      {"tracking data", image + Trailer("id=7"), true, "id=7"},
      {"empty tracking data", image + Trailer(""), true, ""},
      {"package", image + Trailer(package), true, package},
      {"signed package", Signed(image + Trailer(package)), true, package},
  };
  // The output is deleted first so that a file left by an earlier round cannot pass for a result:
  // where nothing may be written, reading it back has to fail. In the first round there is nothing
  // to delete, which must count as success too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PayloadReader reader(Write("image.exe", c.file));
    const base::FilePath out = temp_dir_.GetPath().Append(L"payload.bin");
    ASSERT_TRUE(base::DeleteFile(out, /*recursive=*/false));
    // A longer file in the way is truncated.
    if (c.written)
      Write("payload.bin", std::string(100, 'x'));
    EXPECT_EQ(c.written, reader.WritePayloadToFile(out));
    std::string written;
    EXPECT_EQ(c.written, base::ReadFileToString(out, &written));
    EXPECT_EQ(c.contents, written);

    // The parent directory does not exist, so the write fails even where there is a payload. The
    // empty payload is the delicate case: its size is 0, so a failed write must not be mistaken
    // for one that wrote all 0 bytes.
    EXPECT_FALSE(reader.WritePayloadToFile(
        temp_dir_.GetPath().Append(L"missing").Append(L"payload.bin")));
  }
}

// Images built by mutating a valid one at random, each read against both
// guard pages: whatever the bytes, the reader stays inside them, and what it
// reports found is a well-formed trailer. The seed is fixed, so a failure
// repeats; the count keeps the run short.
TEST(PayloadReaderRandomTest, RandomImagesAreReadInsideTheirBytes) {
  std::mt19937 random(0x5A525600);
  // Draws from 0 to bound - 1. The bound must not be 0, since the subtraction would wrap around to
  // the largest value.
  auto below = [&random](uint32_t bound) {
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random);
  };
  // Large enough for any image built below: at most 575 + 176 bytes of headers, 15 of padding, 46
  // of trailer, 24 of table and 14 of second trailer, 850 bytes in all.
  base::GuardedBuffer buffer(1 << 16);
  int found = 0, corrupted = 0;
  for (int i = 0; i < 3000; ++i) {
    const uint16_t machines[] = {IMAGE_FILE_MACHINE_AMD64,
                                 IMAGE_FILE_MACHINE_I386,
                                 static_cast<uint16_t>(below(0x10000))};
    // The PE offset varies from 0x40 to 0x23F without regard to alignment. A random machine other
    // than 32-bit x86 gets the PE32+ layout, the same choice the reader makes.
    std::string image = MakeImage(machines[below(3)], kPeOffset + below(0x200));
    image += std::string(below(16), static_cast<char>(below(256)));
    std::string payload(below(40), '\0');
    for (char& byte : payload)
      byte = static_cast<char>(below(256));
    // Half of the payloads become packages. One shorter than 6 bytes grows to exactly the
    // signature, the shortest payload that still counts as a package.
    if (below(2))
      payload.replace(0, std::min<size_t>(payload.size(), 6), k7zSignature, 6);
    image += Trailer(payload);
    if (below(2)) {
      image = Signed(image);
      // The size is at least 1, so the image still counts as signed and the offset is really
      // checked. This has to happen before the bit flips and the cut, because WithSecurityEntry()
      // finds its place through an intact PE header.
      if (below(3) == 0) {
        // A table offset anywhere, near the edges most often.
        const uint32_t offsets[] = {
            below(16), static_cast<uint32_t>(image.size()) - below(16),
            static_cast<uint32_t>(image.size()) + below(16),
            0xFFFFFFFF - below(16), static_cast<uint32_t>(below(0x10000))};
        image = WithSecurityEntry(image, offsets[below(5)], 1 + below(64));
      }
    }
    // A second trailer of up to 7 payload bytes. Behind a table, 6 or 7 bytes are enough to make a
    // package that the signature does not cover.
    if (below(2))
      image += Trailer(payload.substr(0, below(8)));
    for (uint32_t flips = below(4); flips > 0; --flips)
      image[below(static_cast<uint32_t>(image.size()))] ^= 1 << below(8);
    // A quarter of the images are cut at a random length. The added 1 allows the full length, and
    // 0 is possible too, which leaves an empty image.
    if (below(4) == 0)
      image.resize(below(static_cast<uint32_t>(image.size()) + 1));

    SCOPED_TRACE(testing::Message() << "image " << i);
    const uint8_t* const placements[] = {
        reinterpret_cast<const uint8_t*>(buffer.Place(image)),
        reinterpret_cast<const uint8_t*>(buffer.PlaceAtStart(image))};
    // The counters go up once per placement, so 3000 images give up to 6000 results.
    for (const uint8_t* data : placements) {
      const PayloadLocation location = LocatePayload(data, image.size());
      if (location.type == PAYLOAD_TYPE_CORRUPTED) {
        ++corrupted;
        continue;
      }
      if (location.type == PAYLOAD_TYPE_NONE)
        continue;
      ++found;
      ASSERT_TRUE(location.type == PAYLOAD_TYPE_TRACKING_DATA ||
                  location.type == PAYLOAD_TYPE_FULL_PACKAGE);
      // These two bounds come first and are fatal because the checks after them rely on them: a
      // smaller offset would wrap in the subtraction, and a payload reaching too far would make
      // GetUint32At() read outside the string.
      ASSERT_GE(location.offset, 3u);
      ASSERT_LE(location.offset + location.length + 4, image.size());
      EXPECT_EQ("ZRV", image.substr(location.offset - 3, 3));
      EXPECT_EQ(location.length,
                GetUint32At(image, location.offset + location.length));
      // The comparison takes 6 bytes even from a shorter payload and would run on into the length
      // field, so the length must be checked as well.
      EXPECT_EQ(location.type == PAYLOAD_TYPE_FULL_PACKAGE,
                image.compare(location.offset, 6, k7zSignature, 6) == 0 &&
                    location.length >= 6);
    }
  }
  // The mutations leave both outcomes common.
  EXPECT_GT(found, 1000);
  EXPECT_GT(corrupted, 500);
}

// Executables that the build's setup step made with the payload tool and
// signed with the signing tool, before or after the payload was appended.
class PayloadReaderFixtureTest : public PayloadReaderTest {
 protected:
  void SetUp() override {
    // Creates the temporary directory, which the tests below need for their output files.
    PayloadReaderTest::SetUp();
    fixtures_ = base::GetTestFolderFromEnvironment(L"ZORVI_PAYLOAD_FIXTURES");
    if (fixtures_.empty()) {
      // Skipping in SetUp() also keeps the test body from running, so the fixture files are not
      // needed then.
      GTEST_SKIP() << "ZORVI_PAYLOAD_FIXTURES is not set: the fixtures are "
                      "made by the test installer_package_fixtures";
    }
    ASSERT_TRUE(Read("tracking.txt", &tracking_));
    ASSERT_TRUE(Read("package.7z", &package_));
  }

  bool Read(const char* name, std::string* contents) {
    return base::ReadFileToString(fixtures_.AppendASCII(name), contents);
  }

  base::FilePath fixtures_;
  std::string tracking_;
  std::string package_;
};

TEST_F(PayloadReaderFixtureTest, SignedAndUnsignedExecutables) {
  // The table holds references, so "none" needs a named string that lives as long as the table
  // does.
  const std::string none;
  const struct {
    const char* name;
    bool is_signed;
    PayloadType type;
    const std::string& payload;
  } cases[] = {
      {"plain.exe", false, PAYLOAD_TYPE_NONE, none},
      {"unsigned_tracking.exe", false, PAYLOAD_TYPE_TRACKING_DATA, tracking_},
      {"unsigned_package.exe", false, PAYLOAD_TYPE_FULL_PACKAGE, package_},
      {"signed.exe", true, PAYLOAD_TYPE_NONE, none},
      {"signed_package.exe", true, PAYLOAD_TYPE_FULL_PACKAGE, package_},
      {"signed_tracking.exe", true, PAYLOAD_TYPE_TRACKING_DATA, tracking_},
      {"signed_package_then_tracking.exe", true, PAYLOAD_TYPE_TRACKING_DATA,
       tracking_},
      {"signed_then_package.exe", true, PAYLOAD_TYPE_NONE, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string image;
    ASSERT_TRUE(Read(c.name, &image));
    const uint32_t pe_offset = GetUint32At(image, 0x3C);
    // Uses the PE32+ place without looking at the machine, so the fixtures have to be 64-bit
    // executables.
    const size_t entry =
        SecurityEntryOffset(IMAGE_FILE_MACHINE_AMD64, pe_offset);
    // Checks the fixture itself: the size, four bytes into the entry, is nonzero only if the file
    // was really signed. Otherwise a row could pass without testing its case.
    EXPECT_EQ(c.is_signed, GetUint32At(image, entry + 4) != 0);

    PayloadReader reader(fixtures_.AppendASCII(c.name));
    EXPECT_EQ(c.type, reader.type());
    EXPECT_EQ(c.payload, reader.GetTrackingData());
    const base::FilePath out = temp_dir_.GetPath().AppendASCII(c.name);
    EXPECT_EQ(c.type != PAYLOAD_TYPE_NONE, reader.WritePayloadToFile(out));
    std::string written;
    // The result is ignored on purpose: for "none" no file exists, and the string stays empty as
    // the row expects. Each row has its own output name, so no older file can be read instead.
    base::ReadFileToString(out, &written);
    EXPECT_EQ(c.payload, written);
  }
  // The tool pads in front of the trailer so that signing adds no
  // alignment bytes behind it.
  std::string unsigned_package;
  ASSERT_TRUE(Read("unsigned_package.exe", &unsigned_package));
  // Certificate tables start at multiples of 8. A file of 8n + 5 bytes would get three zeros
  // before its table, and the trailer would no longer end where the reader looks.
  EXPECT_EQ(0u, unsigned_package.size() % 8);
}

TEST_F(PayloadReaderFixtureTest, CorruptedCertificateOffsetsAreCorrupted) {
  std::string image;
  ASSERT_TRUE(Read("signed_package.exe", &image));
  const uint32_t size = static_cast<uint32_t>(image.size());
  // The original table size is kept so that the entry stays nonzero and the file still counts as
  // signed; only the offset is wrong.
  const uint32_t table_size = GetUint32At(
      image,
      SecurityEntryOffset(IMAGE_FILE_MACHINE_AMD64, GetUint32At(image, 0x3C)) +
          4);
  // The first three leave less than the 7 bytes an empty trailer needs, the others lie past the
  // end. The file's own size is left out because a table there is accepted. The last two would be
  // negative as signed 32-bit values.
  const uint32_t offsets[] = {0, 1, 6, size + 1, 0x80000000, 0xFFFFFFFF};
  for (uint32_t offset : offsets) {
    SCOPED_TRACE(offset);
    PayloadReader reader(
        Write("patched.exe", WithSecurityEntry(image, offset, table_size)));
    EXPECT_EQ(PAYLOAD_TYPE_CORRUPTED, reader.type());
    EXPECT_FALSE(
        reader.WritePayloadToFile(temp_dir_.GetPath().Append(L"payload.bin")));
  }
}

}  // namespace
}  // namespace installer
