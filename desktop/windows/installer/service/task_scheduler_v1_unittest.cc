/*
 * Runs TaskSchedulerV1 against the machine's real Task Scheduler 1.0. The fixture holds two
 * connections: the scheduler under test makes and changes tasks, and a separate one reads the
 * stored result back, so a change that was not saved shows up. Unique names keep the tests apart,
 * and the fixture deletes its tasks at the end. Two further groups, for work-item names and for
 * access lists, need neither the service nor COM.
 */
#include "desktop/windows/installer/service/task_scheduler_v1.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/rand_util.h"
#include "base/strings/stringprintf.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/scoped_comptr.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/current_user.h"
#include "gtest/gtest.h"

using base::win::ScopedComPtr;

namespace installer {
namespace {

using internal::kCTaskClsid;
using internal::kCTaskSchedulerClsid;
using internal::kITaskIid;
using internal::kITaskSchedulerIid;

// Uses EXPECT because the ASSERT macros return without a value and so fit void functions only. On
// failure the name stays empty.
base::string16 CurrentUser() {
  base::string16 user;
  EXPECT_TRUE(GetCurrentUserName(&user, NameSamCompatible));
  return user;
}

// Takes ownership of |text|: it is copied, then freed, and must not be used afterwards. Null gives
// an empty string.
base::string16 TakeCoTaskMemString(wchar_t* text) {
  base::string16 result = text ? text : L"";
  ::CoTaskMemFree(text);
  return result;
}

// Runs against the system's Task Scheduler 1.0 and looks at the stored
// tasks through it. Every task a test makes has a name of its own and goes
// at the end.
class TaskSchedulerV1Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com_.Succeeded());
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    // An empty file serves as the program: the tests need its path and existence, not a run.
    program_ = temp_dir_.GetPath().Append(L"launcher.exe");
    ASSERT_EQ(0, base::WriteFile(program_, "", 0));
    // The process id keeps parallel test runs apart, and the random number does so for tests
    // within one process and for tasks left over from an aborted run.
    unique_ =
        base::StringPrintf(L"%lu %llu", ::GetCurrentProcessId(),
                           static_cast<unsigned long long>(base::RandUint64()));
    suffix_ = L"Autoupdate test " + unique_;
    // The fixture's own connection, so that the checks do not rely on the code being tested.
    ASSERT_HRESULT_SUCCEEDED(
        ::CoCreateInstance(kCTaskSchedulerClsid, nullptr, CLSCTX_INPROC_SERVER,
                           kITaskSchedulerIid, system_.ReceiveVoid()));
    ASSERT_TRUE(scheduler_.Init());
  }

  void TearDown() override {
    // Results are ignored, since a test may have deleted its tasks already.
    for (const base::string16& name : names_)
      internal::DeleteWorkItem(system_.Get(), name);
    internal::DeleteWorkItem(system_.Get(), GetTaskName(suffix_));
  }

  // Tests pass plain numbers. |run_as| is 0 for the current user and 1 for SYSTEM; |schedule| is 0
  // for once, 1 for daily and 2 for none. MakeInfo(1, 1, true) thus describes a daily SYSTEM task
  // that also has a logon trigger.
  ScheduledTaskInfo MakeInfo(uint32_t run_as,
                             uint32_t schedule,
                             bool at_logon) {
    base::CommandLine command_line(program_);
    command_line.AppendSwitch("scheduledautoupdate");
    // Task Scheduler 1.0 does not replace this placeholder; the tests expect it to be stored as
    // written.
    command_line.AppendArgNative(L"$(Arg0)");
    ScheduledTaskInfo info(command_line);
    info.name_suffix = suffix_;
    info.description = L"Keeps Zorvi up to date.";
    info.max_run_time = 3600;
    // Set although this scheduler does not use it; the exact comparison of flags in the tests
    // shows that it has no effect.
    info.network_required = true;
    info.run_as = run_as;
    info.schedule = schedule;
    info.at_logon = at_logon;
    return info;
  }

  // The result code is dropped: a null pointer tells the caller that the task could not be opened.
  ScopedComPtr<ITask> Activate(const base::string16& name) {
    ScopedComPtr<ITask> task;
    internal::ActivateWorkItem(system_.Get(), name, &task);
    return task;
  }

  ScopedComPtr<ITask> UpdateTask() { return Activate(GetTaskName(suffix_)); }

  // Returns the triggers in their stored order, which tests rely on when they index them. A
  // trigger that cannot be read still adds a zeroed entry, so later indexes do not shift.
  std::vector<TASK_TRIGGER> Triggers(ITask* task) {
    std::vector<TASK_TRIGGER> triggers;
    WORD count = 0;
    EXPECT_HRESULT_SUCCEEDED(task->GetTriggerCount(&count));
    for (WORD i = 0; i < count; ++i) {
      ScopedComPtr<ITaskTrigger> trigger;
      TASK_TRIGGER data = {};
      data.cbTriggerSize = sizeof(data);
      EXPECT_HRESULT_SUCCEEDED(task->GetTrigger(i, trigger.Receive()));
      if (trigger) {
        EXPECT_HRESULT_SUCCEEDED(trigger->GetTrigger(&data));
      }
      triggers.push_back(data);
    }
    return triggers;
  }

  // Stores a task of the current user named |name| that runs |program|,
  // made without the scheduler under test.
  void StoreTask(const base::string16& name, const base::FilePath& program) {
    // Noted before anything is created, so that TearDown() cleans up even if an assertion below
    // leaves the method halfway.
    names_.push_back(name);
    ScopedComPtr<ITask> task;
    // A failed ASSERT leaves this helper but not the test, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_HRESULT_SUCCEEDED(
        system_->NewWorkItem(name.c_str(), kCTaskClsid, kITaskIid,
                             reinterpret_cast<IUnknown**>(task.Receive())));
    ASSERT_HRESULT_SUCCEEDED(
        task->SetAccountInformation(CurrentUser().c_str(), nullptr));
    ASSERT_HRESULT_SUCCEEDED(task->SetApplicationName(program.value().c_str()));
    ASSERT_HRESULT_SUCCEEDED(task->SetFlags(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON));
    ScopedComPtr<IPersistFile> file;
    ASSERT_HRESULT_SUCCEEDED(
        task.Get()->QueryInterface(__uuidof(IPersistFile), file.ReceiveVoid()));
    ASSERT_HRESULT_SUCCEEDED(file->Save(nullptr, TRUE));
  }

  bool Exists(const base::string16& name) { return !!Activate(name); }

  // Must stay the first member: members are destroyed in reverse order, so both schedulers release
  // their interfaces before COM is shut down.
  base::win::ScopedCOMInitializer com_;
  base::ScopedTempDir temp_dir_;
  base::FilePath program_;
  base::string16 unique_;
  base::string16 suffix_;
  std::vector<base::string16> names_;
  ScopedComPtr<ITaskScheduler> system_;
  TaskSchedulerV1 scheduler_;
};

