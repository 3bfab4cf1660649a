// The scheduled tasks of the product (the autoupdate task above all),
// behind one interface that hides which Windows task service is present.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "base/command_line.h"
#include "base/strings/string16.h"
#include "base/time/time.h"
#include "base/win/windows_version.h"

namespace installer {

// What a task starts, when and as whom.
struct ScheduledTaskInfo {
  // Values of |run_as|.
  enum RunAs : uint32_t {
    RUN_AS_CURRENT_USER = 0,
    RUN_AS_SYSTEM = 1,
  };

  // Values of |schedule|; any other value counts as SCHEDULE_NONE.
  enum Schedule : uint32_t {
    SCHEDULE_ONCE_NOW = 0,  // Runs once, now, and is removed afterwards.
    SCHEDULE_DAILY = 1,
    SCHEDULE_NONE = 2,  // No time trigger: on demand, or at logon.
  };

  explicit ScheduledTaskInfo(const base::CommandLine& command_line);
  ScheduledTaskInfo(const ScheduledTaskInfo& other);
  ~ScheduledTaskInfo();

  // The program and arguments the task starts.
  base::CommandLine command_line;
  // The task is named GetTaskName(name_suffix).
  base::string16 name_suffix;
  base::string16 description;
  uint32_t run_as = RUN_AS_CURRENT_USER;
  // The longest run in seconds; 0 for no limit.
  uint32_t max_run_time = 0;
  uint32_t schedule = SCHEDULE_ONCE_NOW;
  // Also run at logon (current user) or at system start (SYSTEM). Ignored
  // with SCHEDULE_ONCE_NOW.
  bool at_logon = false;
  // Run only while a network is available (Task Scheduler 2.0 only).
  bool network_required = false;
};

// The state of a task as the task services report it.
enum TaskStatus {
  TASK_NOT_FOUND = 0,
  TASK_DISABLED = 1,
  TASK_STATUS_UNKNOWN = 2,
  TASK_READY = 3,
  TASK_RUNNING = 4,
  TASK_NO_MORE_RUNS = 5,  // Task Scheduler 1.0 only.
};

// The product's scheduled tasks. Tasks are addressed by the suffix of their
// name (see GetTaskName()). The caller has initialized COM on its thread.
class TaskScheduler {
 public:
  // The implementation for the running Windows: Task Scheduler 2.0 from
  // Windows Vista on, else Task Scheduler 1.0. Call Init() before use.
  static std::unique_ptr<TaskScheduler> Create();

  virtual ~TaskScheduler() {}

  // Connects to the task service; false when it cannot be reached.
  virtual bool Init() = 0;

  // Creates or replaces the task that |info| describes.
  virtual bool CreateTask(const ScheduledTaskInfo& info) = 0;

  // Deletes the product's enabled tasks whose program no longer exists,
  // such as those of installations that were removed by hand. Tasks of
  // other installations of the product stay.
  virtual void DeleteOrphanedTasks() = 0;

  virtual void DeleteTask(const base::string16& name_suffix) = 0;

  // Makes the task's first daily trigger run every |days| days. Values
  // outside 1 to 32767 are refused.
  virtual void SetDaysInterval(const base::string16& name_suffix, int days) = 0;

  virtual void SetTaskEnabled(const base::string16& name_suffix,
                              bool enabled) = 0;

  // Starts the task now. Task Scheduler 2.0 hands |arguments| to the run
  // ($(Arg0), $(Arg1), ... in the task's arguments); 1.0 cannot.
  virtual bool RunTask(const base::string16& name_suffix,
                       const std::vector<base::string16>& arguments) = 0;

  virtual TaskStatus GetTaskStatus(const base::string16& name_suffix) = 0;

  // The start of the task's last run; the null time when the task has never
  // run or the time is not known.
  virtual base::Time GetLastRunTime(const base::string16& name_suffix) = 0;
};

// The full name of the product's task with |suffix|: the product name, then
// " scheduled ", then the suffix.
base::string16 GetTaskName(const base::string16& suffix);

// Whether |name| names one of the product's tasks, that is starts with
// GetTaskName() of an empty suffix, ignoring ASCII case.
bool IsProductTaskName(const base::string16& name);

namespace internal {

// TaskScheduler::Create() for Windows |version|.
std::unique_ptr<TaskScheduler> CreateTaskSchedulerForVersion(
    base::win::Version version);

// Whether the program |path| of a task (surrounding quotes allowed) has
// gone. Only a definite answer counts: a program on a drive or share that
// cannot be reached now (an unplugged removable drive, a network outage), or
// one that cannot be examined for another reason, has not gone.
bool IsTaskProgramMissing(const base::string16& path);

}  // namespace internal

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_H_
