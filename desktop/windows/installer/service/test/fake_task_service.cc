/*
 * Serves the Task Scheduler 2.0 COM interfaces from memory, so client code can run without
 * touching the system's scheduler. A FakeTaskService holds the registered tasks, a log of calls
 * and the results that chosen calls should fail with. Its factory hands out an ITaskService, from
 * which callers reach folders, definitions, triggers, actions and tasks. Those COM objects are
 * thin, short-lived wrappers: the state sits in shared Fake structs, so two wrappers over one
 * struct see each other's changes. Wrappers hold a plain pointer to the FakeTaskService, which
 * must therefore outlive them all.
 */
#include "desktop/windows/installer/service/test/fake_task_service.h"

#include <oleauto.h>

#include <utility>

#include "base/bind.h"
#include "base/strings/string_util.h"
#include "base/win/scoped_comptr.h"
#include "desktop/windows/installer/service/task_scheduler_v2_interfaces.h"

namespace installer {

namespace {

// Stubs return E_NOTIMPL without going through Record, so calls to them never show up in the call
// log, FailCall has no effect on them, and their out parameters are left untouched. The variadic
// part carries the parameter types, because an unnamed parameter list contains commas.
#define FAKE_NOT_IMPLEMENTED(method, ...)                  \
  HRESULT STDMETHODCALLTYPE method(__VA_ARGS__) override { \
    return E_NOTIMPL;                                      \
  }

// A null BSTR is a valid empty string in COM, so it maps to an empty string16. Taking the length
// from SysStringLen rather than from a terminator keeps any embedded null characters.
base::string16 FromBstr(BSTR value) {
  return value ? base::string16(value, ::SysStringLen(value))
               : base::string16();
}

// The caller owns the new BSTR and frees it with SysFreeString. An empty value still allocates a
// zero-length BSTR, so a null result means only that memory ran out.
HRESULT ToBstr(const base::string16& value, BSTR* out) {
  if (!out)
    return E_POINTER;
  *out = ::SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Variants of any other type, VT_EMPTY and VT_NULL included, give an empty string. Callers that
// must tell these apart record the vt beside the string.
base::string16 VariantString(const VARIANT& value) {
  return value.vt == VT_BSTR ? FromBstr(value.bstrVal) : base::string16();
}

// IUnknown and IDispatch for one interface, and the fake's bookkeeping.
template <class Interface>
class ComObject : public Interface {
 public:
  // Counts the object as live from construction to destruction, whatever its reference count, so
  // the service can tell whether a client leaked a reference.
  explicit ComObject(FakeTaskService* service) : service_(service) {
    service_->AddLiveObject();
  }
  // Virtual because Release deletes through this class while the object is really a derived
  // wrapper. It uses service_, so the last Release has to come before the FakeTaskService is
  // destroyed.
  virtual ~ComObject() { service_->RemoveLiveObject(); }

  // Answers for IUnknown, IDispatch, the template's interface and whatever IsBaseInterface adds.
  // With an unknown iid the out pointer is cleared, as COM requires on failure.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object)
      return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) ||
        iid == __uuidof(Interface) || IsBaseInterface(iid)) {
      *object = static_cast<Interface*>(this);
      // The caller receives its own reference and must release it. The "this->" is needed because
      // the base class depends on the template parameter.
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Plain arithmetic, not interlocked, so an object and its references belong on one thread at a
  // time.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied to a local because "delete this" destroys references_ before the return
    // statement runs.
    ULONG references = --references_;
    if (!references)
      delete this;
    return references;
  }

  FAKE_NOT_IMPLEMENTED(GetTypeInfoCount, UINT*)
  FAKE_NOT_IMPLEMENTED(GetTypeInfo, UINT, LCID, ITypeInfo**)
  FAKE_NOT_IMPLEMENTED(GetIDsOfNames, REFIID, LPOLESTR*, UINT, LCID, DISPID*)
  FAKE_NOT_IMPLEMENTED(Invoke,
                       DISPID,
                       REFIID,
                       LCID,
                       WORD,
                       DISPPARAMS*,
                       VARIANT*,
                       EXCEPINFO*,
                       UINT*)

 protected:
  // Interfaces between IDispatch and |Interface| that the object serves.
  virtual bool IsBaseInterface(REFIID iid) const { return false; }

  // Every call that is logged or can be made to fail goes through here first. The string is the
  // key that FailCall, CallCount and FirstCall match exactly, so changing one here silently breaks
  // the tests that name it.
  HRESULT Record(const char* call) { return service_->Record(call); }

  FakeTaskService* const service_;

 private:
  // Starts at zero, not one: the first holder, normally HandOut, adds the first reference.
  // Releasing before that would wrap the unsigned count instead of deleting the object.
  ULONG references_ = 0;
};

// Hands a new object with no references yet to an out parameter.
template <class Interface>
HRESULT HandOut(Interface* object, Interface** out) {
  // Takes the first reference before the null check, so that on E_POINTER the holder's destructor
  // releases it and deletes the object. On success Detach passes that same reference on, and the
  // caller ends up with a count of exactly 1.
  base::win::ScopedComPtr<Interface> holder(object);
  if (!out)
    return E_POINTER;
  *out = holder.Detach();
  return S_OK;
}

// ITrigger over one FakeTrigger, for |Interface| ITrigger or one derived
// from it.
template <class Interface>
class TriggerObject : public ComObject<Interface> {
 public:
  // The FakeTrigger is shared with the definition's list, so a setter called here changes the
  // definition at once, and the data stays valid even if the definition goes away first.
  TriggerObject(FakeTaskService* service, std::shared_ptr<FakeTrigger> data)
      : ComObject<Interface>(service), data_(std::move(data)) {}

