/*
 * Drives JsonPrefStore through reads, changes and writes of real files in a temporary folder, and
 * its write counter with a clock the test sets. The fixture gives the store two task runners that
 * hold their tasks until told to run: one stands for the commit timer, the other for the file
 * sequence. A change can therefore be watched at each stage: in memory, armed on the timer, posted
 * as file work and on disk. Replies from the file sequence come back through the fixture's message
 * loop, which a test has to run as well. Tests that expect a write read the file first, because
 * the store writes nothing before that.
 */
#include "components/prefs/json_pref_store.h"

#include <string.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/statistics_recorder.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/threading/sequenced_worker_pool.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace {

using PrefReadError = PersistentPrefStore::PrefReadError;

// A failed read gives a marker instead of an empty string, so a missing file cannot pass for an
// empty one in a comparison.
std::string GetFileContent(const base::FilePath& path) {
  std::string content;
  if (!base::ReadFileToString(path, &content))
    return "<unreadable>";
  return content;
}

std::unique_ptr<base::Value> Int(int value) {
  return std::unique_ptr<base::Value>(new base::FundamentalValue(value));
}

std::unique_ptr<base::Value> Str(const char* value) {
  return std::unique_ptr<base::Value>(new base::StringValue(value));
}

class RecordingObserver : public PersistentPrefStore::Observer {
 public:
  void OnPrefValueChanged(const std::string& key) override {
    changed.push_back(key);
  }
  void OnInitializationCompleted(bool succeeded) override {
    initialized.push_back(succeeded);
  }

  std::vector<std::string> changed;
  std::vector<bool> initialized;
};

// The store takes ownership of its delegate, so the errors go to a vector owned by the test, which
// must outlive the delegate.
class RecordingErrorDelegate : public PersistentPrefStore::ReadErrorDelegate {
 public:
  explicit RecordingErrorDelegate(std::vector<PrefReadError>* errors)
      : errors_(errors) {}
  void OnError(PrefReadError error) override { errors_->push_back(error); }

 private:
  std::vector<PrefReadError>* errors_;
};

// Collects the ERROR lines logged while it exists.
class ScopedErrorLog {
 public:
  // The log handler is a plain function without a context argument, so it finds the current
  // object's list through the static |lines_|. Two of these objects must not exist at once: the
  // second would take over the pointer, and the first to go would clear it.
  ScopedErrorLog() {
    lines_ = &lines;
    logging::SetLogMessageHandler(&Handler);
  }
  ~ScopedErrorLog() {
    logging::SetLogMessageHandler(nullptr);
    lines_ = nullptr;
  }

  size_t CountContaining(const std::string& text) const {
    size_t count = 0;
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos)
        ++count;
    }
    return count;
  }

  std::vector<std::string> lines;

 private:
  static bool Handler(int severity,
                      const char* file,
                      int line,
                      size_t message_start,
                      const std::string& str) {
    // |message_start| is where the text begins after the log prefix, so only the message itself is
    // kept.
    if (severity == logging::LOG_ERROR && lines_)
      lines_->push_back(str.substr(message_start));
    // False leaves the message unhandled, so it still goes to the usual log output.
    return false;
  }

  static std::vector<std::string>* lines_;
};

std::vector<std::string>* ScopedErrorLog::lines_ = nullptr;

class JsonPrefStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    file_ = temp_dir_.GetPath().Append(L"prefs.json");
    // Separate runners let a test tell a write that still waits for its commit interval from one
    // already handed to the file sequence.
    file_runner_ = new base::TestSimpleTaskRunner;
    timer_runner_ = new base::TestSimpleTaskRunner;
  }

  // A store over |path| whose file work and commit timer wait for the test.
  scoped_refptr<JsonPrefStore> MakeStore(const base::FilePath& path) {
    scoped_refptr<JsonPrefStore> store(new JsonPrefStore(path, file_runner_));
    // The timer runner has to be in place before the first change, which may arm the timer.
    store->writer_for_testing()->SetTimerTaskRunnerForTesting(timer_runner_);
    return store;
  }
  scoped_refptr<JsonPrefStore> MakeStore() { return MakeStore(file_); }

  // Lets the commit interval pass and the file work happen; returns how many
  // writes reached the file sequence.
  size_t RunWrites() {
    // The order matters: the timer task serializes the store and posts the file work, so the count
    // is taken after the timer ran and before the file tasks are used up. A write that
    // SerializeData() refuses posts nothing and counts as 0. A read still waiting on the file
    // runner would be counted too.
    timer_runner_->RunUntilIdle();
    size_t writes = file_runner_->NumPendingTasks();
    file_runner_->RunUntilIdle();
    return writes;
  }

  // ASSERT_EQ leaves only this helper: after a failed write the failure is recorded, but the
  // calling test goes on.
  void WriteFile(const base::FilePath& path, const std::string& content) {
    ASSERT_EQ(static_cast<int>(content.size()),
              base::WriteFile(path, content.data(),
                              static_cast<int>(content.size())));
  }

  // Provides the task runner of the test's thread, to which the replies of asynchronous reads and
  // watched writes are posted. Declared first, it is destroyed last, after the runners and the
  // folder.
  base::MessageLoop loop_;
  base::ScopedTempDir temp_dir_;
  base::FilePath file_;
  scoped_refptr<base::TestSimpleTaskRunner> file_runner_;
  scoped_refptr<base::TestSimpleTaskRunner> timer_runner_;
};

