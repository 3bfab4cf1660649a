#include "desktop/windows/installer/package_fetcher/lzma_extractor.h"

#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "7zCrc.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/test_source_root.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// Writes down the progress calls in order.
class RecordingDelegate : public PackageFetcherDelegate {
 public:
  void SetTotalProgress(uint32_t total) override {
    calls.push_back("total " + base::UintToString(total));
  }
  void SetCurrentProgress(uint32_t current) override {
    calls.push_back(base::UintToString(current));
  }

  std::vector<std::string> calls;
};

// What a folder holds, by path relative to it: the bytes of each file (and
// "<folder>" for folders) and each file's last-write time.
struct Entry {
  std::string contents;
  FILETIME last_write;
};
using Listing = std::map<std::wstring, Entry>;

Listing ListFolder(const base::FilePath& root) {
  Listing listing;
  base::FileEnumerator enumerator(
      root, /*recursive=*/true,
      base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath path = enumerator.Next(); !path.empty();
       path = enumerator.Next()) {
    base::FilePath relative;
    EXPECT_TRUE(root.AppendRelativePath(path, &relative));
    Entry entry;
    entry.last_write = enumerator.GetInfo().find_data().ftLastWriteTime;
    if (enumerator.GetInfo().IsDirectory())
      entry.contents = "<folder>";
    else
      EXPECT_TRUE(base::ReadFileToString(path, &entry.contents));
    listing[relative.value()] = entry;
  }
  return listing;
}

// At every entry, the files in a folder (relative paths) that are not
// among |expected|: what else extraction has put there so far.
class FolderWatchingDelegate : public PackageFetcherDelegate {
 public:
  FolderWatchingDelegate(const base::FilePath& folder,
                         std::set<std::wstring> expected)
      : folder_(folder), expected_(std::move(expected)) {}

  void SetTotalProgress(uint32_t total) override {}
  void SetCurrentProgress(uint32_t current) override {
    base::FileEnumerator enumerator(folder_, /*recursive=*/true,
                                    base::FileEnumerator::FILES);
    for (base::FilePath path = enumerator.Next(); !path.empty();
         path = enumerator.Next()) {
      base::FilePath relative;
      EXPECT_TRUE(folder_.AppendRelativePath(path, &relative));
      if (!expected_.count(relative.value()))
        strays.insert(relative.value());
    }
  }

  std::set<std::wstring> strays;

 private:
  const base::FilePath folder_;
  const std::set<std::wstring> expected_;
};

std::vector<std::wstring> Names(const Listing& listing) {
  std::vector<std::wstring> names;
  for (const auto& entry : listing)
    names.push_back(entry.first);
  return names;
}

TEST(LzmaFileStreamTest, OpenMissingFileGivesTheSystemError) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  LzmaFileStream stream;
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            stream.Open(temp.GetPath().Append(L"missing.7z")));
  EXPECT_FALSE(stream.is_open());
}

TEST(LzmaFileStreamTest, ReadsAndSeeks) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath path = temp.GetPath().Append(L"data.bin");
  const std::string data = "0123456789abcdef";
  ASSERT_EQ(16, base::WriteFile(path, data.data(), 16));
  LzmaFileStream stream;
  ASSERT_EQ(0u, stream.Open(path));
  ASSERT_TRUE(stream.is_open());

  char buffer[32] = {};
  size_t size = 0;
  EXPECT_EQ(0, stream.Read(buffer, &size));
  EXPECT_EQ(0u, size);
  size = 4;
  EXPECT_EQ(0, stream.Read(buffer, &size));
  EXPECT_EQ(4u, size);
  EXPECT_EQ("0123", std::string(buffer, 4));

  // Origins begin, current and end; the position comes back.
  int64_t position = 10;
  EXPECT_EQ(0, stream.Seek(&position, 0));
  EXPECT_EQ(10, position);
  position = -2;
  EXPECT_EQ(0, stream.Seek(&position, 1));
  EXPECT_EQ(8, position);
  size = 3;
  EXPECT_EQ(0, stream.Read(buffer, &size));
  EXPECT_EQ("89a", std::string(buffer, size));
  position = -4;
  EXPECT_EQ(0, stream.Seek(&position, 2));
  EXPECT_EQ(12, position);
  // At the end of the file: success with the bytes there were.
  size = sizeof(buffer);
  EXPECT_EQ(0, stream.Read(buffer, &size));
  EXPECT_EQ("cdef", std::string(buffer, size));
  size = sizeof(buffer);
  EXPECT_EQ(0, stream.Read(buffer, &size));
  EXPECT_EQ(0u, size);

  // An origin the library does not have is its parameter error; a position
  // before the start is its general failure.
  position = 0;
  EXPECT_EQ(5, stream.Seek(&position, 3));
  position = -1;
  EXPECT_EQ(11, stream.Seek(&position, 0));

  stream.Close();
  EXPECT_FALSE(stream.is_open());
}

