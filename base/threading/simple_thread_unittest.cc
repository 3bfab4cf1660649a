/*
 * The tests cover three outcomes of Start(): a joinable thread that runs, a non-joinable one, and
 * one the system cannot create. Their threads share a subclass whose Run() stores what it sees
 * from inside and then signals an event. The test bodies compare those records with what the
 * object reports from outside, once Join() or the event has shown that Run() got that far.
 */
#include "base/threading/simple_thread.h"

#include <string>

#include "base/strings/string_number_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class RecordingThread : public SimpleThread {
 public:
  RecordingThread(const std::string& prefix, const Options& options)
      : SimpleThread(prefix, options) {}
  explicit RecordingThread(const std::string& prefix) : SimpleThread(prefix) {}

  void Run() override {
    run_on = PlatformThread::CurrentId();
    name_seen = PlatformThread::GetName();
    ran.Signal();
  }

  PlatformThreadId run_on = kInvalidThreadId;
  std::string name_seen;
  WaitableEvent ran{WaitableEvent::ResetPolicy::MANUAL,
                    WaitableEvent::InitialState::NOT_SIGNALED};
};

TEST(SimpleThreadTest, RunsNamedWithPrefixAndId) {
  RecordingThread thread("X");
  EXPECT_EQ("X", thread.name());
  EXPECT_FALSE(thread.HasBeenStarted());
  thread.Start();
  EXPECT_TRUE(thread.HasBeenStarted());
  // Start() returns after the thread named itself.
  std::string expected_name = "X/" + UintToString(thread.tid());
  EXPECT_EQ(expected_name, thread.name());
  // Start() may return before Run() has written its fields, which no lock guards, so the join must
  // come before they are read.
  thread.Join();
  EXPECT_TRUE(thread.HasBeenJoined());
  EXPECT_EQ(thread.tid(), thread.run_on);
  EXPECT_NE(PlatformThread::CurrentId(), thread.run_on);
  EXPECT_EQ(expected_name, thread.name_seen);
}

TEST(SimpleThreadTest, NonJoinableThreadRuns) {
  SimpleThread::Options options;
  options.joinable = false;
  RecordingThread thread("NonJoinable", options);
  thread.Start();
  thread.ran.Wait();
  EXPECT_TRUE(thread.HasBeenStarted());
}

TEST(SimpleThreadTest, FailedStartNeitherHangsNorJoins) {
  SimpleThread::Options options;
  // No process can reserve a stack this large.
  options.stack_size = size_t{1} << 46;
  RecordingThread thread("Unstartable", options);
  thread.Start();
  EXPECT_FALSE(thread.HasBeenStarted());
  EXPECT_EQ(kInvalidThreadId, thread.tid());
  // Returns early because |started_| is false, which leaves |joined_| false too.
  thread.Join();
  EXPECT_FALSE(thread.HasBeenJoined());
  EXPECT_FALSE(thread.ran.IsSignaled());
}

}  // namespace
}  // namespace base