TEST_F(JsonPrefStoreTest, ReadOutcomes) {
  struct Case {
    const char* name;
    const char* content;  // Null: no file.
    // An existing ".bad" file is what turns a parse error from PREF_READ_ERROR_JSON_PARSE into
    // PREF_READ_ERROR_JSON_REPEAT.
    bool bad_file_before;
    PrefReadError error;
    bool read_only;
    bool moved_aside;
    const char* key_present;  // Null: the store is empty.
  } const kCases[] = {
      {"missing", nullptr, false, PersistentPrefStore::PREF_READ_ERROR_NO_FILE,
       false, false, nullptr},
      {"dictionary", "{\"a\": {\"b\": 1}}", false,
       PersistentPrefStore::PREF_READ_ERROR_NONE, false, false, "a.b"},
      {"list", "[]", false, PersistentPrefStore::PREF_READ_ERROR_JSON_TYPE,
       true, false, nullptr},
      {"corrupt", "{\"a\": ", false,
       PersistentPrefStore::PREF_READ_ERROR_JSON_PARSE, false, true, nullptr},
      {"trailing comma", "{\"a\": 1,}", false,
       PersistentPrefStore::PREF_READ_ERROR_JSON_PARSE, false, true, nullptr},
      {"corrupt again", "nonsense", true,
       PersistentPrefStore::PREF_READ_ERROR_JSON_REPEAT, false, true, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    base::FilePath bad = file_.ReplaceExtension(L"bad");
    // All cases share the same two paths, so what the last case left is removed first; otherwise
    // its ".bad" file would turn the next parse error into a repeat.
    ASSERT_TRUE(base::DeleteFile(file_, false));
    ASSERT_TRUE(base::DeleteFile(bad, false));
    if (c.content)
      WriteFile(file_, c.content);
    if (c.bad_file_before)
      WriteFile(bad, "older bad file");

    scoped_refptr<JsonPrefStore> store = MakeStore();
    RecordingObserver observer;
    store->AddObserver(&observer);
    EXPECT_FALSE(store->IsInitializationComplete());
    EXPECT_EQ(c.error, store->ReadPrefs());
    EXPECT_EQ(c.error, store->GetReadError());
    EXPECT_EQ(c.read_only, store->ReadOnly());
    // Holds for every case, even the read-only one: a failed read still completes initialization
    // as long as the folder exists.
    EXPECT_TRUE(store->IsInitializationComplete());
    EXPECT_EQ(std::vector<bool>{true}, observer.initialized);
    if (c.moved_aside) {
      EXPECT_FALSE(base::PathExists(file_));
      // In the repeat case this also shows that the newer corrupt file replaced the older one.
      EXPECT_EQ(c.content, GetFileContent(bad));
    }
    if (c.key_present)
      EXPECT_TRUE(store->GetValue(c.key_present, nullptr));
    else
      EXPECT_FALSE(store->GetValue("a", nullptr));
    store->RemoveObserver(&observer);
  }
}

TEST_F(JsonPrefStoreTest, LockedFileMakesStoreReadOnly) {
  WriteFile(file_, "{\"a\": 1}");
  // Exclusive reading denies others read access, so the store's own open meets a sharing
  // violation. The handle stays open until the test ends.
  base::File holder(file_, base::File::FLAG_OPEN | base::File::FLAG_READ |
                               base::File::FLAG_EXCLUSIVE_READ |
                               base::File::FLAG_EXCLUSIVE_WRITE);
  ASSERT_TRUE(holder.IsValid());
  scoped_refptr<JsonPrefStore> store = MakeStore();
  EXPECT_EQ(PersistentPrefStore::PREF_READ_ERROR_FILE_LOCKED,
            store->ReadPrefs());
  EXPECT_TRUE(store->ReadOnly());
}

// A corrupt file stays somewhere: copied aside when it cannot be moved,
// and never written over when it cannot be copied either.
TEST_F(JsonPrefStoreTest, CorruptFileThatCannotBeMovedIsKept) {
  const char kCorrupt[] = "{\"a\": ";
  const base::FilePath bad = file_.ReplaceExtension(L"bad");
  struct Case {
    const char* name;
    bool held_open;  // Open elsewhere, without sharing the right to delete.
    bool bad_is_folder;
    PrefReadError error;
    // Once the corrupt text has a copy, the store starts empty but writable, and the change
    // replaces the file. Without a copy the store is read-only and the corrupt text stays.
    const char* file_after_change;
  } const kCases[] = {
      {"held open: copied", true, false,
       PersistentPrefStore::PREF_READ_ERROR_JSON_PARSE, "{\"b\":1}"},
      {"\".bad\" is a folder: kept", false, true,
       PersistentPrefStore::PREF_READ_ERROR_FILE_OTHER, kCorrupt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Recursive, since ".bad" may be a folder.
    ASSERT_TRUE(base::DeleteFile(bad, true));
    WriteFile(file_, kCorrupt);
    if (c.bad_is_folder) {
      ASSERT_TRUE(base::CreateDirectory(bad));
    }

    scoped_refptr<JsonPrefStore> store = MakeStore();
    {
      // The handle is closed at the end of this block, before the change is written: an open
      // handle would keep the writer from replacing the file in the first case.
      base::File holder;
      if (c.held_open) {
        // Only writing is exclusive here, so the store can still read and copy the file. Moving it
        // needs the right to delete, which this handle does not share.
        holder.Initialize(file_, base::File::FLAG_OPEN | base::File::FLAG_READ |
                                     base::File::FLAG_EXCLUSIVE_WRITE);
        ASSERT_TRUE(holder.IsValid());
      }
      EXPECT_EQ(c.error, store->ReadPrefs());
    }
    EXPECT_EQ(c.bad_is_folder, store->ReadOnly());
    if (!c.bad_is_folder) {
      EXPECT_EQ(kCorrupt, GetFileContent(bad));
    }

    store->SetValue("b", Int(1), 0);
    RunWrites();
    EXPECT_EQ(c.file_after_change, GetFileContent(file_));
  }
}

// A file that was briefly locked while it was read is never replaced by
// what the store holds, whenever the change was made.
TEST_F(JsonPrefStoreTest, FailedReadWritesNothing) {
  // The space after the colon matters: the store writes compact JSON, so even a rewrite with equal
  // contents would differ from this text.
  const char kKept[] = "{\"keep\": 1}";
  const uint32_t kLossy = PersistentPrefStore::LOSSY_PREF_WRITE_FLAG;
  struct Case {
    const char* name;
    bool read_before_change;
    uint32_t flags;
  } const kCases[] = {
      {"change before the read", false, 0},
      {"lossy change before the read", false, kLossy},
      {"change after an earlier read", true, 0},
      {"lossy change after an earlier read", true, kLossy},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(file_, kKept);
    scoped_refptr<JsonPrefStore> store = MakeStore();
    if (c.read_before_change) {
      ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, store->ReadPrefs());
    }
    // Before a read this arms nothing. After a good read the plain change arms the writer, and the
    // lossy one only sets the store's pending flag, so the failed read below has to deal with
    // both.
    store->SetValue("a", Int(1), c.flags);
    {
      // The lock ends with this block. The commit below would therefore succeed on disk, and only
      // the store's own refusal protects the file.
      base::File holder(file_, base::File::FLAG_OPEN | base::File::FLAG_READ |
                                   base::File::FLAG_EXCLUSIVE_READ |
                                   base::File::FLAG_EXCLUSIVE_WRITE);
      ASSERT_TRUE(holder.IsValid());
      EXPECT_EQ(PersistentPrefStore::PREF_READ_ERROR_FILE_LOCKED,
                store->ReadPrefs());
    }
    // For the armed write this reaches SerializeData(), which refuses because the store is now
    // read-only. The lossy flag was already cleared when the read failed.
    store->CommitPendingWrite();
    RunWrites();
    // The destructor commits once more, so the file runner is run again before the file is
    // compared.
    store = nullptr;
    file_runner_->RunUntilIdle();
    EXPECT_EQ(kKept, GetFileContent(file_));
  }
}

// Until an asynchronous read is back, the store does not hold the file's
// contents: a change made meanwhile must not replace them.
TEST_F(JsonPrefStoreTest, ChangeDuringAsyncReadWritesNothing) {
  const char kKept[] = "{\"keep\": 1}";
  WriteFile(file_, kKept);
  scoped_refptr<JsonPrefStore> store = MakeStore();
  store->ReadPrefsAsync(nullptr);
  // The value goes into the dictionary that the finished read will replace, so "a" is lost. It is
  // missing from the file written at the end of the test.
  store->SetValue("a", Int(1), 0);
  store->CommitPendingWrite();
  // Runs the read itself; its result then waits on the message loop, which has to run before the
  // store takes it over.
  file_runner_->RunUntilIdle();
  base::RunLoop().RunUntilIdle();
  ASSERT_TRUE(store->IsInitializationComplete());
  EXPECT_TRUE(store->GetValue("keep", nullptr));
  RunWrites();
  EXPECT_EQ(kKept, GetFileContent(file_));

  // Once read, changes are written again.
  store->SetValue("b", Int(2), 0);
  EXPECT_EQ(1u, RunWrites());
  EXPECT_EQ("{\"b\":2,\"keep\":1}", GetFileContent(file_));
}

// The error is the same as for a missing file in an existing folder. The difference lies in the
// folder: without it the store stays uninitialized, its observers are told false, and later
// changes are not written.
TEST_F(JsonPrefStoreTest, MissingFolderLeavesStoreUninitialized) {
  scoped_refptr<JsonPrefStore> store =
      MakeStore(temp_dir_.GetPath().Append(L"missing").Append(L"prefs.json"));
  RecordingObserver observer;
  store->AddObserver(&observer);
  EXPECT_EQ(PersistentPrefStore::PREF_READ_ERROR_NO_FILE, store->ReadPrefs());
  EXPECT_FALSE(store->IsInitializationComplete());
  EXPECT_EQ(std::vector<bool>{false}, observer.initialized);
  store->RemoveObserver(&observer);
}

TEST_F(JsonPrefStoreTest, ChangeToMissingFileCreatesIt) {
  scoped_refptr<JsonPrefStore> store = MakeStore();
  ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NO_FILE, store->ReadPrefs());
  store->SetValue("b", Str("two"), 0);
  // The dot is a path separator: "a.c" makes a dictionary "a" that holds "c".
  store->SetValue("a.c", Int(1), 0);
  EXPECT_FALSE(base::PathExists(file_));
  EXPECT_EQ(1u, RunWrites());
  // Compact JSON, keys in order.
  EXPECT_EQ("{\"a\":{\"c\":1},\"b\":\"two\"}", GetFileContent(file_));
}

