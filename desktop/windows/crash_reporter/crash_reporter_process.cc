#include "desktop/windows/crash_reporter/crash_reporter_process.h"

#include <sddl.h>

#include <atomic>
#include <memory>

#include "base/command_line.h"
#include "base/lazy_instance.h"
#include "base/strings/string_number_conversions.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_version.h"
#include "desktop/windows/crash_reporter/crash_generation_server.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"
#include "desktop/windows/crash_reporter/crash_reporter_hooks.h"

namespace crash_reporter {

const wchar_t kCrashReporterInitEventPrefix[] = L"ZorviCrashReporterInitEvent";

namespace {

// A mandatory label of low integrity with no-write-up: installer processes
// that run at low integrity may still open the pipe.
const wchar_t kLowIntegrityPipeSddl[] = L"S:(ML;;NW;;;S-1-16-4096)";

// What keeps the reporter alive: watching its parent is one unit, each dump
// callback another while it runs. The reporter ends when the count drops to
// zero, never while a crash is being handled.
class WorkCounter {
 public:
  WorkCounter()
      : all_done_(::CreateEventW(nullptr,
                                 /*bManualReset=*/TRUE,
                                 /*bInitialState=*/FALSE,
                                 nullptr)) {}

  bool IsValid() const { return all_done_.IsValid(); }
  HANDLE all_done() const { return all_done_.Get(); }

  void Add() { count_.fetch_add(1); }
  void Release() {
    if (count_.fetch_sub(1) == 1)
      ::SetEvent(all_done_.Get());
  }

 private:
  std::atomic<int> count_{0};
  base::win::ScopedHandle all_done_;

  DISALLOW_COPY_AND_ASSIGN(WorkCounter);
};

base::LazyInstance<WorkCounter>::Leaky g_work_counter =
    LAZY_INSTANCE_INITIALIZER;

void CALLBACK OnParentEnded(void* context, BOOLEAN timed_out) {
  g_work_counter.Get().Release();
}

// Frees a descriptor made from SDDL.
struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

}  // namespace

bool RunCrashReporterServer() {
  PrepareCrashReporterCommandLine(MinidumpSwitch::kWithout);
  DWORD parent_pid = 0;
  if (!GetParentIdSwitch(&parent_pid))
    return false;
  // The reporter's own log, its crash folders and the browser's flags and
  // preferences, and the crash server addresses, are set up here once crash
  // reports are written and sent.
  WorkCounter& work_counter = g_work_counter.Get();
  if (!work_counter.IsValid())
    return false;

  base::win::ScopedHandle parent(
      ::OpenProcess(SYNCHRONIZE, /*bInheritHandle=*/FALSE, parent_pid));
  if (!parent.IsValid())
    return false;
  work_counter.Add();
  HANDLE parent_wait = nullptr;
  if (!::RegisterWaitForSingleObject(&parent_wait, parent.Get(), &OnParentEnded,
                                     nullptr, INFINITE, WT_EXECUTEONLYONCE)) {
    return false;
  }
  // The wait goes before the parent's handle does, and waits for a
  // callback under way.
  struct WaitUnregisterer {
    HANDLE wait;
    ~WaitUnregisterer() { ::UnregisterWaitEx(wait, INVALID_HANDLE_VALUE); }
  } parent_wait_unregisterer = {parent_wait};

  wchar_t event_name[kPidObjectNameSize];
  if (!FormatPidObjectName(kCrashReporterInitEventPrefix, parent_pid,
                           event_name)) {
    return false;
  }
  base::win::ScopedHandle init_event(
      ::OpenEventW(EVENT_MODIFY_STATE, /*bInheritHandle=*/FALSE, event_name));
  if (!init_event.IsValid())
    return false;

  wchar_t pipe_name[kPidObjectNameSize];
  if (!FormatPidObjectName(kCrashReporterPipePrefix, ::GetCurrentProcessId(),
                           pipe_name)) {
    return false;
  }
  // The crash files are written into the current folder once there are
  // crash folders.

  std::unique_ptr<void, LocalFreeDeleter> descriptor;
  SECURITY_ATTRIBUTES security_attributes = {};
  SECURITY_ATTRIBUTES* pipe_security = nullptr;
  if (base::win::GetVersion() >= base::win::VERSION_VISTA) {
    PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            kLowIntegrityPipeSddl, SDDL_REVISION_1, &raw_descriptor, nullptr)) {
      descriptor.reset(raw_descriptor);
      security_attributes.nLength = sizeof(security_attributes);
      security_attributes.lpSecurityDescriptor = raw_descriptor;
      security_attributes.bInheritHandle = FALSE;
      pipe_security = &security_attributes;
    }
  }

  std::unique_ptr<CrashGenerationServer> server(new CrashGenerationServer(
      pipe_name, pipe_security, nullptr, nullptr, &OnClientDumpRequest, nullptr,
      nullptr, nullptr, nullptr, nullptr,
      /*generate_dumps=*/false, nullptr));
  if (!server->Start())
    return false;

  ::SetEvent(init_event.Get());
  init_event.Close();
  ::WaitForSingleObject(work_counter.all_done(), INFINITE);
  // Waits for callbacks still under way and tells waiting clients that the
  // server is gone.
  server.reset();
  return true;
}

bool RunCrashReporterForCrash() {
  // The second copy of a crashed reporter comes with crash reports.
  return false;
}

bool GetParentIdSwitch(DWORD* parent_pid) {
  uint64_t value = 0;
  if (!base::StringToUint64(
          base::CommandLine::ForCurrentProcess()->GetSwitchValueNative(
              kCrashReporterParentIdSwitch),
          &value) ||
      value > 0xFFFFFFFFu) {
    return false;
  }
  *parent_pid = static_cast<DWORD>(value);
  return true;
}

void OnClientDumpRequest(void* context,
                         const ClientInfo* client_info,
                         const std::wstring* dump_path) {
  WorkCounter& work_counter = g_work_counter.Get();
  work_counter.Add();
  // The crash report of |client_info| is written and sent here.
  work_counter.Release();
}

}  // namespace crash_reporter