TEST_F(TaskSchedulerV1Test, DailySystemTaskWithLogonTrigger) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  // A daily task of SYSTEM that also starts at logon, the combination with the most settings to
  // check.
  ASSERT_TRUE(scheduler_.CreateTask(MakeInfo(1, 1, true)));

  ScopedComPtr<ITask> task = UpdateTask();
  ASSERT_TRUE(task);
  wchar_t* text = nullptr;
  ASSERT_HRESULT_SUCCEEDED(task->GetApplicationName(&text));
  EXPECT_EQ(program_.value(), TakeCoTaskMemString(text));
  ASSERT_HRESULT_SUCCEEDED(task->GetParameters(&text));
  EXPECT_EQ(L"--scheduledautoupdate $(Arg0)", TakeCoTaskMemString(text));
  ASSERT_HRESULT_SUCCEEDED(task->GetComment(&text));
  EXPECT_EQ(L"Keeps Zorvi up to date.", TakeCoTaskMemString(text));
  ASSERT_HRESULT_SUCCEEDED(task->GetCreator(&text));
  EXPECT_EQ(CurrentUser(), TakeCoTaskMemString(text));
  // The SYSTEM account has an empty name.
  if (SUCCEEDED(task->GetAccountInformation(&text))) {
    EXPECT_EQ(L"", TakeCoTaskMemString(text));
  }
  DWORD flags = 0;
  ASSERT_HRESULT_SUCCEEDED(task->GetFlags(&flags));
  // Compared as a whole, which also shows that the task is not marked for deletion after its run.
  EXPECT_EQ(static_cast<DWORD>(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON), flags);
  DWORD max_run_time = 0;
  ASSERT_HRESULT_SUCCEEDED(task->GetMaxRunTime(&max_run_time));
  // 3600 s from MakeInfo(), stored as milliseconds.
  EXPECT_EQ(3600000u, max_run_time);

  std::vector<TASK_TRIGGER> triggers = Triggers(task.Get());
  ASSERT_EQ(2u, triggers.size());
  EXPECT_EQ(TASK_TIME_TRIGGER_DAILY, triggers[0].TriggerType);
  EXPECT_EQ(1, triggers[0].Type.Daily.DaysInterval);
  EXPECT_EQ(now.wYear, triggers[0].wBeginYear);
  EXPECT_EQ(now.wMonth, triggers[0].wBeginMonth);
  // No flags means that the trigger is enabled and has no end date.
  EXPECT_EQ(0u, triggers[0].rgFlags);
  // The logon trigger comes second because CreateTask() adds it after the time trigger. Both are
  // built from the same clock reading, so their day, hour and minute must agree exactly.
  EXPECT_EQ(TASK_EVENT_TRIGGER_AT_LOGON, triggers[1].TriggerType);
  EXPECT_EQ(triggers[0].wBeginDay, triggers[1].wBeginDay);
  EXPECT_EQ(triggers[0].wStartHour, triggers[1].wStartHour);
  EXPECT_EQ(triggers[0].wStartMinute, triggers[1].wStartMinute);

  // Stored as a job file in the system's task folder.
  ScopedComPtr<IPersistFile> file;
  ASSERT_HRESULT_SUCCEEDED(
      task.Get()->QueryInterface(__uuidof(IPersistFile), file.ReceiveVoid()));
  ASSERT_HRESULT_SUCCEEDED(file->GetCurFile(&text));
  base::FilePath job_file(TakeCoTaskMemString(text));
  EXPECT_EQ(L".job", job_file.Extension());
  EXPECT_TRUE(base::PathExists(job_file));
}