TEST_F(JsonPrefStoreTest, ThousandChangesInOneIntervalWriteOnce) {
  scoped_refptr<JsonPrefStore> store = MakeStore();
  store->ReadPrefs();
  for (int i = 0; i < 1000; ++i)
    store->SetValue("key" + base::IntToString(i), Int(i), 0);

  // Each change asks for a write, but the writer arms its timer only once while one is pending.
  ASSERT_EQ(1u, timer_runner_->NumPendingTasks());
  EXPECT_EQ(0u, file_runner_->NumPendingTasks());
  EXPECT_EQ(1u, RunWrites());

  scoped_refptr<JsonPrefStore> reread = MakeStore();
  ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, reread->ReadPrefs());
  // Steps of 111 sample ten keys, from key0 to key999, so both ends are covered.
  for (int i = 0; i < 1000; i += 111) {
    const base::Value* value = nullptr;
    ASSERT_TRUE(reread->GetValue("key" + base::IntToString(i), &value));
    EXPECT_TRUE(value->Equals(Int(i).get()));
  }
}

TEST_F(JsonPrefStoreTest, ReadOnlyStoreKeepsChangesInMemoryAndSaysSo) {
  WriteFile(file_, "[]");
  scoped_refptr<JsonPrefStore> store = MakeStore();
  ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_JSON_TYPE, store->ReadPrefs());
  RecordingObserver observer;
  store->AddObserver(&observer);
  {
    ScopedErrorLog log;
    store->SetValue("a", Int(1), 0);
    store->SetValue("b", Int(2), PersistentPrefStore::LOSSY_PREF_WRITE_FLAG);
    store->CommitPendingWrite();
    // One line for each change: the read-only check comes before the lossy flag is looked at, so
    // the lossy change is reported too. The commit adds none, because nothing was armed.
    EXPECT_EQ(2u, log.CountContaining("Not writing"));
  }
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), observer.changed);
  EXPECT_TRUE(store->GetValue("a", nullptr));
  EXPECT_EQ(0u, RunWrites());
  EXPECT_EQ("[]", GetFileContent(file_));
  store->RemoveObserver(&observer);
}

