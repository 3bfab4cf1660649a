/*
 * Drives Task Scheduler 1.0 through its COM objects. Init() obtains the scheduler interface that
 * the other methods go through; without it they do nothing or report failure or absence. An
 * existing task is opened by its full name, changed in memory, and stored again through
 * IPersistFile, without which the change is lost. Opening and deleting share one retry helper,
 * since the task service may hold a job file open. The clean-up first collects the names of
 * orphaned tasks and then deletes them.
 */
#include "desktop/windows/installer/service/task_scheduler_v1.h"

#include <aclapi.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "base/strings/string_util.h"
#include "desktop/windows/installer/service/current_user.h"

using base::win::ScopedComPtr;

namespace installer {

using internal::kCTaskClsid;
using internal::kCTaskSchedulerClsid;
using internal::kITaskIid;
using internal::kITaskSchedulerIid;

namespace {

const wchar_t kJobExtension[] = L".job";

// For strings and arrays that the COM interfaces allocate and the caller must free; delete would
// use the wrong allocator.
struct CoTaskMemDeleter {
  void operator()(void* memory) const { ::CoTaskMemFree(memory); }
};
typedef std::unique_ptr<wchar_t, CoTaskMemDeleter> ScopedCoTaskMemString;

struct FreeSidDeleter {
  void operator()(void* sid) const { ::FreeSid(sid); }
};

// The task service reads a job file whenever it changed, and holds it open
// for that moment; reading or deleting it then fails with a sharing
// violation. 20 tries 25 ms apart outlast that read by far.
const int kJobFileAttempts = 20;
// The first call does not wait, so 20 tries sleep at most 19 times, 475 ms in all, on the calling
// thread.
const DWORD kJobFileRetryDelayMs = 25;

// |call| may run up to 20 times and must be repeatable. Success and errors other than the sharing
// violation are returned at once; after the last try the caller gets the sharing violation itself.
template <typename Call>
HRESULT RetryWhileJobFileIsOpen(Call call) {
  HRESULT hr = call();
  for (int attempt = 1; attempt < kJobFileAttempts &&
                        hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
       ++attempt) {
    ::Sleep(kJobFileRetryDelayMs);
    hr = call();
  }
  return hr;
}

// A trigger that starts now (local time): begin date today, start time the
// current hour and minute.
TASK_TRIGGER MakeTrigger(const SYSTEMTIME& now, TASK_TRIGGER_TYPE type) {
  // The zeroed rest matters: with |rgFlags| 0 the trigger is enabled and has no end date, and the
  // zero repeat fields mean no repetition within a day.
  TASK_TRIGGER trigger = {};
  trigger.cbTriggerSize = sizeof(trigger);
  trigger.wBeginYear = now.wYear;
  trigger.wBeginMonth = now.wMonth;
  trigger.wBeginDay = now.wDay;
  trigger.wStartHour = now.wHour;
  trigger.wStartMinute = now.wMinute;
  trigger.TriggerType = type;
  return trigger;
}

// |data| is taken by value because SetTrigger() wants a pointer to non-const. The new trigger is
// appended to the task in memory; the caller still has to save it.
bool AddTrigger(ITask* task, TASK_TRIGGER data) {
  WORD index = 0;
  ScopedComPtr<ITaskTrigger> trigger;
  return SUCCEEDED(task->CreateTrigger(&index, trigger.Receive())) && trigger &&
         SUCCEEDED(trigger->SetTrigger(&data));
}

bool SaveTask(ITask* task) {
  ScopedComPtr<IPersistFile> file;
  // A null file name makes Save() write back to the task's own job file.
  return SUCCEEDED(task->QueryInterface(__uuidof(IPersistFile),
                                        file.ReceiveVoid())) &&
         SUCCEEDED(file->Save(nullptr, TRUE));
}

// The longest run in milliseconds; 0 seconds means no limit, and values too
// large for the field get the largest limit rather than a wrapped one.
DWORD MaxRunTimeMilliseconds(uint32_t seconds) {
  if (seconds == 0)
    return INFINITE;
  // The product is formed in 64 bits: 4294967 s gives 4294967000, which fits, while 4294968 s
  // gives 4294968000 and is cut to INFINITE - 1. INFINITE itself must not come out of a finite
  // limit, as it means no limit.
  uint64_t milliseconds = static_cast<uint64_t>(seconds) * 1000;
  return static_cast<DWORD>(std::min<uint64_t>(milliseconds, INFINITE - 1));
}

}  // namespace

TaskSchedulerV1::TaskSchedulerV1() {}

TaskSchedulerV1::~TaskSchedulerV1() {}

bool TaskSchedulerV1::Init() {
  // ReceiveVoid() needs an empty pointer, so this allows a second Init(). It also means that a
  // failed one leaves no earlier connection behind.
  scheduler_.Reset();
  return SUCCEEDED(::CoCreateInstance(kCTaskSchedulerClsid, nullptr,
                                      CLSCTX_INPROC_SERVER, kITaskSchedulerIid,
                                      scheduler_.ReceiveVoid())) &&
         scheduler_;
}

bool TaskSchedulerV1::CreateTask(const ScheduledTaskInfo& info) {
  if (!scheduler_)
    return false;
  base::string16 user;
  // Asked before the old task is deleted, so a failure here leaves that task in place.
  if (!GetCurrentUserName(&user, NameSamCompatible))
    return false;
  base::string16 name = GetTaskName(info.name_suffix);
  // The result is not needed: usually there is no such task. NewWorkItem() refuses a name that
  // exists, so the old task has to go first, and a failure further down leaves no task of this
  // name.
  internal::DeleteWorkItem(scheduler_.Get(), name);

  ScopedComPtr<ITask> task;
  if (FAILED(scheduler_->NewWorkItem(
          name.c_str(), kCTaskClsid, kITaskIid,
          reinterpret_cast<IUnknown**>(task.Receive()))) ||
      !task) {
    return false;
  }
  // Any value but RUN_AS_CURRENT_USER selects SYSTEM, so an unknown 7 does as well.
  bool system = info.run_as != ScheduledTaskInfo::RUN_AS_CURRENT_USER;
  // No password is available for the user. A null one is accepted for a named account because
  // TASK_FLAG_RUN_ONLY_IF_LOGGED_ON is set in both cases below.
  bool run_once = info.schedule == ScheduledTaskInfo::SCHEDULE_ONCE_NOW;
  // An empty account name is the SYSTEM account.
  if (FAILED(
          task->SetAccountInformation(system ? L"" : user.c_str(), nullptr)) ||
      FAILED(task->SetApplicationName(
          info.command_line.GetProgram().value().c_str())) ||
      FAILED(task->SetComment(info.description.c_str())) ||
      FAILED(task->SetCreator(user.c_str())) ||
      FAILED(task->SetFlags(run_once ? TASK_FLAG_RUN_ONLY_IF_LOGGED_ON |
                                           TASK_FLAG_DELETE_WHEN_DONE
                                     : TASK_FLAG_RUN_ONLY_IF_LOGGED_ON)) ||
      FAILED(task->SetMaxRunTime(MaxRunTimeMilliseconds(info.max_run_time))) ||
      FAILED(task->SetParameters(
          info.command_line.GetArgumentsString().c_str()))) {
    return false;
  }

  SYSTEMTIME now;
  ::GetLocalTime(&now);
  WORD index = 0;
  // Created without a time schedule too; it then stays as CreateTrigger() made it and does not
  // fire.
  ScopedComPtr<ITaskTrigger> trigger;
  if (FAILED(task->CreateTrigger(&index, trigger.Receive())) || !trigger)
    return false;
  if (run_once || info.schedule == ScheduledTaskInfo::SCHEDULE_DAILY) {
    TASK_TRIGGER data = MakeTrigger(
        now, run_once ? TASK_TIME_TRIGGER_ONCE : TASK_TIME_TRIGGER_DAILY);
    // |Type| is a union that a once trigger does not read, so setting the daily member does no
    // harm there.
    data.Type.Daily.DaysInterval = 1;
    if (FAILED(trigger->SetTrigger(&data)))
      return false;
  }
  trigger.Reset();
  // Task Scheduler 1.0 has a logon trigger for both accounts.
  if (info.at_logon && !run_once &&
      !AddTrigger(task.Get(), MakeTrigger(now, TASK_EVENT_TRIGGER_AT_LOGON))) {
    return false;
  }

  // Until this save the task exists in memory only. It must follow the settings and triggers above
  // and precede the start and the change of file access below, which work on the stored task.
  ScopedComPtr<IPersistFile> file;
  if (FAILED(task.Get()->QueryInterface(__uuidof(IPersistFile),
                                        file.ReceiveVoid())) ||
      FAILED(file->Save(nullptr, TRUE))) {
    return false;
  }

  if (run_once) {
    // The trigger alone may come too late: at 10:15:40 it names 10:15, which has already passed.
    // The task is stored by now, so the result of this start does not change the return value.
    task->Run();
  } else if (system) {
    // Reached for SYSTEM tasks that stay; a run-once task is started above and removes itself.
    wchar_t* job_file = nullptr;
    if (SUCCEEDED(file->GetCurFile(&job_file)) && job_file) {
      ScopedCoTaskMemString owned_job_file(job_file);
      SetJobFileAccess(base::FilePath(job_file));
    }
  }
  return true;
}

void TaskSchedulerV1::DeleteOrphanedTasks() {
  if (!scheduler_)
    return;
  ScopedComPtr<IEnumWorkItems> work_items;
  if (FAILED(scheduler_->Enum(work_items.Receive())) || !work_items)
    return;
  // Deleted after the walk, which would otherwise run over a changing
  // folder.
  std::vector<base::string16> orphans;
  for (;;) {
    // The end of the list and an error both end the walk. Orphans found until then are still
    // deleted.
    wchar_t** names = nullptr;
    ULONG fetched = 0;
    if (work_items->Next(1, &names, &fetched) != S_OK || fetched != 1 ||
        !names) {
      break;
    }
    // The array and the name in it are separate allocations, so each gets an owner before the loop
    // can move on.
    std::unique_ptr<wchar_t*, CoTaskMemDeleter> owned_names(names);
    ScopedCoTaskMemString owned_name(names[0]);
    if (!names[0])
      continue;
    // The enumeration gives "X.job" where the task is called "X"; the shortened name, in its
    // stored case, serves for matching, opening and deleting.
    base::string16 name = internal::TaskNameFromWorkItemName(names[0]);
    if (IsProductTaskName(name) && IsOrphaned(name))
      orphans.push_back(name);
  }
  for (const base::string16& name : orphans)
    internal::DeleteWorkItem(scheduler_.Get(), name);
}

// Deletion needs positive evidence: a task that cannot be opened or queried counts as not orphaned
// and stays, as does a disabled one.
bool TaskSchedulerV1::IsOrphaned(const base::string16& name) {
  ScopedComPtr<ITask> task = ActivateTask(name);
  HRESULT status = S_OK;
  DWORD flags = 0;
  // The flag is asked as well: not every service reflects it in the status.
  if (!task || FAILED(task->GetStatus(&status)) ||
      status == SCHED_S_TASK_DISABLED || FAILED(task->GetFlags(&flags)) ||
      (flags & TASK_FLAG_DISABLED)) {
    return false;
  }
  wchar_t* program = nullptr;
  if (FAILED(task->GetApplicationName(&program)) || !program)
    return false;
  ScopedCoTaskMemString owned_program(program);
  return internal::IsTaskProgramMissing(program);
}

void TaskSchedulerV1::DeleteTask(const base::string16& name_suffix) {
  if (scheduler_)
    internal::DeleteWorkItem(scheduler_.Get(), GetTaskName(name_suffix));
}

void TaskSchedulerV1::SetDaysInterval(const base::string16& name_suffix,
                                      int days) {
  // Kept to the range that Task Scheduler 2.0 accepts too.
  if (days < 1 || days > std::numeric_limits<short>::max())
    return;
  ScopedComPtr<ITask> task = ActivateTask(GetTaskName(name_suffix));
  WORD count = 0;
  if (!task || FAILED(task->GetTriggerCount(&count)))
    return;
  for (WORD i = 0; i < count; ++i) {
    ScopedComPtr<ITaskTrigger> trigger;
    // GetTrigger() expects the size to be filled in beforehand. It then loads the whole trigger,
    // so changing one field below keeps the begin date and start time.
    TASK_TRIGGER data = {};
    data.cbTriggerSize = sizeof(data);
    if (FAILED(task->GetTrigger(i, trigger.Receive())) || !trigger ||
        FAILED(trigger->GetTrigger(&data))) {
      return;
    }
    // Logon and once triggers are passed over; the first daily one found ends the loop in each of
    // the cases below.
    if (data.TriggerType != TASK_TIME_TRIGGER_DAILY)
      continue;
    // The interval is already right, so the job file is not written again.
    if (data.Type.Daily.DaysInterval == days)
      return;
    // The range check above makes this cast lossless: 32767 fits a WORD.
    data.Type.Daily.DaysInterval = static_cast<WORD>(days);
    if (SUCCEEDED(trigger->SetTrigger(&data)))
      SaveTask(task.Get());
    return;
  }
}

void TaskSchedulerV1::SetTaskEnabled(const base::string16& name_suffix,
                                     bool enabled) {
  // The flags are read first so that one bit changes and the others survive: 0x2000 becomes 0x2004
  // when disabled and 0x2000 again when enabled.
  ScopedComPtr<ITask> task = ActivateTask(GetTaskName(name_suffix));
  DWORD flags = 0;
  if (!task || FAILED(task->GetFlags(&flags)))
    return;
  if (enabled)
    flags &= ~TASK_FLAG_DISABLED;
  else
    flags |= TASK_FLAG_DISABLED;
  if (SUCCEEDED(task->SetFlags(flags)))
    SaveTask(task.Get());
}

bool TaskSchedulerV1::RunTask(const base::string16& name_suffix,
                              const std::vector<base::string16>& arguments) {
  ScopedComPtr<ITask> task = ActivateTask(GetTaskName(name_suffix));
  // True means that the start was accepted, not that the program ran.
  return task && SUCCEEDED(task->Run());
}

TaskStatus TaskSchedulerV1::GetTaskStatus(const base::string16& name_suffix) {
  ScopedComPtr<ITask> task = ActivateTask(GetTaskName(name_suffix));
  if (!task)
    return TASK_NOT_FOUND;
  HRESULT status = S_OK;
  if (FAILED(task->GetStatus(&status)))
    return TASK_STATUS_UNKNOWN;
  // Tested before the disabled state, so a task that was disabled during its run reports running
  // until it ends.
  if (status == SCHED_S_TASK_RUNNING)
    return TASK_RUNNING;
  // A disabled task that is not running reports so, whether or not the
  // service mirrors the flag in its status.
  DWORD flags = 0;
  if (status == SCHED_S_TASK_DISABLED ||
      (SUCCEEDED(task->GetFlags(&flags)) && (flags & TASK_FLAG_DISABLED))) {
    return TASK_DISABLED;
  }
  // These codes are success codes, which is why the FAILED() test above lets them through. A task
  // that has not run yet is ready. One without a usable trigger reports TASK_NO_MORE_RUNS,
  // although RunTask() can still start it.
  switch (status) {
    case SCHED_S_TASK_READY:
    case SCHED_S_TASK_HAS_NOT_RUN:
      return TASK_READY;
    case SCHED_S_TASK_NO_MORE_RUNS:
    case SCHED_S_TASK_NOT_SCHEDULED:
    case SCHED_S_TASK_NO_VALID_TRIGGERS:
      return TASK_NO_MORE_RUNS;
    default:
      return TASK_STATUS_UNKNOWN;
  }
}

base::Time TaskSchedulerV1::GetLastRunTime(const base::string16& name_suffix) {
  ScopedComPtr<ITask> task = ActivateTask(GetTaskName(name_suffix));
  SYSTEMTIME last_run = {};
  // Only S_OK comes with a time: SCHED_S_TASK_HAS_NOT_RUN is a success code.
  if (!task || task->GetMostRecentRunTime(&last_run) != S_OK)
    return base::Time();
  // The values follow the field order of Exploded: year, month, day of week, day of month, then
  // the time. The service reports local time, hence the local conversion; milliseconds are
  // dropped.
  base::Time::Exploded exploded = {
      last_run.wYear, last_run.wMonth,  last_run.wDayOfWeek, last_run.wDay,
      last_run.wHour, last_run.wMinute, last_run.wSecond,    0};
  base::Time time;
  if (!base::Time::FromLocalExploded(exploded, &time))
    return base::Time();
  return time;
}

// Takes the full name, not the suffix. Each failure becomes null, so GetTaskStatus() reports a
// task that could not be opened as TASK_NOT_FOUND.
ScopedComPtr<ITask> TaskSchedulerV1::ActivateTask(const base::string16& name) {
  ScopedComPtr<ITask> task;
  if (!scheduler_ ||
      FAILED(internal::ActivateWorkItem(scheduler_.Get(), name, &task))) {
    return ScopedComPtr<ITask>();
  }
  return task;
}

void SetJobFileAccess(const base::FilePath& job_file) {
  // |dacl| will point into |descriptor|: it is not freed by itself and is valid as long as
  // |owned_descriptor| lives.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(job_file.value().c_str(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return;
  }
  ScopedLocalMemory owned_descriptor(descriptor);
  // Without an access list everyone has every right already; a list of the
  // one new entry would take them away.
  ScopedLocalMemory new_dacl;
  if (!dacl || !internal::AddAuthenticatedUsersReadExecute(dacl, &new_dacl))
    return;
  ::SetNamedSecurityInfoW(const_cast<wchar_t*>(job_file.value().c_str()),
                          SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, static_cast<PACL>(new_dacl.get()), nullptr);
}