TEST_F(TaskSchedulerV1Test, RunOnceTaskOfTheUserStartsNowAndDeletesItself) {
  SYSTEMTIME before;
  ::GetLocalTime(&before);
  // |at_logon| is true on purpose: a run-once task has to ignore it, as the single trigger below
  // confirms.
  ASSERT_TRUE(scheduler_.CreateTask(MakeInfo(0, 0, true)));
  SYSTEMTIME after;
  ::GetLocalTime(&after);

  ScopedComPtr<ITask> task = UpdateTask();
  ASSERT_TRUE(task);
  wchar_t* text = nullptr;
  if (SUCCEEDED(task->GetAccountInformation(&text))) {
    EXPECT_EQ(CurrentUser(), TakeCoTaskMemString(text));
  }
  DWORD flags = 0;
  ASSERT_HRESULT_SUCCEEDED(task->GetFlags(&flags));
  // TASK_FLAG_RUN_ONLY_IF_LOGGED_ON (0x2000) together with TASK_FLAG_DELETE_WHEN_DONE (0x2).
  EXPECT_EQ(0x2002u, flags);

  // One trigger, once, at the current minute; no logon trigger.
  std::vector<TASK_TRIGGER> triggers = Triggers(task.Get());
  ASSERT_EQ(1u, triggers.size());
  EXPECT_EQ(TASK_TIME_TRIGGER_ONCE, triggers[0].TriggerType);
  // If midnight passed during the call, either day is possible; the trigger's day is then compared
  // with itself, which passes.
  EXPECT_EQ(before.wDay == after.wDay ? before.wDay : triggers[0].wBeginDay,
            triggers[0].wBeginDay);
  // Minutes since midnight, so 10:15 is 615. The start must lie between the two clock readings.
  // Across midnight the earliest would be 1439 and the latest 0, and the comparison is skipped.
  int start = triggers[0].wStartHour * 60 + triggers[0].wStartMinute;
  int earliest = before.wHour * 60 + before.wMinute;
  int latest = after.wHour * 60 + after.wMinute;
  if (earliest <= latest) {
    EXPECT_LE(earliest, start);
    EXPECT_GE(latest, start);
  }
}