TEST_F(JsonPrefStoreTest, EqualValueChangesNothing) {
  scoped_refptr<JsonPrefStore> store = MakeStore();
  store->ReadPrefs();
  store->SetValue("a", Int(1), 0);
  // Flushes the first change, so that a pending write seen later can only come from the calls
  // under test.
  RunWrites();
  RecordingObserver observer;
  store->AddObserver(&observer);

  store->SetValue("a", Int(1), 0);
  store->SetValueSilently("a", Int(1), 0);
  EXPECT_TRUE(observer.changed.empty());
  EXPECT_FALSE(store->writer_for_testing()->HasPendingWrite());

  // Values of different types are not equal: the string "1" replaces the number 1.
  store->SetValue("a", Str("1"), 0);
  EXPECT_EQ(std::vector<std::string>{"a"}, observer.changed);
  EXPECT_TRUE(store->writer_for_testing()->HasPendingWrite());
  store->RemoveObserver(&observer);
}

TEST_F(JsonPrefStoreTest, SilentChangeWritesWithoutNotifying) {
  scoped_refptr<JsonPrefStore> store = MakeStore();
  store->ReadPrefs();
  RecordingObserver observer;
  store->AddObserver(&observer);
  EXPECT_TRUE(store->HasObservers());
  // Silent applies to the observers only; the write is scheduled as for SetValue().
  store->SetValueSilently("a", Int(1), 0);
  EXPECT_TRUE(observer.changed.empty());
  EXPECT_EQ(1u, RunWrites());
  EXPECT_EQ("{\"a\":1}", GetFileContent(file_));
  store->RemoveObserver(&observer);
  EXPECT_FALSE(store->HasObservers());
}