  // The pattern of the recorded getters: the result is written only if Record succeeds, and the
  // pointer must not be null. A success code set through FailCall, such as S_FALSE, is returned
  // while the value is still written.
  HRESULT STDMETHODCALLTYPE get_Type(TASK_TRIGGER_TYPE2* type) override {
    HRESULT hr = this->Record("ITrigger::get_Type");
    if (SUCCEEDED(hr))
      *type = data_->type;
    return hr;
  }
  // Not recorded, like the other string getters of the triggers, so a test can neither count this
  // call nor make it fail.
  HRESULT STDMETHODCALLTYPE get_Id(BSTR* id) override {
    return ToBstr(data_->id, id);
  }
  // An injected failure leaves the stored value as it was. The log names ITrigger even when the
  // object is a daily, boot or logon trigger, because that is the interface declaring the method.
  HRESULT STDMETHODCALLTYPE put_Id(BSTR id) override {
    HRESULT hr = this->Record("ITrigger::put_Id");
    if (SUCCEEDED(hr))
      data_->id = FromBstr(id);
    return hr;
  }
  FAKE_NOT_IMPLEMENTED(get_Repetition, IRepetitionPattern**)
  FAKE_NOT_IMPLEMENTED(put_Repetition, IRepetitionPattern*)
  FAKE_NOT_IMPLEMENTED(get_ExecutionTimeLimit, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_ExecutionTimeLimit, BSTR)
  HRESULT STDMETHODCALLTYPE get_StartBoundary(BSTR* start) override {
    return ToBstr(data_->start_boundary, start);
  }
  // The text is stored as given, with no check that it is a valid date and time. A null BSTR
  // clears it.
  HRESULT STDMETHODCALLTYPE put_StartBoundary(BSTR start) override {
    HRESULT hr = this->Record("ITrigger::put_StartBoundary");
    if (SUCCEEDED(hr))
      data_->start_boundary = FromBstr(start);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_EndBoundary(BSTR* end) override {
    return ToBstr(data_->end_boundary, end);
  }
  HRESULT STDMETHODCALLTYPE put_EndBoundary(BSTR end) override {
    HRESULT hr = this->Record("ITrigger::put_EndBoundary");
    if (SUCCEEDED(hr))
      data_->end_boundary = FromBstr(end);
    return hr;
  }
  FAKE_NOT_IMPLEMENTED(get_Enabled, VARIANT_BOOL*)
  FAKE_NOT_IMPLEMENTED(put_Enabled, VARIANT_BOOL)

 protected:
  // Lets a trigger of a derived interface also be queried as ITrigger. For the plain ITrigger
  // version this repeats a check QueryInterface already makes, with the same answer.
  bool IsBaseInterface(REFIID iid) const override {
    return iid == __uuidof(ITrigger);
  }

  std::shared_ptr<FakeTrigger> data_;
};

// Clients reach IDailyTrigger by calling QueryInterface on the ITrigger they got from the
// collection; that succeeds only for triggers created as TASK_TRIGGER_DAILY.
class DailyTriggerObject : public TriggerObject<IDailyTrigger> {
 public:
  using TriggerObject::TriggerObject;

  HRESULT STDMETHODCALLTYPE get_DaysInterval(short* days) override {
    HRESULT hr = Record("IDailyTrigger::get_DaysInterval");
    if (SUCCEEDED(hr))
      *days = data_->days_interval;
    return hr;
  }
  // The number is kept without a range check, so zero and negative values are accepted and read
  // back unchanged.
  HRESULT STDMETHODCALLTYPE put_DaysInterval(short days) override {
    HRESULT hr = Record("IDailyTrigger::put_DaysInterval");
    if (SUCCEEDED(hr))
      data_->days_interval = days;
    return hr;
  }
  FAKE_NOT_IMPLEMENTED(get_RandomDelay, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_RandomDelay, BSTR)
};

// The delay lives in the same FakeTrigger field that LogonTriggerObject uses, but the setters are
// logged under different interface names, so each kind can be failed separately.
class BootTriggerObject : public TriggerObject<IBootTrigger> {
 public:
  using TriggerObject::TriggerObject;

  HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) override {
    return ToBstr(data_->delay, delay);
  }
  HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) override {
    HRESULT hr = Record("IBootTrigger::put_Delay");
    if (SUCCEEDED(hr))
      data_->delay = FromBstr(delay);
    return hr;
  }
};

// Adds a user to the delay. The user name is stored as text only; no account is looked up, and a
// null BSTR makes it empty.
class LogonTriggerObject : public TriggerObject<ILogonTrigger> {
 public:
  using TriggerObject::TriggerObject;

  HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) override {
    return ToBstr(data_->delay, delay);
  }
  HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) override {
    HRESULT hr = Record("ILogonTrigger::put_Delay");
    if (SUCCEEDED(hr))
      data_->delay = FromBstr(delay);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_UserId(BSTR* user) override {
    return ToBstr(data_->user_id, user);
  }
  HRESULT STDMETHODCALLTYPE put_UserId(BSTR user) override {
    HRESULT hr = Record("ILogonTrigger::put_UserId");
    if (SUCCEEDED(hr))
      data_->user_id = FromBstr(user);
    return hr;
  }
};

// The stored type decides which interface the wrapper answers to. Types without a case get a plain
// ITrigger, so a query for their specific interface gives E_NOINTERFACE. The new object has no
// references, so the result must go straight to HandOut.
ITrigger* MakeTriggerObject(FakeTaskService* service,
                            std::shared_ptr<FakeTrigger> data) {
  // The type is read before any branch moves data away.
  switch (data->type) {
    case TASK_TRIGGER_DAILY:
      return new DailyTriggerObject(service, std::move(data));
    case TASK_TRIGGER_BOOT:
      return new BootTriggerObject(service, std::move(data));
    case TASK_TRIGGER_LOGON:
      return new LogonTriggerObject(service, std::move(data));
    default:
      return new TriggerObject<ITrigger>(service, std::move(data));
  }
}

