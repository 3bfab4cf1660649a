// Catches a process's crashes: its unhandled-exception filter, the C
// runtime's invalid-parameter handler and its pure-call handler. Connected
// to a crash reporter, it asks the reporter over the crash pipe to write the
// dump from outside; without one it writes the dump itself on a thread of
// its own, because the crashing thread's stack may be exhausted.
//
//   ExceptionHandler* handler = new ExceptionHandler(
//       std::wstring(), &FilterCallback, &MinidumpCallback, nullptr,
//       ExceptionHandler::HANDLER_ALL, MiniDumpNormal, pipe_name.c_str(),
//       &custom_info);
//   if (!handler->IsOutOfProcess())
//     delete handler;
//
// Handlers stack: the newest handles first, and while it handles, the hooks
// it replaced are back in force, so a crash inside the handling goes there.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_EXCEPTION_HANDLER_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_EXCEPTION_HANDLER_H_

#include <windows.h>

#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "base/macros.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"

struct _MINIDUMP_CALLBACK_INPUT;
struct _MINIDUMP_CALLBACK_OUTPUT;

namespace crash_reporter {

class CrashGenerationClient;

class ExceptionHandler {
 public:
  // Asked first on a crash; false stops the dump. |assertion| is null for
  // a plain exception.
  typedef bool (*FilterCallback)(void* context,
                                 EXCEPTION_POINTERS* exinfo,
                                 AssertionInfo* assertion);
  // Told whether the dump succeeded; its answer becomes the handler's.
  typedef bool (*MinidumpCallback)(const wchar_t* dump_path,
                                   const wchar_t* minidump_id,
                                   void* context,
                                   EXCEPTION_POINTERS* exinfo,
                                   AssertionInfo* assertion,
                                   bool succeeded);

  enum HandlerType {
    HANDLER_NONE = 0,
    HANDLER_EXCEPTION = 1 << 0,          // SetUnhandledExceptionFilter
    HANDLER_INVALID_PARAMETER = 1 << 1,  // _set_invalid_parameter_handler
    HANDLER_PURECALL = 1 << 2,           // _set_purecall_handler
    HANDLER_ALL =
        HANDLER_EXCEPTION | HANDLER_INVALID_PARAMETER | HANDLER_PURECALL,
  };

  // With |pipe_name| (or |pipe_handle|) the handler registers with that
  // crash reporter and works out of process when that succeeds; otherwise
  // it writes dumps into |dump_path| itself. |custom_info| may be null.
  ExceptionHandler(const std::wstring& dump_path,
                   FilterCallback filter,
                   MinidumpCallback callback,
                   void* callback_context,
                   int handler_types,
                   uint32_t dump_type,
                   const wchar_t* pipe_name,
                   const CustomClientInfo* custom_info);
  ExceptionHandler(const std::wstring& dump_path,
                   FilterCallback filter,
                   MinidumpCallback callback,
                   void* callback_context,
                   int handler_types,
                   uint32_t dump_type,
                   HANDLE pipe_handle,
                   const CustomClientInfo* custom_info);
  // Puts back the hooks this handler replaced. A handler removed out of
  // creation order writes a warning to the standard error stream.
  ~ExceptionHandler();

  // Whether the handler registered with a crash reporter.
  bool IsOutOfProcess() const { return crash_generation_client_ != nullptr; }

  // Writes a dump for |exinfo| as if it were a crash of this thread,
  // without ending the process.
  [[nodiscard]] bool WriteMinidumpForException(EXCEPTION_POINTERS* exinfo);

  // Breakpoint and single-step exceptions are passed on untouched unless
  // this is on.
  void set_handle_debug_exceptions(bool handle_debug_exceptions) {
    handle_debug_exceptions_ = handle_debug_exceptions;
  }
  // Invalid-handle exceptions continue execution without a dump when this
  // is on.
  void set_consume_invalid_handle_exceptions(bool consume) {
    consume_invalid_handle_exceptions_ = consume;
  }

  // Where the next in-process dump goes.
  const std::wstring& next_minidump_path() const { return next_minidump_path_; }

