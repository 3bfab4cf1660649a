/*
 * Tests the string, file and composite streams mostly through PullAll, which gathers the bytes,
 * the size of each piece and the closing result. The file cases work on real files in a temporary
 * directory that the fixture makes for each test. The last test leaves the streams aside and
 * checks the ReadFile helper on a pipe, where data arrives in separate writes.
 */
#include "desktop/windows/crash_reporter/net/http_body.h"

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/net/file_io_win.h"
#include "gtest/gtest.h"

namespace crashnet {
namespace {

// Everything |stream| gives when pulled with a buffer of |chunk| bytes; the
// size of every piece goes to |pieces| when given. Stops at the end or at
// the first error, whose result goes to |error|.
std::string PullAll(HTTPBodyStream* stream,
                    size_t chunk,
                    std::vector<FileOperationResult>* pieces = nullptr,
                    FileOperationResult* error = nullptr) {
  std::string data;
  std::vector<uint8_t> buffer(chunk);
  while (true) {
    const FileOperationResult got =
        stream->GetBytesBuffer(buffer.data(), chunk);
    // Only pieces with data reach pieces; the closing 0 or error is given through error alone.
    if (got <= 0) {
      if (error)
        *error = got;
      return data;
    }
    if (pieces)
      pieces->push_back(got);
    data.append(reinterpret_cast<const char*>(buffer.data()),
                static_cast<size_t>(got));
  }
}

// Bytes that show their own offset, so that a piece out of place shows.
std::string Pattern(size_t size) {
  // 251 is prime and does not divide the usual buffer sizes, so blocks start with different
  // values: offset 0 holds 0, offset 4096 holds 4096 % 251 = 80. With 256 both would hold 0 and
  // swapped blocks would go unnoticed.
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(i % 251);
  return data;
}

// Gives each test its own temporary directory; SetUp asserts, so a test body does not run without
// one.
class HTTPBodyTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.CreateUniqueTempDir()); }

  // Creates the file and returns its full path. A short write is recorded as a failure, but the
  // path is still returned because a function with a result cannot use ASSERT.
  base::FilePath WriteTempFile(const wchar_t* name, const std::string& data) {
    const base::FilePath path = temp_.GetPath().Append(name);
    EXPECT_EQ(
        static_cast<int>(data.size()),
        base::WriteFile(path, data.data(), static_cast<int>(data.size())));
    return path;
  }

  base::ScopedTempDir temp_;
};

TEST_F(HTTPBodyTest, StringStreamGivesItsTextInPiecesThenNothing) {
  StringHTTPBodyStream stream("abcdefgh");
  std::vector<FileOperationResult> pieces;
  // Neither the end (0) nor the open error (-1), so a value that PullAll failed to set would show.
  FileOperationResult end = -2;
  EXPECT_EQ("abcdefgh", PullAll(&stream, 3, &pieces, &end));
  EXPECT_EQ((std::vector<FileOperationResult>{3, 3, 2}), pieces);
  EXPECT_EQ(0, end);
  uint8_t byte;
  EXPECT_EQ(0, stream.GetBytesBuffer(&byte, 1));
}

TEST_F(HTTPBodyTest, FileStreamReadsTheWholeFileThenEnds) {
  const std::string data = Pattern(10000);
  FileHTTPBodyStream stream(WriteTempFile(L"data.bin", data));
  // An empty buffer before the first read neither opens nor ends the file.
  uint8_t byte;
  EXPECT_EQ(0, stream.GetBytesBuffer(&byte, 0));
  std::vector<FileOperationResult> pieces;
  FileOperationResult end = -2;
  EXPECT_EQ(data, PullAll(&stream, 4096, &pieces, &end));
  // 10000 = 4096 + 4096 + 1808.
  EXPECT_EQ((std::vector<FileOperationResult>{4096, 4096, 1808}), pieces);
  EXPECT_EQ(0, end);
  EXPECT_EQ(0, stream.GetBytesBuffer(&byte, 1));
}