// Works on the definition's own trigger list, so triggers created here are seen by each other
// collection taken from the same definition.
class TriggerCollectionObject : public ComObject<ITriggerCollection> {
 public:
  TriggerCollectionObject(FakeTaskService* service,
                          std::shared_ptr<FakeDefinition> definition)
      : ComObject(service), definition_(std::move(definition)) {}

  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
    HRESULT hr = Record("ITriggerCollection::get_Count");
    if (SUCCEEDED(hr))
      *count = static_cast<LONG>(definition_->triggers.size());
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_Item(LONG index, ITrigger** trigger) override {
    HRESULT hr = Record("ITriggerCollection::get_Item");
    if (FAILED(hr))
      return hr;
    // The collection counts from 1, as Task Scheduler collections do. With two triggers, index 1
    // gives triggers[0], index 2 gives triggers[1], and 0 or 3 gives E_INVALIDARG.
    if (index < 1 || index > static_cast<LONG>(definition_->triggers.size()))
      return E_INVALIDARG;
    // Each call makes a fresh wrapper, so fetching one item twice gives different interface
    // pointers over the same data.
    return HandOut(
        MakeTriggerObject(service_, definition_->triggers[index - 1]), trigger);
  }
  FAKE_NOT_IMPLEMENTED(get__NewEnum, IUnknown**)
  HRESULT STDMETHODCALLTYPE Create(TASK_TRIGGER_TYPE2 type,
                                   ITrigger** trigger) override {
    HRESULT hr = Record("ITriggerCollection::Create");
    if (FAILED(hr))
      return hr;
    // The type has to be set before MakeTriggerObject, which picks the wrapper from it. The list
    // keeps one shared_ptr and the wrapper another, so later setters on the returned trigger reach
    // the definition.
    auto data = std::make_shared<FakeTrigger>();
    data->type = type;
    definition_->triggers.push_back(data);
    return HandOut(MakeTriggerObject(service_, data), trigger);
  }
  FAKE_NOT_IMPLEMENTED(Remove, VARIANT)
  FAKE_NOT_IMPLEMENTED(Clear)

 private:
  std::shared_ptr<FakeDefinition> definition_;
};

// Wraps one FakeAction, whatever its type, and is the only action object here. The path and
// arguments are kept as text; nothing is started or checked on disk.
class ExecActionObject : public ComObject<IExecAction> {
 public:
  ExecActionObject(FakeTaskService* service, std::shared_ptr<FakeAction> data)
      : ComObject(service), data_(std::move(data)) {}

  FAKE_NOT_IMPLEMENTED(get_Id, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_Id, BSTR)
  HRESULT STDMETHODCALLTYPE get_Type(TASK_ACTION_TYPE* type) override {
    HRESULT hr = Record("IAction::get_Type");
    if (SUCCEEDED(hr))
      *type = data_->type;
    return hr;
  }
  // Recorded, unlike get_Arguments, so reading the path can be made to fail. A success code from
  // FailCall is replaced by the result of ToBstr.
  HRESULT STDMETHODCALLTYPE get_Path(BSTR* path) override {
    HRESULT hr = Record("IExecAction::get_Path");
    return SUCCEEDED(hr) ? ToBstr(data_->path, path) : hr;
  }
  HRESULT STDMETHODCALLTYPE put_Path(BSTR path) override {
    HRESULT hr = Record("IExecAction::put_Path");
    if (SUCCEEDED(hr))
      data_->path = FromBstr(path);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_Arguments(BSTR* arguments) override {
    return ToBstr(data_->arguments, arguments);
  }
  HRESULT STDMETHODCALLTYPE put_Arguments(BSTR arguments) override {
    HRESULT hr = Record("IExecAction::put_Arguments");
    if (SUCCEEDED(hr))
      data_->arguments = FromBstr(arguments);
    return hr;
  }
  FAKE_NOT_IMPLEMENTED(get_WorkingDirectory, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_WorkingDirectory, BSTR)

 protected:
  // Needed because the collection hands out IAction pointers, and clients query between that and
  // IExecAction.
  bool IsBaseInterface(REFIID iid) const override {
    return iid == __uuidof(IAction);
  }

 private:
  std::shared_ptr<FakeAction> data_;
};

class ActionCollectionObject : public ComObject<IActionCollection> {
 public:
  ActionCollectionObject(FakeTaskService* service,
                         std::shared_ptr<FakeDefinition> definition)
      : ComObject(service), definition_(std::move(definition)) {}

  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
    HRESULT hr = Record("IActionCollection::get_Count");
    if (SUCCEEDED(hr))
      *count = static_cast<LONG>(definition_->actions.size());
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_Item(LONG index, IAction** action) override {
    HRESULT hr = Record("IActionCollection::get_Item");
    if (FAILED(hr))
      return hr;
    // Counts from 1, as for triggers: with one action, only index 1 is valid, and it reads
    // actions[0].
    if (index < 1 || index > static_cast<LONG>(definition_->actions.size()))
      return E_INVALIDARG;
    // The template argument is spelled out because deduction would find ExecActionObject in the
    // first argument and IAction in the second, and fail to compile.
    return HandOut<IAction>(
        new ExecActionObject(service_, definition_->actions[index - 1]),
        action);
  }
  FAKE_NOT_IMPLEMENTED(get__NewEnum, IUnknown**)
  FAKE_NOT_IMPLEMENTED(get_XmlText, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_XmlText, BSTR)
  HRESULT STDMETHODCALLTYPE Create(TASK_ACTION_TYPE type,
                                   IAction** action) override {
    HRESULT hr = Record("IActionCollection::Create");
    if (FAILED(hr))
      return hr;
    // Any action type is accepted and get_Type reports it back, though the object still serves
    // only IExecAction and its bases.
    auto data = std::make_shared<FakeAction>();
    data->type = type;
    definition_->actions.push_back(data);
    return HandOut<IAction>(new ExecActionObject(service_, data), action);
  }
  FAKE_NOT_IMPLEMENTED(Remove, VARIANT)
  FAKE_NOT_IMPLEMENTED(Clear)
  FAKE_NOT_IMPLEMENTED(get_Context, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_Context, BSTR)

 private:
  std::shared_ptr<FakeDefinition> definition_;
};

// The setters are recorded and can fail; the two working getters are not. Both fields live in the
// shared definition, so they are copied into the task when the definition is registered.
class RegistrationInfoObject : public ComObject<IRegistrationInfo> {
 public:
  RegistrationInfoObject(FakeTaskService* service,
                         std::shared_ptr<FakeDefinition> definition)
      : ComObject(service), definition_(std::move(definition)) {}

