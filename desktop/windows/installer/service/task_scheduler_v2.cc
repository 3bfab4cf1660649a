/*
 * Registers, edits, runs, queries and deletes Windows scheduled tasks through the COM interfaces
 * of Task Scheduler 2.0. Init has to succeed first: it connects to the service and keeps the root
 * folder, and without that folder the other operations return early with a failure value or do
 * nothing. CreateTask builds a definition step by step with the Fill and Add helpers, and
 * registers it only when each step succeeded. Operations on an existing task turn a name suffix
 * into the full task name, and most of them fetch the task through GetRegisteredTask. COM failures
 * end up as false, a null pointer, a null time or a status value.
 */
#include "desktop/windows/installer/service/task_scheduler_v2.h"

#include <oleauto.h>

#include <limits>

#include "base/bind.h"
#include "base/files/file_path.h"
#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "base/win/scoped_bstr.h"
#include "base/win/scoped_variant.h"
#include "desktop/windows/installer/service/current_user.h"
#include "desktop/windows/installer/service/privileges.h"
#include "desktop/windows/installer/service/task_scheduler_v2_interfaces.h"

using base::win::ScopedBstr;
using base::win::ScopedComPtr;
using base::win::ScopedVariant;

namespace installer {

namespace {

// Lets authenticated users read and run a task that runs as SYSTEM.
const wchar_t kSystemTaskSddl[] = L"D:(A;;GRGX;;;AU)";
// Passed as the account for tasks that do not run as the current user. It goes with
// TASK_LOGON_SERVICE_ACCOUNT, which needs no password.
const wchar_t kSystemAccount[] = L"SYSTEM";
// Logon and boot triggers wait this long, so that the update check does
// not compete with the start of the session.
const wchar_t kStartDelay[] = L"PT5M";
// A run-once task expires this long after registration and is then removed
// by the task service.
const int kRunOnceLifetimeSeconds = 30;

// The default factory. COM must already be initialized on the calling thread, otherwise
// CoCreateInstance fails and Init returns false.
HRESULT CreateSystemTaskService(ITaskService** service) {
  return ::CoCreateInstance(kTaskSchedulerClsid, nullptr, CLSCTX_INPROC_SERVER,
                            __uuidof(ITaskService),
                            reinterpret_cast<void**>(service));
}

// The cast matches the %lX format. E_POINTER, for example, gives "0x80004003".
std::string FormatHresult(HRESULT hr) {
  return base::StringPrintf("0x%08lX", static_cast<unsigned long>(hr));
}

// Adds a trigger of |type| with |id| to |triggers|.
ScopedComPtr<ITrigger> AddTrigger(ITriggerCollection* triggers,
                                  TASK_TRIGGER_TYPE2 type,
                                  const wchar_t* id) {
  ScopedComPtr<ITrigger> trigger;
  if (FAILED(triggers->Create(type, trigger.Receive())) || !trigger)
    return ScopedComPtr<ITrigger>();
  // By now the trigger is already part of the collection, so a null result means the whole
  // definition has to be given up. The callers do this by passing the failure up to CreateTask.
  if (FAILED(trigger->put_Id(ScopedBstr(id))))
    return ScopedComPtr<ITrigger>();
  return trigger;
}

// Adds at most one trigger. The meaning of |boundary| depends on the schedule: for a run-once task
// it is the end of the trigger's life, for a daily task the start. FillDefinition computes it to
// match.
bool AddTimeTrigger(ITriggerCollection* triggers,
                    uint32_t schedule,
                    const base::string16& boundary) {
  switch (schedule) {
    // A registration trigger fires when the task is registered, so no start time is needed. The
    // end boundary is what makes the task expire, and the service requires one for the automatic
    // deletion set up in FillSettings.
    case ScheduledTaskInfo::SCHEDULE_ONCE_NOW: {
      ScopedComPtr<ITrigger> trigger =
          AddTrigger(triggers, TASK_TRIGGER_REGISTRATION, L"Run once");
      return trigger &&
             SUCCEEDED(trigger->put_EndBoundary(ScopedBstr(boundary.c_str())));
    }
    case ScheduledTaskInfo::SCHEDULE_DAILY: {
      ScopedComPtr<ITrigger> trigger =
          AddTrigger(triggers, TASK_TRIGGER_DAILY, L"Daily run");
      if (!trigger ||
          FAILED(trigger->put_StartBoundary(ScopedBstr(boundary.c_str())))) {
        return false;
      }
      // ITrigger has no interval, so the daily interface is needed. An interval of 1 means every
      // day; SetDaysInterval can change it later.
      ScopedComPtr<IDailyTrigger> daily;
      return SUCCEEDED(trigger.QueryInterface(&daily)) &&
             SUCCEEDED(daily->put_DaysInterval(1));
    }
    // Other schedules need no time trigger, which is not an error. Such a task can still get a
    // start trigger or be started through RunTask.
    default:
      return true;
  }
}

// A logon trigger for |user|, or a boot trigger for a SYSTEM task.
bool AddStartTrigger(ITriggerCollection* triggers,
                     bool system,
                     const base::string16& user,
                     const base::string16& boundary) {
  // The type chosen here must agree with the interface queried below, as a boot trigger does not
  // offer ILogonTrigger, nor a logon trigger IBootTrigger.
  ScopedComPtr<ITrigger> trigger = AddTrigger(
      triggers, system ? TASK_TRIGGER_BOOT : TASK_TRIGGER_LOGON, L"Logon run");
  if (!trigger ||
      FAILED(trigger->put_StartBoundary(ScopedBstr(boundary.c_str())))) {
    return false;
  }
  if (system) {
    ScopedComPtr<IBootTrigger> boot;
    return SUCCEEDED(trigger.QueryInterface(&boot)) &&
           SUCCEEDED(boot->put_Delay(ScopedBstr(kStartDelay)));
  }
  // Without a user id the trigger would fire at the logon of any user, not just the one the task
  // is registered for.
  ScopedComPtr<ILogonTrigger> logon;
  return SUCCEEDED(trigger.QueryInterface(&logon)) &&
         SUCCEEDED(logon->put_UserId(ScopedBstr(user.c_str()))) &&
         SUCCEEDED(logon->put_Delay(ScopedBstr(kStartDelay)));
}

bool FillRegistrationInfo(ITaskDefinition* definition,
                          const base::string16& author,
                          const base::string16& description) {
  ScopedComPtr<IRegistrationInfo> info;
  return SUCCEEDED(definition->get_RegistrationInfo(info.Receive())) && info &&
         SUCCEEDED(info->put_Author(ScopedBstr(author.c_str()))) &&
         SUCCEEDED(info->put_Description(ScopedBstr(description.c_str())));
}

// Sets the run conditions shared by all tasks, and the automatic removal for run-once tasks.
bool FillSettings(ITaskDefinition* definition, const ScheduledTaskInfo& info) {
  ScopedComPtr<ITaskSettings> settings;
  if (FAILED(definition->get_Settings(settings.Receive())) || !settings)
    return false;
  // Durations are in ISO 8601 form, so a limit of 7200 seconds becomes "PT7200S".
  base::string16 time_limit = base::StringPrintf(L"PT%uS", info.max_run_time);
  // A start is ignored while an instance is still running, and a start missed while the machine
  // was off is made up for later. Both battery settings are on by default, so they must be
  // switched off explicitly for the task to run on a laptop without mains power.
  if (FAILED(
          settings->put_ExecutionTimeLimit(ScopedBstr(time_limit.c_str()))) ||
      FAILED(settings->put_MultipleInstances(TASK_INSTANCES_IGNORE_NEW)) ||
      FAILED(settings->put_RunOnlyIfNetworkAvailable(
          info.network_required ? VARIANT_TRUE : VARIANT_FALSE)) ||
      FAILED(settings->put_StopIfGoingOnBatteries(VARIANT_FALSE)) ||
      FAILED(settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE)) ||
      FAILED(settings->put_StartWhenAvailable(VARIANT_TRUE))) {
    return false;
  }
  // A run-once task is removed by the service as soon as it expired.
  return info.schedule != ScheduledTaskInfo::SCHEDULE_ONCE_NOW ||
         SUCCEEDED(settings->put_DeleteExpiredTaskAfter(ScopedBstr(L"PT0S")));
}

// Creates exactly one executable action, with program and arguments stored apart. IsOrphaned
// depends on this shape: it leaves alone any task with a different number or type of actions.
bool FillAction(ITaskDefinition* definition,
                const base::CommandLine& command_line) {
  ScopedComPtr<IActionCollection> actions;
  ScopedComPtr<IAction> action;
  ScopedComPtr<IExecAction> exec;
  return SUCCEEDED(definition->get_Actions(actions.Receive())) && actions &&
         SUCCEEDED(actions->Create(TASK_ACTION_EXEC, action.Receive())) &&
         action && SUCCEEDED(action.QueryInterface(&exec)) &&
         SUCCEEDED(exec->put_Path(
             ScopedBstr(command_line.GetProgram().value().c_str()))) &&
         SUCCEEDED(exec->put_Arguments(
             ScopedBstr(command_line.GetArgumentsString().c_str())));
}

// An elevated installer gives its tasks the highest run level, so that the
// update can write where the installation lies.
bool FillPrincipal(ITaskDefinition* definition) {
  // Without elevation the principal keeps its default run level, and this counts as success.
  if (!GetPrivilegeQueries()->IsUserAdmin(false))
    return true;
  ScopedComPtr<IPrincipal> principal;
  return SUCCEEDED(definition->get_Principal(principal.Receive())) &&
         principal && SUCCEEDED(principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST));
}

}  // namespace

