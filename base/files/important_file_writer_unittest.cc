/*
 * Tests a writer that puts data into a temporary file beside the target and then moves it into
 * place, so that the target holds either the old content or the new. The fixture supplies an empty
 * folder and two fake task runners, one for the writes and one for the commit timer; nothing
 * queued on them runs until the test says so. A scheduled write passes from the timer runner to
 * the file runner, so the timer has to run first unless a test forces the write. Outcomes are read
 * from the target, from a listing of the folder that would show a leftover, from a failure
 * histogram and from callbacks. HalfWayReplace stands in for the system's move calls to bring
 * about failures on demand.
 */
#include "base/files/important_file_writer.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/files/file.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/message_loop/message_loop.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/statistics_recorder.h"
#include "base/run_loop.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/file_links.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/test_simple_task_runner.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Gives a marker instead of an empty string when reading fails, so that an empty file and a
// missing one compare differently. Tests expect the marker where no target may exist.
std::string GetFileContent(const FilePath& path) {
  std::string content;
  if (!ReadFileToString(path, &content))
    return "<unreadable>";
  return content;
}

// The names of the entries of |dir|, sorted by the enumeration.
std::vector<FilePath> ListFolder(const FilePath& dir) {
  std::vector<FilePath> entries;
  // Folders are listed too, so a stray folder shows up in the comparisons as well as a stray file.
  // The false keeps the enumeration out of subfolders.
  FileEnumerator enumerator(
      dir, false, FileEnumerator::FILES | FileEnumerator::DIRECTORIES);
  for (FilePath path = enumerator.Next(); !path.empty();
       path = enumerator.Next()) {
    // Base names only, so that expectations need not know the unique path of the temporary folder.
    entries.push_back(path.BaseName());
  }
  return entries;
}

// How often |code| was recorded as a temporary-file failure.
int TempFileFailureCount(int code) {
  HistogramBase* histogram =
      StatisticsRecorder::FindHistogram("ImportantFile.TempFileFailures");
  // A histogram that does not exist yet counts as zero, so a baseline can be taken before the
  // first failure. Histograms are shared by the whole process, which is why callers compare with
  // an earlier count and not with a fixed number.
  if (!histogram)
    return 0;
  return histogram->SnapshotSamples()->GetCount(code);
}

// Hands out fixed data and counts the requests, which shows whether and when the writer asked.
// Tests schedule it by bare pointer, so it has to stay alive until the write has been serialized
// or cancelled.
class DataSerializer : public ImportantFileWriter::DataSerializer {
 public:
  explicit DataSerializer(const std::string& data) : data_(data) {}

  bool SerializeData(std::string* output) override {
    // Counted before the failure check, so a refused request shows up in calls() as well.
    ++calls_;
    if (fail_)
      return false;
    output->assign(data_);
    return true;
  }

  int calls() const { return calls_; }
  void set_fail(bool fail) { fail_ = fail; }

 private:
  const std::string data_;
  int calls_ = 0;
  bool fail_ = false;
};

// Records the callbacks around a write.
struct WriteObserver {
  void BeforeWrite() { ++before_calls; }
  void AfterWrite(bool success) {
    ++after_calls;
    results.push_back(success);
  }

  void Register(ImportantFileWriter* writer) {
    // Unretained() leaves the lifetime to the test: the observer must still exist when the queued
    // write runs.
    writer->RegisterOnNextWriteCallbacks(
        Bind(&WriteObserver::BeforeWrite, Unretained(this)),
        Bind(&WriteObserver::AfterWrite, Unretained(this)));
  }

  int before_calls = 0;
  int after_calls = 0;
  // One entry for each finished write, in order, so a single comparison checks both how many there
  // were and how they ended.
  std::vector<bool> results;
};

class ImportantFileWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    // Only the path is made here. The file does not exist until a test writes it.
    file_ = temp_dir_.GetPath().Append(L"test-file");
    file_runner_ = new TestSimpleTaskRunner;
    timer_runner_ = new TestSimpleTaskRunner;
  }

  // A writer whose commit timer runs on |timer_runner_|.
  std::unique_ptr<ImportantFileWriter> MakeWriter() {
    std::unique_ptr<ImportantFileWriter> writer(
        new ImportantFileWriter(file_, file_runner_));
    // Without a timer runner or a message loop, ScheduleWrite() would write at once and the timer
    // tests would have nothing to hold back.
    writer->SetTimerTaskRunnerForTesting(timer_runner_);
    return writer;
  }

  ScopedTempDir temp_dir_;
  FilePath file_;
  scoped_refptr<TestSimpleTaskRunner> file_runner_;
  scoped_refptr<TestSimpleTaskRunner> timer_runner_;
};

// Both ways of naming the temporary file.
const ImportantFileWriter::TempFile kTempFiles[] = {
    ImportantFileWriter::TempFile::kUniqueName,
    ImportantFileWriter::TempFile::kOwnedName};

const char* Describe(ImportantFileWriter::TempFile temp_file) {
  return temp_file == ImportantFileWriter::TempFile::kOwnedName ? "owned name"
                                                                : "unique name";
}

TEST_F(ImportantFileWriterTest, WriteFileAtomicallyCreatesAndReplaces) {
  // The first entry creates the target and the others replace it. The empty one shows that none of
  // the 13 bytes of "first version" survive and that writing nothing still counts as success.
  const char* const kContents[] = {"first version", "", "second, longer one"};
  for (ImportantFileWriter::TempFile temp_file : kTempFiles) {
    // The second way of naming must start without a target too. In the first round there is
    // nothing to delete, which has to count as success.
    ASSERT_TRUE(DeleteFile(file_, false));
    for (const char* contents : kContents) {
      SCOPED_TRACE(std::string(Describe(temp_file)) + ": " + contents);
      EXPECT_TRUE(
          ImportantFileWriter::WriteFileAtomically(file_, contents, temp_file));
      EXPECT_EQ(contents, GetFileContent(file_));
      // Nothing but the target is left in the folder.
      std::vector<FilePath> entries = ListFolder(temp_dir_.GetPath());
      ASSERT_EQ(1u, entries.size());
      EXPECT_EQ(L"test-file", entries[0].value());
    }
  }
}

// The owned name is the target's with one fixed suffix: what a write that
// was ended left is found by that name, and the next write takes its place.
// A folder of that name is nobody's write: the write fails on it, the
// target untouched.
TEST_F(ImportantFileWriterTest, OwnedNameTakesThePlaceOfWhatAnEndedWriteLeft) {
  const FilePath owned = ImportantFileWriter::GetOwnedTempFilePath(file_);
  EXPECT_EQ(temp_dir_.GetPath().Append(L"test-file.writing.tmp"), owned);
  ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(file_, "old"));
  // The leftover is 14 bytes long and the new data 3, so old bytes would show at the end if the
  // file were reused without being cut.
  ASSERT_EQ(14, WriteFile(owned, "half a write, ", 14));
  // Windows refuses to open a read-only file for writing, so the writer has to do more than simply
  // open the leftover again.
  ASSERT_TRUE(
      ::SetFileAttributesW(owned.value().c_str(), FILE_ATTRIBUTE_READONLY));

  // Through a writer, as a preference store writes.
  ImportantFileWriter writer(file_, file_runner_,
                             ImportantFileWriter::TempFile::kOwnedName);
  WriteObserver observer;
  observer.Register(&writer);
  writer.WriteNow(std::unique_ptr<std::string>(new std::string("new")));
  file_runner_->RunUntilIdle();
  EXPECT_EQ(std::vector<bool>{true}, observer.results);
  EXPECT_EQ("new", GetFileContent(file_));
  // The target is the sole entry, so the read-only leftover is gone as well.
  EXPECT_EQ(std::vector<FilePath>{FilePath(L"test-file")},
            ListFolder(temp_dir_.GetPath()));

  ASSERT_TRUE(CreateDirectory(owned));
  // Code 0 is counted when the temporary file cannot be made, as in MissingFolderFailsAtCreating.
  // Here a folder occupies its name.
  const int before = TempFileFailureCount(0);
  EXPECT_FALSE(ImportantFileWriter::WriteFileAtomically(
      file_, "newer", ImportantFileWriter::TempFile::kOwnedName));
  EXPECT_EQ(before + 1, TempFileFailureCount(0));
  EXPECT_EQ("new", GetFileContent(file_));
  // A stale file of the owned name may be replaced, but a folder of that name has to survive the
  // attempt.
  EXPECT_TRUE(DirectoryExists(owned));
}