  HRESULT STDMETHODCALLTYPE get_Description(BSTR* description) override {
    return ToBstr(definition_->description, description);
  }
  HRESULT STDMETHODCALLTYPE put_Description(BSTR description) override {
    HRESULT hr = Record("IRegistrationInfo::put_Description");
    if (SUCCEEDED(hr))
      definition_->description = FromBstr(description);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_Author(BSTR* author) override {
    return ToBstr(definition_->author, author);
  }
  HRESULT STDMETHODCALLTYPE put_Author(BSTR author) override {
    HRESULT hr = Record("IRegistrationInfo::put_Author");
    if (SUCCEEDED(hr))
      definition_->author = FromBstr(author);
    return hr;
  }
  FAKE_NOT_IMPLEMENTED(get_Version, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_Version, BSTR)
  FAKE_NOT_IMPLEMENTED(get_Date, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_Date, BSTR)
  FAKE_NOT_IMPLEMENTED(get_Documentation, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_Documentation, BSTR)
  FAKE_NOT_IMPLEMENTED(get_XmlText, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_XmlText, BSTR)
  FAKE_NOT_IMPLEMENTED(get_URI, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_URI, BSTR)
  FAKE_NOT_IMPLEMENTED(get_SecurityDescriptor, VARIANT*)
  FAKE_NOT_IMPLEMENTED(put_SecurityDescriptor, VARIANT)
  FAKE_NOT_IMPLEMENTED(get_Source, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_Source, BSTR)

 private:
  std::shared_ptr<FakeDefinition> definition_;
};

// Write-only: the getters return E_NOTIMPL, so a test checks the settings by looking at the
// FakeDefinition, not through COM.
class SettingsObject : public ComObject<ITaskSettings> {
 public:
  SettingsObject(FakeTaskService* service,
                 std::shared_ptr<FakeDefinition> definition)
      : ComObject(service), definition_(std::move(definition)) {}

  FAKE_NOT_IMPLEMENTED(get_AllowDemandStart, VARIANT_BOOL*)
  FAKE_NOT_IMPLEMENTED(put_AllowDemandStart, VARIANT_BOOL)
  FAKE_NOT_IMPLEMENTED(get_RestartInterval, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_RestartInterval, BSTR)
  FAKE_NOT_IMPLEMENTED(get_RestartCount, INT*)
  FAKE_NOT_IMPLEMENTED(put_RestartCount, INT)
  FAKE_NOT_IMPLEMENTED(get_MultipleInstances, TASK_INSTANCES_POLICY*)
  HRESULT STDMETHODCALLTYPE
  put_MultipleInstances(TASK_INSTANCES_POLICY policy) override {
    HRESULT hr = Record("ITaskSettings::put_MultipleInstances");
    if (SUCCEEDED(hr))
      definition_->multiple_instances = policy;
    return hr;
  }
  FAKE_NOT_IMPLEMENTED(get_StopIfGoingOnBatteries, VARIANT_BOOL*)
  HRESULT STDMETHODCALLTYPE
  put_StopIfGoingOnBatteries(VARIANT_BOOL stop) override {
    HRESULT hr = Record("ITaskSettings::put_StopIfGoingOnBatteries");
    if (SUCCEEDED(hr))
      definition_->stop_if_going_on_batteries = stop != VARIANT_FALSE;
    return hr;
  }
  FAKE_NOT_IMPLEMENTED(get_DisallowStartIfOnBatteries, VARIANT_BOOL*)
  HRESULT STDMETHODCALLTYPE
  put_DisallowStartIfOnBatteries(VARIANT_BOOL disallow) override {
    HRESULT hr = Record("ITaskSettings::put_DisallowStartIfOnBatteries");
    if (SUCCEEDED(hr))
      definition_->disallow_start_if_on_batteries = disallow != VARIANT_FALSE;
    return hr;
  }
  FAKE_NOT_IMPLEMENTED(get_AllowHardTerminate, VARIANT_BOOL*)
  FAKE_NOT_IMPLEMENTED(put_AllowHardTerminate, VARIANT_BOOL)
  FAKE_NOT_IMPLEMENTED(get_StartWhenAvailable, VARIANT_BOOL*)
  HRESULT STDMETHODCALLTYPE
  put_StartWhenAvailable(VARIANT_BOOL start) override {
    HRESULT hr = Record("ITaskSettings::put_StartWhenAvailable");
    if (SUCCEEDED(hr))
      definition_->start_when_available = start != VARIANT_FALSE;
    return hr;
  }
  FAKE_NOT_IMPLEMENTED(get_XmlText, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_XmlText, BSTR)
  FAKE_NOT_IMPLEMENTED(get_RunOnlyIfNetworkAvailable, VARIANT_BOOL*)
  HRESULT STDMETHODCALLTYPE
  put_RunOnlyIfNetworkAvailable(VARIANT_BOOL run) override {
    HRESULT hr = Record("ITaskSettings::put_RunOnlyIfNetworkAvailable");
    if (SUCCEEDED(hr))
      definition_->run_only_if_network_available = run != VARIANT_FALSE;
    return hr;
  }
  FAKE_NOT_IMPLEMENTED(get_ExecutionTimeLimit, BSTR*)
  HRESULT STDMETHODCALLTYPE put_ExecutionTimeLimit(BSTR limit) override {
    HRESULT hr = Record("ITaskSettings::put_ExecutionTimeLimit");
    if (SUCCEEDED(hr))
      definition_->execution_time_limit = FromBstr(limit);
    return hr;
  }
  FAKE_NOT_IMPLEMENTED(get_Enabled, VARIANT_BOOL*)
  FAKE_NOT_IMPLEMENTED(put_Enabled, VARIANT_BOOL)
  FAKE_NOT_IMPLEMENTED(get_DeleteExpiredTaskAfter, BSTR*)
  HRESULT STDMETHODCALLTYPE put_DeleteExpiredTaskAfter(BSTR delay) override {
    HRESULT hr = Record("ITaskSettings::put_DeleteExpiredTaskAfter");
    if (SUCCEEDED(hr))
      definition_->delete_expired_task_after = FromBstr(delay);
    return hr;
  }
  FAKE_NOT_IMPLEMENTED(get_Priority, INT*)
  FAKE_NOT_IMPLEMENTED(put_Priority, INT)
  FAKE_NOT_IMPLEMENTED(get_Compatibility, TASK_COMPATIBILITY*)
  FAKE_NOT_IMPLEMENTED(put_Compatibility, TASK_COMPATIBILITY)
  FAKE_NOT_IMPLEMENTED(get_Hidden, VARIANT_BOOL*)
  FAKE_NOT_IMPLEMENTED(put_Hidden, VARIANT_BOOL)
  FAKE_NOT_IMPLEMENTED(get_IdleSettings, IIdleSettings**)
  FAKE_NOT_IMPLEMENTED(put_IdleSettings, IIdleSettings*)
  FAKE_NOT_IMPLEMENTED(get_RunOnlyIfIdle, VARIANT_BOOL*)
  FAKE_NOT_IMPLEMENTED(put_RunOnlyIfIdle, VARIANT_BOOL)
  FAKE_NOT_IMPLEMENTED(get_WakeToRun, VARIANT_BOOL*)
  FAKE_NOT_IMPLEMENTED(put_WakeToRun, VARIANT_BOOL)
  FAKE_NOT_IMPLEMENTED(get_NetworkSettings, INetworkSettings**)
  FAKE_NOT_IMPLEMENTED(put_NetworkSettings, INetworkSettings*)

