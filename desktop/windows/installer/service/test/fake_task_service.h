// An in-memory Task Scheduler 2.0 for tests: the COM objects that
// TaskSchedulerV2 talks to, recording every call and what was stored, with
// failures that a test can inject call by call.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TEST_FAKE_TASK_SERVICE_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TEST_FAKE_TASK_SERVICE_H_

#include <windows.h>

#include <taskschd.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/macros.h"
#include "base/strings/string16.h"
#include "desktop/windows/installer/service/task_scheduler_v2.h"

namespace installer {

// One trigger of a definition.
struct FakeTrigger {
  TASK_TRIGGER_TYPE2 type = TASK_TRIGGER_EVENT;
  base::string16 id;
  base::string16 start_boundary;
  base::string16 end_boundary;
  base::string16 delay;     // Boot and logon triggers.
  base::string16 user_id;   // Logon triggers.
  short days_interval = 0;  // Daily triggers.
};

// One action of a definition; only exec actions have a path and arguments.
struct FakeAction {
  TASK_ACTION_TYPE type = TASK_ACTION_EXEC;
  base::string16 path;
  base::string16 arguments;
};

// A task definition; unset settings were never written.
struct FakeDefinition {
  FakeDefinition();
  FakeDefinition(const FakeDefinition& other);
  ~FakeDefinition();

  base::string16 author;
  base::string16 description;
  std::optional<base::string16> execution_time_limit;
  std::optional<base::string16> delete_expired_task_after;
  std::optional<TASK_INSTANCES_POLICY> multiple_instances;
  std::optional<bool> run_only_if_network_available;
  std::optional<bool> stop_if_going_on_batteries;
  std::optional<bool> disallow_start_if_on_batteries;
  std::optional<bool> start_when_available;
  std::optional<TASK_RUNLEVEL_TYPE> run_level;
  // Shared with the COM objects that edit them.
  std::vector<std::shared_ptr<FakeTrigger>> triggers;
  std::vector<std::shared_ptr<FakeAction>> actions;

  // A copy whose triggers and actions are copies too.
  std::shared_ptr<FakeDefinition> Clone() const;
};

// A registered task in the root folder.
struct FakeRegisteredTask {
  struct Run {
    VARTYPE parameters_type = VT_EMPTY;
    std::vector<base::string16> arguments;
  };

  FakeRegisteredTask();
  ~FakeRegisteredTask();

  base::string16 name;
  bool enabled = true;
  TASK_STATE state = TASK_STATE_READY;
  // What get_LastRunTime answers; the date comes with every answer.
  HRESULT last_run_result = SCHED_S_TASK_HAS_NOT_RUN;
  DATE last_run_time = 0;
  std::shared_ptr<FakeDefinition> definition;

  // The arguments of the last registration.
  LONG flags = 0;
  VARTYPE user_type = VT_EMPTY;
  base::string16 user;
  VARTYPE password_type = VT_EMPTY;
  TASK_LOGON_TYPE logon_type = TASK_LOGON_NONE;
  VARTYPE sddl_type = VT_EMPTY;
  base::string16 sddl;
  int registrations = 0;

  // SetSecurityDescriptor() calls and Run() calls, in order.
  std::vector<base::string16> security_descriptors;
  std::vector<Run> runs;
};

class FakeTaskService {
 public:
  FakeTaskService();
  ~FakeTaskService();

  // A factory for TaskSchedulerV2 that makes service objects of this fake.
  TaskSchedulerV2::ServiceFactory GetFactory();

  // Makes every later call named |call| ("ITrigger::put_Id") fail with
  // |result|. The factory itself is "Factory".
  void FailCall(const std::string& call, HRESULT result = E_FAIL);

  // Every call made so far, in order, named as for FailCall().
  const std::vector<std::string>& calls() const { return calls_; }
  int CallCount(const std::string& call) const;
  // The position of the first call named |call|, -1 when none.
  int FirstCall(const std::string& call) const;

  // Whether Connect() was given four empty VARIANTs.
  bool connected_as_caller() const { return connected_as_caller_; }

  // The registered task of that name (ignoring case); null when none.
  FakeRegisteredTask* FindTask(const base::string16& name);
  size_t task_count() const { return tasks_.size(); }

  // Registers a task that runs |program| as its one exec action.
  FakeRegisteredTask* AddTask(const base::string16& name,
                              const base::string16& program);

  // COM objects of this fake still alive; 0 once every reference was
  // released.
  int live_objects() const { return live_objects_; }

  // For the fake's COM objects.
  HRESULT Record(const std::string& call);
  void set_connected_as_caller(bool value) { connected_as_caller_ = value; }
  std::vector<std::shared_ptr<FakeRegisteredTask>>& tasks() { return tasks_; }
  void AddLiveObject() { ++live_objects_; }
  void RemoveLiveObject() { --live_objects_; }

 private:
  HRESULT CreateService(ITaskService** service);

  std::vector<std::string> calls_;
  std::map<std::string, HRESULT> failures_;
  std::vector<std::shared_ptr<FakeRegisteredTask>> tasks_;
  bool connected_as_caller_ = false;
  int live_objects_ = 0;

  DISALLOW_COPY_AND_ASSIGN(FakeTaskService);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TEST_FAKE_TASK_SERVICE_H_