TaskSchedulerV2::TaskSchedulerV2()
    : TaskSchedulerV2(base::Bind(&CreateSystemTaskService)) {}

// Makes no COM call. Until Init succeeds both interface pointers stay null.
TaskSchedulerV2::TaskSchedulerV2(const ServiceFactory& factory)
    : factory_(factory) {}

TaskSchedulerV2::~TaskSchedulerV2() {}

// May be called again: the old connection is dropped first, so a failed second call leaves the
// object unconnected rather than on stale pointers.
bool TaskSchedulerV2::Init() {
  root_folder_.Reset();
  service_.Reset();
  ScopedComPtr<ITaskService> service;
  if (FAILED(factory_.Run(service.Receive())) || !service)
    return false;
  // Empty arguments: the local machine, as the current user.
  ScopedVariant empty;
  // Connect must come before any other call on the service, including GetFolder below.
  if (FAILED(service->Connect(*empty.ptr(), *empty.ptr(), *empty.ptr(),
                              *empty.ptr()))) {
    return false;
  }
  ScopedComPtr<ITaskFolder> root_folder;
  if (FAILED(service->GetFolder(ScopedBstr(L"\\"), root_folder.Receive())) ||
      !root_folder) {
    return false;
  }
  // The members are set together and only after everything succeeded. A non-null |root_folder_|
  // therefore implies a non-null |service_|, which is why CreateTask tests just the folder.
  service_ = service;
  root_folder_ = root_folder;
  return true;
}

