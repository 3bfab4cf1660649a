/*
 * Tests TaskRunner's posting helpers: plain posts, task with reply, passing on a result, and
 * deferred delete and release. The fixture holds two runners that queue tasks until a test drains
 * them, so the state between hand-overs can be checked. A test that needs a place for replies
 * registers the origin runner for its own thread. LoggingClosure writes to the shared EventLog
 * when a closure runs and when its bound state is destroyed, which makes the release order and the
 * releasing thread visible.
 */
#include "base/task_runner.h"

#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "base/task_runner_util.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/thread_task_runner_handle.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using testing::_;
using testing::Return;

class MockTaskRunner : public TaskRunner {
 public:
  MOCK_METHOD3(PostDelayedTask,
               bool(const tracked_objects::Location&,
                    const Closure&,
                    TimeDelta));
  MOCK_CONST_METHOD0(RunsTasksOnCurrentThread, bool());

 private:
  // Can be private because the object is deleted through the virtual destructor of TaskRunner when
  // the last reference goes.
  ~MockTaskRunner() override = default;
};

void DoNothingWithInt(int) {}

TEST(TaskRunnerTest, PostTaskIsPostDelayedTaskWithNoDelay) {
  for (bool accepted : {true, false}) {
    scoped_refptr<MockTaskRunner> runner = new MockTaskRunner;
    // PostTask must get here exactly once with a zero delay, and must return the answer unchanged,
    // whether true or false.
    EXPECT_CALL(*runner, PostDelayedTask(_, _, TimeDelta()))
        .WillOnce(Return(accepted));
    EXPECT_EQ(accepted,
              runner->PostTask(FROM_HERE, Bind(&DoNothingWithInt, 1)));
  }
}

// An event log shared by the threads of a test.
class EventLog {
 public:
  void Add(const std::string& event) {
    AutoLock lock(lock_);
    events_.push_back(event);
    // Both vectors grow under the same lock, so index i in each describes the same event.
    thread_ids_.push_back(::GetCurrentThreadId());
  }
  std::vector<std::string> events() const {
    AutoLock lock(lock_);
    return events_;
  }
  std::vector<DWORD> thread_ids() const {
    AutoLock lock(lock_);
    return thread_ids_;
  }

 private:
  // Mutable so that the const readers can lock it while they copy a vector out.
  mutable Lock lock_;
  std::vector<std::string> events_;
  std::vector<DWORD> thread_ids_;
};

// Bound into a closure; logs when the closure's state releases it.
class ReleaseLogger {
 public:
  ReleaseLogger(EventLog* log, const char* name) : log_(log), name_(name) {}
  ~ReleaseLogger() { log_->Add(std::string(name_) + " released"); }

  void Run() { log_->Add(std::string(name_) + " ran"); }

 private:
  EventLog* log_;
  const char* name_;
};

Closure LoggingClosure(EventLog* log, const char* name) {
  // Owned ties the logger to the closure's bound state: "released" is logged when the last copy of
  // the closure goes, not when a run ends.
  return Bind(&ReleaseLogger::Run, Owned(new ReleaseLogger(log, name)));
}

class PostTaskAndReplyTest : public testing::Test {
 protected:
  PostTaskAndReplyTest()
      : origin_(new TestSimpleTaskRunner),
        destination_(new TestSimpleTaskRunner) {}

  scoped_refptr<TestSimpleTaskRunner> origin_;
  scoped_refptr<TestSimpleTaskRunner> destination_;
  EventLog log_;
};

TEST_F(PostTaskAndReplyTest, ReplyRunsOnThePostingThreadAfterTheTask) {
  // Registers origin_ as this thread's runner for the scope, which is where the reply will be
  // posted.
  ThreadTaskRunnerHandle handle(origin_);
  ASSERT_TRUE(destination_->PostTaskAndReply(FROM_HERE,
                                             LoggingClosure(&log_, "task"),
                                             LoggingClosure(&log_, "reply")));
  EXPECT_TRUE(log_.events().empty());
  // The reply is not queued up front; it reaches the origin only after the task has run.
  EXPECT_FALSE(origin_->HasPendingTask());

  // A real second thread, so that the logged ids tell the two sides apart. Joining it first means
  // that the log is complete when it is read below.
  std::thread destination_thread([this] { destination_->RunPendingTasks(); });
  destination_thread.join();
  // No "task released" yet: the closure must not be destroyed on the destination thread, but goes
  // back to the origin with the reply.
  EXPECT_EQ(std::vector<std::string>{"task ran"}, log_.events());
  ASSERT_EQ(1u, origin_->NumPendingTasks());

  origin_->RunPendingTasks();
  // The task is released on the origin before the reply runs; the reply
  // after it ran.
  EXPECT_EQ((std::vector<std::string>{"task ran", "task released", "reply ran",
                                      "reply released"}),
            log_.events());
  std::vector<DWORD> threads = log_.thread_ids();
  DWORD self = ::GetCurrentThreadId();
  EXPECT_NE(self, threads[0]);
  // The task's run is on the other thread; its release, the reply's run and the reply's release
  // are all on this one.
  EXPECT_EQ((std::vector<DWORD>{threads[0], self, self, self}), threads);
  EXPECT_FALSE(destination_->HasPendingTask());
  EXPECT_FALSE(origin_->HasPendingTask());
}

