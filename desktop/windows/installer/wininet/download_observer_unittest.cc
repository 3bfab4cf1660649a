/*
 * Drives the two recorders by hand, with no network, and reads back the dictionary tree that the
 * statistics writer fills. The fixture owns the tree, its lock and the writer; its helpers fetch
 * one chunk record or one number from the tree. The tests cover a download in several chunks,
 * values past the signed 32-bit range, and the two keys of the status recorder.
 */
#include "desktop/windows/installer/wininet/download_observer.h"

#include <string>

#include "base/macros.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

class DownloadRecorderTest : public testing::Test {
 protected:
  DownloadRecorderTest() : stats_(&tree_, &lock_, base::TimeTicks::Now()) {}

  // Returns null both when the list is missing and when |index| is past its end, so a test can
  // also use it to show that no further record exists.
  const base::DictionaryValue* Chunk(size_t index) {
    const base::ListValue* list = nullptr;
    const base::DictionaryValue* chunk = nullptr;
    if (!tree_.GetList("download_chunks", &list) ||
        !list->GetDictionary(index, &chunk)) {
      return nullptr;
    }
    return chunk;
  }

  int Integer(const base::DictionaryValue* dictionary, const std::string& key) {
    int value = -1;
    // A missing key fails the test without stopping it; the caller then goes on with -1.
    EXPECT_TRUE(dictionary->GetInteger(key, &value)) << key;
    return value;
  }

  // A number of any kind; values past the int range are held as doubles.
  double Number(const base::DictionaryValue* dictionary,
                const std::string& key) {
    double value = -1;
    // GetDouble also accepts a value held as an integer, so the same helper reads 0x7FFFFFFF and
    // 0x80000000. A double holds every 32-bit unsigned value exactly, which makes comparing with
    // EXPECT_EQ sound.
    EXPECT_TRUE(dictionary->GetDouble(key, &value)) << key;
    return value;
  }

  // |stats_| is given the addresses of the tree and the lock, so it is declared after them: it is
  // built last and destroyed first.
  base::DictionaryValue tree_;
  base::Lock lock_;
  StatsWriter stats_;
};

TEST_F(DownloadRecorderTest, OneRecordPerChunk) {
  DownloadEventRecorder recorder(&stats_, "download_chunks");
  // Before the first chunk there is nowhere to write.
  recorder.OnHttpStatus(500);
  EXPECT_FALSE(tree_.HasKey("download_chunks"));

  // A download resumed twice.
  const uint32_t starts[] = {0, 1000, 2500};
  // Each end is the next start: 0 to 1000, 1000 to 2500, 2500 to 4000.
  const uint32_t ends[] = {1000, 2500, 4000};
  for (int i = 0; i < 3; ++i) {
    recorder.OnChunkStart(starts[i]);
    recorder.OnConnected("127.0.0.1");
    // The first request gets the whole body (200), the resumed ones a part of it (206).
    recorder.OnHttpStatus(i ? 206 : 200);
    recorder.OnHeader(L"Server", L"loop");
    recorder.OnHeader(L"X-Served-By", L"");
    recorder.OnWinInetError(0);
    // The first chunk makes no retry, so its record must lack the key altogether.
    if (i)
      recorder.OnRetry(i);
    recorder.OnChunkEnd(ends[i]);
  }
  recorder.OnRedirect(L"http://dl.example.com/\u00e9");

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const base::DictionaryValue* chunk = Chunk(i);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(i, Integer(chunk, "chunk_number"));
    EXPECT_EQ(static_cast<int>(starts[i]), Integer(chunk, "chunk_start"));
    EXPECT_EQ(static_cast<int>(ends[i]), Integer(chunk, "chunk_end"));
    EXPECT_EQ(i ? 206 : 200, Integer(chunk, "http_status"));
    EXPECT_EQ(0, Integer(chunk, "wininet_error"));
    std::string text;
    EXPECT_TRUE(chunk->GetString("ip", &text));
    EXPECT_EQ("127.0.0.1", text);
    EXPECT_TRUE(chunk->GetString("headers.Server", &text));
    EXPECT_EQ("loop", text);
    // An absent header arrives as an empty value and is still recorded, so the key must exist.
    EXPECT_TRUE(chunk->GetString("headers.X-Served-By", &text));
    EXPECT_EQ("", text);
    EXPECT_TRUE(chunk->GetString("chunk_start_time.time", &text));
    EXPECT_TRUE(chunk->GetString("chunk_end_time.time", &text));
    EXPECT_GE(Integer(chunk, "chunk_end_time.elapsed"), 0);
    // -1 stands for a missing key: chunk 0 must have none, chunks 1 and 2 must hold 1 and 2.
    EXPECT_EQ(i ? i : -1, chunk->HasKey("retry_count")
                              ? Integer(chunk, "retry_count")
                              : -1);
  }
  // Later notifications go to the last record.
  std::string url;
  EXPECT_TRUE(Chunk(2)->GetString("redirected_url", &url));
  // The wide character U+00E9 becomes the two UTF-8 bytes C3 A9.
  EXPECT_EQ("http://dl.example.com/\xc3\xa9", url);
  EXPECT_FALSE(Chunk(3));
}