// A link of the owned name leads nowhere: nothing is written through it.
// It goes as a link, or, where the system cannot remove it, the write
// fails.
TEST_F(ImportantFileWriterTest, OwnedNameNeverWritesThroughALink) {
  const FilePath outside = temp_dir_.GetPath().Append(L"outside");
  ASSERT_TRUE(CreateDirectory(outside));
  ASSERT_EQ(5, WriteFile(outside.Append(L"other"), "other", 5));
  const FilePath owned = ImportantFileWriter::GetOwnedTempFilePath(file_);
  if (!CreateFolderLink(owned, outside))
    GTEST_SKIP() << "no way to make a folder link here";
  // Either result is acceptable, so it is kept and the expectations on the target and the link are
  // derived from it.
  const bool written = ImportantFileWriter::WriteFileAtomically(
      file_, "new", ImportantFileWriter::TempFile::kOwnedName);
  // The listing would reveal a file created through the link, and the content check that follows
  // would reveal a changed one.
  EXPECT_EQ(std::vector<FilePath>{FilePath(L"other")}, ListFolder(outside));
  EXPECT_EQ("other", GetFileContent(outside.Append(L"other")));
  // The target did not exist before, so a failed write leaves it unreadable instead of leaving
  // older content.
  EXPECT_EQ(written ? "new" : "<unreadable>", GetFileContent(file_));
  // Success requires that the link is gone. After a failure it must still be there, and still be a
  // link.
  EXPECT_EQ(!written, IsReparsePoint(owned));
  if (!written) {
    // Taken away here so that the link is no longer in the folder when the fixture cleans up.
    EXPECT_TRUE(RemoveLink(owned));
  }
}

TEST_F(ImportantFileWriterTest, MissingFolderFailsAtCreating) {
  FilePath target = temp_dir_.GetPath().Append(L"missing").Append(L"file");
  int before = TempFileFailureCount(0);
  EXPECT_FALSE(ImportantFileWriter::WriteFileAtomically(target, "data"));
  EXPECT_EQ(before + 1, TempFileFailureCount(0));
  EXPECT_FALSE(PathExists(target));
  // Since folders are listed too, an empty result shows both that the writer did not create the
  // missing parent and that no temporary file landed one level up.
  EXPECT_TRUE(ListFolder(temp_dir_.GetPath()).empty());
}