// Replaces a task of the same name. The result tells whether the task was registered; a failure to
// set the security descriptor afterwards is only logged.
bool TaskSchedulerV2::CreateTask(const ScheduledTaskInfo& info) {
  if (!root_folder_)
    return false;
  base::string16 user;
  if (!GetCurrentUserName(&user, NameSamCompatible))
    return false;
  ScopedComPtr<ITaskDefinition> definition;
  if (FAILED(service_->NewTask(0, definition.Receive())) || !definition ||
      !FillDefinition(info, user, definition.Get())) {
    return false;
  }

  // The old task goes only now, so that a definition that cannot be built
  // leaves it in place.
  ScopedBstr task_name(GetTaskName(info.name_suffix).c_str());
  // The result is ignored because a first registration finds nothing to delete, and
  // TASK_CREATE_OR_UPDATE below works whether or not a task exists.
  root_folder_->DeleteTask(task_name, 0);

  // Any value other than RUN_AS_CURRENT_USER selects SYSTEM. FillDefinition makes the same test to
  // choose between boot and logon trigger, so the two must stay in step.
  bool system = info.run_as != ScheduledTaskInfo::RUN_AS_CURRENT_USER;
  ScopedVariant account(system ? kSystemAccount : user.c_str());
  ScopedVariant password;
  ScopedVariant sddl(L"");
  ScopedComPtr<IRegisteredTask> task;
  // The password stays empty in both cases: a service account has none, and an interactive token
  // uses the existing session, so a user's task runs only while that user is logged on.
  HRESULT hr = root_folder_->RegisterTaskDefinition(
      task_name, definition.Get(), TASK_CREATE_OR_UPDATE, *account.ptr(),
      *password.ptr(),
      system ? TASK_LOGON_SERVICE_ACCOUNT : TASK_LOGON_INTERACTIVE_TOKEN,
      *sddl.ptr(), task.Receive());
  if (FAILED(hr)) {
    LOG(ERROR) << "Failed task registration: " << FormatHresult(hr);
    return false;
  }
  // The descriptor is applied to the registered task, so this has to follow the registration. A
  // null |task| is mapped to E_POINTER to go through the same logging.
  if (system) {
    hr = task ? task->SetSecurityDescriptor(ScopedBstr(kSystemTaskSddl), 0)
              : E_POINTER;
    if (FAILED(hr))
      LOG(ERROR) << "Failed setting SDDL: " << FormatHresult(hr);
  }
  return true;
}