// Extraction of the archives that the build's setup step made: with 7zz
// from 7z/tree, and crafted ones.
class LzmaExtractorTest : public testing::Test {
 protected:
  void SetUp() override {
    fixtures_ = base::GetTestFolderFromEnvironment(L"ZORVI_PAYLOAD_FIXTURES");
    if (fixtures_.empty()) {
      GTEST_SKIP() << "ZORVI_PAYLOAD_FIXTURES is not set: the fixtures are "
                      "made by the test installer_package_fixtures";
    }
    fixtures_ = fixtures_.Append(L"7z");
    ASSERT_TRUE(scratch_.CreateUniqueTempDir());
    output_ = scratch_.GetPath().Append(L"out");
  }

  base::FilePath Fixture(const char* name) const {
    return fixtures_.AppendASCII(name);
  }

  DWORD ExtractFile(const base::FilePath& archive,
                    RecordingDelegate* delegate = nullptr,
                    base::FilePath* last_path = nullptr) {
    LzmaExtractor extractor(delegate);
    const DWORD opened = extractor.stream()->Open(archive);
    EXPECT_EQ(0u, opened) << archive.value();
    if (opened)
      return opened;
    return Extract(&extractor, output_, last_path);
  }

  // Extracts |bytes| written to the scratch folder as "archive.7z".
  DWORD ExtractBytes(const std::string& bytes) {
    const base::FilePath archive = scratch_.GetPath().Append(L"archive.7z");
    EXPECT_EQ(
        static_cast<int>(bytes.size()),
        base::WriteFile(archive, bytes.data(), static_cast<int>(bytes.size())));
    return ExtractFile(archive);
  }

  std::string ReadFixture(const char* name) const {
    std::string bytes;
    EXPECT_TRUE(base::ReadFileToString(Fixture(name), &bytes));
    return bytes;
  }

  // Nothing but the output folder (and the archive the test wrote) in the
  // scratch folder.
  void ExpectNothingOutsideOutput() {
    for (const std::wstring& name : Names(ListFolder(scratch_.GetPath()))) {
      EXPECT_TRUE(name == L"archive.7z" || name == L"out" ||
                  name.compare(0, 4, L"out\\") == 0)
          << name;
    }
  }

  base::FilePath fixtures_;
  base::ScopedTempDir scratch_;
  base::FilePath output_;
};

TEST_F(LzmaExtractorTest, WithoutAnOpenFileIsAnArchiveError) {
  LzmaExtractor extractor(nullptr);
  EXPECT_EQ(kExtractArchiveError, Extract(&extractor, output_, nullptr));
  EXPECT_FALSE(base::PathExists(output_));
}

// Every archive made of the tree unpacks to its bytes and last-write
// times, its folders (also the empty one) included; progress counts the
// entries; the last path is that of the last entry.
TEST_F(LzmaExtractorTest, UnpacksTheTree) {
  const Listing tree = ListFolder(fixtures_.Append(L"tree"));
  ASSERT_EQ(15u, tree.size());
  for (const char* archive :
       {"solid.7z", "non_solid.7z", "blocks.7z", "bcj.7z"}) {
    SCOPED_TRACE(archive);
    ASSERT_TRUE(base::DeleteFile(output_, /*recursive=*/true));
    RecordingDelegate delegate;
    base::FilePath last_path;
    ASSERT_EQ(0u, ExtractFile(Fixture(archive), &delegate, &last_path));

    const Listing unpacked = ListFolder(output_);
    ASSERT_EQ(Names(tree), Names(unpacked));
    for (const auto& entry : tree) {
      SCOPED_TRACE(entry.first);
      const Entry& out = unpacked.at(entry.first);
      EXPECT_EQ(entry.second.contents, out.contents);
      if (entry.second.contents != "<folder>") {
        EXPECT_EQ(entry.second.last_write.dwLowDateTime,
                  out.last_write.dwLowDateTime);
        EXPECT_EQ(entry.second.last_write.dwHighDateTime,
                  out.last_write.dwHighDateTime);
      }
    }

    // 7 files and 8 folders.
    std::vector<std::string> expected = {"total 15"};
    for (int i = 0; i < 15; ++i)
      expected.push_back(base::IntToString(i));
    EXPECT_EQ(expected, delegate.calls);
    // The archive lists the files after the folders.
    EXPECT_TRUE(output_.IsParent(last_path)) << last_path.value();
    EXPECT_TRUE(base::PathExists(last_path)) << last_path.value();
    EXPECT_FALSE(base::DirectoryExists(last_path)) << last_path.value();
  }
}

