// "--fault=KIND": starts crash reporting as an installer process does (or,
// with "--reporter-hooks", installs the crash reporter's own hooks and
// prepares its second copy's command line, with the minidump switch when
// "--reporter-minidump" is given), then faults for real. KIND is one of:
//   access-violation    a write through a null pointer
//   breakpoint          an int3 instruction
//   invalid-parameter   a runtime call with a bad parameter, then the
//                       installed invalid-parameter handler as a debug
//                       runtime calls it (a 300-character expression)
//   invalid-parameter-release  the handler as a release runtime calls it,
//                       with null strings
//   pure-call           a call of a pure virtual function
//   window-procedure    a write through a null pointer inside a wrapped
//                       window procedure, dispatched by DispatchMessageW
//   two-threads         two threads writing through null pointers at once
// A fault that returns ends the process with kFaultReturned.

#include <windows.h>

#include <intrin.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <string>

#include "base/win/scoped_handle.h"
#include "base/win/wrapped_window_proc.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"
#include "desktop/windows/crash_reporter/crash_reporter_hooks.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"

namespace crash_reporter {
namespace test {

// Calls its pure virtual function from its constructor, where the object
// is still of this class. Outside the anonymous namespace and through a
// pointer the compiler cannot see through, or the compiler, knowing every
// class derived from it, calls the derived function or drops the call.
class PureBase {
 public:
  PureBase() { CallPure(); }
  virtual ~PureBase() = default;
  virtual void Pure() = 0;

 private:
  __attribute__((noinline)) void CallPure() {
    PureBase* volatile self = this;
    self->Pure();
  }
};

class PureDerived : public PureBase {
 public:
  void Pure() override {}
};

namespace {

// Exit codes of a host whose fault did not end it.
const int kFaultReturned = 10;  // Not 3, which abort() uses.
const int kUnknownFault = 11;

// The expression a debug runtime would pass: longer than the record keeps.
const size_t kLongExpressionLength = 300;

void WriteThroughNull() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

// The runtime first: a program's bad call reaches the runtime, not the
// hook, whenever the runtime does not know the handler (the handler lives
// in the program's own copy of the runtime's setters). Then the handler
// as the runtime calls it.
void InvalidParameter(bool release_runtime) {
  errno_t result = wcscpy_s(nullptr, 0, L"x");
  printf("runtime wcscpy_s(null) returned %d\n", result);
  fflush(stdout);
  _invalid_parameter_handler handler = _get_invalid_parameter_handler();
  if (!handler)
    return;
  if (release_runtime) {
    handler(nullptr, nullptr, nullptr, 0, 0);
    return;
  }
  std::wstring expression(kLongExpressionLength, L'e');
  handler(expression.c_str(), L"wcscpy_s", L"fault_host_mode.cc", 42, 0);
}

void PureCall() {
  PureDerived derived;
}

LRESULT CALLBACK FaultingWindowProc(HWND window,
                                    UINT message,
                                    WPARAM wparam,
                                    LPARAM lparam) {
  if (message == WM_USER)
    WriteThroughNull();
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// The fault comes from a posted message, so DispatchMessageW runs the
// procedure on this thread (faults in WM_CREATE or a cross-thread
// SendMessageW do not reach a filter on every system).
void WindowProcedureFault() {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = &base::win::WrappedWindowProc<&FaultingWindowProc>;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"CrashTestHostFaultWindow";
  if (!::RegisterClassW(&window_class))
    return;
  HWND window =
      ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0,
                        HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
  if (!window || !::PostMessageW(window, WM_USER, 0, 0))
    return;
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0)
    ::DispatchMessageW(&message);
}

DWORD WINAPI FaultWhenReleased(void* release_event) {
  ::WaitForSingleObject(static_cast<HANDLE>(release_event), INFINITE);
  WriteThroughNull();
  return 0;
}

// Both threads wait on one event, so that they fault together.
void TwoThreadsFault() {
  base::win::ScopedHandle release(
      ::CreateEventW(nullptr, /*bManualReset=*/TRUE, FALSE, nullptr));
  if (!release.IsValid())
    return;
  base::win::ScopedHandle first(::CreateThread(nullptr, 0, &FaultWhenReleased,
                                               release.Get(), 0, nullptr));
  base::win::ScopedHandle second(::CreateThread(nullptr, 0, &FaultWhenReleased,
                                                release.Get(), 0, nullptr));
  if (!first.IsValid() || !second.IsValid())
    return;
  ::SetEvent(release.Get());
  HANDLE threads[] = {first.Get(), second.Get()};
  ::WaitForMultipleObjects(2, threads, /*bWaitAll=*/TRUE, INFINITE);
}

}  // namespace

int RunFaultMode(const base::CommandLine& command_line) {
  if (command_line.HasSwitch("reporter-hooks")) {
    InstallCrashFilter();
    PrepareCrashReporterCommandLine(command_line.HasSwitch("reporter-minidump")
                                        ? MinidumpSwitch::kWith
                                        : MinidumpSwitch::kWithout);
  } else {
    // As the installer's entry does it.
    DisableProcessCallbackExceptionFilter();
    if (StartCrashReporter())
      ConnectToCrashReporter();
    SetInstallerCrashKeys();
  }

  std::string fault = command_line.GetSwitchValueASCII("fault");
  if (fault == "access-violation")
    WriteThroughNull();
  else if (fault == "breakpoint")
    __debugbreak();
  else if (fault == "invalid-parameter")
    InvalidParameter(/*release_runtime=*/false);
  else if (fault == "invalid-parameter-release")
    InvalidParameter(/*release_runtime=*/true);
  else if (fault == "pure-call")
    PureCall();
  else if (fault == "window-procedure")
    WindowProcedureFault();
  else if (fault == "two-threads")
    TwoThreadsFault();
  else
    return kUnknownFault;
  return kFaultReturned;
}

}  // namespace test
}  // namespace crash_reporter