TEST_F(TaskSchedulerV1Test, NoScheduleWithLogonHasALogonTrigger) {
  ASSERT_TRUE(scheduler_.CreateTask(MakeInfo(0, 2, true)));
  ScopedComPtr<ITask> task = UpdateTask();
  ASSERT_TRUE(task);
  std::vector<TASK_TRIGGER> triggers = Triggers(task.Get());
  ASSERT_FALSE(triggers.empty());
  // The last trigger is looked at because CreateTask() makes an unfilled one first even without a
  // time schedule.
  EXPECT_EQ(TASK_EVENT_TRIGGER_AT_LOGON, triggers.back().TriggerType);
  for (const TASK_TRIGGER& trigger : triggers) {
    EXPECT_NE(TASK_TIME_TRIGGER_ONCE, trigger.TriggerType);
    // A trigger that CreateTrigger made and nothing filled never fires.
    if (trigger.TriggerType == TASK_TIME_TRIGGER_DAILY) {
      EXPECT_TRUE(trigger.rgFlags & TASK_TRIGGER_FLAG_DISABLED);
    }
  }
}

TEST_F(TaskSchedulerV1Test, MaxRunTimeIsInMilliseconds) {
  const struct {
    uint32_t seconds;
    DWORD expected;
  } kCases[] = {
      {3600, 3600000},
      {0, INFINITE},
      // Too large for the field: the largest limit, not a wrapped one.
      {4294967, 4294967000u},
      {4294968, INFINITE - 1},
      {4294967295u, INFINITE - 1},
  };
  // Each round replaces the task of the round before under the same name, so nothing piles up for
  // the clean-up.
  for (const auto& test_case : kCases) {
    ScheduledTaskInfo info = MakeInfo(0, 1, false);
    info.max_run_time = test_case.seconds;
    ASSERT_TRUE(scheduler_.CreateTask(info));
    ScopedComPtr<ITask> task = UpdateTask();
    ASSERT_TRUE(task);
    DWORD max_run_time = 0;
    ASSERT_HRESULT_SUCCEEDED(task->GetMaxRunTime(&max_run_time));
    EXPECT_EQ(test_case.expected, max_run_time) << test_case.seconds;
  }
}

TEST_F(TaskSchedulerV1Test, CreateTaskReplacesTheTaskOfTheSameName) {
  // "old.exe" is not created: the stored path is what tells the old task from the new one.
  ASSERT_NO_FATAL_FAILURE(
      StoreTask(GetTaskName(suffix_), temp_dir_.GetPath().Append(L"old.exe")));
  ASSERT_TRUE(scheduler_.CreateTask(MakeInfo(0, 1, false)));
  ScopedComPtr<ITask> task = UpdateTask();
  ASSERT_TRUE(task);
  wchar_t* text = nullptr;
  ASSERT_HRESULT_SUCCEEDED(task->GetApplicationName(&text));
  EXPECT_EQ(program_.value(), TakeCoTaskMemString(text));
  EXPECT_EQ(1u, Triggers(task.Get()).size());
}

