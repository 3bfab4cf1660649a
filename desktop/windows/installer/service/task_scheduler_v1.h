// The product's tasks in Task Scheduler 1.0 (Windows before Vista): work
// items stored as .job files in the system's task folder.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V1_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V1_H_

#include <windows.h>

#include <mstask.h>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/win/scoped_comptr.h"
#include "desktop/windows/installer/service/security_util.h"
#include "desktop/windows/installer/service/task_scheduler.h"

namespace installer {

class TaskSchedulerV1 : public TaskScheduler {
 public:
  TaskSchedulerV1();
  ~TaskSchedulerV1() override;

  // TaskScheduler:
  bool Init() override;
  bool CreateTask(const ScheduledTaskInfo& info) override;
  void DeleteOrphanedTasks() override;
  void DeleteTask(const base::string16& name_suffix) override;
  void SetDaysInterval(const base::string16& name_suffix, int days) override;
  void SetTaskEnabled(const base::string16& name_suffix, bool enabled) override;
  // Task Scheduler 1.0 cannot hand arguments to a run: |arguments| is not
  // used.
  bool RunTask(const base::string16& name_suffix,
               const std::vector<base::string16>& arguments) override;
  TaskStatus GetTaskStatus(const base::string16& name_suffix) override;
  base::Time GetLastRunTime(const base::string16& name_suffix) override;

 private:
  // The stored task of that full name; null when there is none.
  base::win::ScopedComPtr<ITask> ActivateTask(const base::string16& name);

  // Whether the stored task |name| is enabled and runs a program that has
  // gone.
  bool IsOrphaned(const base::string16& name);

  base::win::ScopedComPtr<ITaskScheduler> scheduler_;

  DISALLOW_COPY_AND_ASSIGN(TaskSchedulerV1);
};

// Lets Authenticated Users read and run the task stored in |job_file|, as a
// task of the SYSTEM account must allow. Fails silently.
void SetJobFileAccess(const base::FilePath& job_file);

namespace internal {

// Task Scheduler 1.0's class and interface ids, which the platform's import
// libraries do not carry.
extern const CLSID kCTaskSchedulerClsid;
extern const IID kITaskSchedulerIid;
extern const CLSID kCTaskClsid;
extern const IID kITaskIid;

// The access list |dacl| with an entry that grants Authenticated Users
// (S-1-5-11) GENERIC_READ | GENERIC_EXECUTE, not inherited. |dacl| must not
// be null: a missing list already grants everyone everything.
bool AddAuthenticatedUsersReadExecute(PACL dacl, ScopedLocalMemory* result);

// Opens the stored task |name| into |task|, trying again for a moment while
// the task service holds its job file open.
HRESULT ActivateWorkItem(ITaskScheduler* scheduler,
                         const base::string16& name,
                         base::win::ScopedComPtr<ITask>* task);

// Deletes the stored task |name|, likewise.
HRESULT DeleteWorkItem(ITaskScheduler* scheduler, const base::string16& name);

// The task name in a work-item name from the enumeration, which ends in
// ".job".
base::string16 TaskNameFromWorkItemName(const base::string16& work_item);

}  // namespace internal

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V1_H_