 private:
  std::shared_ptr<FakeDefinition> definition_;
};

// Only the run level can be set; a client that sets a user, group or logon type here gets
// E_NOTIMPL. Those details are instead captured from the arguments of RegisterTaskDefinition.
class PrincipalObject : public ComObject<IPrincipal> {
 public:
  PrincipalObject(FakeTaskService* service,
                  std::shared_ptr<FakeDefinition> definition)
      : ComObject(service), definition_(std::move(definition)) {}

  FAKE_NOT_IMPLEMENTED(get_Id, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_Id, BSTR)
  FAKE_NOT_IMPLEMENTED(get_DisplayName, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_DisplayName, BSTR)
  FAKE_NOT_IMPLEMENTED(get_UserId, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_UserId, BSTR)
  FAKE_NOT_IMPLEMENTED(get_LogonType, TASK_LOGON_TYPE*)
  FAKE_NOT_IMPLEMENTED(put_LogonType, TASK_LOGON_TYPE)
  FAKE_NOT_IMPLEMENTED(get_GroupId, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_GroupId, BSTR)
  FAKE_NOT_IMPLEMENTED(get_RunLevel, TASK_RUNLEVEL_TYPE*)
  HRESULT STDMETHODCALLTYPE put_RunLevel(TASK_RUNLEVEL_TYPE level) override {
    HRESULT hr = Record("IPrincipal::put_RunLevel");
    if (SUCCEEDED(hr))
      definition_->run_level = level;
    return hr;
  }

 private:
  std::shared_ptr<FakeDefinition> definition_;
};

// Root of one definition. Each getter makes a new child wrapper that holds the same
// FakeDefinition, so changes made through a child are kept after the child is released, and a
// child stays usable after this object is gone.
class DefinitionObject : public ComObject<ITaskDefinition> {
 public:
  DefinitionObject(FakeTaskService* service,
                   std::shared_ptr<FakeDefinition> definition)
      : ComObject(service), definition_(std::move(definition)) {}

  // Not part of COM: RegisterTaskDefinition uses it to get from the interface pointer back to the
  // data behind it.
  const std::shared_ptr<FakeDefinition>& definition() const {
    return definition_;
  }

  HRESULT STDMETHODCALLTYPE
  get_RegistrationInfo(IRegistrationInfo** info) override {
    HRESULT hr = Record("ITaskDefinition::get_RegistrationInfo");
    if (FAILED(hr))
      return hr;
    return HandOut<IRegistrationInfo>(
        new RegistrationInfoObject(service_, definition_), info);
  }
  FAKE_NOT_IMPLEMENTED(put_RegistrationInfo, IRegistrationInfo*)
  HRESULT STDMETHODCALLTYPE
  get_Triggers(ITriggerCollection** triggers) override {
    HRESULT hr = Record("ITaskDefinition::get_Triggers");
    if (FAILED(hr))
      return hr;
    return HandOut<ITriggerCollection>(
        new TriggerCollectionObject(service_, definition_), triggers);
  }
  FAKE_NOT_IMPLEMENTED(put_Triggers, ITriggerCollection*)
  HRESULT STDMETHODCALLTYPE get_Settings(ITaskSettings** settings) override {
    HRESULT hr = Record("ITaskDefinition::get_Settings");
    if (FAILED(hr))
      return hr;
    return HandOut<ITaskSettings>(new SettingsObject(service_, definition_),
                                  settings);
  }
  FAKE_NOT_IMPLEMENTED(put_Settings, ITaskSettings*)
  FAKE_NOT_IMPLEMENTED(get_Data, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_Data, BSTR)
  HRESULT STDMETHODCALLTYPE get_Principal(IPrincipal** principal) override {
    HRESULT hr = Record("ITaskDefinition::get_Principal");
    if (FAILED(hr))
      return hr;
    return HandOut<IPrincipal>(new PrincipalObject(service_, definition_),
                               principal);
  }
  FAKE_NOT_IMPLEMENTED(put_Principal, IPrincipal*)
  HRESULT STDMETHODCALLTYPE get_Actions(IActionCollection** actions) override {
    HRESULT hr = Record("ITaskDefinition::get_Actions");
    if (FAILED(hr))
      return hr;
    return HandOut<IActionCollection>(
        new ActionCollectionObject(service_, definition_), actions);
  }
  FAKE_NOT_IMPLEMENTED(put_Actions, IActionCollection*)
  FAKE_NOT_IMPLEMENTED(get_XmlText, BSTR*)
  FAKE_NOT_IMPLEMENTED(put_XmlText, BSTR)

