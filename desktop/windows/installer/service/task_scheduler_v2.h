// The product's tasks in Task Scheduler 2.0 (Windows Vista and later), all
// in the root task folder.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V2_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V2_H_

#include <windows.h>

#include <taskschd.h>

#include "base/callback.h"
#include "base/macros.h"
#include "base/win/scoped_comptr.h"
#include "desktop/windows/installer/service/task_scheduler.h"

namespace installer {

class TaskSchedulerV2 : public TaskScheduler {
 public:
  // Makes the task service object that Init() connects to, not yet
  // connected.
  using ServiceFactory = base::Callback<HRESULT(ITaskService** service)>;

  // Uses the system's task service.
  TaskSchedulerV2();
  // Uses the service that |factory| makes; for tests.
  explicit TaskSchedulerV2(const ServiceFactory& factory);
  ~TaskSchedulerV2() override;

  // TaskScheduler:
  bool Init() override;
  bool CreateTask(const ScheduledTaskInfo& info) override;
  void DeleteOrphanedTasks() override;
  void DeleteTask(const base::string16& name_suffix) override;
  void SetDaysInterval(const base::string16& name_suffix, int days) override;
  void SetTaskEnabled(const base::string16& name_suffix, bool enabled) override;
  bool RunTask(const base::string16& name_suffix,
               const std::vector<base::string16>& arguments) override;
  TaskStatus GetTaskStatus(const base::string16& name_suffix) override;
  base::Time GetLastRunTime(const base::string16& name_suffix) override;

 private:
  // The registered task of the product named with |name_suffix|.
  base::win::ScopedComPtr<IRegisteredTask> GetRegisteredTask(
      const base::string16& name_suffix);

  // Fills |definition| from |info|; |user| is DOMAIN\user.
  bool FillDefinition(const ScheduledTaskInfo& info,
                      const base::string16& user,
                      ITaskDefinition* definition);

  // Whether |task| is enabled and its only action runs a program that has
  // gone.
  bool IsOrphaned(IRegisteredTask* task);

  ServiceFactory factory_;
  base::win::ScopedComPtr<ITaskService> service_;
  base::win::ScopedComPtr<ITaskFolder> root_folder_;

  DISALLOW_COPY_AND_ASSIGN(TaskSchedulerV2);
};

// Makes TaskScheduler::Create() hand out a TaskSchedulerV2 on the service
// that |factory| makes, on every Windows, for the life of the object. The
// task service of the machine is not touched meanwhile.
class ScopedTaskServiceFactoryForTesting {
 public:
  explicit ScopedTaskServiceFactoryForTesting(
      const TaskSchedulerV2::ServiceFactory& factory);
  ~ScopedTaskServiceFactoryForTesting();

 private:
  TaskSchedulerV2::ServiceFactory* previous_;
  TaskSchedulerV2::ServiceFactory factory_;

  DISALLOW_COPY_AND_ASSIGN(ScopedTaskServiceFactoryForTesting);
};

namespace internal {

// |time| in local time as a task boundary: "2026-12-06T14:05:09".
base::string16 FormatTaskBoundaryTime(base::Time time);

}  // namespace internal

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V2_H_