// Fills |definition| without touching the registered tasks, so that CreateTask can give up on
// false with nothing to undo.
bool TaskSchedulerV2::FillDefinition(const ScheduledTaskInfo& info,
                                     const base::string16& user,
                                     ITaskDefinition* definition) {
  if (!FillRegistrationInfo(definition, user, info.description) ||
      !FillSettings(definition, info)) {
    return false;
  }

  // One boundary serves both kinds of trigger. At 10:00:00 a run-once task gets the end boundary
  // 10:00:30, while other schedules get 10:00:00 as their start.
  base::Time boundary_time = base::Time::Now();
  if (info.schedule == ScheduledTaskInfo::SCHEDULE_ONCE_NOW)
    boundary_time += base::TimeDelta::FromSeconds(kRunOnceLifetimeSeconds);
  base::string16 boundary = internal::FormatTaskBoundaryTime(boundary_time);

  ScopedComPtr<ITriggerCollection> triggers;
  if (FAILED(definition->get_Triggers(triggers.Receive())) || !triggers ||
      !AddTimeTrigger(triggers.Get(), info.schedule, boundary)) {
    return false;
  }
  // A run-once task gets no start trigger: its delay of five minutes is far longer than the 30
  // seconds the task lives.
  if (info.at_logon && info.schedule != ScheduledTaskInfo::SCHEDULE_ONCE_NOW &&
      !AddStartTrigger(triggers.Get(),
                       info.run_as != ScheduledTaskInfo::RUN_AS_CURRENT_USER,
                       user, boundary)) {
    return false;
  }
  return FillAction(definition, info.command_line) && FillPrincipal(definition);
}

// Removes tasks of this product whose program no longer exists. Any failure to list the tasks
// leaves them all in place.
void TaskSchedulerV2::DeleteOrphanedTasks() {
  if (!root_folder_)
    return;
  ScopedComPtr<IRegisteredTaskCollection> tasks;
  LONG count = 0;
  // The flag 0 leaves hidden tasks out of the collection.
  if (FAILED(root_folder_->GetTasks(0, tasks.Receive())) || !tasks ||
      FAILED(tasks->get_Count(&count))) {
    return;
  }
  // Deleted after the walk, which would otherwise run over a changing
  // collection.
  std::vector<base::string16> orphans;
  // Task Scheduler collections count from 1, so with three tasks the indexes are 1, 2 and 3.
  for (LONG i = 1; i <= count; ++i) {
    VARIANT index;
    ::VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    ScopedComPtr<IRegisteredTask> task;
    ScopedBstr name;
    // A task that cannot be read is skipped, so that it does not keep the rest from being checked.
    if (FAILED(tasks->get_Item(index, task.Receive())) || !task ||
        FAILED(task->get_Name(name.Receive())) || !name.Get()) {
      continue;
    }
    base::string16 task_name(name.Get(), name.Length());
    // The name is tested first, so that IsOrphaned, whose result leads to deletion, is never asked
    // about a task with a foreign name.
    if (IsProductTaskName(task_name) && IsOrphaned(task.Get()))
      orphans.push_back(task_name);
  }
  for (const base::string16& name : orphans)
    root_folder_->DeleteTask(ScopedBstr(name.c_str()), 0);
}