TEST_F(ImportantFileWriterTest, FailedMoveKeepsTargetAndRemovesTempFile) {
  const struct {
    ImportantFileWriter::TempFile temp_file;
    // How the target refuses to be replaced: read-only (which a rename
    // under Wine replaces all the same), or open without leave to delete
    // it (which a replace under Wine gets round, leaving a file of its own).
    bool read_only;
  } kCases[] = {{ImportantFileWriter::TempFile::kUniqueName, true},
                {ImportantFileWriter::TempFile::kOwnedName, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(Describe(c.temp_file));
    // The first case leaves the target read-only, and it has to be deleted all the same before the
    // second case can start.
    ASSERT_TRUE(DeleteFile(file_, false));
    ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(file_, "old"));
    File reader;
    if (c.read_only) {
      ASSERT_TRUE(
          ::SetFileAttributesW(file_.value().c_str(), FILE_ATTRIBUTE_READONLY));
    } else {
      // The handle must stay open across the write. Closed any earlier, it would no longer stand
      // in the way of the rename.
      reader.Initialize(file_, File::FLAG_OPEN | File::FLAG_READ);
      ASSERT_TRUE(reader.IsValid());
    }
    // Code 4 is counted when the final move fails; by then the temporary file has already been
    // written.
    int before = TempFileFailureCount(4);
    EXPECT_FALSE(
        ImportantFileWriter::WriteFileAtomically(file_, "new", c.temp_file));
    // Closed before the content is checked and the folder is cleaned up. In the read-only case it
    // was never opened and there is nothing to close.
    reader.Close();
    EXPECT_EQ(before + 1, TempFileFailureCount(4));
    EXPECT_EQ("old", GetFileContent(file_));
    std::vector<FilePath> entries = ListFolder(temp_dir_.GetPath());
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(L"test-file", entries[0].value());
  }
}

// A replace that fails as a disk can: after removing the target
// (ERROR_UNABLE_TO_MOVE_REPLACEMENT) or renaming it aside
// (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), or before touching it. Renames with
// flags fail with |rename_error| when it is set; the rest is the system's.
class HalfWayReplace : public internal::FileMoveCalls {
 public:
  // Keeps the calls in force at construction, so an instance has to be built before it is
  // installed; otherwise it would forward to itself.
  HalfWayReplace(DWORD replace_error, DWORD rename_error)
      : system_(internal::GetFileMoveCalls()),
        replace_error_(replace_error),
        rename_error_(rename_error) {}

  // A rename without flags goes through even when |rename_error| is set, and it leaves no entry in
  // |rename_flags|.
  DWORD Rename(const FilePath& from, const FilePath& to) override {
    return system_->Rename(from, to);
  }
  DWORD RenameWithFlags(const FilePath& from,
                        const FilePath& to,
                        DWORD flags) override {
    // Recorded before the error is returned, so that a refused attempt is seen as well.
    rename_flags.push_back(flags);
    if (rename_error_ != ERROR_SUCCESS)
      return rename_error_;
    return system_->RenameWithFlags(from, to, flags);
  }
  DWORD Replace(const FilePath& replaced,
                const FilePath& replacement) override {
    // The damage is done for real, because the writer's recovery and the test's checks both depend
    // on what is on the disk.
    if (replace_error_ == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
      EXPECT_TRUE(::DeleteFileW(replaced.value().c_str()));
    }
    if (replace_error_ == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      // The braces turn the signed constant into a DWORD, so that the comparison does not mix
      // signed and unsigned values. The file set aside becomes "test-file.aside", a name the test
      // leaves out when it looks for temporary files.
      EXPECT_EQ(DWORD{ERROR_SUCCESS},
                system_->Rename(replaced, replaced.AddExtension(L"aside")));
    }
    // The replacement is not moved on any path, so the new data stays in the temporary file until
    // the writer renames or deletes it.
    return replace_error_;
  }

  std::vector<DWORD> rename_flags;

 private:
  // Not owned; renames that are not to fail are passed on to it.
  internal::FileMoveCalls* const system_;
  const DWORD replace_error_;
  const DWORD rename_error_;
};