 private:
  std::shared_ptr<FakeDefinition> definition_;
};

// Shares the task with the service, so it keeps working on the same data after DeleteTask has
// removed the task from the list.
class RegisteredTaskObject : public ComObject<IRegisteredTask> {
 public:
  RegisteredTaskObject(FakeTaskService* service,
                       std::shared_ptr<FakeRegisteredTask> task)
      : ComObject(service), task_(std::move(task)) {}

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
    HRESULT hr = Record("IRegisteredTask::get_Name");
    return SUCCEEDED(hr) ? ToBstr(task_->name, name) : hr;
  }
  FAKE_NOT_IMPLEMENTED(get_Path, BSTR*)
  HRESULT STDMETHODCALLTYPE get_State(TASK_STATE* state) override {
    HRESULT hr = Record("IRegisteredTask::get_State");
    if (SUCCEEDED(hr))
      *state = task_->state;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) override {
    HRESULT hr = Record("IRegisteredTask::get_Enabled");
    if (SUCCEEDED(hr))
      *enabled = task_->enabled ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) override {
    HRESULT hr = Record("IRegisteredTask::put_Enabled");
    if (SUCCEEDED(hr))
      task_->enabled = enabled != VARIANT_FALSE;
    return hr;
  }
  // Starts nothing: it appends one entry to the task's runs for the test to inspect, and neither
  // the state nor the enabled flag is consulted or changed.
  HRESULT STDMETHODCALLTYPE Run(VARIANT parameters,
                                IRunningTask** running) override {
    HRESULT hr = Record("IRegisteredTask::Run");
    if (FAILED(hr))
      return hr;
    FakeRegisteredTask::Run run;
    run.parameters_type = parameters.vt;
    // Only an array of BSTR is unpacked. For anything else, including a single VT_BSTR, the run
    // keeps the variant type and an empty argument list.
    if (parameters.vt == (VT_ARRAY | VT_BSTR) && parameters.parray) {
      LONG lower = 0;
      // Starting from 0 and -1 makes the range empty, so the loop does not run if the bounds
      // cannot be read. An array with bounds 0 and 1 yields two arguments, in order.
      LONG upper = -1;
      ::SafeArrayGetLBound(parameters.parray, 1, &lower);
      ::SafeArrayGetUBound(parameters.parray, 1, &upper);
      for (LONG i = lower; i <= upper; ++i) {
        BSTR element = nullptr;
        // SafeArrayGetElement returns a copy of the string, which is why it is freed once its text
        // has been stored. Elements that cannot be read are skipped.
        if (SUCCEEDED(::SafeArrayGetElement(parameters.parray, &i, &element))) {
          run.arguments.push_back(FromBstr(element));
          ::SysFreeString(element);
        }
      }
    }
    task_->runs.push_back(run);
    // The out parameter is optional. Success comes with a null running task, so callers must not
    // use it without checking.
    if (running)
      *running = nullptr;
    return S_OK;
  }
  FAKE_NOT_IMPLEMENTED(RunEx, VARIANT, LONG, LONG, BSTR, IRunningTask**)
  FAKE_NOT_IMPLEMENTED(GetInstances, LONG, IRunningTaskCollection**)
  HRESULT STDMETHODCALLTYPE get_LastRunTime(DATE* date) override {
    // The test controls both outputs: after Record succeeds, the date is written and
    // last_run_result becomes the HRESULT. A test can thus return a date together with any status,
    // including a failure.
    HRESULT hr = Record("IRegisteredTask::get_LastRunTime");
    if (FAILED(hr))
      return hr;
    *date = task_->last_run_time;
    return task_->last_run_result;
  }
  FAKE_NOT_IMPLEMENTED(get_LastTaskResult, LONG*)
  FAKE_NOT_IMPLEMENTED(get_NumberOfMissedRuns, LONG*)
  FAKE_NOT_IMPLEMENTED(get_NextRunTime, DATE*)
  HRESULT STDMETHODCALLTYPE
  get_Definition(ITaskDefinition** definition) override {
    // The task needs a non-null definition here; AddTask and RegisterTaskDefinition both set one.
    HRESULT hr = Record("IRegisteredTask::get_Definition");
    if (FAILED(hr))
      return hr;
    // Like the service, a copy that changes nothing until registered.
    return HandOut<ITaskDefinition>(
        new DefinitionObject(service_, task_->definition->Clone()), definition);
  }
  FAKE_NOT_IMPLEMENTED(get_Xml, BSTR*)
  FAKE_NOT_IMPLEMENTED(GetSecurityDescriptor, LONG, BSTR*)
  HRESULT STDMETHODCALLTYPE SetSecurityDescriptor(BSTR sddl,
                                                  LONG flags) override {
    // Each accepted descriptor is appended, so the test sees every one in order rather than just
    // the last. The flags are ignored.
    HRESULT hr = Record("IRegisteredTask::SetSecurityDescriptor");
    if (SUCCEEDED(hr))
      task_->security_descriptors.push_back(FromBstr(sddl));
    return hr;
  }
  FAKE_NOT_IMPLEMENTED(Stop, LONG)
  FAKE_NOT_IMPLEMENTED(GetRunTimes,
                       const LPSYSTEMTIME,
                       const LPSYSTEMTIME,
                       DWORD*,
                       LPSYSTEMTIME*)

 private:
  std::shared_ptr<FakeRegisteredTask> task_;
};

// Holds its own copy of the task list, so deleting or adding tasks while walking it neither shifts
// the indexes nor changes the count. The tasks themselves are shared, so changes to them do show.
class TaskCollectionObject : public ComObject<IRegisteredTaskCollection> {
 public:
  TaskCollectionObject(FakeTaskService* service,
                       std::vector<std::shared_ptr<FakeRegisteredTask>> tasks)
      : ComObject(service), tasks_(std::move(tasks)) {}

  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
    HRESULT hr = Record("IRegisteredTaskCollection::get_Count");
    if (SUCCEEDED(hr))
      *count = static_cast<LONG>(tasks_.size());
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_Item(VARIANT index,
                                     IRegisteredTask** task) override {
    HRESULT hr = Record("IRegisteredTaskCollection::get_Item");
    if (FAILED(hr))
      return hr;
    // The index must be a VT_I4 counting from 1; other integer types and names passed as VT_BSTR
    // are refused. For three tasks the valid range is 1 to 3, mapped to tasks_[0] to tasks_[2].
    if (index.vt != VT_I4 || index.lVal < 1 ||
        index.lVal > static_cast<LONG>(tasks_.size())) {
      return E_INVALIDARG;
    }
    return HandOut<IRegisteredTask>(
        new RegisteredTaskObject(service_, tasks_[index.lVal - 1]), task);
  }
  FAKE_NOT_IMPLEMENTED(get__NewEnum, IUnknown**)