TEST_F(JsonPrefStoreTest, LossyChangeWaitsForAnotherWrite) {
  scoped_refptr<JsonPrefStore> store = MakeStore();
  store->ReadPrefs();
  const uint32_t kLossy = PersistentPrefStore::LOSSY_PREF_WRITE_FLAG;

  // A lossy change only sets a flag in the store; the writer is not armed, so there is no timer to
  // run out.
  store->SetValue("lossy", Int(1), kLossy);
  EXPECT_FALSE(store->writer_for_testing()->HasPendingWrite());
  EXPECT_EQ(0u, RunWrites());

  // Another change takes it along.
  store->SetValue("normal", Int(2), 0);
  EXPECT_EQ(1u, RunWrites());
  EXPECT_EQ("{\"lossy\":1,\"normal\":2}", GetFileContent(file_));

  // So does a commit.
  store->SetValue("lossy", Int(3), kLossy);
  EXPECT_EQ(0u, RunWrites());
  store->CommitPendingWrite();
  EXPECT_FALSE(store->writer_for_testing()->HasPendingWrite());
  // A commit does not wait for the timer: it schedules the pending lossy change and at once hands
  // the data to the file sequence.
  EXPECT_EQ(1u, file_runner_->NumPendingTasks());
  file_runner_->RunUntilIdle();
  EXPECT_EQ("{\"lossy\":3,\"normal\":2}", GetFileContent(file_));

  // Written once: nothing lossy is left over.
  store->SchedulePendingLossyWrites();
  // Serializing for the commit cleared the lossy flag, so there is nothing to schedule.
  EXPECT_FALSE(store->writer_for_testing()->HasPendingWrite());
}

TEST_F(JsonPrefStoreTest, RemoveValueDropsEmptiedParents) {
  scoped_refptr<JsonPrefStore> store = MakeStore();
  store->ReadPrefs();
  store->SetValue("a.b", Int(1), 0);
  store->SetValue("c", Int(2), 0);
  RunWrites();
  RecordingObserver observer;
  store->AddObserver(&observer);

  // Removing a key that does not exist is no change: observers hear nothing and no write is armed.
  store->RemoveValue("missing", 0);
  EXPECT_TRUE(observer.changed.empty());
  EXPECT_FALSE(store->writer_for_testing()->HasPendingWrite());

  store->RemoveValue("a.b", 0);
  EXPECT_EQ(std::vector<std::string>{"a.b"}, observer.changed);
  // "b" was the only entry of "a", so the emptied dictionary goes with it. Observers are told of
  // "a.b" alone.
  EXPECT_FALSE(store->GetValue("a", nullptr));
  EXPECT_EQ(1u, RunWrites());
  EXPECT_EQ("{\"c\":2}", GetFileContent(file_));
  store->RemoveObserver(&observer);
}

