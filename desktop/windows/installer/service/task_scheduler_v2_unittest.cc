/*
 * Runs TaskSchedulerV2 mostly against FakeTaskService, a COM double that records calls, can be
 * told to fail a named call and counts the objects still alive. The fixture hands the scheduler
 * the fake's factory and connects it with Init(); tests then call the public operations and read
 * the result straight from the fake's tasks, definitions and triggers. Failure tests build their
 * own service for each case and destroy the scheduler in an inner scope before they count live
 * objects. The last fixture drives the machine's own task service with a temporary program and a
 * unique task name, so its tests accept that a service may support only part of the interface.
 */
#include "desktop/windows/installer/service/task_scheduler_v2.h"

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/rand_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_bstr.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/scoped_comptr.h"
#include "base/win/scoped_variant.h"
#include "desktop/windows/installer/service/current_user.h"
#include "desktop/windows/installer/service/privileges.h"
#include "desktop/windows/installer/service/task_scheduler_v2_interfaces.h"
#include "desktop/windows/installer/service/test/fake_task_service.h"
#include "gtest/gtest.h"

using base::win::ScopedBstr;
using base::win::ScopedComPtr;
using base::win::ScopedVariant;

namespace installer {
namespace {

// GetTaskName() puts the product's prefix in front of this suffix, so the task is registered as
// "Zorvi scheduled Autoupdate 1480521601".
const wchar_t kSuffix[] = L"Autoupdate 1480521601";
// Registered as the action's path only. Tests that need a program to exist or to be gone use paths
// of their own.
const wchar_t kProgram[] = L"C:\\Program Files\\Zorvi\\launcher.exe";

// Gives the same administrator answer whether or not the linked token is asked about, and grants
// every access check, so the results do not depend on the account that runs the tests.
class FixedPrivilegeQueries : public PrivilegeQueries {
 public:
  explicit FixedPrivilegeQueries(bool admin) : admin_(admin) {}
  bool IsUserAdmin(bool check_linked_token) override { return admin_; }
  bool HasAccess(const base::string16& object_name,
                 SE_OBJECT_TYPE object_type,
                 ACCESS_MASK desired_access) override {
    return true;
  }

 private:
  bool admin_;
};

// Log handlers are plain functions without a context argument, so the active ScopedErrorCapture is
// reached through this pointer. It is null while nothing is captured.
std::vector<std::string>* g_error_lines = nullptr;

// Stores the text from |message_start| on, without the file and line prefix, so tests can match on
// the message alone. Returning true marks a message as handled, which also keeps lines of other
// severities out of the normal log during a capture.
bool CaptureErrors(int severity,
                   const char* file,
                   int line,
                   size_t message_start,
                   const std::string& text) {
  if (g_error_lines && severity == logging::LOG_ERROR)
    g_error_lines->push_back(text.substr(message_start));
  return true;
}

// Collects the ERROR lines written during its life.
class ScopedErrorCapture {
 public:
  // |lines_| is already constructed when the body runs, and the pointer is set before the handler
  // is installed, so the first message has a place to go. Captures must not be nested: the
  // destructor clears the pointer instead of restoring an outer capture's.
  ScopedErrorCapture() : previous_(logging::GetLogMessageHandler()) {
    g_error_lines = &lines_;
    logging::SetLogMessageHandler(&CaptureErrors);
  }
  ~ScopedErrorCapture() {
    // The handler goes first, so that CaptureErrors() is no longer installed when the pointer is
    // cleared and |lines_| is destroyed.
    logging::SetLogMessageHandler(previous_);
    g_error_lines = nullptr;
  }

  bool Contains(const std::string& text) const {
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos)
        return true;
    }
    return false;
  }

 private:
  logging::LogMessageHandlerFunction previous_;
  std::vector<std::string> lines_;
};

base::string16 CurrentUser() {
  base::string16 user;
  EXPECT_TRUE(GetCurrentUserName(&user, NameSamCompatible));
  return user;
}

// Reads a boundary time written by the scheduler back as local time.
base::Time ParseBoundary(const base::string16& text) {
  base::Time::Exploded exploded = {};
  // All six fields must be read, otherwise the result is a null time, which then fails the range
  // checks of the callers. The milliseconds stay zero, so a parsed time can lie up to a second
  // before the moment it was made from.
  if (swscanf(text.c_str(), L"%d-%d-%dT%d:%d:%d", &exploded.year,
              &exploded.month, &exploded.day_of_month, &exploded.hour,
              &exploded.minute, &exploded.second) != 6) {
    return base::Time();
  }
  base::Time time;
  base::Time::FromLocalExploded(exploded, &time);
  return time;
}

// The update task as the installer describes it.
ScheduledTaskInfo MakeUpdateTaskInfo(uint32_t run_as,
                                     uint32_t schedule,
                                     bool at_logon) {
  // The switch and the argument end up in the action as "--scheduledautoupdate $(Arg0)". $(Arg0)
  // is Task Scheduler's own placeholder, which the service replaces with the first parameter
  // passed to a run, so it must reach the definition unchanged.
  base::CommandLine command_line{base::FilePath(kProgram)};
  command_line.AppendSwitch("scheduledautoupdate");
  command_line.AppendArgNative(L"$(Arg0)");
  ScheduledTaskInfo info(command_line);
  info.name_suffix = kSuffix;
  info.description = L"Keeps Zorvi up to date.";
  info.max_run_time = 3600;
  info.network_required = true;
  // As the tests below show, 0 runs the task as the current user and 1 as SYSTEM. For |schedule|,
  // 0 runs once, 1 runs daily, and 2 gives no time trigger, leaving just the logon or boot trigger
  // if |at_logon| is set.
  info.run_as = run_as;
  info.schedule = schedule;
  info.at_logon = at_logon;
  return info;
}

// Starts each test with a connected scheduler on an empty fake service, with the caller reported
// as an administrator. A test for a standard user puts a second privilege override on top.
class TaskSchedulerV2Test : public testing::Test {
 protected:
  TaskSchedulerV2Test() : privileges_(true), scoped_privileges_(&privileges_) {}

  void SetUp() override {
    scheduler_.reset(new TaskSchedulerV2(service_.GetFactory()));
    ASSERT_TRUE(scheduler_->Init());
  }

