/*
 * Tests the compressing stream by pulling it to its end and unpacking the result with
 * test::Gunzip, then comparing that with the source. MakeStream wraps a string source and runs
 * Init, which has to come before the first pull; PullAll records the result of each pull, so the
 * tests can check piece sizes as well as content. Further cases cover an empty source, a source
 * that fails and a stream that was never initialised.
 */
#include "desktop/windows/crash_reporter/net/gzip_body_stream.h"

#include <memory>
#include <string>
#include <vector>

#include "desktop/windows/crash_reporter/test/client_crash_reader.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

// Compressible but not trivially: random letters out of four.
std::string SourceData(size_t size) {
  std::string data(size, '\0');
  // A fixed seed gives the same data on each run, so a failure can be repeated. The multiplication
  // below wraps modulo 2^32, which is well defined for an unsigned type.
  uint32_t seed = 12345;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245 + 12345;
    // Takes bits 16 and 17, because the low bits of such a generator repeat after a few steps.
    data[i] = static_cast<char>('a' + (seed >> 16) % 4);
  }
  return data;
}

std::unique_ptr<GzipBodyStream> MakeStream(const std::string& source) {
  auto stream = std::make_unique<GzipBodyStream>(
      std::make_unique<crashnet::StringHTTPBodyStream>(source));
  EXPECT_TRUE(stream->Init());
  return stream;
}

// Pulls |stream| to its end with |chunk|-byte buffers; every result goes to
// |pieces|, the closing 0 or error included.
std::string PullAll(crashnet::HTTPBodyStream* stream,
                    size_t chunk,
                    std::vector<crashnet::FileOperationResult>* pieces) {
  std::string data;
  std::vector<uint8_t> buffer(chunk);
  crashnet::FileOperationResult got;
  do {
    got = stream->GetBytesBuffer(buffer.data(), chunk);
    pieces->push_back(got);
    if (got > 0)
      data.append(reinterpret_cast<char*>(buffer.data()),
                  static_cast<size_t>(got));
  } while (got > 0);
  return data;
}

TEST(GzipBodyStreamTest, CompressesTheWholeSourceIntoOneMember) {
  // Several reads of the source and several full output buffers.
  const std::string source = SourceData(100000);
  std::unique_ptr<GzipBodyStream> stream = MakeStream(source);
  std::vector<crashnet::FileOperationResult> pieces;
  const std::string compressed = PullAll(stream.get(), 4096, &pieces);
  // The 10-byte header and 8-byte trailer alone make 18 bytes.
  ASSERT_GE(compressed.size(), 18u);
  // One letter out of four carries 2 bits of its 8, so about 25000 bytes are the ideal for 100000;
  // half the source leaves ample room.
  EXPECT_LT(compressed.size(), source.size() / 2);
  EXPECT_EQ("\x1f\x8b\x08", compressed.substr(0, 3));
  std::string data;
  ASSERT_TRUE(test::Gunzip(compressed, &data));
  EXPECT_EQ(source, data);
  // Every buffer but the last is full, and the end stays the end.
  ASSERT_GE(pieces.size(), 3u);
  // The bound leaves out the last two entries: the final data piece, which may be short, and the
  // closing 0.
  for (size_t i = 0; i + 2 < pieces.size(); ++i)
    EXPECT_EQ(4096, pieces[i]) << i;
  EXPECT_EQ(0, pieces.back());
  uint8_t byte;
  EXPECT_EQ(0, stream->GetBytesBuffer(&byte, 1));
}

TEST(GzipBodyStreamTest, OneByteBufferGivesOneByteAtATimeUntilTheTrailer) {
  const std::string source = SourceData(20000);
  std::unique_ptr<GzipBodyStream> stream = MakeStream(source);
  std::vector<crashnet::FileOperationResult> pieces;
  const std::string compressed = PullAll(stream.get(), 1, &pieces);
  // One entry for each compressed byte, plus the closing 0.
  ASSERT_EQ(compressed.size() + 1, pieces.size());
  for (size_t i = 0; i < compressed.size(); ++i)
    ASSERT_EQ(1, pieces[i]) << i;
  EXPECT_EQ(0, pieces.back());
  std::string data;
  ASSERT_TRUE(test::Gunzip(compressed, &data));
  EXPECT_EQ(source, data);
}

TEST(GzipBodyStreamTest, EmptySourceGivesACompleteEmptyMember) {
  std::unique_ptr<GzipBodyStream> stream = MakeStream("");
  uint8_t byte;
  // An empty buffer neither reads nor ends anything.
  EXPECT_EQ(0, stream->GetBytesBuffer(&byte, 0));
  std::vector<crashnet::FileOperationResult> pieces;
  const std::string compressed = PullAll(stream.get(), 4096, &pieces);
  // Header (10), an empty final block (2), CRC-32 and size (8).
  EXPECT_EQ(20u, compressed.size());
  EXPECT_EQ((std::vector<crashnet::FileOperationResult>{20, 0}), pieces);
  // Starts non-empty, so the comparison below shows that the output was really set to an empty
  // string.
  std::string data = "x";
  ASSERT_TRUE(test::Gunzip(compressed, &data));
  EXPECT_EQ("", data);
}

// A source whose first pull already fails. Its -7 differs from the -1 that a file stream gives for
// a file it cannot open, so the test can tell a passed-on result from a newly made one.
class FailingStream : public crashnet::HTTPBodyStream {
 public:
  crashnet::FileOperationResult GetBytesBuffer(uint8_t* buffer,
                                               size_t max_len) override {
    return -7;
  }
};

TEST(GzipBodyStreamTest, SourceErrorIsReturnedAsItIs) {
  GzipBodyStream stream(std::make_unique<FailingStream>());
  ASSERT_TRUE(stream.Init());
  uint8_t buffer[64];
  EXPECT_EQ(-7, stream.GetBytesBuffer(buffer, sizeof(buffer)));
}

TEST(GzipBodyStreamTest, GivesNothingBeforeInit) {
  GzipBodyStream stream(
      std::make_unique<crashnet::StringHTTPBodyStream>("data"));
  uint8_t buffer[64];
  // The source does hold data, so the 0 comes from the missing Init and not from an empty source.
  EXPECT_EQ(0, stream.GetBytesBuffer(buffer, sizeof(buffer)));
}

}  // namespace
}  // namespace crash_reporter