TEST_F(ImportantFileWriterTest, ReplaceFailingHalfWayNeverLosesTheData) {
  // The rename after a half-done replace has to work whether or not a target is there, and with
  // write-through it returns only once the move has reached the disk.
  const DWORD kRetryFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  struct Case {
    const char* name;
    DWORD replace_error;
    DWORD rename_error;
    bool result;
    const char* target;     // Null: no target.
    const char* temp_file;  // Null: no temporary file left.
    bool retried;
  } const kCases[] = {
      {"target removed", ERROR_UNABLE_TO_MOVE_REPLACEMENT, ERROR_SUCCESS, true,
       "new", nullptr, true},
      {"target renamed aside", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2,
       ERROR_SUCCESS, true, "new", nullptr, true},
      {"target removed, rename refused", ERROR_UNABLE_TO_MOVE_REPLACEMENT,
       ERROR_ACCESS_DENIED, false, nullptr, "new", true},
      {"target kept", ERROR_UNABLE_TO_REMOVE_REPLACED, ERROR_SUCCESS, false,
       "old", nullptr, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The pattern clears what the case before may have left: the file set aside, or a temporary
    // file whose name is not known.
    ASSERT_TRUE(DeleteFile(temp_dir_.GetPath().Append(L"*"), false));
    // Written before the fake is installed, so that the case starts from a real target holding
    // "old".
    ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(file_, "old"));

    // Traced for "target removed, rename refused": Replace() deletes the target and reports the
    // error, the one retry gets ERROR_ACCESS_DENIED, and the write returns false. The target is
    // now unreadable and the temporary file holds the only copy of "new", so the writer must leave
    // it in place. In "target kept" the old data is intact, so the temporary file goes and no
    // retry is made.
    HalfWayReplace calls(c.replace_error, c.rename_error);
    {
      // Installed for this one write only. The scope ends before |calls| does, so no pointer to a
      // dead object stays behind.
      internal::ScopedFileMoveCallsForTesting scoped_calls(&calls);
      EXPECT_EQ(c.result,
                ImportantFileWriter::WriteFileAtomically(file_, "new"));
    }

    EXPECT_EQ(c.target ? c.target : "<unreadable>", GetFileContent(file_));
    std::vector<std::string> temp_files;
    for (const FilePath& name : ListFolder(temp_dir_.GetPath())) {
      // The unique name cannot be foretold, so whatever is neither the target nor the file set
      // aside is taken for a temporary file.
      if (name.value() != L"test-file" && name.value() != L"test-file.aside")
        temp_files.push_back(GetFileContent(temp_dir_.GetPath().Append(name)));
    }
    EXPECT_EQ(c.temp_file ? std::vector<std::string>{c.temp_file}
                          : std::vector<std::string>(),
              temp_files);
    // One entry means a single retry with exactly these flags. An empty list means that the writer
    // gave up without one.
    EXPECT_EQ(
        c.retried ? std::vector<DWORD>{kRetryFlags} : std::vector<DWORD>(),
        calls.rename_flags);
  }
}

// With the owned name the temporary file goes over the target by one
// rename, which leaves nothing beside it wherever the process is ended; a
// refused rename leaves the old target and no temporary file.
TEST_F(ImportantFileWriterTest, OwnedNameIsRenamedOverTheTarget) {
  const DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  for (DWORD rename_error :
       {DWORD{ERROR_SUCCESS}, DWORD{ERROR_ACCESS_DENIED}}) {
    SCOPED_TRACE(rename_error);
    // In the second round this also puts "old" back over the "new" of the first, so that the
    // refused rename has something to preserve.
    ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(file_, "old"));
    // A replace would fail without touching anything.
    HalfWayReplace calls(ERROR_UNABLE_TO_REMOVE_REPLACED, rename_error);
    {
      internal::ScopedFileMoveCallsForTesting scoped_calls(&calls);
      // The fake's Replace() reports an error here whenever it is called, so a true result shows
      // that the rename alone moved the file.
      EXPECT_EQ(rename_error == ERROR_SUCCESS,
                ImportantFileWriter::WriteFileAtomically(
                    file_, "new", ImportantFileWriter::TempFile::kOwnedName));
    }
    // One entry in both rounds: a refused rename is not tried a second time.
    EXPECT_EQ(std::vector<DWORD>{kFlags}, calls.rename_flags);
    EXPECT_EQ(rename_error == ERROR_SUCCESS ? "new" : "old",
              GetFileContent(file_));
    // Unlike after a half-done replace, a refused rename leaves the old target whole, so the
    // temporary file is not needed and has to be gone.
    EXPECT_EQ(std::vector<FilePath>{FilePath(L"test-file")},
              ListFolder(temp_dir_.GetPath()));
  }
}