// Answers true only when everything about the task could be read and its program is missing. Each
// failure gives false, because a true result deletes the task.
bool TaskSchedulerV2::IsOrphaned(IRegisteredTask* task) {
  VARIANT_BOOL enabled = VARIANT_FALSE;
  ScopedComPtr<ITaskDefinition> definition;
  ScopedComPtr<IActionCollection> actions;
  LONG count = 0;
  // A disabled task is kept even if its program is gone, and so is one with no action or with
  // several.
  if (FAILED(task->get_Enabled(&enabled)) || enabled == VARIANT_FALSE ||
      FAILED(task->get_Definition(definition.Receive())) || !definition ||
      FAILED(definition->get_Actions(actions.Receive())) || !actions ||
      FAILED(actions->get_Count(&count)) || count != 1) {
    return false;
  }
  ScopedComPtr<IAction> action;
  TASK_ACTION_TYPE type;
  ScopedComPtr<IExecAction> exec;
  ScopedBstr path;
  if (FAILED(actions->get_Item(1, action.Receive())) || !action ||
      FAILED(action->get_Type(&type)) || type != TASK_ACTION_EXEC ||
      FAILED(action.QueryInterface(&exec)) ||
      FAILED(exec->get_Path(path.Receive()))) {
    return false;
  }
  // A BSTR may be null to stand for an empty string, but base::string16 must not be built from a
  // null pointer.
  return internal::IsTaskProgramMissing(
      path.Get() ? base::string16(path.Get(), path.Length())
                 : base::string16());
}

// Deleting a task that does not exist has no effect, and the result is not reported.
void TaskSchedulerV2::DeleteTask(const base::string16& name_suffix) {
  if (root_folder_)
    root_folder_->DeleteTask(ScopedBstr(GetTaskName(name_suffix).c_str()), 0);
}

void TaskSchedulerV2::SetDaysInterval(const base::string16& name_suffix,
                                      int days) {
  // The interval is a 16-bit number of at least one day.
  if (days < 1 || days > std::numeric_limits<short>::max())
    return;
  // The interval cannot be changed in the registered task directly. Its definition is read, edited
  // and registered again under the same name.
  ScopedComPtr<IRegisteredTask> task = GetRegisteredTask(name_suffix);
  ScopedComPtr<ITaskDefinition> definition;
  ScopedComPtr<ITriggerCollection> triggers;
  LONG count = 0;
  if (!task || FAILED(task->get_Definition(definition.Receive())) ||
      !definition || FAILED(definition->get_Triggers(triggers.Receive())) ||
      !triggers || FAILED(triggers->get_Count(&count))) {
    return;
  }
  for (LONG i = 1; i <= count; ++i) {
    ScopedComPtr<ITrigger> trigger;
    TASK_TRIGGER_TYPE2 type;
    if (FAILED(triggers->get_Item(i, trigger.Receive())) || !trigger ||
        FAILED(trigger->get_Type(&type))) {
      return;
    }
    if (type != TASK_TRIGGER_DAILY)
      continue;
    ScopedComPtr<IDailyTrigger> daily;
    short current = 0;
    // An unchanged interval ends the call here, which saves a needless registration.
    if (FAILED(trigger.QueryInterface(&daily)) ||
        FAILED(daily->get_DaysInterval(&current)) || current == days ||
        FAILED(daily->put_DaysInterval(static_cast<short>(days)))) {
      return;
    }
    ScopedVariant user(L"");
    ScopedVariant empty;
    ScopedComPtr<IRegisteredTask> updated;
    // Up to this point only the local definition has changed. TASK_UPDATE, unlike
    // TASK_CREATE_OR_UPDATE, does not bring the task back if it was deleted in the meantime.
    root_folder_->RegisterTaskDefinition(
        ScopedBstr(GetTaskName(name_suffix).c_str()), definition.Get(),
        TASK_UPDATE, *user.ptr(), *empty.ptr(), TASK_LOGON_NONE, *empty.ptr(),
        updated.Receive());
    // Only the first daily trigger is changed; AddTimeTrigger never creates more than one.
    return;
  }
}

// The enabled state belongs to the registered task and takes effect at once, without the new
// registration that SetDaysInterval needs. Disabling a task also exempts it from
// DeleteOrphanedTasks.
void TaskSchedulerV2::SetTaskEnabled(const base::string16& name_suffix,
                                     bool enabled) {
  ScopedComPtr<IRegisteredTask> task = GetRegisteredTask(name_suffix);
  if (task)
    task->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE);
}