// Entries whose folders are not entries of their own get them.
TEST_F(LzmaExtractorTest, CreatesParentsThatAreNotEntries) {
  RecordingDelegate delegate;
  ASSERT_EQ(0u, ExtractFile(Fixture("parents.7z"), &delegate));
  EXPECT_EQ(std::vector<std::string>({"total 2", "0", "1"}), delegate.calls);
  const Listing tree = ListFolder(fixtures_.Append(L"tree"));
  const Listing unpacked = ListFolder(output_);
  EXPECT_EQ(std::vector<std::wstring>(
                {L"data", L"data\\deep", L"data\\deep\\er",
                 L"data\\deep\\er\\nested.bin", L"lib", L"lib\\base.dll"}),
            Names(unpacked));
  EXPECT_EQ(tree.at(L"lib\\base.dll").contents,
            unpacked.at(L"lib\\base.dll").contents);
}

// Without a stored time a file keeps the time it was written at.
TEST_F(LzmaExtractorTest, WithoutModificationTimeKeepsTheTimeOfWriting) {
  const base::Time before = base::Time::Now();
  ASSERT_EQ(0u, ExtractFile(Fixture("no_mtime.7z")));
  const Listing unpacked = ListFolder(output_);
  ASSERT_EQ(1u, unpacked.count(L"readme.txt"));
  const base::Time written =
      base::Time::FromFileTime(unpacked.at(L"readme.txt").last_write);
  // File times may be coarser than the clock: allow a few seconds.
  EXPECT_GE(written, before - base::TimeDelta::FromSeconds(5));
}

TEST_F(LzmaExtractorTest, UnpacksStoredEntriesAndEmptyFiles) {
  ASSERT_EQ(0u, ExtractFile(Fixture("stored.7z")));
  const Listing unpacked = ListFolder(output_);
  EXPECT_EQ(std::vector<std::wstring>(
                {L"first.txt", L"sub", L"sub\\empty.txt", L"sub\\second.txt"}),
            Names(unpacked));
  EXPECT_EQ("", unpacked.at(L"sub\\empty.txt").contents);
  EXPECT_EQ("second\n", unpacked.at(L"sub\\second.txt").contents);
}

// A block above the budget lives in the temporary file, which is gone
// afterwards.
TEST_F(LzmaExtractorTest, UnpacksABlockBackedByTheTemporaryFile) {
  ScopedExtractionMemoryForTesting memory(/*budget=*/size_t{16} << 20);
  ASSERT_EQ(0u, ExtractFile(Fixture("big_block.7z")));
  const Listing unpacked = ListFolder(output_);
  ASSERT_EQ(std::vector<std::wstring>({L"pattern.bin"}), Names(unpacked));
  const std::string& contents = unpacked.at(L"pattern.bin").contents;
  ASSERT_EQ(size_t{17} << 20, contents.size());
  for (size_t i = 0; i < contents.size(); ++i) {
    if (static_cast<uint8_t>(contents[i]) != i % 251)
      FAIL() << "byte " << i;
  }
}

