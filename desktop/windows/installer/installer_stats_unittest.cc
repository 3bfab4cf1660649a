#include "desktop/windows/installer/installer_stats.h"

#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/threading/simple_thread.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

class StatsWriterTest : public testing::Test {
 protected:
  StatsWriter writer() {
    return StatsWriter(&root_, &lock_, base::TimeTicks::Now());
  }

  base::Lock lock_;
  base::DictionaryValue root_;
};

// Whether |text| has the shape "YYYY-MM-DD hh:mm:ss.mmm".
bool LooksLikeStatsTime(const std::string& text) {
  const std::string shape = "dddd-dd-dd dd:dd:dd.ddd";
  if (text.size() != shape.size())
    return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !isdigit(static_cast<unsigned char>(text[i]))
                        : text[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

TEST_F(StatsWriterTest, IncrementCountsFromZero) {
  StatsWriter stats = writer();
  stats.Increment("changed_language");
  stats.Increment("changed_language");
  int value = 0;
  ASSERT_TRUE(root_.GetInteger("changed_language", &value));
  EXPECT_EQ(2, value);

  // A value of another kind counts as absent and is replaced.
  stats.SetString("ui.page", "welcome");
  stats.Increment("ui.page");
  ASSERT_TRUE(root_.GetInteger("ui.page", &value));
  EXPECT_EQ(1, value);
}

TEST_F(StatsWriterTest, DottedKeysMakeNestedDictionaries) {
  StatsWriter stats = writer();
  stats.SetInteger("os.version.major", 10);
  stats.SetString("os.name", "windows");
  const base::DictionaryValue* os = nullptr;
  ASSERT_TRUE(root_.GetDictionaryWithoutPathExpansion("os", &os));
  const base::DictionaryValue* version = nullptr;
  ASSERT_TRUE(os->GetDictionaryWithoutPathExpansion("version", &version));
  int major = 0;
  EXPECT_TRUE(version->GetIntegerWithoutPathExpansion("major", &major));
  EXPECT_EQ(10, major);
  std::string name;
  EXPECT_TRUE(os->GetStringWithoutPathExpansion("name", &name));
  EXPECT_EQ("windows", name);

  stats.Remove("os.version");
  EXPECT_FALSE(
      root_.Get("os.version", static_cast<const base::Value**>(nullptr)));
  EXPECT_TRUE(root_.GetString("os.name", &name));
  // Removing what is not there changes nothing.
  stats.Remove("missing.key");
  EXPECT_EQ(1u, root_.size());
}

TEST_F(StatsWriterTest, RecordTimeWritesTimeAndElapsedBelowTheKey) {
  StatsWriter stats = writer();
  stats.RecordTime("x");
  const base::DictionaryValue* x = nullptr;
  ASSERT_TRUE(root_.GetDictionaryWithoutPathExpansion("x", &x));
  EXPECT_EQ(2u, x->size());
  std::string time;
  ASSERT_TRUE(x->GetStringWithoutPathExpansion("time", &time));
  EXPECT_TRUE(LooksLikeStatsTime(time)) << time;
  int elapsed = -1;
  ASSERT_TRUE(x->GetIntegerWithoutPathExpansion("elapsed", &elapsed));
  EXPECT_GE(elapsed, 0);
  // Never a key with a dot in its name.
  EXPECT_FALSE(root_.GetStringWithoutPathExpansion("x.time", &time));

  stats.SetTime("installation_start_time");
  ASSERT_TRUE(root_.GetString("installation_start_time", &time));
  EXPECT_TRUE(LooksLikeStatsTime(time)) << time;
}

TEST_F(StatsWriterTest, ElapsedCountsFromTheSharedStart) {
  // A start far in the past shows in every writer made from this one.
  StatsWriter stats(&root_, &lock_,
                    base::TimeTicks::Now() - base::TimeDelta::FromSeconds(5));
  StatsWriter entry = stats.AddListEntry("pages");
  entry.RecordTime("shown");
  int elapsed = 0;
  const base::ListValue* pages = nullptr;
  ASSERT_TRUE(root_.GetList("pages", &pages));
  const base::DictionaryValue* page = nullptr;
  ASSERT_TRUE(pages->GetDictionary(0, &page));
  ASSERT_TRUE(page->GetInteger("shown.elapsed", &elapsed));
  EXPECT_GE(elapsed, 5000);
}

TEST_F(StatsWriterTest, AddListEntryAppendsDictionaries) {
  StatsWriter stats = writer();
  // A value of another kind at the key is replaced by a new list.
  stats.SetInteger("fetches", 7);
  StatsWriter first = stats.AddListEntry("fetches");
  first.SetInteger("try_number", 1);
  StatsWriter second = stats.AddListEntry("fetches");
  second.SetInteger("try_number", 2);
  StatsWriter chunk = second.AddListEntry("download_chunks");
  chunk.SetString("ip", "127.0.0.1");

  const base::ListValue* fetches = nullptr;
  ASSERT_TRUE(root_.GetList("fetches", &fetches));
  ASSERT_EQ(2u, fetches->GetSize());
  for (int i = 0; i < 2; ++i) {
    const base::DictionaryValue* fetch = nullptr;
    ASSERT_TRUE(fetches->GetDictionary(i, &fetch));
    int try_number = 0;
    EXPECT_TRUE(fetch->GetInteger("try_number", &try_number));
    EXPECT_EQ(i + 1, try_number);
  }
  const base::DictionaryValue* fetch = nullptr;
  ASSERT_TRUE(fetches->GetDictionary(1, &fetch));
  const base::ListValue* chunks = nullptr;
  ASSERT_TRUE(fetch->GetList("download_chunks", &chunks));
  std::string ip;
  const base::DictionaryValue* first_chunk = nullptr;
  ASSERT_TRUE(chunks->GetDictionary(0, &first_chunk));
  EXPECT_TRUE(first_chunk->GetString("ip", &ip));
  EXPECT_EQ("127.0.0.1", ip);
}

TEST(FormatStatsTimeTest, WritesTheUtcCalendarTime) {
  struct {
    base::Time::Exploded utc;
    const char* text;
  } cases[] = {
      {{2016, 11, 0, 5, 13, 4, 5, 123}, "2016-11-05 13:04:05.123"},
      {{2016, 1, 0, 1, 0, 0, 0, 0}, "2016-01-01 00:00:00.000"},
      // 01:30 local time in a zone at UTC+2 is 23:30 of the day before.
      {{2016, 2, 0, 29, 23, 30, 0, 7}, "2016-02-29 23:30:00.007"},
      // The year keeps all its digits.
      {{12016, 12, 0, 31, 23, 59, 59, 999}, "12016-12-31 23:59:59.999"},
  };
  for (const auto& c : cases) {
    base::Time time;
    ASSERT_TRUE(base::Time::FromUTCExploded(c.utc, &time)) << c.text;
    EXPECT_EQ(c.text, FormatStatsTime(time));
  }
}

// Writers on several threads, counting one key and adding list entries: the
// lock held for each whole operation loses nothing.
class CountingThread : public base::SimpleThread {
 public:
  CountingThread(StatsWriter writer, int rounds)
      : base::SimpleThread("StatsWriterTest"),
        writer_(writer),
        rounds_(rounds) {}

  void Run() override {
    for (int i = 0; i < rounds_; ++i) {
      writer_.Increment("counter");
      StatsWriter entry = writer_.AddListEntry("entries");
      entry.SetInteger("round", i);
      entry.Increment("round");
    }
  }

 private:
  StatsWriter writer_;
  const int rounds_;
};

TEST_F(StatsWriterTest, WritersOnSeveralThreadsLoseNothing) {
  const int kThreads = 4;
  const int kRounds = 500;
  std::vector<std::unique_ptr<CountingThread>> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.push_back(std::make_unique<CountingThread>(writer(), kRounds));
  for (auto& thread : threads)
    thread->Start();
  for (auto& thread : threads)
    thread->Join();

  int counter = 0;
  ASSERT_TRUE(root_.GetInteger("counter", &counter));
  EXPECT_EQ(kThreads * kRounds, counter);
  const base::ListValue* entries = nullptr;
  ASSERT_TRUE(root_.GetList("entries", &entries));
  ASSERT_EQ(static_cast<size_t>(kThreads * kRounds), entries->GetSize());
  long long sum = 0;
  for (size_t i = 0; i < entries->GetSize(); ++i) {
    const base::DictionaryValue* entry = nullptr;
    ASSERT_TRUE(entries->GetDictionary(i, &entry));
    int round = 0;
    ASSERT_TRUE(entry->GetInteger("round", &round));
    sum += round;
  }
  // Each thread stored 1 .. kRounds (its round plus one).
  EXPECT_EQ(kThreads * (kRounds * (kRounds + 1LL) / 2), sum);
}

}  // namespace
}  // namespace installer