TEST_F(JsonPrefStoreTest, MutableValueChangeIsReported) {
  WriteFile(file_, "{\"list\": [1]}");
  scoped_refptr<JsonPrefStore> store = MakeStore();
  ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, store->ReadPrefs());
  base::Value* value = nullptr;
  // The pointer leads into the store's own dictionary. The store cannot see what is done through
  // it, so the caller must report the change itself, or it would be neither announced nor written.
  ASSERT_TRUE(store->GetMutableValue("list", &value));
  base::ListValue* list = nullptr;
  ASSERT_TRUE(value->GetAsList(&list));
  list->AppendString("two");
  store->ReportValueChanged("list", 0);
  EXPECT_EQ(1u, RunWrites());
  EXPECT_EQ("{\"list\":[1,\"two\"]}", GetFileContent(file_));
}

TEST_F(JsonPrefStoreTest, ReleasingTheStoreCommitsItsWrite) {
  scoped_refptr<JsonPrefStore> store = MakeStore();
  store->ReadPrefs();
  store->SetValue("a", Int(1), 0);
  // Drops the last reference. The destructor serializes the values and posts the write without
  // waiting for the timer, so the file task can run after the store is gone.
  store = nullptr;
  EXPECT_EQ(1u, file_runner_->NumPendingTasks());
  file_runner_->RunUntilIdle();
  EXPECT_EQ("{\"a\":1}", GetFileContent(file_));
}

TEST_F(JsonPrefStoreTest, ReadPrefsAsyncRepliesOnTheStoreSequence) {
  WriteFile(file_, "{\"a\": 1}");
  scoped_refptr<JsonPrefStore> store = MakeStore();
  RecordingObserver observer;
  store->AddObserver(&observer);
  std::vector<PrefReadError> errors;
  store->ReadPrefsAsync(std::unique_ptr<PersistentPrefStore::ReadErrorDelegate>(
      new RecordingErrorDelegate(&errors)));
  EXPECT_FALSE(store->IsInitializationComplete());
  file_runner_->RunUntilIdle();
  // The read is done, but its result has only been posted back to this thread; nothing changes in
  // the store until the loop runs.
  EXPECT_FALSE(store->IsInitializationComplete());
  base::RunLoop().RunUntilIdle();
  EXPECT_TRUE(store->IsInitializationComplete());
  EXPECT_EQ(std::vector<bool>{true}, observer.initialized);
  // The delegate hears of errors only; success is told through the observers.
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(store->GetValue("a", nullptr));
  store->RemoveObserver(&observer);
}

TEST_F(JsonPrefStoreTest, ReadPrefsAsyncTellsTheErrorDelegate) {
  WriteFile(file_, "[]");
  scoped_refptr<JsonPrefStore> store = MakeStore();
  std::vector<PrefReadError> errors;
  store->ReadPrefsAsync(std::unique_ptr<PersistentPrefStore::ReadErrorDelegate>(
      new RecordingErrorDelegate(&errors)));
  file_runner_->RunUntilIdle();
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(
      std::vector<PrefReadError>{
          PersistentPrefStore::PREF_READ_ERROR_JSON_TYPE},
      errors);
  EXPECT_TRUE(store->ReadOnly());
}

// Nothing is compared: the test passes if the late reply, bound to a weak pointer, is dropped
// without touching the deleted store. The read itself holds only a copy of the path.
TEST_F(JsonPrefStoreTest, ReadPrefsAsyncReplyIsDroppedWithTheStore) {
  scoped_refptr<JsonPrefStore> store = MakeStore();
  store->ReadPrefsAsync(nullptr);
  store = nullptr;
  file_runner_->RunUntilIdle();
  base::RunLoop().RunUntilIdle();
}

TEST_F(JsonPrefStoreTest, ReadPrefsAsyncReadsHereWhenThePostIsRefused) {
  WriteFile(file_, "{\"a\": 1}");
  // Makes PostTask() return false, as a runner does that no longer takes work.
  file_runner_->set_accept_tasks(false);
  scoped_refptr<JsonPrefStore> store = MakeStore();
  RecordingObserver observer;
  store->AddObserver(&observer);
  store->ReadPrefsAsync(nullptr);
  // No runner or loop was run: the read was finished before ReadPrefsAsync() returned.
  EXPECT_TRUE(store->IsInitializationComplete());
  EXPECT_EQ(std::vector<bool>{true}, observer.initialized);
  EXPECT_TRUE(store->GetValue("a", nullptr));
  store->RemoveObserver(&observer);
}