namespace internal {

// The four ids differ in their first field alone, which ends in 52a, 527, 520 and 524, so they are
// easily mixed up.
const CLSID kCTaskSchedulerClsid = {
    0x148bd52a,
    0xa2ab,
    0x11ce,
    {0xb1, 0x1f, 0x00, 0xaa, 0x00, 0x53, 0x05, 0x03}};
const IID kITaskSchedulerIid = {
    0x148bd527,
    0xa2ab,
    0x11ce,
    {0xb1, 0x1f, 0x00, 0xaa, 0x00, 0x53, 0x05, 0x03}};
const CLSID kCTaskClsid = {0x148bd520,
                           0xa2ab,
                           0x11ce,
                           {0xb1, 0x1f, 0x00, 0xaa, 0x00, 0x53, 0x05, 0x03}};
const IID kITaskIid = {0x148bd524,
                       0xa2ab,
                       0x11ce,
                       {0xb1, 0x1f, 0x00, 0xaa, 0x00, 0x53, 0x05, 0x03}};

bool AddAuthenticatedUsersReadExecute(PACL dacl, ScopedLocalMemory* result) {
  if (!dacl)
    return false;
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  // One subauthority under the NT authority gives S-1-5-11; the count of 1 makes the zeros that
  // follow irrelevant.
  if (!::AllocateAndInitializeSid(&nt_authority, 1,
                                  SECURITY_AUTHENTICATED_USER_RID, 0, 0, 0, 0,
                                  0, 0, 0, &sid)) {
    return false;
  }
  std::unique_ptr<void, FreeSidDeleter> owned_sid(sid);
  EXPLICIT_ACCESSW access = {};
  access.grfAccessPermissions = GENERIC_READ | GENERIC_EXECUTE;
  // GRANT_ACCESS adds to what the list already gives this group, where SET_ACCESS would replace
  // it.
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  // With TRUSTEE_IS_SID this field carries the SID pointer instead of a name. The SID must
  // therefore live until SetEntriesInAclW() has returned.
  access.Trustee.ptstrName = static_cast<wchar_t*>(sid);
  PACL new_dacl = nullptr;
  // Builds a new list and leaves |dacl| as it is. The new one comes from LocalAlloc(), which fits
  // the owner in |result|.
  if (::SetEntriesInAclW(1, &access, dacl, &new_dacl) != ERROR_SUCCESS)
    return false;
  result->reset(new_dacl);
  return true;
}

HRESULT ActivateWorkItem(ITaskScheduler* scheduler,
                         const base::string16& name,
                         ScopedComPtr<ITask>* task) {
  return RetryWhileJobFileIsOpen([scheduler, &name, task] {
    // Each try needs an empty pointer for Receive().
    task->Reset();
    return scheduler->Activate(name.c_str(), kITaskIid,
                               reinterpret_cast<IUnknown**>(task->Receive()));
  });
}

HRESULT DeleteWorkItem(ITaskScheduler* scheduler, const base::string16& name) {
  return RetryWhileJobFileIsOpen(
      [scheduler, &name] { return scheduler->Delete(name.c_str()); });
}

base::string16 TaskNameFromWorkItemName(const base::string16& work_item) {
  if (base::EndsWith(work_item, kJobExtension,
                     base::CompareCase::INSENSITIVE_ASCII)) {
    // arraysize() counts the terminating null, so 5 - 1 = 4 characters go. One extension is
    // removed: "a.job.job" becomes "a.job".
    return work_item.substr(0,
                            work_item.size() - (arraysize(kJobExtension) - 1));
  }
  return work_item;
}

}  // namespace internal

}  // namespace installer