  void TearDown() override {
    // The scheduler holds on to the service and the root folder between calls, so it has to be
    // destroyed before the count can reach zero.
    scheduler_.reset();
    // Every COM object that the scheduler was handed has been released.
    EXPECT_EQ(0, service_.live_objects());
  }

  // Null if the task is not registered. Tests look the task up again after each operation that
  // registers it anew instead of keeping an older pointer.
  FakeRegisteredTask* UpdateTask() {
    return service_.FindTask(GetTaskName(kSuffix));
  }

  // Member order matters here: |privileges_| is built before the override that points to it, and
  // |scheduler_|, declared last, is destroyed before the service it was made from.
  FakeTaskService service_;
  FixedPrivilegeQueries privileges_;
  ScopedPrivilegeQueriesForTesting scoped_privileges_;
  std::unique_ptr<TaskSchedulerV2> scheduler_;
};

TEST_F(TaskSchedulerV2Test, InitConnectsAsTheCallerToTheRootFolder) {
  EXPECT_TRUE(service_.connected_as_caller());
  // FirstCall() gives the zero-based position of a call in the service's log, so 0, 1, 2 pins down
  // that nothing else was called before or between these three.
  EXPECT_EQ(0, service_.FirstCall("Factory"));
  EXPECT_EQ(1, service_.FirstCall("ITaskService::Connect"));
  EXPECT_EQ(2, service_.FirstCall("ITaskService::GetFolder"));
}

TEST_F(TaskSchedulerV2Test, FailedInitLeavesEveryOperationHarmless) {
  const char* const kFailures[] = {"Factory", "ITaskService::Connect",
                                   "ITaskService::GetFolder"};
  for (const char* failure : kFailures) {
    FakeTaskService service;
    service.FailCall(failure);
    // The program path does not exist, so a scheduler that did connect would see this task as an
    // orphan. That it is still there at the end shows that neither the clean-up nor the deletion
    // had an effect.
    service.AddTask(GetTaskName(kSuffix), L"C:\\gone\\launcher.exe");
    {
      // The inner scope destroys the scheduler, and with it the interfaces obtained before the
      // failing step, ahead of the live object count.
      TaskSchedulerV2 scheduler(service.GetFactory());
      EXPECT_FALSE(scheduler.Init()) << failure;
      EXPECT_FALSE(scheduler.CreateTask(MakeUpdateTaskInfo(0, 1, true)));
      scheduler.DeleteOrphanedTasks();
      scheduler.DeleteTask(kSuffix);
      scheduler.SetDaysInterval(kSuffix, 2);
      scheduler.SetTaskEnabled(kSuffix, false);
      EXPECT_FALSE(scheduler.RunTask(kSuffix, {}));
      EXPECT_EQ(TASK_NOT_FOUND, scheduler.GetTaskStatus(kSuffix));
      EXPECT_TRUE(scheduler.GetLastRunTime(kSuffix).is_null());
    }
    EXPECT_EQ(1u, service.task_count()) << failure;
    EXPECT_EQ(0, service.live_objects()) << failure;
  }
}

TEST_F(TaskSchedulerV2Test, AllUsersUpdateTaskRunsAsSystemDailyAndAtBoot) {
  // Boundary times carry whole seconds while Now() has fractions. A start made at 14:05:09.4 is
  // written as 14:05:09, which is earlier than the real moment, so the window is widened by a
  // second on both sides.
  base::Time before = base::Time::Now() - base::TimeDelta::FromSeconds(1);
  ASSERT_TRUE(scheduler_->CreateTask(MakeUpdateTaskInfo(1, 1, true)));
  base::Time after = base::Time::Now() + base::TimeDelta::FromSeconds(1);

  FakeRegisteredTask* task = UpdateTask();
  ASSERT_TRUE(task);
  EXPECT_EQ(L"Zorvi scheduled Autoupdate 1480521601", task->name);
  EXPECT_EQ(TASK_CREATE_OR_UPDATE, task->flags);
  EXPECT_EQ(VT_BSTR, task->user_type);
  // A service account needs no password, hence the empty password variant together with the
  // service account logon type.
  EXPECT_EQ(L"SYSTEM", task->user);
  EXPECT_EQ(VT_EMPTY, task->password_type);
  EXPECT_EQ(TASK_LOGON_SERVICE_ACCOUNT, task->logon_type);
  EXPECT_EQ(VT_BSTR, task->sddl_type);
  EXPECT_EQ(L"", task->sddl);
  // Registration passes an empty descriptor, and the real one is set on the registered task
  // afterwards. The string grants generic read and execute to authenticated users, so users other
  // than SYSTEM can see and start the task.
  EXPECT_EQ(std::vector<base::string16>{L"D:(A;;GRGX;;;AU)"},
            task->security_descriptors);

  const FakeDefinition& definition = *task->definition;
  EXPECT_EQ(CurrentUser(), definition.author);
  EXPECT_EQ(L"Keeps Zorvi up to date.", definition.description);
  EXPECT_EQ(L"PT3600S", definition.execution_time_limit.value_or(L"unset"));
  EXPECT_EQ(TASK_INSTANCES_IGNORE_NEW, definition.multiple_instances);
  EXPECT_EQ(true, definition.run_only_if_network_available);
  EXPECT_EQ(false, definition.stop_if_going_on_batteries);
  EXPECT_EQ(false, definition.disallow_start_if_on_batteries);
  EXPECT_EQ(true, definition.start_when_available);
  EXPECT_FALSE(definition.delete_expired_task_after.has_value());
  // The fake keeps the run level as an optional value. It is set here for an elevated task and
  // stays unset in the per-user test below.
  EXPECT_EQ(TASK_RUNLEVEL_HIGHEST, definition.run_level);

  ASSERT_EQ(2u, definition.triggers.size());
  const FakeTrigger& daily = *definition.triggers[0];
  EXPECT_EQ(TASK_TRIGGER_DAILY, daily.type);
  EXPECT_EQ(L"Daily run", daily.id);
  EXPECT_EQ(1, daily.days_interval);
  base::Time start = ParseBoundary(daily.start_boundary);
  EXPECT_LE(before, start) << daily.start_boundary;
  EXPECT_GE(after, start) << daily.start_boundary;
  EXPECT_TRUE(daily.end_boundary.empty());
  const FakeTrigger& boot = *definition.triggers[1];
  EXPECT_EQ(TASK_TRIGGER_BOOT, boot.type);
  EXPECT_EQ(L"Logon run", boot.id);
  EXPECT_EQ(L"PT5M", boot.delay);
  // The boot trigger starts to count from the same moment as the daily one. It has no user, as a
  // system start belongs to no account.
  EXPECT_EQ(daily.start_boundary, boot.start_boundary);
  EXPECT_TRUE(boot.user_id.empty());

  ASSERT_EQ(1u, definition.actions.size());
  EXPECT_EQ(TASK_ACTION_EXEC, definition.actions[0]->type);
  EXPECT_EQ(kProgram, definition.actions[0]->path);
  EXPECT_EQ(L"--scheduledautoupdate $(Arg0)", definition.actions[0]->arguments);
}