TEST_F(TaskSchedulerV1Test, StatusAndEnabledState) {
  EXPECT_EQ(TASK_NOT_FOUND, scheduler_.GetTaskStatus(suffix_));
  ASSERT_TRUE(scheduler_.CreateTask(MakeInfo(0, 1, true)));
  // The task is new and has not run, which counts as ready too.
  EXPECT_EQ(TASK_READY, scheduler_.GetTaskStatus(suffix_));

  scheduler_.SetTaskEnabled(suffix_, false);
  DWORD flags = 0;
  // Opened afresh from the job file, so this fails if the change was made in memory but not saved.
  // The logged-on flag must survive next to the new one.
  ASSERT_HRESULT_SUCCEEDED(UpdateTask()->GetFlags(&flags));
  EXPECT_EQ(
      static_cast<DWORD>(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON | TASK_FLAG_DISABLED),
      flags);
  EXPECT_EQ(TASK_DISABLED, scheduler_.GetTaskStatus(suffix_));

  scheduler_.SetTaskEnabled(suffix_, true);
  ASSERT_HRESULT_SUCCEEDED(UpdateTask()->GetFlags(&flags));
  EXPECT_EQ(static_cast<DWORD>(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON), flags);
  EXPECT_EQ(TASK_READY, scheduler_.GetTaskStatus(suffix_));

  // Disabling a task that does not exist must do nothing, and in particular not create one.
  scheduler_.SetTaskEnabled(L"Autoupdate missing " + unique_, false);
  EXPECT_EQ(TASK_NOT_FOUND,
            scheduler_.GetTaskStatus(L"Autoupdate missing " + unique_));
}

TEST_F(TaskSchedulerV1Test, NeverRunTaskHasNoLastRunTime) {
  // Two different ways to the null time: here there is no task at all, while below the service
  // answers with a success code that comes without a time.
  EXPECT_TRUE(scheduler_.GetLastRunTime(suffix_).is_null());
  ASSERT_TRUE(scheduler_.CreateTask(MakeInfo(0, 1, false)));
  EXPECT_TRUE(scheduler_.GetLastRunTime(suffix_).is_null());
}

TEST_F(TaskSchedulerV1Test, SetDaysIntervalChangesTheDailyTrigger) {
  ASSERT_TRUE(scheduler_.CreateTask(MakeInfo(0, 1, true)));
  scheduler_.SetDaysInterval(suffix_, 3);
  // The temporary pointer lives until the end of this full expression, so the raw pointer stays
  // valid while Triggers() uses it.
  std::vector<TASK_TRIGGER> triggers = Triggers(UpdateTask().Get());
  ASSERT_EQ(2u, triggers.size());
  EXPECT_EQ(3, triggers[0].Type.Daily.DaysInterval);
  // The logon trigger must come through the rewrite of the daily one unchanged.
  EXPECT_EQ(TASK_EVENT_TRIGGER_AT_LOGON, triggers[1].TriggerType);

  // Out of range: refused rather than cut to 16 bits.
  const int kRefused[] = {0, -1, 32768, 65539};
  for (int days : kRefused) {
    // 0 and -1 lie below the range and 32768 is the first value above it. The interval of 3 set
    // earlier has to remain each time.
    scheduler_.SetDaysInterval(suffix_, days);
    EXPECT_EQ(3, Triggers(UpdateTask().Get())[0].Type.Daily.DaysInterval)
        << days;
  }
}

TEST_F(TaskSchedulerV1Test, SetDaysIntervalLeavesTasksWithoutDailyTrigger) {
  // A run-once task, whose only trigger is not daily; the search must pass over it and leave its
  // type alone.
  ASSERT_TRUE(scheduler_.CreateTask(MakeInfo(0, 0, false)));
  scheduler_.SetDaysInterval(suffix_, 3);
  std::vector<TASK_TRIGGER> triggers = Triggers(UpdateTask().Get());
  ASSERT_EQ(1u, triggers.size());
  EXPECT_EQ(TASK_TIME_TRIGGER_ONCE, triggers[0].TriggerType);
}