 private:
  // Implementation details are free to change.
  void Initialize(const std::wstring& dump_path,
                  FilterCallback filter,
                  MinidumpCallback callback,
                  void* callback_context,
                  int handler_types,
                  uint32_t dump_type,
                  const wchar_t* pipe_name,
                  HANDLE pipe_handle,
                  const CustomClientInfo* custom_info);
  static LONG WINAPI HandleException(EXCEPTION_POINTERS* exinfo);
  static void HandleInvalidParameter(const wchar_t* expression,
                                     const wchar_t* function,
                                     const wchar_t* file,
                                     unsigned int line,
                                     uintptr_t reserved);
  static void HandlePureVirtualCall();
  static DWORD WINAPI ExceptionHandlerThreadMain(void* lpParameter);
  [[nodiscard]] bool WriteMinidumpOnHandlerThread(EXCEPTION_POINTERS* exinfo,
                                                  AssertionInfo* assertion);
  [[nodiscard]] bool WriteMinidumpWithException(DWORD requesting_thread_id,
                                                EXCEPTION_POINTERS* exinfo,
                                                AssertionInfo* assertion);
  [[nodiscard]] bool WriteMinidumpInProcess(DWORD requesting_thread_id,
                                            EXCEPTION_POINTERS* exinfo,
                                            AssertionInfo* assertion);
  void UpdateNextID();

  FilterCallback filter_ = nullptr;
  MinidumpCallback callback_ = nullptr;
  void* callback_context_ = nullptr;
  std::unique_ptr<CrashGenerationClient> crash_generation_client_;
  std::wstring dump_path_;
  std::wstring next_minidump_id_;
  std::wstring next_minidump_path_;
  int handler_types_ = HANDLER_NONE;
  uint32_t dump_type_ = 0;
  bool handle_debug_exceptions_ = false;
  bool consume_invalid_handle_exceptions_ = false;
  // The rest (in-process dump thread, previous hooks, memory list) is the
  // implementation's.

  // Picks the handler that handles a crash entering the process's hooks.
  class AutoExceptionHandler;

  // A region added to in-process dumps.
  struct AppMemory {
    ULONG64 address;
    ULONG length;
  };

  // Removes this handler from the handler stack and leaves the hooks as if
  // it had never been created.
  void RemoveFromHandlerStack();
  // Answers MiniDumpWriteDump's callbacks; |context| walks the
  // application memory list.
  static BOOL CALLBACK
  MinidumpWriteDumpCallback(void* context,
                            _MINIDUMP_CALLBACK_INPUT* callback_input,
                            _MINIDUMP_CALLBACK_OUTPUT* callback_output);

  // The hooks this handler replaced.
  LPTOP_LEVEL_EXCEPTION_FILTER previous_filter_ = nullptr;
  _invalid_parameter_handler previous_iph_ = nullptr;
  _purecall_handler previous_pch_ = nullptr;

  // In-process work: the dump functions and the handler thread, which
  // crashing threads hand their request to through the request slots.
  HMODULE dbghelp_module_ = nullptr;
  FARPROC minidump_write_dump_ = nullptr;
  HMODULE rpcrt4_module_ = nullptr;
  FARPROC uuid_create_ = nullptr;
  base::win::ScopedHandle handler_thread_;
  volatile bool is_shutdown_ = false;
  bool has_request_lock_ = false;
  CRITICAL_SECTION request_lock_;
  base::win::ScopedHandle handler_start_semaphore_;
  base::win::ScopedHandle handler_finish_semaphore_;
  DWORD requesting_thread_id_ = 0;
  EXCEPTION_POINTERS* exception_info_ = nullptr;
  AssertionInfo* assertion_ = nullptr;
  bool handler_return_value_ = false;

  // Regions added to in-process dumps; the first is reserved for the code
  // around the faulting instruction and stays {0, 0} until a crash.
  std::vector<AppMemory> app_memory_info_;

  DISALLOW_COPY_AND_ASSIGN(ExceptionHandler);
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_EXCEPTION_HANDLER_H_