TEST_F(TaskSchedulerV2Test, PerUserUpdateTaskRunsAsTheUserDailyAndAtLogon) {
  FixedPrivilegeQueries standard_user(false);
  // Replaces the fixture's administrator answer until the end of the test. Without it, the caller
  // would still count as an administrator and the run level check below would not cover a standard
  // user.
  ScopedPrivilegeQueriesForTesting scoped_standard_user(&standard_user);
  ASSERT_TRUE(scheduler_->CreateTask(MakeUpdateTaskInfo(0, 1, true)));

  FakeRegisteredTask* task = UpdateTask();
  ASSERT_TRUE(task);
  EXPECT_EQ(CurrentUser(), task->user);
  EXPECT_EQ(VT_EMPTY, task->password_type);
  EXPECT_EQ(TASK_LOGON_INTERACTIVE_TOKEN, task->logon_type);
  EXPECT_EQ(L"", task->sddl);
  EXPECT_EQ(0, service_.CallCount("IRegisteredTask::SetSecurityDescriptor"));
  // Not elevated: the principal keeps its default run level.
  EXPECT_EQ(0, service_.CallCount("ITaskDefinition::get_Principal"));
  EXPECT_FALSE(task->definition->run_level.has_value());

  ASSERT_EQ(2u, task->definition->triggers.size());
  const FakeTrigger& logon = *task->definition->triggers[1];
  EXPECT_EQ(TASK_TRIGGER_LOGON, logon.type);
  EXPECT_EQ(L"Logon run", logon.id);
  // Ties the trigger to this user's logon. A logon trigger without a user id fires when any user
  // logs on.
  EXPECT_EQ(CurrentUser(), logon.user_id);
  EXPECT_EQ(L"PT5M", logon.delay);
  EXPECT_FALSE(logon.start_boundary.empty());
}

TEST_F(TaskSchedulerV2Test, TriggersFollowScheduleAndAccount) {
  // Expected triggers are listed in the order in which they are added: a time trigger comes before
  // a logon or boot trigger. With |at_logon| set, the account decides between the two, so {0, 2,
  // true} gives a logon trigger and {1, 2, true} a boot trigger. A task without any trigger is
  // still created.
  const struct {
    uint32_t run_as;
    uint32_t schedule;
    bool at_logon;
    std::vector<TASK_TRIGGER_TYPE2> expected;
  } kCases[] = {
      {0, 1, false, {TASK_TRIGGER_DAILY}},
      {1, 1, false, {TASK_TRIGGER_DAILY}},
      {0, 2, false, {}},
      {0, 2, true, {TASK_TRIGGER_LOGON}},
      {1, 2, true, {TASK_TRIGGER_BOOT}},
      // A run-once task never waits for a logon.
      {0, 0, true, {TASK_TRIGGER_REGISTRATION}},
      // Unknown schedules have no time trigger.
      {0, 7, false, {}},
      {1, 7, true, {TASK_TRIGGER_BOOT}},
  };
  for (const auto& test_case : kCases) {
    // The same scheduler is used for all rows. Each CreateTask() replaces the task of the row
    // before, so the triggers read below belong to the current row alone.
    ASSERT_TRUE(scheduler_->CreateTask(MakeUpdateTaskInfo(
        test_case.run_as, test_case.schedule, test_case.at_logon)));
    FakeRegisteredTask* task = UpdateTask();
    ASSERT_TRUE(task);
    std::vector<TASK_TRIGGER_TYPE2> types;
    for (const auto& trigger : task->definition->triggers)
      types.push_back(trigger->type);
    EXPECT_EQ(test_case.expected, types)
        << test_case.run_as << " " << test_case.schedule << " "
        << test_case.at_logon;
  }
}

TEST_F(TaskSchedulerV2Test, ExecutionTimeLimitIsInSeconds) {
  // The seconds are written as they are and not converted to hours or minutes. PT0S is Task
  // Scheduler's notation for no time limit. The largest value checks that the number is formatted
  // as unsigned, since a signed format would print -1.
  const struct {
    uint32_t max_run_time;
    const wchar_t* expected;
  } kCases[] = {
      {3600, L"PT3600S"},
      {0, L"PT0S"},
      {4294967295u, L"PT4294967295S"},
  };
  for (const auto& test_case : kCases) {
    ScheduledTaskInfo info = MakeUpdateTaskInfo(0, 1, false);
    info.max_run_time = test_case.max_run_time;
    ASSERT_TRUE(scheduler_->CreateTask(info));
    ASSERT_TRUE(UpdateTask());
    EXPECT_EQ(test_case.expected,
              UpdateTask()->definition->execution_time_limit.value_or(L""));
  }
}

TEST_F(TaskSchedulerV2Test, RunOnceTaskExpiresAndIsLeftToTheService) {
  base::Time before = base::Time::Now() - base::TimeDelta::FromSeconds(1);
  ASSERT_TRUE(scheduler_->CreateTask(MakeUpdateTaskInfo(0, 0, false)));
  base::Time after = base::Time::Now() + base::TimeDelta::FromSeconds(1);

  // Still registered: its registration trigger must get the chance to start
  // it; the service removes it once it expired.
  FakeRegisteredTask* task = UpdateTask();
  ASSERT_TRUE(task);
  // PT0S has the service delete the task as soon as it has expired. Expiry is taken from the
  // trigger's end boundary, so the two settings work only together.
  EXPECT_EQ(L"PT0S", task->definition->delete_expired_task_after.value_or(L""));
  ASSERT_EQ(1u, task->definition->triggers.size());
  const FakeTrigger& trigger = *task->definition->triggers[0];
  EXPECT_EQ(TASK_TRIGGER_REGISTRATION, trigger.type);
  EXPECT_EQ(L"Run once", trigger.id);
  EXPECT_TRUE(trigger.start_boundary.empty());
  base::Time end = ParseBoundary(trigger.end_boundary);
  // The end boundary lies 30 seconds after creation. A task created at 14:05:09.4 gets 14:05:39,
  // which falls between 14:05:38.4 and 14:05:40.4, the limits that the one-second margins leave
  // even if no time passes in between.
  base::TimeDelta lifetime = base::TimeDelta::FromSeconds(30);
  EXPECT_LE(before + lifetime, end) << trigger.end_boundary;
  EXPECT_GE(after + lifetime, end) << trigger.end_boundary;
}

