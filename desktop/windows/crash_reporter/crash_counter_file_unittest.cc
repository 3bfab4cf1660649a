#include "desktop/windows/crash_reporter/crash_counter_file.h"

#include <atomic>
#include <memory>
#include <string>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

const int kFailedAttemptsBeforeWaiting = 10;

// The file system, watched: tells when the writer thread has given up on a
// file held elsewhere and when it wrote, and can cut writes short.
class WatchedIo : public CrashCounterFileIo {
 public:
  base::File Open(const base::FilePath& path, uint32_t flags) override {
    base::File file(path, flags);
    if (!file.IsValid() && ++failed_opens_ == kFailedAttemptsBeforeWaiting)
      gave_up_.Signal();
    return file;
  }
  int Write(base::File* file, const char* data, int size) override {
    int written =
        file->Write(0, data, short_writes_.fetch_sub(1) > 0 ? size / 2 : size);
    wrote_.Signal();
    return written;
  }

  std::atomic<int> short_writes_{0};
  std::atomic<int> failed_opens_{0};
  base::WaitableEvent gave_up_{base::WaitableEvent::ResetPolicy::MANUAL,
                               base::WaitableEvent::InitialState::NOT_SIGNALED};
  base::WaitableEvent wrote_{base::WaitableEvent::ResetPolicy::AUTOMATIC,
                             base::WaitableEvent::InitialState::NOT_SIGNALED};
};

class CrashCounterFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    // A folder outside the ANSI code page: the file is opened by wide path.
    base::FilePath folder = temp_dir_.GetPath().Append(L"crash \x4E2D");
    ASSERT_TRUE(base::CreateDirectory(folder));
    path_ = folder.Append(L"crash_counter.json");
  }

  void WriteText(const std::string& text) {
    ASSERT_EQ(
        static_cast<int>(text.size()),
        base::WriteFile(path_, text.data(), static_cast<int>(text.size())));
  }
  std::string ReadText() {
    std::string text;
    EXPECT_TRUE(base::ReadFileToString(path_, &text));
    return text;
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath path_;
  WatchedIo io_;
  ScopedCrashCounterFileIoForTesting io_override_{&io_};
};

// Counts added without a flush are written when the counter stops.
TEST_F(CrashCounterFileTest, MergesIntoTheFile) {
  const struct {
    const char* before;  // Null: no file.
    const char* after;
  } kCases[] = {
      {nullptr, R"({"crash_reporter":1,"installer":2})"},
      {R"({"installer":2})", R"({"crash_reporter":1,"installer":4})"},
      // Members that are not counts are dropped; counts are kept.
      {R"({"a":"x","b":3})", R"({"b":3,"crash_reporter":1,"installer":2})"},
      // Emptied after a write that came up short: no counts.
      {"", R"({"crash_reporter":1,"installer":2})"},
      // Not written by the counter: never overwritten.
      {"not json", "not json"},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.before ? test_case.before : "no file");
    ASSERT_TRUE(base::DeleteFile(path_, /*recursive=*/false));
    if (test_case.before)
      WriteText(test_case.before);
    {
      CrashCounterFile counter(path_);
      counter.Add("installer", 1, CrashCounterFile::Flush::kLater);
      counter.Add("crash_reporter", 1, CrashCounterFile::Flush::kLater);
      counter.Add("installer", 1, CrashCounterFile::Flush::kLater);
    }
    EXPECT_EQ(test_case.after, ReadText());
  }
}

TEST_F(CrashCounterFileTest, FileHeldElsewhereWaitsForTheNextFlush) {
  WriteText(R"({"installer":1})");
  base::File held(path_, base::File::FLAG_OPEN | base::File::FLAG_READ |
                             base::File::FLAG_EXCLUSIVE_READ |
                             base::File::FLAG_EXCLUSIVE_WRITE);
  ASSERT_TRUE(held.IsValid());
  {
    CrashCounterFile counter(path_);
    counter.Add("installer", 2, CrashCounterFile::Flush::kNow);
    io_.gave_up_.Wait();
    held.Close();
    EXPECT_EQ(R"({"installer":1})", ReadText());

    counter.Add("crash_reporter", 1, CrashCounterFile::Flush::kNow);
    // Written while the counter runs; the writer thread may still hold the
    // file, so it is read once the counter has stopped.
    io_.wrote_.Wait();
  }
  EXPECT_EQ(R"({"crash_reporter":1,"installer":3})", ReadText());
  EXPECT_EQ(kFailedAttemptsBeforeWaiting, io_.failed_opens_.load());
}

// A write that comes up short is a failure: the file is emptied rather than
// left holding a cut JSON text, and no count is lost.
TEST_F(CrashCounterFileTest, ShortWriteKeepsEveryCount) {
  WriteText(R"({"crash_reporter":5,"installer":2})");
  io_.short_writes_ = 1;
  {
    CrashCounterFile counter(path_);
    counter.Add("installer", 1, CrashCounterFile::Flush::kNow);
    io_.wrote_.Wait();
  }
  EXPECT_EQ(R"({"crash_reporter":5,"installer":3})", ReadText());
}

}  // namespace
}  // namespace crash_reporter