TEST_F(TaskSchedulerV1Test, RunAndDeleteTask) {
  EXPECT_FALSE(scheduler_.RunTask(suffix_, {}));
  // No schedule and no logon trigger: a task that starts on demand only.
  ASSERT_TRUE(scheduler_.CreateTask(MakeInfo(0, 2, false)));
  // The program is an empty file, so true shows that the start was accepted and nothing more. The
  // argument is dropped by Task Scheduler 1.0.
  EXPECT_TRUE(scheduler_.RunTask(suffix_, {L"ignored"}));

  scheduler_.DeleteTask(suffix_);
  EXPECT_EQ(TASK_NOT_FOUND, scheduler_.GetTaskStatus(suffix_));
  // Deleting a task that is already gone must pass quietly.
  scheduler_.DeleteTask(suffix_);
}

TEST_F(TaskSchedulerV1Test, DeleteWaitsOnlyForAMomentForAnOpenJobFile) {
  ASSERT_TRUE(scheduler_.CreateTask(MakeInfo(0, 1, false)));
  ScopedComPtr<IPersistFile> file;
  // The temporary task is released after this statement, but |file| holds its own reference to the
  // same object.
  ASSERT_HRESULT_SUCCEEDED(UpdateTask().Get()->QueryInterface(
      __uuidof(IPersistFile), file.ReceiveVoid()));
  wchar_t* text = nullptr;
  ASSERT_HRESULT_SUCCEEDED(file->GetCurFile(&text));
  base::string16 job_file = TakeCoTaskMemString(text);

  // Held open without delete sharing, as the service does while reading it.
  base::win::ScopedHandle reader(::CreateFileW(job_file.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
  // The handle has to be open before the delete, or the sharing violation would not occur.
  ASSERT_TRUE(reader.IsValid());
  // Uses up all 20 tries, which takes roughly half a second, and then reports the last error.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION),
            internal::DeleteWorkItem(system_.Get(), GetTaskName(suffix_)));
  // Opening the task still works here, because |reader| shares read access.
  EXPECT_TRUE(Exists(GetTaskName(suffix_)));

  // With the handle closed, the same call succeeds, so the open file was the sole obstacle.
  reader.Close();
  EXPECT_HRESULT_SUCCEEDED(
      internal::DeleteWorkItem(system_.Get(), GetTaskName(suffix_)));
  EXPECT_FALSE(Exists(GetTaskName(suffix_)));
}

TEST_F(TaskSchedulerV1Test,
       CleanUpDeletesOnlyEnabledProductTasksWithoutProgram) {
  base::FilePath gone = temp_dir_.GetPath().Append(L"gone.exe");
  // The program exists while the tasks are stored and is deleted just before the clean-up, as when
  // an installation is removed by hand.
  ASSERT_EQ(0, base::WriteFile(gone, "", 0));
  const base::string16 live_name = GetTaskName(L"live " + unique_);
  const base::string16 gone_name = GetTaskName(L"gone " + unique_);
  // Differs from |gone_name| by more than case. File names ignore case, so without the "!" both
  // tasks would share one job file and the second would not be a task of its own.
  const base::string16 shouting_name =
      L"ZORVI SCHEDULED gone " + unique_ + L"!";
  const base::string16 disabled_name = GetTaskName(L"disabled " + unique_);
  const base::string16 other_name = L"Other scheduled gone " + unique_;
  ASSERT_NO_FATAL_FAILURE(StoreTask(live_name, program_));
  ASSERT_NO_FATAL_FAILURE(StoreTask(gone_name, gone));
  ASSERT_NO_FATAL_FAILURE(StoreTask(shouting_name, gone));
  ASSERT_NO_FATAL_FAILURE(StoreTask(disabled_name, gone));
  ASSERT_NO_FATAL_FAILURE(StoreTask(other_name, gone));
  // Takes the suffix, not the full name, unlike StoreTask().
  scheduler_.SetTaskEnabled(L"disabled " + unique_, false);
  ASSERT_TRUE(base::DeleteFile(gone, false));

  scheduler_.DeleteOrphanedTasks();

  EXPECT_TRUE(Exists(live_name));
  EXPECT_FALSE(Exists(gone_name));
  EXPECT_FALSE(Exists(shouting_name));
  // Its program is gone as well; being disabled is what keeps it.
  EXPECT_TRUE(Exists(disabled_name));
  // Has the infix and a missing program but another product's prefix, so it must stay.
  EXPECT_TRUE(Exists(other_name));
}

TEST(TaskSchedulerV1NameTest, WorkItemNamesLoseTheirJobExtension) {
  // The extension is matched without regard to case and removed once. The bare ".job" leaves an
  // empty name, and "job" without the dot is no extension.
  const struct {
    const wchar_t* work_item;
    const wchar_t* expected;
  } kCases[] = {
      {L"Zorvi scheduled Autoupdate 1.job", L"Zorvi scheduled Autoupdate 1"},
      {L"Zorvi scheduled Autoupdate 1.JOB", L"Zorvi scheduled Autoupdate 1"},
      {L"Zorvi scheduled Autoupdate 1", L"Zorvi scheduled Autoupdate 1"},
      {L"a.job.job", L"a.job"},
      {L".job", L""},
      {L"job", L"job"},
  };
  for (const auto& test_case : kCases) {
    EXPECT_EQ(test_case.expected,
              internal::TaskNameFromWorkItemName(test_case.work_item))
        << test_case.work_item;
  }
}

TEST(TaskSchedulerV1AccessTest, AuthenticatedUsersGetReadAndExecute) {
  // An access list that gives the Administrators group everything.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:(A;;FA;;;BA)", SDDL_REVISION_1, &descriptor, nullptr));
  // Owns the descriptor together with the list inside it; |dacl| points into this memory and is
  // not freed separately.
  ScopedLocalMemory owned_descriptor(descriptor);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(
      ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(dacl);

  ScopedLocalMemory new_dacl;
  ASSERT_TRUE(internal::AddAuthenticatedUsersReadExecute(dacl, &new_dacl));

  ULONG count = 0;
  EXPLICIT_ACCESSW* entries = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::GetExplicitEntriesFromAclW(static_cast<PACL>(new_dacl.get()),
                                         &count, &entries));
  // The array was allocated for the caller and is released with LocalFree(), like the other
  // buffers in this test.
  ScopedLocalMemory owned_entries(entries);
  // The original entry for Administrators must survive beside the new one.
  ASSERT_EQ(2u, count);
  bool found = false;
  // Entries are told apart by SID, so the test does not depend on their order in the list.
  for (ULONG i = 0; i < count; ++i) {
    ASSERT_EQ(TRUSTEE_IS_SID, entries[i].Trustee.TrusteeForm);
    wchar_t* sid_text = nullptr;
    ASSERT_TRUE(
        ::ConvertSidToStringSidW(entries[i].Trustee.ptstrName, &sid_text));
    ScopedLocalMemory owned_sid_text(sid_text);
    if (base::string16(sid_text) == L"S-1-5-11") {
      found = true;
      EXPECT_EQ(GRANT_ACCESS, entries[i].grfAccessMode);
      // The generic rights come back as they were given, since the list has not been applied to a
      // file that would map them to specific ones.
      EXPECT_EQ(static_cast<DWORD>(GENERIC_READ | GENERIC_EXECUTE),
                entries[i].grfAccessPermissions);
      EXPECT_EQ(static_cast<DWORD>(NO_INHERITANCE), entries[i].grfInheritance);
    } else {
      // The well-known SID of the Administrators group, from the list built above.
      EXPECT_EQ(L"S-1-5-32-544", base::string16(sid_text));
    }
  }
  // Without this the test would pass if the loop met no entry for Authenticated Users.
  EXPECT_TRUE(found);

  // No list at all already lets everyone in.
  EXPECT_FALSE(internal::AddAuthenticatedUsersReadExecute(nullptr, &new_dacl));
}

}  // namespace
}  // namespace installer