TEST_F(TaskSchedulerV2Test, CreateTaskReplacesTheTaskOfTheSameName) {
  // Differs from the real task name in case only. Task names are compared without regard to case,
  // so this is the same task and must not be left beside the new one.
  service_.AddTask(L"ZORVI SCHEDULED autoupdate 1480521601",
                   L"C:\\Old\\launcher.exe");
  ASSERT_TRUE(scheduler_->CreateTask(MakeUpdateTaskInfo(0, 1, false)));

  ASSERT_EQ(1u, service_.task_count());
  ASSERT_TRUE(UpdateTask());
  EXPECT_EQ(kProgram, UpdateTask()->definition->actions[0]->path);
  // The old task goes before the new one is registered, so the new task does not take over
  // anything from the old registration.
  EXPECT_LT(service_.FirstCall("ITaskFolder::DeleteTask"),
            service_.FirstCall("ITaskFolder::RegisterTaskDefinition"));
}

TEST_F(TaskSchedulerV2Test, EveryFailureOnTheWayFailsCreateTask) {
  // The account and schedule of a row are chosen so that CreateTask() reaches the call. Only a
  // run-once task sets DeleteExpiredTaskAfter, for example. Repeated names cover different
  // triggers: put_Id fails on the daily trigger for {1, 1}, on the registration trigger for {0, 0}
  // and on the logon trigger for {0, 2}.
  const struct {
    const char* call;
    uint32_t run_as;
    uint32_t schedule;
  } kCases[] = {
      {"ITaskService::NewTask", 1, 1},
      {"ITaskDefinition::get_RegistrationInfo", 1, 1},
      {"IRegistrationInfo::put_Author", 1, 1},
      {"IRegistrationInfo::put_Description", 1, 1},
      {"ITaskDefinition::get_Settings", 1, 1},
      {"ITaskSettings::put_ExecutionTimeLimit", 1, 1},
      {"ITaskSettings::put_MultipleInstances", 1, 1},
      {"ITaskSettings::put_RunOnlyIfNetworkAvailable", 1, 1},
      {"ITaskSettings::put_StopIfGoingOnBatteries", 1, 1},
      {"ITaskSettings::put_DisallowStartIfOnBatteries", 1, 1},
      {"ITaskSettings::put_StartWhenAvailable", 1, 1},
      {"ITaskSettings::put_DeleteExpiredTaskAfter", 1, 0},
      {"ITaskDefinition::get_Triggers", 1, 1},
      {"ITriggerCollection::Create", 1, 1},
      {"ITriggerCollection::Create", 1, 0},
      {"ITrigger::put_Id", 1, 1},
      {"ITrigger::put_Id", 0, 0},
      {"ITrigger::put_Id", 0, 2},
      {"ITrigger::put_StartBoundary", 1, 1},
      {"ITrigger::put_StartBoundary", 1, 2},
      {"ITrigger::put_EndBoundary", 1, 0},
      {"IDailyTrigger::put_DaysInterval", 1, 1},
      {"IBootTrigger::put_Delay", 1, 1},
      {"ILogonTrigger::put_UserId", 0, 1},
      {"ILogonTrigger::put_Delay", 0, 1},
      {"ITaskDefinition::get_Actions", 1, 1},
      {"IActionCollection::Create", 1, 1},
      {"IExecAction::put_Path", 1, 1},
      {"IExecAction::put_Arguments", 1, 1},
      {"ITaskDefinition::get_Principal", 1, 1},
      {"IPrincipal::put_RunLevel", 1, 1},
      {"ITaskFolder::RegisterTaskDefinition", 1, 1},
      {"ITaskFolder::RegisterTaskDefinition", 0, 1},
  };
  for (const auto& test_case : kCases) {
    FakeTaskService service;
    FakeRegisteredTask* old_task =
        service.AddTask(GetTaskName(kSuffix), L"C:\\Old\\launcher.exe");
    // Marks the old definition, so that the checks below can tell an untouched task from one that
    // was replaced under the same name.
    old_task->definition->description = L"old";
    service.FailCall(test_case.call);
    ScopedErrorCapture errors;
    {
      TaskSchedulerV2 scheduler(service.GetFactory());
      ASSERT_TRUE(scheduler.Init());
      EXPECT_FALSE(scheduler.CreateTask(MakeUpdateTaskInfo(
          test_case.run_as, test_case.schedule, /*at_logon=*/true)))
          << test_case.call;
    }
    // A count of one shows both that the row reaches the call and that CreateTask() stops there.
    // With put_Id failing on the daily trigger, the boot trigger's put_Id is not tried any more.
    EXPECT_EQ(1, service.CallCount(test_case.call)) << test_case.call;
    EXPECT_EQ(0, service.live_objects()) << test_case.call;
    // The definition is built completely before the old task is deleted, and registration comes
    // last. It is therefore the one failure in the table after which the old task is gone.
    bool registration_failed =
        std::string(test_case.call) == "ITaskFolder::RegisterTaskDefinition";
    if (registration_failed) {
      // The old task was removed to make room for the new one.
      EXPECT_FALSE(service.FindTask(GetTaskName(kSuffix)));
      EXPECT_TRUE(errors.Contains("Failed task registration: 0x80004005"));
    } else {
      // A definition that cannot be built leaves the old task alone.
      FakeRegisteredTask* task = service.FindTask(GetTaskName(kSuffix));
      ASSERT_TRUE(task) << test_case.call;
      EXPECT_EQ(L"old", task->definition->description) << test_case.call;
      EXPECT_EQ(0, service.CallCount("ITaskFolder::DeleteTask"))
          << test_case.call;
      EXPECT_EQ(0, service.CallCount("ITaskFolder::RegisterTaskDefinition"))
          << test_case.call;
    }
  }
}