// How the tree's solid block is held, and what the output folder sees of it
// while its entries are written: within the budget (the machine's own or a
// test's) nothing but the entries; above it the temporary file, gone at the
// end; above it with a temporary file that cannot be made, the heap, with
// nothing anywhere else. The tree unpacks byte-exact every time.
TEST_F(LzmaExtractorTest, HoldsTheBlockInMemoryWithinTheBudget) {
  const Listing tree = ListFolder(fixtures_.Append(L"tree"));
  std::set<std::wstring> tree_files;
  for (const auto& entry : tree) {
    if (entry.second.contents != "<folder>")
      tree_files.insert(entry.first);
  }
  ASSERT_EQ(7u, tree_files.size());
  const base::FilePath missing = scratch_.GetPath().Append(L"missing");
  enum Budget { kMachine, kAboveTheBlock, kBelowTheBlock };
  const struct {
    Budget budget;
    base::FilePath temporary_folder;
    bool temporary_file_seen;
  } kCases[] = {
      {kMachine, base::FilePath(), false},
      {kAboveTheBlock, base::FilePath(), false},
      {kBelowTheBlock, base::FilePath(), true},
      {kBelowTheBlock, missing, false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(testing::Message()
                 << test.budget << " " << test.temporary_folder.value());
    ASSERT_TRUE(base::DeleteFile(output_, /*recursive=*/true));
    std::unique_ptr<ScopedExtractionMemoryForTesting> memory;
    if (test.budget != kMachine) {
      // The block is the tree's 440 KB.
      memory = std::make_unique<ScopedExtractionMemoryForTesting>(
          test.budget == kAboveTheBlock ? size_t{64} << 20 : size_t{1024},
          test.temporary_folder);
    }
    FolderWatchingDelegate watcher(output_, tree_files);
    LzmaExtractor extractor(&watcher);
    ASSERT_EQ(0u, extractor.stream()->Open(Fixture("solid.7z")));
    ASSERT_EQ(0u, Extract(&extractor, output_, nullptr));

    // The temporary file holds the block from the first file entry on.
    EXPECT_EQ(test.temporary_file_seen ? 1u : 0u, watcher.strays.size());
    const Listing unpacked = ListFolder(output_);
    ASSERT_EQ(Names(tree), Names(unpacked));
    for (const auto& entry : tree)
      EXPECT_EQ(entry.second.contents, unpacked.at(entry.first).contents);
    ExpectNothingOutsideOutput();
  }
}

TEST_F(LzmaExtractorTest, ThousandsOfEmptyFiles) {
  ASSERT_EQ(0u, ExtractFile(Fixture("many_empty.7z")));
  EXPECT_EQ(2001u, ListFolder(output_).size());
}

// A file entry whose path is taken by a folder: CreateFile's error.
TEST_F(LzmaExtractorTest, FileThatCannotBeCreatedGivesTheSystemError) {
  ASSERT_TRUE(base::CreateDirectory(output_.Append(L"first.txt")));
  base::ScopedLogCapture log(logging::LOG_ERROR);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            ExtractFile(Fixture("stored.7z")));
  EXPECT_TRUE(log.Contains("Error returned by CreateFile: 5"));
}

// A truncated archive fails in the open or in the extraction.
TEST_F(LzmaExtractorTest, TruncatedArchivesAreArchiveErrors) {
  const std::string solid = ReadFixture("solid.7z");
  ASSERT_GT(solid.size(), 1000u);
  for (size_t length : {size_t{0}, size_t{20}, size_t{32}, size_t{100},
                        solid.size() / 2, solid.size() - 1}) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(base::DeleteFile(output_, /*recursive=*/true));
    base::ScopedLogCapture log(logging::LOG_ERROR);
    EXPECT_EQ(kExtractArchiveError, ExtractBytes(solid.substr(0, length)));
    EXPECT_TRUE(log.Contains("Error returned by SzArchiveOpen: ") ||
                log.Contains("Error returned by SzExtract: "));
    ExpectNothingOutsideOutput();
  }
}

TEST_F(LzmaExtractorTest, CorruptArchivesAreArchiveErrors) {
  // Packed data changed in the middle of the solid block.
  std::string corrupt = ReadFixture("solid.7z");
  corrupt[corrupt.size() / 2] ^= 0x55;
  EXPECT_EQ(kExtractArchiveError, ExtractBytes(corrupt));
  ExpectNothingOutsideOutput();

  for (const char* archive :
       {"bad_crc.7z", "wrong_unpack_size.7z", "pack_past_end.7z",
        "names_overrun.7z", "names_unterminated.7z", "many_declared.7z"}) {
    SCOPED_TRACE(archive);
    EXPECT_EQ(kExtractArchiveError, ExtractFile(Fixture(archive)));
    ExpectNothingOutsideOutput();
  }
}

// Names that would reach outside the output folder, or a device, refuse
// the whole archive before anything is written: the harmless first entry
// is not written either.
TEST_F(LzmaExtractorTest, RefusesNamesOutsideTheOutputFolder) {
  for (const char* archive :
       {"hostile_dotdot_slash.7z", "hostile_dotdot_backslash.7z",
        "hostile_dotdot_inner.7z", "hostile_dotdot_padded.7z",
        "hostile_drive_relative.7z", "hostile_drive_absolute.7z",
        "hostile_rooted_slash.7z", "hostile_rooted_backslash.7z",
        "hostile_unc.7z", "hostile_long_path_prefix.7z",
        "hostile_colon_stream.7z", "hostile_device.7z",
        "hostile_device_extension.7z", "hostile_empty_name.7z",
        "hostile_folder.7z"}) {
    SCOPED_TRACE(archive);
    base::ScopedLogCapture log(logging::LOG_ERROR);
    RecordingDelegate delegate;
    EXPECT_EQ(kExtractArchiveError, ExtractFile(Fixture(archive), &delegate));
    EXPECT_TRUE(log.Contains("has a name outside the output folder"));
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_FALSE(base::PathExists(output_));
    EXPECT_EQ(std::vector<std::wstring>(),
              Names(ListFolder(scratch_.GetPath())));
  }
}