TEST_F(JsonPrefStoreTest, SuccessfulWriteReplyWaitsForASuccess) {
  scoped_refptr<JsonPrefStore> store = MakeStore();
  store->ReadPrefs();
  int replies = 0;
  store->RegisterOnNextSuccessfulWriteReply(
      base::Bind([](int* replies) { ++*replies; }, &replies));

  // A read-only target makes the first write fail.
  WriteFile(file_, "{}");
  ASSERT_TRUE(
      ::SetFileAttributesW(file_.value().c_str(), FILE_ATTRIBUTE_READONLY));
  store->SetValue("a", Int(1), 0);
  EXPECT_EQ(1u, RunWrites());
  // Delivers the failed result, upon which the store registers the callback again. This has to
  // happen before the next write, or that write would not be watched.
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(0, replies);

  ASSERT_TRUE(
      ::SetFileAttributesW(file_.value().c_str(), FILE_ATTRIBUTE_NORMAL));
  // The value must differ from the one whose write failed: the store still holds 1 in memory, and
  // setting it again would schedule nothing.
  store->SetValue("a", Int(2), 0);
  EXPECT_EQ(1u, RunWrites());
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(1, replies);
  EXPECT_EQ("{\"a\":2}", GetFileContent(file_));

  // Only once.
  store->SetValue("a", Int(3), 0);
  RunWrites();
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(1, replies);
}

TEST_F(JsonPrefStoreTest, TaskRunnerForFileIsOneSequencePerFile) {
  scoped_refptr<base::SequencedWorkerPool> pool(
      new base::SequencedWorkerPool(1, "PrefsTest"));
  base::FilePath other = temp_dir_.GetPath().Append(L"other.json");
  // The initial values are the opposite of what is expected, so the test also fails if the task
  // never ran.
  struct Seen {
    bool same_runs_here = false;
    bool other_runs_here = true;
  } seen;
  scoped_refptr<base::SequencedTaskRunner> runner =
      JsonPrefStore::GetTaskRunnerForFile(file_, pool.get());
  scoped_refptr<base::SequencedTaskRunner> same =
      JsonPrefStore::GetTaskRunnerForFile(file_, pool.get());
  scoped_refptr<base::SequencedTaskRunner> other_runner =
      JsonPrefStore::GetTaskRunnerForFile(other, pool.get());
  // The task asks from inside the first runner's sequence: the second runner for the same file
  // must call this its own sequence, the one for the other file must not.
  runner->PostTask(
      FROM_HERE,
      base::Bind(
          [](base::SequencedTaskRunner* same, base::SequencedTaskRunner* other,
             Seen* seen) {
            seen->same_runs_here = same->RunsTasksOnCurrentThread();
            seen->other_runs_here = other->RunsTasksOnCurrentThread();
          },
          base::RetainedRef(same), base::RetainedRef(other_runner), &seen));
  // The task blocks shutdown: it has run when Shutdown() returns.
  pool->Shutdown();
  EXPECT_TRUE(seen.same_runs_here);
  EXPECT_FALSE(seen.other_runs_here);
  // The runners hold references to the pool, so they go first; otherwise the test's reference
  // could not become the last one.
  runner = nullptr;
  same = nullptr;
  other_runner = nullptr;
  // Deleted here once the workers have let go of it, so that they are
  // joined before the test ends.
  base::TimeTicks deadline =
      base::TimeTicks::Now() + base::TimeDelta::FromSeconds(30);
  // Bounded by the deadline, so that a reference that is never dropped fails the check below
  // instead of hanging the test.
  while (!pool->HasOneRef() && base::TimeTicks::Now() < deadline)
    base::PlatformThread::YieldCurrentThread();
  EXPECT_TRUE(pool->HasOneRef());
}

// Without a message loop a scheduled write would be made at once, since no
// timer can run: before the read, that would replace the file.
TEST(JsonPrefStoreWithoutLoopTest, ChangeBeforeTheReadWritesNothing) {
  const char kKept[] = "{\"keep\": 1}";
  base::ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  const base::FilePath file = temp_dir.GetPath().Append(L"prefs.json");
  ASSERT_EQ(static_cast<int>(strlen(kKept)),
            base::WriteFile(file, kKept, static_cast<int>(strlen(kKept))));
  scoped_refptr<base::TestSimpleTaskRunner> file_runner(
      new base::TestSimpleTaskRunner);

  scoped_refptr<JsonPrefStore> store(new JsonPrefStore(file, file_runner));
  // Refused because the file has not been read, so nothing is left over to be written after the
  // read or by the destructor.
  store->SetValue("a", Int(1), 0);
  file_runner->RunUntilIdle();
  EXPECT_EQ(kKept, GetFileContent(file));
  EXPECT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, store->ReadPrefs());
  EXPECT_TRUE(store->GetValue("keep", nullptr));
  store = nullptr;
  file_runner->RunUntilIdle();
  EXPECT_EQ(kKept, GetFileContent(file));
}