TEST_F(TaskSchedulerV2Test, FailedSecurityDescriptorIsLoggedAndIgnored) {
  // HRESULT_FROM_WIN32 combines 0x80070000 with the Win32 code, here 5, which gives the 0x80070005
  // expected in the log line. The descriptor is set once the task is registered, so a failure here
  // does not undo the creation.
  service_.FailCall("IRegisteredTask::SetSecurityDescriptor",
                    HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  ScopedErrorCapture errors;
  EXPECT_TRUE(scheduler_->CreateTask(MakeUpdateTaskInfo(1, 1, true)));
  EXPECT_TRUE(UpdateTask());
  EXPECT_TRUE(errors.Contains("Failed setting SDDL: 0x80070005"));
}

// Adds one program path that exists and one that does not, both below a temporary directory, so
// the clean-up can be tested with real file checks.
class TaskSchedulerV2OrphanTest : public TaskSchedulerV2Test {
 protected:
  void SetUp() override {
    TaskSchedulerV2Test::SetUp();
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    live_program_ = temp_dir_.GetPath().Append(L"launcher.exe").value();
    // WriteFile() returns the number of bytes written, so 0 is success for an empty file.
    // Existence is all that the clean-up looks at.
    ASSERT_EQ(0, base::WriteFile(base::FilePath(live_program_), "", 0));
    // The "gone" directory is never created, so nothing can exist at this path.
    gone_program_ = temp_dir_.GetPath().Append(L"gone\\launcher.exe").value();
  }

  // Names come in the service's own order, so comparing against a list checks the order of the
  // remaining tasks as well.
  std::vector<base::string16> TaskNames() {
    std::vector<base::string16> names;
    for (const auto& task : service_.tasks())
      names.push_back(task->name);
    return names;
  }

  base::ScopedTempDir temp_dir_;
  base::string16 live_program_;
  base::string16 gone_program_;
};

TEST_F(TaskSchedulerV2OrphanTest,
       DeletesOnlyEnabledProductTasksWithoutProgram) {
  // The first two tasks are the orphans, the second with its prefix in another case. They are
  // neighbours on purpose worth keeping: a walk by index that skipped the entry after a deletion
  // would leave the second one behind.
  service_.AddTask(L"Zorvi scheduled Autoupdate gone", gone_program_);
  service_.AddTask(L"ZORVI SCHEDULED autoupdate shouting", gone_program_);
  service_.AddTask(L"Zorvi scheduled Autoupdate live", live_program_);
  // The path is stored in quotes. They have to be removed before the file is looked up, or a
  // working task would be taken for an orphan.
  service_.AddTask(L"Zorvi scheduled Autoupdate quoted",
                   L"\"" + live_program_ + L"\"");
  // From here on each task misses one condition for deletion: it is disabled, has a foreign
  // prefix, has two actions, has an action that is not a program, or has no action. The path is a
  // missing one in the cases that have a program, so the path alone must not decide.
  service_.AddTask(L"Zorvi scheduled Autoupdate disabled", gone_program_)
      ->enabled = false;
  service_.AddTask(L"Other scheduled Autoupdate gone", gone_program_);
  service_.AddTask(L"Zorvi scheduled Autoupdate two", gone_program_)
      ->definition->actions.push_back(std::make_shared<FakeAction>());
  service_.AddTask(L"Zorvi scheduled Autoupdate mail", gone_program_)
      ->definition->actions[0]
      ->type = TASK_ACTION_SEND_EMAIL;
  service_.AddTask(L"Zorvi scheduled Autoupdate none", gone_program_)
      ->definition->actions.clear();

  scheduler_->DeleteOrphanedTasks();

  EXPECT_EQ((std::vector<base::string16>{
                L"Zorvi scheduled Autoupdate live",
                L"Zorvi scheduled Autoupdate quoted",
                L"Zorvi scheduled Autoupdate disabled",
                L"Other scheduled Autoupdate gone",
                L"Zorvi scheduled Autoupdate two",
                L"Zorvi scheduled Autoupdate mail",
                L"Zorvi scheduled Autoupdate none",
            }),
            TaskNames());
}

TEST_F(TaskSchedulerV2OrphanTest, FailedCallsSkipTheTaskOrTheWholeWalk) {
  const char* const kFailures[] = {
      "ITaskFolder::GetTasks",
      "IRegisteredTaskCollection::get_Count",
      "IRegisteredTaskCollection::get_Item",
      "IRegisteredTask::get_Name",
      "IRegisteredTask::get_Enabled",
      "IRegisteredTask::get_Definition",
      "ITaskDefinition::get_Actions",
      "IActionCollection::get_Count",
      "IActionCollection::get_Item",
      "IAction::get_Type",
      "IExecAction::get_Path",
  };
  for (const char* failure : kFailures) {
    FakeTaskService service;
    // A true orphan, which would be deleted if all calls succeeded. Each failure therefore has to
    // end in keeping the task: what cannot be read is not treated as orphaned.
    service.AddTask(GetTaskName(L"gone"), gone_program_);
    service.FailCall(failure);
    {
      TaskSchedulerV2 scheduler(service.GetFactory());
      ASSERT_TRUE(scheduler.Init());
      scheduler.DeleteOrphanedTasks();
    }
    // Proves that the walk got as far as the failing call. Otherwise the task could have survived
    // for another reason.
    EXPECT_EQ(1, service.CallCount(failure)) << failure;
    EXPECT_EQ(1u, service.task_count()) << failure;
    EXPECT_EQ(0, service.live_objects()) << failure;
  }
}

TEST_F(TaskSchedulerV2Test, DeleteTaskRemovesOnlyThatTask) {
  service_.AddTask(GetTaskName(kSuffix), kProgram);
  service_.AddTask(GetTaskName(L"Autoupdate 2"), kProgram);
  scheduler_->DeleteTask(kSuffix);
  // Deleting a name that is not registered has no effect and must leave the other task alone.
  scheduler_->DeleteTask(L"Autoupdate missing");
  EXPECT_FALSE(UpdateTask());
  EXPECT_TRUE(service_.FindTask(GetTaskName(L"Autoupdate 2")));
}

TEST_F(TaskSchedulerV2Test, SetDaysIntervalChangesTheFirstDailyTrigger) {
  // Schedule 2 with |at_logon| gives a logon trigger only. The loop adds two daily triggers behind
  // it, so the search has to pass over another type at index 0 and stop after changing index 1.
  ASSERT_TRUE(scheduler_->CreateTask(MakeUpdateTaskInfo(0, 2, true)));
  FakeDefinition* definition = UpdateTask()->definition.get();
  for (int i = 0; i < 2; ++i) {
    auto daily = std::make_shared<FakeTrigger>();
    daily->type = TASK_TRIGGER_DAILY;
    daily->days_interval = 1;
    definition->triggers.push_back(daily);
  }

  scheduler_->SetDaysInterval(kSuffix, 3);

  FakeRegisteredTask* task = UpdateTask();
  ASSERT_EQ(3u, task->definition->triggers.size());
  EXPECT_EQ(TASK_TRIGGER_LOGON, task->definition->triggers[0]->type);
  EXPECT_EQ(3, task->definition->triggers[1]->days_interval);
  EXPECT_EQ(1, task->definition->triggers[2]->days_interval);
  // One registration from CreateTask() and one from the update. Changing the trigger object alone
  // is not enough, as the definition has to be registered again to take effect.
  EXPECT_EQ(2, task->registrations);
  // TASK_UPDATE changes an existing task and does not create one. The account, password and
  // descriptor are left empty, as an interval change brings no new credentials or access rules.
  EXPECT_EQ(TASK_UPDATE, task->flags);
  EXPECT_EQ(VT_BSTR, task->user_type);
  EXPECT_EQ(L"", task->user);
  EXPECT_EQ(VT_EMPTY, task->password_type);
  EXPECT_EQ(TASK_LOGON_NONE, task->logon_type);
  EXPECT_EQ(VT_EMPTY, task->sddl_type);
}

TEST_F(TaskSchedulerV2Test, SetDaysIntervalLeavesTheTaskWhenNothingChanges) {
  ASSERT_TRUE(scheduler_->CreateTask(MakeUpdateTaskInfo(0, 1, false)));
  // 1 is the interval already set, so registering again would be pointless. The others are outside
  // 1 to 32767. The interval is a 16-bit signed value in the COM interface, where 32768 would wrap
  // to -32768 and 100000 to -31072.
  const int kIntervals[] = {1, 0, -1, 32768, 100000};
  for (int days : kIntervals) {
    scheduler_->SetDaysInterval(kSuffix, days);
    EXPECT_EQ(1, UpdateTask()->registrations) << days;
    EXPECT_EQ(1, UpdateTask()->definition->triggers[0]->days_interval) << days;
  }
  // Without a daily trigger there is nothing to change.
  ASSERT_TRUE(scheduler_->CreateTask(MakeUpdateTaskInfo(0, 2, true)));
  scheduler_->SetDaysInterval(kSuffix, 5);
  // The count is 1 again because CreateTask() deleted the previous task and registered a new one.
  EXPECT_EQ(1, UpdateTask()->registrations);
  // The largest interval is taken as it is.
  ASSERT_TRUE(scheduler_->CreateTask(MakeUpdateTaskInfo(0, 1, false)));
  scheduler_->SetDaysInterval(kSuffix, 32767);
  EXPECT_EQ(32767, UpdateTask()->definition->triggers[0]->days_interval);
}

TEST_F(TaskSchedulerV2Test, SetDaysIntervalStopsAtTheFirstFailure) {
  const char* const kFailures[] = {
      "ITaskFolder::GetTask",
      "IRegisteredTask::get_Definition",
      "ITaskDefinition::get_Triggers",
      "ITriggerCollection::get_Count",
      "ITriggerCollection::get_Item",
      "ITrigger::get_Type",
      "IDailyTrigger::get_DaysInterval",
      "IDailyTrigger::put_DaysInterval",
  };
  for (const char* failure : kFailures) {
    FakeTaskService service;
    {
      TaskSchedulerV2 scheduler(service.GetFactory());
      ASSERT_TRUE(scheduler.Init());
      ASSERT_TRUE(scheduler.CreateTask(MakeUpdateTaskInfo(0, 1, false)));
      // Set only after CreateTask(), which uses some of the same calls, such as get_Triggers and
      // put_DaysInterval, and would fail itself otherwise.
      service.FailCall(failure);
      scheduler.SetDaysInterval(kSuffix, 4);
    }
    FakeRegisteredTask* task = service.FindTask(GetTaskName(kSuffix));
    ASSERT_TRUE(task);
    EXPECT_EQ(1, task->registrations) << failure;
    // The definition of the registered task must also keep its old interval, not just escape a new
    // registration.
    EXPECT_EQ(1, task->definition->triggers[0]->days_interval) << failure;
    EXPECT_EQ(0, service.live_objects()) << failure;
  }
}

TEST_F(TaskSchedulerV2Test, SetTaskEnabledSwitchesTheTask) {
  service_.AddTask(GetTaskName(kSuffix), kProgram);
  scheduler_->SetTaskEnabled(kSuffix, false);
  EXPECT_FALSE(UpdateTask()->enabled);
  scheduler_->SetTaskEnabled(kSuffix, true);
  EXPECT_TRUE(UpdateTask()->enabled);
  // A missing task is passed over silently; the method has no result that could report it.
  scheduler_->SetTaskEnabled(L"Autoupdate missing", false);
}

TEST_F(TaskSchedulerV2Test, RunTaskPassesItsArguments) {
  service_.AddTask(GetTaskName(kSuffix), kProgram);
  EXPECT_TRUE(scheduler_->RunTask(kSuffix, {}));
  // The empty last argument has to be kept. Parameters are matched to $(Arg0), $(Arg1) and so on
  // by position, so dropping an empty one would shift those behind it.
  EXPECT_TRUE(scheduler_->RunTask(kSuffix, {L"--first", L"second arg", L""}));

  const auto& runs = UpdateTask()->runs;
  ASSERT_EQ(2u, runs.size());
  // No arguments are passed as an empty variant and not as an array of length zero. Otherwise they
  // travel as an array of strings.
  EXPECT_EQ(VT_EMPTY, runs[0].parameters_type);
  EXPECT_TRUE(runs[0].arguments.empty());
  EXPECT_EQ(VT_ARRAY | VT_BSTR, runs[1].parameters_type);
  EXPECT_EQ((std::vector<base::string16>{L"--first", L"second arg", L""}),
            runs[1].arguments);

  EXPECT_FALSE(scheduler_->RunTask(L"Autoupdate missing", {}));
  service_.FailCall("IRegisteredTask::Run");
  EXPECT_FALSE(scheduler_->RunTask(kSuffix, {L"x"}));
}

TEST_F(TaskSchedulerV2Test, TaskStatusFollowsTheTaskState) {
  EXPECT_EQ(TASK_NOT_FOUND, scheduler_->GetTaskStatus(kSuffix));
  FakeRegisteredTask* task = service_.AddTask(GetTaskName(kSuffix), kProgram);
  // A queued task is reported as ready, since it has not started yet. A state outside the
  // enumeration, such as 42, must fall back to unknown.
  const struct {
    TASK_STATE state;
    TaskStatus expected;
  } kCases[] = {
      {TASK_STATE_DISABLED, TASK_DISABLED},
      {TASK_STATE_QUEUED, TASK_READY},
      {TASK_STATE_READY, TASK_READY},
      {TASK_STATE_RUNNING, TASK_RUNNING},
      {TASK_STATE_UNKNOWN, TASK_STATUS_UNKNOWN},
      {static_cast<TASK_STATE>(42), TASK_STATUS_UNKNOWN},
  };
  for (const auto& test_case : kCases) {
    task->state = test_case.state;
    EXPECT_EQ(test_case.expected, scheduler_->GetTaskStatus(kSuffix))
        << test_case.state;
  }
  service_.FailCall("IRegisteredTask::get_State");
  // The task exists but its state cannot be read, which must stay distinct from TASK_NOT_FOUND.
  EXPECT_EQ(TASK_STATUS_UNKNOWN, scheduler_->GetTaskStatus(kSuffix));
}

TEST_F(TaskSchedulerV2Test, LastRunTimeOnlyForTasksThatRan) {
  // Both structures describe the same local second. They differ in the day of the week, 0 here and
  // 3 below, which the conversions do not use. The scheduler stores the last run as an OLE date in
  // local time, so the expected value is built from local time too.
  base::Time::Exploded exploded = {2016, 11, 0, 30, 18, 0, 1, 0};
  base::Time expected;
  ASSERT_TRUE(base::Time::FromLocalExploded(exploded, &expected));
  SYSTEMTIME system_time = {2016, 11, 3, 30, 18, 0, 1, 0};
  DATE date = 0;
  ASSERT_TRUE(::SystemTimeToVariantTime(&system_time, &date));

  EXPECT_TRUE(scheduler_->GetLastRunTime(kSuffix).is_null());
  FakeRegisteredTask* task = service_.AddTask(GetTaskName(kSuffix), kProgram);
  task->last_run_time = date;
  const struct {
    HRESULT result;
    // The date stays the same in all rows and just the result changes, so a valid-looking date is
    // never enough. S_FALSE shows that testing for success in general would not do either: S_OK is
    // required.
    bool has_time;
  } kCases[] = {
      {S_OK, true},
      // A success code, but the task never ran: the date means nothing.
      {SCHED_S_TASK_HAS_NOT_RUN, false},
      {S_FALSE, false},
      {E_FAIL, false},
  };
  for (const auto& test_case : kCases) {
    task->last_run_result = test_case.result;
    EXPECT_EQ(test_case.has_time ? expected : base::Time(),
              scheduler_->GetLastRunTime(kSuffix))
        << std::hex << test_case.result;
  }
}

TEST(TaskBoundaryTimeTest, IsLocalTimeWithoutZone) {
  // The 500 milliseconds must be dropped, and one-digit parts padded with a zero: 5 minutes and 9
  // seconds become "05:09".
  base::Time::Exploded exploded = {2026, 12, 0, 6, 14, 5, 9, 500};
  base::Time time;
  ASSERT_TRUE(base::Time::FromLocalExploded(exploded, &time));
  EXPECT_EQ(L"2026-12-06T14:05:09", internal::FormatTaskBoundaryTime(time));
}

// The system's Task Scheduler 2.0. Some services (Wine's among them) keep
// tasks without their triggers and actions, refuse trigger ids and run
// levels, and do not enumerate tasks; the tests hold wherever the service
// does what it claims.
class TaskSchedulerV2SystemTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com_.Succeeded());
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    program_ = temp_dir_.GetPath().Append(L"launcher.exe");
    ASSERT_EQ(0, base::WriteFile(program_, "", 0));
    // The process id and a random number keep concurrent runs, and tasks left over from an aborted
    // run, from sharing a name in the machine's root folder.
    suffix_ =
        base::StringPrintf(L"Autoupdate test %lu %llu", ::GetCurrentProcessId(),
                           static_cast<unsigned long long>(base::RandUint64()));
    ASSERT_TRUE(scheduler_.Init());
  }

  void TearDown() override { scheduler_.DeleteTask(suffix_); }

  // Registers a daily task of the current user through the service itself.
  void RegisterDailyTask(const base::FilePath& program) {
    ScopedComPtr<ITaskService> service;
    ASSERT_HRESULT_SUCCEEDED(
        ::CoCreateInstance(kTaskSchedulerClsid, nullptr, CLSCTX_INPROC_SERVER,
                           __uuidof(ITaskService), service.ReceiveVoid()));
    ScopedVariant empty;
    // Four empty variants connect to the local machine with the caller's own identity.
    ASSERT_HRESULT_SUCCEEDED(service->Connect(*empty.ptr(), *empty.ptr(),
                                              *empty.ptr(), *empty.ptr()));
    ScopedComPtr<ITaskFolder> root;
    ASSERT_HRESULT_SUCCEEDED(
        service->GetFolder(ScopedBstr(L"\\"), root.Receive()));
    ScopedComPtr<ITaskDefinition> definition;
    ASSERT_HRESULT_SUCCEEDED(service->NewTask(0, definition.Receive()));
    ScopedComPtr<ITriggerCollection> triggers;
    ASSERT_HRESULT_SUCCEEDED(definition->get_Triggers(triggers.Receive()));
    ScopedComPtr<ITrigger> trigger;
    ASSERT_HRESULT_SUCCEEDED(
        triggers->Create(TASK_TRIGGER_DAILY, trigger.Receive()));
    // A daily trigger needs a start boundary, as the service works out the later runs from it.
    ASSERT_HRESULT_SUCCEEDED(trigger->put_StartBoundary(ScopedBstr(
        internal::FormatTaskBoundaryTime(base::Time::Now()).c_str())));
    ScopedComPtr<IActionCollection> actions;
    ASSERT_HRESULT_SUCCEEDED(definition->get_Actions(actions.Receive()));
    ScopedComPtr<IAction> action;
    ASSERT_HRESULT_SUCCEEDED(
        actions->Create(TASK_ACTION_EXEC, action.Receive()));
    ScopedComPtr<IExecAction> exec;
    // The collection hands out the general IAction; the program path can be set only through
    // IExecAction.
    ASSERT_HRESULT_SUCCEEDED(action.QueryInterface(&exec));
    ASSERT_HRESULT_SUCCEEDED(
        exec->put_Path(ScopedBstr(program.value().c_str())));
    ScopedVariant user(CurrentUser().c_str());
    ScopedVariant sddl(L"");
    ScopedComPtr<IRegisteredTask> task;
    ASSERT_HRESULT_SUCCEEDED(root->RegisterTaskDefinition(
        ScopedBstr(GetTaskName(suffix_).c_str()), definition.Get(),
        TASK_CREATE_OR_UPDATE, *user.ptr(), *empty.ptr(),
        TASK_LOGON_INTERACTIVE_TOKEN, *sddl.ptr(), task.Receive()));
  }

  // Declared first so that COM is initialized before |scheduler_| is used and is shut down only
  // after the scheduler has released its interfaces.
  base::win::ScopedCOMInitializer com_;
  base::ScopedTempDir temp_dir_;
  base::FilePath program_;
  base::string16 suffix_;
  TaskSchedulerV2 scheduler_;
};