// True means that the service accepted the start, not that the program has finished or succeeded.
// Without arguments an empty variant is passed.
bool TaskSchedulerV2::RunTask(const base::string16& name_suffix,
                              const std::vector<base::string16>& arguments) {
  ScopedComPtr<IRegisteredTask> task = GetRegisteredTask(name_suffix);
  if (!task)
    return false;
  ScopedVariant parameters;
  if (!arguments.empty()) {
    // The lower bound is 0, so vector and array indexes agree: two arguments fill elements 0 and
    // 1.
    SAFEARRAY* array = ::SafeArrayCreateVector(
        VT_BSTR, 0, static_cast<ULONG>(arguments.size()));
    if (!array)
      return false;
    // The holder only carries the raw array into |parameters|. It must not be cleared itself, or
    // the array would be freed twice.
    VARIANT holder;
    ::VariantInit(&holder);
    holder.vt = VT_ARRAY | VT_BSTR;
    holder.parray = array;
    parameters.Reset(holder);  // Frees the array from here on.
    for (LONG i = 0; i < static_cast<LONG>(arguments.size()); ++i) {
      // The array stores a copy of the string.
      ScopedBstr argument(arguments[i].c_str());
      // A null string here means that its allocation failed. Returning early is enough, as
      // |parameters| releases the partly filled array.
      if (!argument.Get() ||
          FAILED(::SafeArrayPutElement(array, &i, argument.Get()))) {
        return false;
      }
    }
  }
  ScopedComPtr<IRunningTask> running;
  return SUCCEEDED(task->Run(*parameters.ptr(), running.Receive()));
}

// TASK_NOT_FOUND covers every failed lookup, including a call before Init has succeeded.
// TASK_STATUS_UNKNOWN means that the task exists but its state is unreadable or not mapped below.
TaskStatus TaskSchedulerV2::GetTaskStatus(const base::string16& name_suffix) {
  ScopedComPtr<IRegisteredTask> task = GetRegisteredTask(name_suffix);
  if (!task)
    return TASK_NOT_FOUND;
  TASK_STATE state;
  if (FAILED(task->get_State(&state)))
    return TASK_STATUS_UNKNOWN;
  switch (state) {
    case TASK_STATE_DISABLED:
      return TASK_DISABLED;
    // A queued instance has not started yet, so it is reported as ready rather than running.
    case TASK_STATE_QUEUED:
    case TASK_STATE_READY:
      return TASK_READY;
    case TASK_STATE_RUNNING:
      return TASK_RUNNING;
    default:
      return TASK_STATUS_UNKNOWN;
  }
}

// A null time stands for each kind of failure as well as for a task that has never run.
base::Time TaskSchedulerV2::GetLastRunTime(const base::string16& name_suffix) {
  ScopedComPtr<IRegisteredTask> task = GetRegisteredTask(name_suffix);
  DATE date = 0;
  // Only S_OK comes with a time: SCHED_S_TASK_HAS_NOT_RUN, a success code,
  // leaves |date| unset.
  if (!task || task->get_LastRunTime(&date) != S_OK)
    return base::Time();
  SYSTEMTIME system_time;
  // A DATE counts days, with the time of day as the fraction: .75 is 18:00. It holds local time,
  // hence the local conversion below.
  if (!::VariantTimeToSystemTime(date, &system_time))
    return base::Time();
  base::Time::Exploded exploded = {system_time.wYear,      system_time.wMonth,
                                   system_time.wDayOfWeek, system_time.wDay,
                                   system_time.wHour,      system_time.wMinute,
                                   system_time.wSecond,    0};
  base::Time time;
  if (!base::Time::FromLocalExploded(exploded, &time))
    return base::Time();
  return time;
}

// Returns null before Init or when the lookup fails. Callers need only this one test, since a
// non-null task also proves that |root_folder_| is set, as SetDaysInterval relies on.
ScopedComPtr<IRegisteredTask> TaskSchedulerV2::GetRegisteredTask(
    const base::string16& name_suffix) {
  ScopedComPtr<IRegisteredTask> task;
  if (!root_folder_ ||
      FAILED(root_folder_->GetTask(ScopedBstr(GetTaskName(name_suffix).c_str()),
                                   task.Receive()))) {
    return ScopedComPtr<IRegisteredTask>();
  }
  return task;
}

namespace internal {

// Gives local time without a zone suffix, which the task service reads as local. The fields are
// padded with zeros as the format demands: month 3, day 5, 7:08:09 ends in "-03-05T07:08:09".
base::string16 FormatTaskBoundaryTime(base::Time time) {
  base::Time::Exploded exploded;
  time.LocalExplode(&exploded);
  return base::StringPrintf(L"%04d-%02d-%02dT%02d:%02d:%02d", exploded.year,
                            exploded.month, exploded.day_of_month,
                            exploded.hour, exploded.minute, exploded.second);
}

}  // namespace internal

}  // namespace installer