// A block that claims more than a package can hold is refused before any
// entry is written, rather than given a file and a mapping of that size.
TEST_F(LzmaExtractorTest, RefusesAHugeBlockBeforeWriting) {
  base::ScopedLogCapture log(logging::LOG_ERROR);
  EXPECT_EQ(kExtractArchiveError, ExtractFile(Fixture("huge_block.7z")));
  EXPECT_TRUE(log.Contains("more than a package can hold"));
  EXPECT_FALSE(base::PathExists(output_.Append(L"first.txt")));
}

// A packed header that claims 1 GiB + 1 bytes: the reader's request for the
// memory is refused (its memory error, 2) rather than granted.
TEST_F(LzmaExtractorTest, RefusesMemoryForAHugeHeader) {
  base::ScopedLogCapture log(logging::LOG_ERROR);
  EXPECT_EQ(kExtractArchiveError, ExtractFile(Fixture("huge_header.7z")));
  EXPECT_TRUE(log.Contains("Error returned by SzArchiveOpen: 2"));
}

// The start of a 7z file: signature, version, its own checksum, then the
// offset, size and checksum of the header, which the small archive keeps
// at its end.
const size_t kStartHeaderSize = 32;

// Makes the start describe the header that begins at |header_start| and
// runs to the end, with both checksums right.
void DescribeHeader(std::string* archive, size_t header_start) {
  const uint64_t size = archive->size() - header_start;
  memcpy(&(*archive)[20], &size, 8);
  const uint32_t crc = CrcCalc(archive->data() + header_start, size);
  memcpy(&(*archive)[28], &crc, 4);
  const uint32_t start_crc = CrcCalc(archive->data() + 12, 20);
  memcpy(&(*archive)[8], &start_crc, 4);
}

// A small valid archive changed at random, a few hundred times: in its
// packed data, or in its header with the checksums made right again so
// that the reader parses what was changed. Whatever the result, the
// process lives on and nothing lands outside the output folder.
TEST_F(LzmaExtractorTest, RandomlyChangedArchives) {
  const std::string original = ReadFixture("small.7z");
  ASSERT_GT(original.size(), kStartHeaderSize);
  uint64_t header_offset = 0;
  memcpy(&header_offset, original.data() + 12, 8);
  const size_t header_start = kStartHeaderSize + header_offset;
  ASSERT_LT(header_start, original.size());
  uint64_t header_size = 0;
  memcpy(&header_size, original.data() + 20, 8);
  ASSERT_EQ(original.size(), header_start + header_size);
  CrcGenerateTable();

  std::mt19937 random(20240);
  int succeeded = 0;
  for (int i = 0; i < 300; ++i) {
    std::string archive = original;
    const int changes = 1 + random() % 4;
    const bool in_header = random() % 2;
    for (int change = 0; change < changes; ++change) {
      // The header may shrink; the packed data keeps its length.
      const size_t start = in_header ? header_start : kStartHeaderSize;
      const size_t end = in_header ? archive.size() : header_start;
      if (end <= start)
        break;
      const size_t at = start + random() % (end - start);
      switch (random() % 4) {
        case 0:
          archive[at] = static_cast<char>(random());
          break;
        case 1:
          archive[at] ^= static_cast<char>(1 << (random() % 8));
          break;
        case 2:
          // Small numbers are the sizes, counts and ids of the header.
          archive[at] = static_cast<char>(random() % 3 ? random() % 32 : 0xFF);
          break;
        default:
          if (in_header)
            archive.erase(at, 1 + random() % 8);
          else
            archive[at] = 0;
          break;
      }
    }
    if (in_header)
      DescribeHeader(&archive, header_start);
    SCOPED_TRACE(i);
    ASSERT_TRUE(base::DeleteFile(output_, /*recursive=*/true));
    if (ExtractBytes(archive) == 0)
      ++succeeded;
    ExpectNothingOutsideOutput();
  }
  // Most changes break the archive.
  EXPECT_LT(succeeded, 300);
}

}  // namespace
}  // namespace installer