TEST_F(PostTaskAndReplyTest, ReplyIsPostedWithTheLocationAndNoDelay) {
  ThreadTaskRunnerHandle handle(origin_);
  tracked_objects::Location here = FROM_HERE;
  ASSERT_TRUE(
      destination_->PostTaskAndReply(here, Bind(&DoNothing), Bind(&DoNothing)));
  // Takes the queue over instead of draining it, so that location and delay can be inspected
  // before the task is run by hand.
  std::deque<TestSimpleTaskRunner::PendingTask> tasks =
      destination_->TakePendingTasks();
  ASSERT_EQ(1u, tasks.size());
  EXPECT_EQ(here, tasks[0].from_here);
  EXPECT_EQ(TimeDelta(), tasks[0].delay);
  // Running the relayed task is what posts the reply to origin_.
  tasks[0].task.Run();

  tasks = origin_->TakePendingTasks();
  ASSERT_EQ(1u, tasks.size());
  EXPECT_EQ(here, tasks[0].from_here);
  EXPECT_EQ(TimeDelta(), tasks[0].delay);
  tasks[0].task.Run();
}

TEST_F(PostTaskAndReplyTest, RefusedTaskReleasesBothClosuresAndRunsNothing) {
  ThreadTaskRunnerHandle handle(origin_);
  destination_->set_accept_tasks(false);
  EXPECT_FALSE(destination_->PostTaskAndReply(FROM_HERE,
                                              LoggingClosure(&log_, "task"),
                                              LoggingClosure(&log_, "reply")));
  // The closures passed in were temporaries, gone with the statement above, so both are released
  // here unless the refused call had kept a copy somewhere.
  EXPECT_EQ((std::vector<std::string>{"task released", "reply released"}),
            log_.events());
  DWORD self = ::GetCurrentThreadId();
  EXPECT_EQ((std::vector<DWORD>{self, self}), log_.thread_ids());
  EXPECT_FALSE(destination_->HasPendingTask());
  EXPECT_FALSE(origin_->HasPendingTask());
}

TEST_F(PostTaskAndReplyTest, RefusedWithoutARunnerForTheReply) {
  // No handle on this thread: the reply would have nowhere to go.
  EXPECT_FALSE(destination_->PostTaskAndReply(FROM_HERE,
                                              LoggingClosure(&log_, "task"),
                                              LoggingClosure(&log_, "reply")));
  // The destination still accepts tasks here, so an empty queue shows that the missing reply
  // runner alone stops the task.
  EXPECT_FALSE(destination_->HasPendingTask());
  EXPECT_EQ((std::vector<std::string>{"task released", "reply released"}),
            log_.events());
}

int ComputeAnswer() {
  return 42;
}

void StoreResult(int* out, int value) {
  *out = value;
}

TEST_F(PostTaskAndReplyTest, WithResultPassesTheResultToTheReply) {
  ThreadTaskRunnerHandle handle(origin_);
  int result = 0;
  ASSERT_TRUE(PostTaskAndReplyWithResult(destination_.get(), FROM_HERE,
                                         Bind(&ComputeAnswer),
                                         Bind(&StoreResult, &result)));
  destination_->RunPendingTasks();
  // The task has already computed 42, but StoreResult is still queued on the origin, so result
  // keeps its initial 0.
  EXPECT_EQ(0, result);
  origin_->RunPendingTasks();
  EXPECT_EQ(42, result);
}

class Deletable {
 public:
  explicit Deletable(EventLog* log) : log_(log) {}
  ~Deletable() { log_->Add("deleted"); }

 private:
  EventLog* log_;
};

class Releasable : public RefCountedThreadSafe<Releasable> {
 public:
  explicit Releasable(EventLog* log) : log_(log) {}

 private:
  friend class RefCountedThreadSafe<Releasable>;
  ~Releasable() { log_->Add("released"); }

  EventLog* log_;
};

TEST_F(PostTaskAndReplyTest, DeleteSoonAndReleaseSoonPostNonNestableTasks) {
  // Once the post is accepted, the queued task is responsible for deleting the object.
  ASSERT_TRUE(origin_->DeleteSoon(FROM_HERE, new Deletable(&log_)));
  Releasable* releasable = new Releasable(&log_);
  // The reference that the queued task gives up. It is the only one, so running that task destroys
  // the object and logs "released".
  releasable->AddRef();
  ASSERT_TRUE(origin_->ReleaseSoon(FROM_HERE, releasable));

  std::deque<TestSimpleTaskRunner::PendingTask> tasks =
      origin_->TakePendingTasks();
  ASSERT_EQ(2u, tasks.size());
  for (auto& task : tasks) {
    EXPECT_FALSE(task.nestable);
    EXPECT_EQ(TimeDelta(), task.delay);
  }
  // Posting alone destroys nothing; each object goes when its own task is run.
  EXPECT_TRUE(log_.events().empty());
  tasks[0].task.Run();
  tasks[1].task.Run();
  EXPECT_EQ((std::vector<std::string>{"deleted", "released"}), log_.events());
}

TEST_F(PostTaskAndReplyTest, DeleteSoonThatIsRefusedDeletesNothing) {
  origin_->set_accept_tasks(false);
  std::unique_ptr<Deletable> object(new Deletable(&log_));
  // Passes get(), not release(): after a refusal the object still belongs to the caller, and the
  // unique_ptr deletes it at the end of the test, after the log has been checked.
  EXPECT_FALSE(origin_->DeleteSoon(FROM_HERE, object.get()));
  EXPECT_TRUE(log_.events().empty());
}

}  // namespace
}  // namespace base