// Offsets and codes are unsigned 32-bit: a body past 2 GiB records its
// offsets as they are, never as negative numbers.
TEST_F(DownloadRecorderTest, OffsetsPastTwoGigabytesStayUnsigned) {
  // The values sit on both sides of the signed limit: 0x7FFFFFFF is the largest int, and
  // 0x80000000 is the first value that would turn negative if it were written as one.
  struct Case {
    uint32_t start;
    uint32_t end;
    uint32_t code;
  } const cases[] = {
      {0x7FFFFFFFu, 0x80000000u, 0},
      {0x80000000u, 0xFFFFFFFEu, 0x80000000u},
      {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  DownloadEventRecorder recorder(&stats_, "download_chunks");
  for (const Case& c : cases) {
    recorder.OnChunkStart(c.start);
    recorder.OnWinInetError(c.code);
    recorder.OnHttpStatus(c.code);
    recorder.OnChunkEnd(c.end);
  }
  for (size_t i = 0; i < arraysize(cases); ++i) {
    SCOPED_TRACE(i);
    const base::DictionaryValue* chunk = Chunk(i);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(static_cast<double>(cases[i].start),
              Number(chunk, "chunk_start"));
    EXPECT_EQ(static_cast<double>(cases[i].end), Number(chunk, "chunk_end"));
    EXPECT_EQ(static_cast<double>(cases[i].code),
              Number(chunk, "wininet_error"));
    EXPECT_EQ(static_cast<double>(cases[i].code), Number(chunk, "http_status"));
  }

  DownloadStatusRecorder status(&stats_, "fetch_download_url_");
  status.OnWinInetError(0xFFFFFFFFu);
  status.OnHttpStatus(0x80000000u);
  // 0xFFFFFFFF is 4294967295 and 0x80000000 is 2147483648; as signed numbers they would read -1
  // and -2147483648.
  EXPECT_EQ(4294967295.0, Number(&tree_, "fetch_download_url_wininet_error"));
  EXPECT_EQ(2147483648.0, Number(&tree_, "fetch_download_url_http_status"));
}

TEST_F(DownloadRecorderTest, TheStatusRecorderWritesTwoKeys) {
  struct Case {
    const char* prefix;
    const char* status_key;
    const char* error_key;
  } cases[] = {
      {"fetch_download_url_", "fetch_download_url_http_status",
       "fetch_download_url_wininet_error"},
      {"", "http_status", "wininet_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    // Both cases share the fixture's tree; without this the keys of the first would be counted in
    // the second.
    tree_.Clear();
    DownloadStatusRecorder recorder(&stats_, c.prefix);
    recorder.OnChunkStart(0);
    recorder.OnConnected("127.0.0.1");
    recorder.OnHeader(L"Date", L"today");
    recorder.OnRetry(1);
    recorder.OnWinInetError(12029);
    recorder.OnHttpStatus(200);
    recorder.OnChunkEnd(10);
    EXPECT_EQ(200, Integer(&tree_, c.status_key));
    EXPECT_EQ(12029, Integer(&tree_, c.error_key));
    // The start, connection, header, retry and end calls fall to the base class, which does
    // nothing, so only two entries appear.
    EXPECT_EQ(2u, tree_.size());
  }
}

}  // namespace
}  // namespace installer
