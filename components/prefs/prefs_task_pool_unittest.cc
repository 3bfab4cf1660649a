/*
 * Checks how the shared task pool behind installer preference stores behaves at process exit. Each
 * test opens an inner scope with its own AtExitManager, so leaving that scope plays the exit and
 * the lines after it can look at the results. The first test lets its store go before the exit and
 * expects the pending write to be finished; the second keeps its store and expects the wait to end
 * at the set limit with one logged error.
 */
#include "components/prefs/prefs_task_pool.h"

#include <string>
#include <vector>

#include "base/at_exit.h"
#include "base/bind.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/sequenced_task_runner.h"
#include "base/test/scoped_temp_dir.h"
#include "base/threading/platform_thread.h"
#include "base/threading/sequenced_worker_pool.h"
#include "base/time/time.h"
#include "base/values.h"
#include "components/prefs/json_pref_store.h"
#include "gtest/gtest.h"

namespace {

// Returns a marker instead of failing, so that a missing file shows up as a mismatch in the
// caller's comparison.
std::string GetFileContent(const base::FilePath& path) {
  std::string content;
  if (!base::ReadFileToString(path, &content))
    return "<unreadable>";
  return content;
}

std::unique_ptr<base::Value> Int(int value) {
  return std::unique_ptr<base::Value>(new base::FundamentalValue(value));
}

// Where RecordErrors puts its lines. A log handler is a plain function with no context argument,
// so the test's vector has to be reached through a global.
std::vector<std::string>* g_error_lines = nullptr;

// Keeps the text of error messages without the log prefix, which ends at |message_start|.
// Returning false lets normal logging go on.
bool RecordErrors(int severity,
                  const char* file,
                  int line,
                  size_t message_start,
                  const std::string& str) {
  if (severity == logging::LOG_ERROR && g_error_lines)
    g_error_lines->push_back(str.substr(message_start));
  return false;
}

class PrefsTaskPoolTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    // Only the name is set here: the first test writes the file itself, the second starts without
    // one.
    file_ = temp_dir_.GetPath().Append(L"installer_prefs.json");
  }

  // The pool is made on a thread with a message loop, as in the installer.
  base::MessageLoop loop_;
  base::ScopedTempDir temp_dir_;
  base::FilePath file_;
};

TEST_F(PrefsTaskPoolTest, StoresReadAtOnceAndWriteBeforeExit) {
  // 7 is the length of {"a":1} in bytes, which WriteFile returns when everything was written.
  ASSERT_EQ(7, base::WriteFile(file_, "{\"a\":1}", 7));
  std::string worker_name;
  base::TimeTicks exit_start;
  {
    base::AtExitManager exit_manager;
    PrefsTaskPool* holder = PrefsTaskPool::GetInstance();
    EXPECT_EQ(holder, PrefsTaskPool::GetInstance());
    EXPECT_FALSE(holder->wait_on_shutdown());
    holder->set_wait_on_shutdown(true);

    scoped_refptr<JsonPrefStore> store =
        PrefsTaskPool::CreateInstallerPrefStore(file_);
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->IsInitializationComplete());
    EXPECT_TRUE(store->GetValue("a", nullptr));

    // The task runs on a pool thread and writes to a local of the test. That local is declared
    // outside the scope and read only after the exit, which waits for the pool's work.
    JsonPrefStore::GetTaskRunnerForFile(file_, holder->pool())
        ->PostTask(FROM_HERE, base::Bind(
                                  [](std::string* name) {
                                    *name = base::PlatformThread::GetName();
                                  },
                                  &worker_name));

    // Released with a change pending: the write goes to the pool, which
    // finishes it at exit.
    store->SetValue("b", Int(2), 0);
    store = nullptr;
    exit_start = base::TimeTicks::Now();
  }
  // Nobody held on to the pool: the exit did not wait out its limit.
  EXPECT_LT(base::TimeTicks::Now() - exit_start,
            base::TimeDelta::FromSeconds(5));
  EXPECT_EQ("{\"a\":1,\"b\":2}", GetFileContent(file_));
  // Position 0 means the name starts with this prefix; what follows the slash is left open.
  EXPECT_EQ(0u, worker_name.find("PrefsTaskPoolWorker1/"));
}

TEST_F(PrefsTaskPoolTest, ExitWaitForAKeptStoreIsBounded) {
  const base::TimeDelta kLimit = base::TimeDelta::FromMilliseconds(200);
  std::vector<std::string> errors;
  // Declared outside the scope so that its reference outlives the exit manager; this is what makes
  // the exit wait.
  scoped_refptr<JsonPrefStore> kept;
  base::TimeTicks exit_start;
  {
    base::AtExitManager exit_manager;
    PrefsTaskPool* holder = PrefsTaskPool::GetInstance();
    holder->set_wait_on_shutdown(true);
    holder->set_shutdown_wait_limit(kLimit);
    kept = PrefsTaskPool::CreateInstallerPrefStore(file_);
    // The vector is in place before the handler is installed and is taken away after the handler
    // is removed.
    g_error_lines = &errors;
    logging::SetLogMessageHandler(&RecordErrors);
    exit_start = base::TimeTicks::Now();
  }
  base::TimeDelta waited = base::TimeTicks::Now() - exit_start;
  logging::SetLogMessageHandler(nullptr);
  g_error_lines = nullptr;

  // The lower bound shows that the exit did wait for the kept store, the upper one that it gave
  // up.
  EXPECT_GE(waited, kLimit);
  EXPECT_LT(waited, base::TimeDelta::FromSeconds(5));
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("PrefsTaskPool"));

  // The kept store still saves its changes: the stopped pool refuses the
  // write, which then happens on this thread.
  kept->SetValue("late", Int(1), 0);
  // The file is read on the next line, so the write must be complete when this call returns.
  kept->CommitPendingWrite();
  EXPECT_EQ("{\"late\":1}", GetFileContent(file_));
  kept = nullptr;
}

}  // namespace