// A clock that the test moves.
base::Time g_now;
// The counter takes its clock as a plain function pointer, which cannot carry state; the time
// therefore lives in a global.
base::Time FakeNow() {
  return g_now;
}

TEST(JsonPrefStoreWriteCountTest, HistogramRangeFollowsTheIntervals) {
  JsonPrefStore::WriteCountHistogram counter(
      base::TimeDelta::FromSeconds(10),
      base::FilePath(L"C:\\some folder\\range test.json"));
  base::HistogramBase* histogram = counter.GetHistogram();
  EXPECT_EQ("Settings.JsonDataWriteCount.range_test.json",
            histogram->histogram_name());
  // Five minutes divided by the commit interval of 10 seconds allow at most 30 writes in one
  // report. That gives the range 1 to 30, and 31 buckets leave one for 0.
  EXPECT_TRUE(histogram->HasConstructionArguments(1, 30, 31));
}

// As in the product, without a registry of histograms: a histogram got
// again for each record would count each value alone.
TEST(JsonPrefStoreWriteCountTest, HistogramsAreGotOnceWithoutARegistry) {
  std::unique_ptr<base::StatisticsRecorder> no_registry =
      base::StatisticsRecorder::CreateAbsentForTesting();
  JsonPrefStore::WriteCountHistogram counter(
      base::TimeDelta::FromSeconds(10),
      base::FilePath(L"C:\\some folder\\once.json"));
  EXPECT_EQ(counter.GetHistogram(), counter.GetHistogram());

  const base::FilePath path(L"C:\\some folder\\Local State");
  base::HistogramBase* read_size = JsonPrefStore::GetReadSizeHistogram(path);
  EXPECT_EQ("Settings.JsonDataReadSizeKilobytes.Local_State",
            read_size->histogram_name());
  // Histograms are kept by file name without the folder, so equal names in different folders share
  // one.
  EXPECT_EQ(read_size, JsonPrefStore::GetReadSizeHistogram(
                           base::FilePath(L"D:\\other\\Local State")));
  EXPECT_NE(read_size, JsonPrefStore::GetReadSizeHistogram(
                           base::FilePath(L"C:\\some folder\\Preferences")));
}

TEST(JsonPrefStoreWriteCountTest, ReportsOncePerInterval) {
  g_now = base::Time::Now();
  base::FilePath path(L"C:\\report test.json");
  std::unique_ptr<JsonPrefStore::WriteCountHistogram> counter(
      new JsonPrefStore::WriteCountHistogram(base::TimeDelta::FromSeconds(10),
                                             path, &FakeNow));
  // The histogram lives for the process: compare with what it held.
  base::HistogramBase* histogram = counter->GetHistogram();
  std::unique_ptr<base::HistogramSamples> before = histogram->SnapshotSamples();
  // The 10-second commit interval gives a bucket to each of the values asked for here, so the
  // count is that of the exact value.
  auto added = [&](int value) {
    return histogram->SnapshotSamples()->GetCount(value) -
           before->GetCount(value);
  };
  auto added_total = [&]() {
    return histogram->SnapshotSamples()->TotalCount() - before->TotalCount();
  };

  for (int i = 0; i < 3; ++i)
    counter->RecordWriteOccured();
  // Four minutes are less than the report interval of five, so this write joins the first three
  // and nothing is recorded yet.
  g_now += base::TimeDelta::FromMinutes(4);
  counter->RecordWriteOccured();
  EXPECT_EQ(0, added_total());

  // 11 minutes after the start: two intervals passed, the second empty.
  g_now += base::TimeDelta::FromMinutes(7);
  // Reporting comes before counting: the four earlier writes are recorded as one sample, and this
  // write starts the next count. The last report time moves by two whole intervals to minute 10,
  // not to minute 11.
  counter->RecordWriteOccured();
  EXPECT_EQ(1, added(4));
  EXPECT_EQ(1, added(0));
  EXPECT_EQ(2, added_total());

  // The one write since is reported when the counter goes, once its
  // interval is over.
  g_now += base::TimeDelta::FromMinutes(5);
  // It is now minute 16, six minutes after the last report time, so the destructor records the one
  // write. Only one whole interval has passed, so no 0 is added.
  counter.reset();
  EXPECT_EQ(1, added(1));
  EXPECT_EQ(3, added_total());
}

}  // namespace