TEST_F(TaskSchedulerV2SystemTest, ReadsAndDeletesARegisteredTask) {
  ASSERT_NO_FATAL_FAILURE(RegisterDailyTask(program_));

  EXPECT_EQ(TASK_READY, scheduler_.GetTaskStatus(suffix_));
  EXPECT_TRUE(scheduler_.GetLastRunTime(suffix_).is_null());
  // Its program is there: the clean-up keeps it.
  scheduler_.DeleteOrphanedTasks();
  EXPECT_EQ(TASK_READY, scheduler_.GetTaskStatus(suffix_));

  scheduler_.DeleteTask(suffix_);
  EXPECT_EQ(TASK_NOT_FOUND, scheduler_.GetTaskStatus(suffix_));
}

TEST_F(TaskSchedulerV2SystemTest, CleanUpDeletesATaskWhoseProgramWasRemoved) {
  ASSERT_NO_FATAL_FAILURE(RegisterDailyTask(program_));
  // Removed after registration, so the task starts out valid and becomes an orphan the way it does
  // when a program is deleted.
  ASSERT_TRUE(base::DeleteFile(program_, false));

  // Whether the service lists the task with its action at all.
  bool listed = false;
  {
    ScopedComPtr<ITaskService> service;
    ASSERT_HRESULT_SUCCEEDED(
        ::CoCreateInstance(kTaskSchedulerClsid, nullptr, CLSCTX_INPROC_SERVER,
                           __uuidof(ITaskService), service.ReceiveVoid()));
    ScopedVariant empty;
    ASSERT_HRESULT_SUCCEEDED(service->Connect(*empty.ptr(), *empty.ptr(),
                                              *empty.ptr(), *empty.ptr()));
    ScopedComPtr<ITaskFolder> root;
    ASSERT_HRESULT_SUCCEEDED(
        service->GetFolder(ScopedBstr(L"\\"), root.Receive()));
    ScopedComPtr<IRegisteredTaskCollection> tasks;
    LONG count = 0;
    // Looks through a connection of its own, before the clean-up, because a deleted task could no
    // longer show whether the service had listed it.
    if (SUCCEEDED(root->GetTasks(0, tasks.Receive())) &&
        SUCCEEDED(tasks->get_Count(&count))) {
      // The collection counts from 1, unlike the usual array index, and takes the index as a VT_I4
      // variant.
      for (LONG i = 1; i <= count && !listed; ++i) {
        VARIANT index;
        ::VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = i;
        // These are declared inside the loop since Receive() expects an empty pointer; each round
        // starts with fresh ones.
        ScopedComPtr<IRegisteredTask> task;
        ScopedBstr name;
        ScopedComPtr<ITaskDefinition> definition;
        ScopedComPtr<IActionCollection> actions;
        LONG action_count = 0;
        // The chain stops at the first call that fails, so a service that lists tasks without
        // their actions leaves |listed| false. A single action is required because the clean-up
        // leaves tasks with any other number alone.
        listed = SUCCEEDED(tasks->get_Item(index, task.Receive())) &&
                 SUCCEEDED(task->get_Name(name.Receive())) &&
                 GetTaskName(suffix_) == name.Get() &&
                 SUCCEEDED(task->get_Definition(definition.Receive())) &&
                 SUCCEEDED(definition->get_Actions(actions.Receive())) &&
                 SUCCEEDED(actions->get_Count(&action_count)) &&
                 action_count == 1;
      }
    }
  }

  scheduler_.DeleteOrphanedTasks();
  // The clean-up has run in either case; only its result goes unchecked if the service gives it
  // nothing to find.
  if (!listed)
    GTEST_SKIP() << "The task service does not list the task with its action";
  EXPECT_EQ(TASK_NOT_FOUND, scheduler_.GetTaskStatus(suffix_));
}

TEST_F(TaskSchedulerV2SystemTest, CreateTaskLeavesATaskExactlyOnSuccess) {
  base::CommandLine command_line(program_);
  command_line.AppendSwitch("scheduledautoupdate");
  ScheduledTaskInfo info(command_line);
  info.name_suffix = suffix_;
  info.description = L"Keeps Zorvi up to date.";
  info.max_run_time = 3600;
  info.schedule = ScheduledTaskInfo::SCHEDULE_DAILY;

  bool created = scheduler_.CreateTask(info);
  // Holds for both outcomes: a refused definition must leave no task behind, and a reported
  // success must be visible to the service. The unique suffix makes sure that no earlier task can
  // answer for this one.
  EXPECT_EQ(created, scheduler_.GetTaskStatus(suffix_) != TASK_NOT_FOUND);
}

}  // namespace
}  // namespace installer