// A writer of the same target in another process, at the same moment,
// holds the owned temporary file as a write does: this write fails rather
// than mix its bytes with the other's, the target untouched. Once the
// other has let go, the next write takes the name.
TEST_F(ImportantFileWriterTest, OwnedNameNeverMixesTwoWriters) {
  ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(file_, "old"));
  const FilePath owned = ImportantFileWriter::GetOwnedTempFilePath(file_);
  {
    // Sharing covers deletion but neither reading nor writing, so a second open for writing is
    // refused while this handle lives. CREATE_NEW also checks that the write before left no file
    // of the owned name.
    File other(::CreateFileW(owned.value().c_str(), GENERIC_WRITE,
                             FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(other.IsValid());
    ASSERT_EQ(5, other.Write(0, "other", 5));
    EXPECT_FALSE(ImportantFileWriter::WriteFileAtomically(
        file_, "this one", ImportantFileWriter::TempFile::kOwnedName));
    // The handle is closed at the end of this block, and that is what frees the name for the next
    // write.
    EXPECT_EQ("old", GetFileContent(file_));
  }
  // The same call as before now succeeds, and the comparison after it shows that none of the other
  // writer's five bytes got into the target.
  EXPECT_TRUE(ImportantFileWriter::WriteFileAtomically(
      file_, "this one", ImportantFileWriter::TempFile::kOwnedName));
  EXPECT_EQ("this one", GetFileContent(file_));
  EXPECT_EQ(std::vector<FilePath>{FilePath(L"test-file")},
            ListFolder(temp_dir_.GetPath()));
}

TEST_F(ImportantFileWriterTest, WriteNowRunsOnTheTaskRunnerWithCallbacks) {
  std::unique_ptr<ImportantFileWriter> writer = MakeWriter();
  WriteObserver observer;
  observer.Register(writer.get());

  writer->WriteNow(std::unique_ptr<std::string>(new std::string("foo")));
  // WriteNow() has only queued a task. Even the callback before the write has to wait for the file
  // runner.
  EXPECT_FALSE(PathExists(file_));
  EXPECT_EQ(0, observer.before_calls);
  ASSERT_EQ(1u, file_runner_->NumPendingTasks());

  file_runner_->RunUntilIdle();
  EXPECT_EQ("foo", GetFileContent(file_));
  EXPECT_EQ(1, observer.before_calls);
  EXPECT_EQ(std::vector<bool>{true}, observer.results);

  // The callbacks were for that write only.
  writer->WriteNow(std::unique_ptr<std::string>(new std::string("bar")));
  file_runner_->RunUntilIdle();
  EXPECT_EQ("bar", GetFileContent(file_));
  // Both counts stay at 1 after the second write: callbacks are used up by one write and have to
  // be registered again for another.
  EXPECT_EQ(1, observer.before_calls);
  EXPECT_EQ(1, observer.after_calls);
}

TEST_F(ImportantFileWriterTest, FailedWriteReportsFalse) {
  FilePath target = temp_dir_.GetPath().Append(L"missing").Append(L"file");
  ImportantFileWriter writer(target, file_runner_);
  WriteObserver observer;
  observer.Register(&writer);
  writer.WriteNow(std::unique_ptr<std::string>(new std::string("foo")));
  file_runner_->RunUntilIdle();
  // The write fails on the file runner, after WriteNow() has returned, so the callback is how the
  // caller learns of it.
  EXPECT_EQ(std::vector<bool>{false}, observer.results);
}

TEST_F(ImportantFileWriterTest, RefusedTaskIsWrittenOnTheCallingThread) {
  std::unique_ptr<ImportantFileWriter> writer = MakeWriter();
  WriteObserver observer;
  observer.Register(writer.get());
  // Tasks posted from here on are refused, as happens when a runner is shutting down.
  file_runner_->set_accept_tasks(false);

  writer->WriteNow(std::unique_ptr<std::string>(new std::string("foo")));
  // The runner is deliberately not drained: the file and the callback's result must be there as
  // soon as WriteNow() returns.
  EXPECT_EQ("foo", GetFileContent(file_));
  EXPECT_EQ(std::vector<bool>{true}, observer.results);
}

TEST_F(ImportantFileWriterTest, TooLargeDataIsReportedAsFailure) {
  std::unique_ptr<ImportantFileWriter> writer = MakeWriter();
  writer->set_max_data_size_for_testing(4);
  WriteObserver observer;
  observer.Register(writer.get());

  // Five bytes, one more than the limit.
  writer->WriteNow(std::unique_ptr<std::string>(new std::string("12345")));
  file_runner_->RunUntilIdle();
  EXPECT_FALSE(PathExists(file_));
  // The data is turned down before a write begins, so only the callback after the write runs, with
  // false.
  EXPECT_EQ(0, observer.before_calls);
  EXPECT_EQ(std::vector<bool>{false}, observer.results);

  // Also when the task runner no longer takes tasks.
  observer.Register(writer.get());
  file_runner_->set_accept_tasks(false);
  writer->WriteNow(std::unique_ptr<std::string>(new std::string("12345")));
  // The second entry comes from the callbacks registered again above: a refused task must not
  // swallow the report.
  EXPECT_EQ((std::vector<bool>{false, false}), observer.results);

  // Data within the limit is written.
  file_runner_->set_accept_tasks(true);
  // Exactly four bytes: the limit itself is still allowed, and earlier refusals do not stop the
  // writer from working.
  writer->WriteNow(std::unique_ptr<std::string>(new std::string("1234")));
  file_runner_->RunUntilIdle();
  EXPECT_EQ("1234", GetFileContent(file_));
}

TEST_F(ImportantFileWriterTest, ScheduledWritesAreCoalesced) {
  std::unique_ptr<ImportantFileWriter> writer = MakeWriter();
  EXPECT_EQ(TimeDelta::FromSeconds(10), writer->commit_interval());
  // Three separate serializers, so that their call counts tell which of them was asked.
  DataSerializer first("first"), second("second"), third("third");

  writer->ScheduleWrite(&first);
  EXPECT_TRUE(writer->HasPendingWrite());
  writer->ScheduleWrite(&second);
  writer->ScheduleWrite(&third);
  // One timer task, due after the commit interval.
  ASSERT_EQ(1u, timer_runner_->NumPendingTasks());
  // Taken out of the runner so that the delay can be read. The task is then run by hand, as the
  // runner no longer holds it.
  std::deque<TestSimpleTaskRunner::PendingTask> timer_tasks =
      timer_runner_->TakePendingTasks();
  EXPECT_EQ(TimeDelta::FromSeconds(10), timer_tasks[0].delay);
  EXPECT_EQ(0u, file_runner_->NumPendingTasks());

  timer_tasks[0].task.Run();
  // The write stops being pending when the timer fires, not when the data is on the disk; at this
  // point it is only queued.
  EXPECT_FALSE(writer->HasPendingWrite());
  EXPECT_EQ(1u, file_runner_->NumPendingTasks());
  file_runner_->RunUntilIdle();
  EXPECT_EQ("third", GetFileContent(file_));
  // A later ScheduleWrite() takes the place of the earlier serializer, and data is asked for only
  // when the timer fires, so the first two cost no serialization.
  EXPECT_EQ(0, first.calls());
  EXPECT_EQ(0, second.calls());
  EXPECT_EQ(1, third.calls());
}

TEST_F(ImportantFileWriterTest, WriteNowCancelsScheduledWrite) {
  std::unique_ptr<ImportantFileWriter> writer = MakeWriter();
  DataSerializer serializer("scheduled");
  writer->ScheduleWrite(&serializer);
  ASSERT_TRUE(writer->HasPendingWrite());

  writer->WriteNow(std::unique_ptr<std::string>(new std::string("now")));
  EXPECT_FALSE(writer->HasPendingWrite());
  // A timer task may still be queued after the cancellation. Running it must neither ask the
  // serializer nor put "scheduled" over "now".
  timer_runner_->RunUntilIdle();
  file_runner_->RunUntilIdle();
  EXPECT_EQ("now", GetFileContent(file_));
  EXPECT_EQ(0, serializer.calls());
}

TEST_F(ImportantFileWriterTest, DoScheduledWriteWritesAtOnce) {
  std::unique_ptr<ImportantFileWriter> writer = MakeWriter();
  DataSerializer serializer("data");
  writer->ScheduleWrite(&serializer);
  // Stands in for the timer: the data is serialized now, but the write itself still goes through
  // the file runner.
  writer->DoScheduledWrite();
  EXPECT_FALSE(writer->HasPendingWrite());
  file_runner_->RunUntilIdle();
  EXPECT_EQ("data", GetFileContent(file_));

  // The expired timer task finds nothing to do.
  timer_runner_->RunUntilIdle();
  EXPECT_EQ(0u, file_runner_->NumPendingTasks());
  // Still one request, so the late timer task did not serialize the data a second time.
  EXPECT_EQ(1, serializer.calls());
}

TEST_F(ImportantFileWriterTest, FailedSerializationWritesNothing) {
  std::unique_ptr<ImportantFileWriter> writer = MakeWriter();
  DataSerializer serializer("data");
  serializer.set_fail(true);
  writer->ScheduleWrite(&serializer);
  timer_runner_->RunUntilIdle();
  // A failed serialization is dropped, not kept for another attempt. Another write has to be
  // scheduled for the data to get out.
  EXPECT_FALSE(writer->HasPendingWrite());
  EXPECT_EQ(1, serializer.calls());
  EXPECT_EQ(0u, file_runner_->NumPendingTasks());
}

TEST_F(ImportantFileWriterTest, ScheduleWriteWithoutLoopWritesAtOnce) {
  // No message loop and no timer runner: the timer could never fire.
  ImportantFileWriter writer(file_, file_runner_);
  DataSerializer serializer("data");
  writer.ScheduleWrite(&serializer);
  // Serialization took place inside the call. Only the write to disk is left for the file runner.
  EXPECT_FALSE(writer.HasPendingWrite());
  EXPECT_EQ(1, serializer.calls());
  file_runner_->RunUntilIdle();
  EXPECT_EQ("data", GetFileContent(file_));
}

TEST_F(ImportantFileWriterTest, ScheduledWriteFiresOnTheMessageLoop) {
  MessageLoop loop;
  // The loop runs both the timer and the write, and the interval of one millisecond replaces the
  // default of ten seconds to keep the test short.
  ImportantFileWriter writer(file_, loop.task_runner(),
                             TimeDelta::FromMilliseconds(1));
  DataSerializer serializer("from the timer");
  RunLoop run_loop;
  // The empty first callback has to be accepted. The second one ends the loop; without it Run()
  // would not return.
  writer.RegisterOnNextWriteCallbacks(
      Closure(),
      Bind([](RunLoop* run_loop, bool) { run_loop->Quit(); }, &run_loop));
  writer.ScheduleWrite(&serializer);
  EXPECT_TRUE(writer.HasPendingWrite());
  // Returns after the callback that follows the write, so the file can be read without any further
  // waiting.
  run_loop.Run();
  EXPECT_FALSE(writer.HasPendingWrite());
  EXPECT_EQ("from the timer", GetFileContent(file_));
}

}  // namespace
}  // namespace base