TEST_F(HTTPBodyTest, FileStreamOverAMissingFileFailsAndStaysFailed) {
  const base::FilePath missing = temp_.GetPath().Append(L"missing.dmp");
  base::ScopedLogCapture log(logging::LOG_ERROR);
  FileHTTPBodyStream stream(missing);
  uint8_t buffer[16];
  // The constructor only stored the path, so the failure appears at this first pull.
  EXPECT_EQ(-1, stream.GetBytesBuffer(buffer, sizeof(buffer)));
  EXPECT_TRUE(log.Contains("CreateFile " + missing.AsUTF8Unsafe()));
  // Created now, the file is still not read: the stream has failed.
  WriteTempFile(L"missing.dmp", "late");
  EXPECT_EQ(-1, stream.GetBytesBuffer(buffer, sizeof(buffer)));
}

TEST_F(HTTPBodyTest, CompositeFillsEachBufferAcrossItsParts) {
  const std::string file_data = Pattern(5);
  CompositeHTTPBodyStream::PartsList parts;
  parts.push_back(std::make_unique<StringHTTPBodyStream>("ab"));
  parts.push_back(
      std::make_unique<FileHTTPBodyStream>(WriteTempFile(L"a.bin", file_data)));
  // An empty part gives 0 at once and must be passed over without ending the whole body.
  parts.push_back(std::make_unique<StringHTTPBodyStream>(""));
  parts.push_back(std::make_unique<StringHTTPBodyStream>("cd"));
  CompositeHTTPBodyStream stream(std::move(parts));
  std::vector<FileOperationResult> pieces;
  FileOperationResult end = -2;
  EXPECT_EQ("ab" + file_data + "cd", PullAll(&stream, 4, &pieces, &end));
  // The 2 + 5 + 0 + 2 = 9 bytes come as "ab" with two file bytes, then three file bytes with "c",
  // then "d". A piece is short only when the parts run out.
  EXPECT_EQ((std::vector<FileOperationResult>{4, 4, 1}), pieces);
  EXPECT_EQ(0, end);
}

TEST_F(HTTPBodyTest, CompositeReturnsAFailingPartsErrorAtOnce) {
  CompositeHTTPBodyStream::PartsList parts;
  parts.push_back(std::make_unique<StringHTTPBodyStream>("ab"));
  parts.push_back(std::make_unique<FileHTTPBodyStream>(
      temp_.GetPath().Append(L"missing.dmp")));
  parts.push_back(std::make_unique<StringHTTPBodyStream>("cd"));
  CompositeHTTPBodyStream stream(std::move(parts));
  FileOperationResult error = 0;
  PullAll(&stream, 16, nullptr, &error);
  // "ab" was already in the buffer when the file failed to open, yet the pull reports the error
  // instead of 2.
  EXPECT_EQ(-1, error);
  uint8_t buffer[16];
  // A repeated pull meets the failed file again, so "cd" is never given.
  EXPECT_EQ(-1, stream.GetBytesBuffer(buffer, sizeof(buffer)));
}

TEST_F(HTTPBodyTest, ReadFileOfAPipeGoesOnUntilTheWriterCloses) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  base::win::ScopedHandle reader(read_end);
  base::win::ScopedHandle writer(write_end);
  // Two separate writes, 7 bytes in all, so that the second read below has to join what is left of
  // "abc" with "defg".
  for (const char* piece : {"abc", "defg"}) {
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteFile(writer.Get(), piece, strlen(piece), &written, nullptr));
  }
  // Zero-filled, so the text is terminated when it is compared as a C string below.
  char buffer[16] = {};
  // Less than was written: exactly as much as asked.
  EXPECT_EQ(2, ReadFile(reader.Get(), buffer, 2));
  // Closed before the next read, which asks for more than is left: with the writer still open it
  // would wait for further data.
  writer.Close();
  // More than is left: the rest, and the closed pipe ends the data.
  EXPECT_EQ(5, ReadFile(reader.Get(), buffer + 2, 10));
  EXPECT_EQ("abcdefg", std::string(buffer));
  EXPECT_EQ(0, ReadFile(reader.Get(), buffer, 10));
}

}  // namespace
}  // namespace crashnet