 private:
  std::vector<std::shared_ptr<FakeRegisteredTask>> tasks_;
};

// Stands for the root folder, the only one there is. It has no list of its own: each folder object
// reads and changes the service's single list, so all of them agree.
class FolderObject : public ComObject<ITaskFolder> {
 public:
  explicit FolderObject(FakeTaskService* service) : ComObject(service) {}

  FAKE_NOT_IMPLEMENTED(get_Name, BSTR*)
  FAKE_NOT_IMPLEMENTED(get_Path, BSTR*)
  FAKE_NOT_IMPLEMENTED(GetFolder, BSTR, ITaskFolder**)
  FAKE_NOT_IMPLEMENTED(GetFolders, LONG, ITaskFolderCollection**)
  FAKE_NOT_IMPLEMENTED(CreateFolder, BSTR, VARIANT, ITaskFolder**)
  FAKE_NOT_IMPLEMENTED(DeleteFolder, BSTR, LONG)
  HRESULT STDMETHODCALLTYPE GetTask(BSTR path,
                                    IRegisteredTask** task) override {
    HRESULT hr = Record("ITaskFolder::GetTask");
    if (FAILED(hr))
      return hr;
    // The path is compared whole with the task's name and no folder part is split off, so a task
    // named "Update" is not found as "\\Update".
    std::shared_ptr<FakeRegisteredTask> found = Find(FromBstr(path));
    if (!found)
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return HandOut<IRegisteredTask>(new RegisteredTaskObject(service_, found),
                                    task);
  }
  HRESULT STDMETHODCALLTYPE
  GetTasks(LONG flags, IRegisteredTaskCollection** tasks) override {
    HRESULT hr = Record("ITaskFolder::GetTasks");
    if (FAILED(hr))
      return hr;
    // The service's list is copied into the collection at this point.
    return HandOut<IRegisteredTaskCollection>(
        new TaskCollectionObject(service_, service_->tasks()), tasks);
  }
  HRESULT STDMETHODCALLTYPE DeleteTask(BSTR name, LONG flags) override {
    HRESULT hr = Record("ITaskFolder::DeleteTask");
    if (FAILED(hr))
      return hr;
    auto& tasks = service_->tasks();
    // The first match is removed and the loop ends at once, because erase invalidates the
    // iterator. Wrappers that still hold the task keep it alive.
    for (auto it = tasks.begin(); it != tasks.end(); ++it) {
      if (base::EqualsCaseInsensitiveASCII((*it)->name, FromBstr(name))) {
        tasks.erase(it);
        return S_OK;
      }
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  FAKE_NOT_IMPLEMENTED(RegisterTask,
                       BSTR,
                       BSTR,
                       LONG,
                       VARIANT,
                       VARIANT,
                       TASK_LOGON_TYPE,
                       VARIANT,
                       IRegisteredTask**)
  HRESULT STDMETHODCALLTYPE
  RegisterTaskDefinition(BSTR path,
                         ITaskDefinition* definition,
                         LONG flags,
                         VARIANT user,
                         VARIANT password,
                         TASK_LOGON_TYPE logon,
                         VARIANT sddl,
                         IRegisteredTask** task) override {
    HRESULT hr = Record("ITaskFolder::RegisterTaskDefinition");
    if (FAILED(hr))
      return hr;
    // Reads the data behind the interface, which works only for definitions made by this fake. A
    // null pointer or a foreign implementation gives E_INVALIDARG before anything is stored.
    DefinitionObject* fake_definition =
        dynamic_cast<DefinitionObject*>(definition);
    if (!fake_definition)
      return E_INVALIDARG;
    std::shared_ptr<FakeRegisteredTask> registered = Find(FromBstr(path));
    // The two checks let each flag allow one case. TASK_CREATE alone fails if the name exists,
    // TASK_UPDATE alone fails if it does not, and both together succeed either way. With neither
    // flag the call fails in both cases.
    if (!registered && !(flags & TASK_CREATE))
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (registered && !(flags & TASK_UPDATE))
      return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    // Only a new task is added to the list. An update reuses the existing object, so its runs,
    // state, enabled flag and the letter case of its name survive.
    if (!registered) {
      registered = std::make_shared<FakeRegisteredTask>();
      registered->name = FromBstr(path);
      service_->tasks().push_back(registered);
    }
    // A copy, so the client can go on editing or reuse its definition without changing the
    // registered task.
    registered->definition = fake_definition->definition()->Clone();
    registered->flags = flags;
    // The variant types are stored beside the values because VariantString turns every non-string
    // into an empty one. For the password only the type is kept.
    registered->user_type = user.vt;
    registered->user = VariantString(user);
    registered->password_type = password.vt;
    registered->logon_type = logon;
    registered->sddl_type = sddl.vt;
    registered->sddl = VariantString(sddl);
    // Tells creation and updates apart: a task seeded by AddTask starts at 1, so registering over
    // it makes 2.
    ++registered->registrations;
    return HandOut<IRegisteredTask>(
        new RegisteredTaskObject(service_, registered), task);
  }
  FAKE_NOT_IMPLEMENTED(GetSecurityDescriptor, LONG, BSTR*)
  FAKE_NOT_IMPLEMENTED(SetSecurityDescriptor, BSTR, LONG)

 private:
  // Compares without regard to ASCII case, so "update" finds "Update"; other letters must match
  // exactly. Returns null when nothing matches.
  std::shared_ptr<FakeRegisteredTask> Find(const base::string16& name) {
    for (const auto& task : service_->tasks()) {
      if (base::EqualsCaseInsensitiveASCII(task->name, name))
        return task;
    }
    return nullptr;
  }
};

// Entry point for clients. GetFolder and NewTask do not check that Connect came first; a test can
// verify the order by comparing FirstCall positions.
class ServiceObject : public ComObject<ITaskService> {
 public:
  explicit ServiceObject(FakeTaskService* service) : ComObject(service) {}

  HRESULT STDMETHODCALLTYPE GetFolder(BSTR path,
                                      ITaskFolder** folder) override {
    HRESULT hr = Record("ITaskService::GetFolder");
    if (FAILED(hr))
      return hr;
    // Only the root path, a single backslash, is known. A null or empty path counts as a missing
    // folder.
    if (FromBstr(path) != L"\\")
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return HandOut<ITaskFolder>(new FolderObject(service_), folder);
  }
  FAKE_NOT_IMPLEMENTED(GetRunningTasks, LONG, IRunningTaskCollection**)
  HRESULT STDMETHODCALLTYPE NewTask(DWORD flags,
                                    ITaskDefinition** definition) override {
    HRESULT hr = Record("ITaskService::NewTask");
    if (FAILED(hr))
      return hr;
    // The new definition is not stored in the service. It lives only as long as its wrappers until
    // RegisterTaskDefinition copies it into a task.
    return HandOut<ITaskDefinition>(
        new DefinitionObject(service_, std::make_shared<FakeDefinition>()),
        definition);
  }
  HRESULT STDMETHODCALLTYPE Connect(VARIANT server,
                                    VARIANT user,
                                    VARIANT domain,
                                    VARIANT password) override {
    HRESULT hr = Record("ITaskService::Connect");
    if (SUCCEEDED(hr)) {
      // True only if all four arguments are VT_EMPTY, which asks for the local machine under the
      // caller's own identity. An empty string in a VT_BSTR does not count. Each successful
      // Connect overwrites the value, and a failed one leaves it alone.
      service_->set_connected_as_caller(
          server.vt == VT_EMPTY && user.vt == VT_EMPTY &&
          domain.vt == VT_EMPTY && password.vt == VT_EMPTY);
    }
    return hr;
  }
  FAKE_NOT_IMPLEMENTED(get_Connected, VARIANT_BOOL*)
  FAKE_NOT_IMPLEMENTED(get_TargetServer, BSTR*)
  FAKE_NOT_IMPLEMENTED(get_ConnectedUser, BSTR*)
  FAKE_NOT_IMPLEMENTED(get_ConnectedDomain, BSTR*)
  FAKE_NOT_IMPLEMENTED(get_HighestVersion, DWORD*)
};

#undef FAKE_NOT_IMPLEMENTED

}  // namespace

FakeDefinition::FakeDefinition() {}

FakeDefinition::FakeDefinition(const FakeDefinition& other) = default;

FakeDefinition::~FakeDefinition() {}

// The copy constructor duplicates only the pointers in the two lists, which would leave both
// definitions sharing triggers and actions. The loops replace each pointer, through a reference
// into the copy, with one to a new object, so neither side can change the other.
std::shared_ptr<FakeDefinition> FakeDefinition::Clone() const {
  auto copy = std::make_shared<FakeDefinition>(*this);
  for (auto& trigger : copy->triggers)
    trigger = std::make_shared<FakeTrigger>(*trigger);
  for (auto& action : copy->actions)
    action = std::make_shared<FakeAction>(*action);
  return copy;
}

FakeRegisteredTask::FakeRegisteredTask() {}

FakeRegisteredTask::~FakeRegisteredTask() {}

FakeTaskService::FakeTaskService() {}

FakeTaskService::~FakeTaskService() {}

// Unretained means the callback does not keep this object alive, so it must not be run after the
// FakeTaskService is destroyed. Running it several times gives separate ITaskService objects over
// the same tasks.
TaskSchedulerV2::ServiceFactory FakeTaskService::GetFactory() {
  return base::Bind(&FakeTaskService::CreateService, base::Unretained(this));
}

// Stays in force for every later call with that name, on whichever object, until replaced; passing
// S_OK lets the call succeed again. The name must match the recorded text, for example
// "ITaskFolder::GetTask", or "Factory" for creating the service.
void FakeTaskService::FailCall(const std::string& call, HRESULT result) {
  failures_[call] = result;
}

// Includes calls that were made to fail, since Record logs before it looks for a failure.
int FakeTaskService::CallCount(const std::string& call) const {
  int count = 0;
  for (const std::string& made : calls_) {
    if (made == call)
      ++count;
  }
  return count;
}

// Gives the position in the log counted from 0, or -1 if the call was never made. With "Factory",
// "ITaskService::Connect", "ITaskService::GetFolder" logged, asking for the last gives 2. Check
// for -1 before comparing positions, as it sorts before every real call.
int FakeTaskService::FirstCall(const std::string& call) const {
  for (size_t i = 0; i < calls_.size(); ++i) {
    if (calls_[i] == call)
      return static_cast<int>(i);
  }
  return -1;
}

// Looks directly at the data without logging a call. The service keeps ownership; the pointer
// survives additions to the list, but not deletion of the task once no wrapper holds it.
FakeRegisteredTask* FakeTaskService::FindTask(const base::string16& name) {
  for (const auto& task : tasks_) {
    if (base::EqualsCaseInsensitiveASCII(task->name, name))
      return task.get();
  }
  return nullptr;
}

// Seeds a task as if it had been registered earlier, with one action and nothing in the call log.
// It does not look for an existing task of the same name; lookups return the first match, so a
// duplicate would stay hidden behind the older one.
FakeRegisteredTask* FakeTaskService::AddTask(const base::string16& name,
                                             const base::string16& program) {
  auto task = std::make_shared<FakeRegisteredTask>();
  task->name = name;
  task->definition = std::make_shared<FakeDefinition>();
  auto action = std::make_shared<FakeAction>();
  action->path = program;
  task->definition->actions.push_back(action);
  task->registrations = 1;
  tasks_.push_back(task);
  return task.get();
}

// Logs first, then looks up the result, so failed attempts are visible too. Callers must return
// early on failure and leave the state unchanged for the injected error to look real.
HRESULT FakeTaskService::Record(const std::string& call) {
  calls_.push_back(call);
  auto failure = failures_.find(call);
  return failure == failures_.end() ? S_OK : failure->second;
}

// Bound into the callback from GetFactory. Failing "Factory" simulates a machine where the
// scheduler object cannot be created, before any interface method is reached.
HRESULT FakeTaskService::CreateService(ITaskService** service) {
  HRESULT hr = Record("Factory");
  if (FAILED(hr))
    return hr;
  return HandOut<ITaskService>(new ServiceObject(this), service);
}

}  // namespace installer
