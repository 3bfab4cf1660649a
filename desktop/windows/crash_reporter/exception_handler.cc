#include "desktop/windows/crash_reporter/exception_handler.h"

#include <dbghelp.h>
#include <rpc.h>
#include <stdio.h>

#include <algorithm>

#include "base/strings/stringprintf.h"
#include "desktop/windows/crash_reporter/crash_generation_client.h"
#include "desktop/windows/crash_reporter/crash_reporter_hooks.h"
#include "desktop/windows/crash_reporter/dbghelp_session.h"

namespace crash_reporter {

namespace {

// The handler thread only hands requests to MiniDumpWriteDump; a small stack
// keeps it cheap in every process.
const DWORD kHandlerThreadStackSize = 64 * 1024;

// How long a destroyed handler waits for its handler thread to end.
const DWORD kHandlerThreadExitTimeoutMs = 60000;

// In-process dumps keep this many bytes on each side of the faulting
// instruction, so that the code itself is in the dump.
const ULONG64 kIpMemorySize = 128;

// The types of the system functions looked up at run time.
using MiniDumpWriteDumpFunction = decltype(&::MiniDumpWriteDump);
using UuidCreateFunction = decltype(&::UuidCreate);

// The handlers of the process, oldest first, and how many of them are
// handling a crash right now (a crash inside the handling of the newest goes
// to the one before it). Both guarded by g_handler_stack_lock, which the
// first live handler creates and the last one deletes.
std::vector<ExceptionHandler*>* g_handler_stack = nullptr;
LONG g_handler_stack_index = 0;
CRITICAL_SECTION g_handler_stack_lock;
volatile LONG g_instance_count = 0;

// Walks the application memory list for MiniDumpWriteDump's memory
// callbacks, one region per call.
struct MemoryCallbackContext {
  const void* next;
  const void* end;
};

// Reads the installed pure-call handler: the runtime library offers a
// setter but no getter.
_purecall_handler GetInstalledPureCallHandler() {
  _purecall_handler handler = _set_purecall_handler(nullptr);
  _set_purecall_handler(handler);
  return handler;
}

// The runtime's own reaction to an invalid parameter that no handler took.
void CallRuntimeInvalidParameter(const wchar_t* expression,
                                 const wchar_t* function,
                                 const wchar_t* file,
                                 unsigned int line,
                                 uintptr_t reserved) {
  typedef void(__cdecl * InvalidParameterFunction)(
      const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, uintptr_t);
  HMODULE runtime = ::GetModuleHandleW(L"msvcrt.dll");
  InvalidParameterFunction invalid_parameter =
      runtime ? reinterpret_cast<InvalidParameterFunction>(
                    ::GetProcAddress(runtime, "_invalid_parameter"))
              : nullptr;
  if (invalid_parameter)
    invalid_parameter(expression, function, file, line, reserved);
}

}  // namespace

// Entered by each of the three hooks: picks the newest handler not yet
// handling, and while it handles, puts back in force the hooks it replaced,
// so that a crash inside the handling goes there. Leaving installs this
// class's hooks again.
class ExceptionHandler::AutoExceptionHandler {
 public:
  AutoExceptionHandler() {
    ::EnterCriticalSection(&g_handler_stack_lock);
    ++g_handler_stack_index;
    if (g_handler_stack && g_handler_stack_index > 0 &&
        static_cast<size_t>(g_handler_stack_index) <= g_handler_stack->size()) {
      handler_ =
          (*g_handler_stack)[g_handler_stack->size() - g_handler_stack_index];
    }
    if (!handler_)
      return;
    if (handler_->handler_types_ & HANDLER_EXCEPTION)
      ::SetUnhandledExceptionFilter(handler_->previous_filter_);
    if (handler_->handler_types_ & HANDLER_INVALID_PARAMETER)
      _set_invalid_parameter_handler(handler_->previous_iph_);
    if (handler_->handler_types_ & HANDLER_PURECALL)
      _set_purecall_handler(handler_->previous_pch_);
  }

  ~AutoExceptionHandler() {
    // Only the hooks put back above: a handler never installs a hook its
    // creator did not ask for.
    if (handler_) {
      if (handler_->handler_types_ & HANDLER_EXCEPTION)
        ::SetUnhandledExceptionFilter(&ExceptionHandler::HandleException);
      if (handler_->handler_types_ & HANDLER_INVALID_PARAMETER)
        _set_invalid_parameter_handler(
            &ExceptionHandler::HandleInvalidParameter);
      if (handler_->handler_types_ & HANDLER_PURECALL)
        _set_purecall_handler(&ExceptionHandler::HandlePureVirtualCall);
    }
    --g_handler_stack_index;
    ::LeaveCriticalSection(&g_handler_stack_lock);
  }

  // Null when no handler is left to handle (a hook outlived its handler).
  ExceptionHandler* get_handler() const { return handler_; }

 private:
  ExceptionHandler* handler_ = nullptr;

  DISALLOW_COPY_AND_ASSIGN(AutoExceptionHandler);
};

ExceptionHandler::ExceptionHandler(const std::wstring& dump_path,
                                   FilterCallback filter,
                                   MinidumpCallback callback,
                                   void* callback_context,
                                   int handler_types,
                                   uint32_t dump_type,
                                   const wchar_t* pipe_name,
                                   const CustomClientInfo* custom_info) {
  Initialize(dump_path, filter, callback, callback_context, handler_types,
             dump_type, pipe_name, nullptr, custom_info);
}

ExceptionHandler::ExceptionHandler(const std::wstring& dump_path,
                                   FilterCallback filter,
                                   MinidumpCallback callback,
                                   void* callback_context,
                                   int handler_types,
                                   uint32_t dump_type,
                                   HANDLE pipe_handle,
                                   const CustomClientInfo* custom_info) {
  Initialize(dump_path, filter, callback, callback_context, handler_types,
             dump_type, nullptr, pipe_handle, custom_info);
}

void ExceptionHandler::Initialize(const std::wstring& dump_path,
                                  FilterCallback filter,
                                  MinidumpCallback callback,
                                  void* callback_context,
                                  int handler_types,
                                  uint32_t dump_type,
                                  const wchar_t* pipe_name,
                                  HANDLE pipe_handle,
                                  const CustomClientInfo* custom_info) {
  LONG instance_count = ::InterlockedIncrement(&g_instance_count);
  filter_ = filter;
  callback_ = callback;
  callback_context_ = callback_context;
  dump_type_ = dump_type;
  handler_types_ = handler_types;

  std::unique_ptr<CrashGenerationClient> client;
  if (pipe_name) {
    client = std::make_unique<CrashGenerationClient>(std::wstring(pipe_name),
                                                     dump_type, custom_info);
  } else if (pipe_handle) {
    client = std::make_unique<CrashGenerationClient>(pipe_handle, dump_type,
                                                     custom_info);
  }
  if (client && client->Register())
    crash_generation_client_ = std::move(client);

  if (!IsOutOfProcess()) {
    ::InitializeCriticalSection(&request_lock_);
    has_request_lock_ = true;
    handler_start_semaphore_.Set(::CreateSemaphoreW(nullptr, 0, 1, nullptr));
    handler_finish_semaphore_.Set(::CreateSemaphoreW(nullptr, 0, 1, nullptr));
    if (handler_start_semaphore_.IsValid() &&
        handler_finish_semaphore_.IsValid()) {
      DWORD thread_id = 0;
      handler_thread_.Set(::CreateThread(nullptr, kHandlerThreadStackSize,
                                         &ExceptionHandlerThreadMain, this, 0,
                                         &thread_id));
    }
    dbghelp_module_ = ::LoadLibraryW(L"dbghelp.dll");
    if (dbghelp_module_) {
      minidump_write_dump_ =
          ::GetProcAddress(dbghelp_module_, "MiniDumpWriteDump");
    }
    rpcrt4_module_ = ::LoadLibraryW(L"rpcrt4.dll");
    if (rpcrt4_module_)
      uuid_create_ = ::GetProcAddress(rpcrt4_module_, "UuidCreate");
    dump_path_ = dump_path;
    UpdateNextID();
  }

  app_memory_info_.push_back(AppMemory{0, 0});

  if (instance_count == 1)
    ::InitializeCriticalSection(&g_handler_stack_lock);

  if (handler_types_ == HANDLER_NONE)
    return;
  ::EnterCriticalSection(&g_handler_stack_lock);
  if (!g_handler_stack)
    g_handler_stack = new std::vector<ExceptionHandler*>();
  g_handler_stack->push_back(this);
  if (handler_types_ & HANDLER_EXCEPTION)
    previous_filter_ = ::SetUnhandledExceptionFilter(&HandleException);
  if (handler_types_ & HANDLER_INVALID_PARAMETER)
    previous_iph_ = _set_invalid_parameter_handler(&HandleInvalidParameter);
  if (handler_types_ & HANDLER_PURECALL)
    previous_pch_ = _set_purecall_handler(&HandlePureVirtualCall);
  ::LeaveCriticalSection(&g_handler_stack_lock);
}

ExceptionHandler::~ExceptionHandler() {
  if (handler_types_ != HANDLER_NONE) {
    ::EnterCriticalSection(&g_handler_stack_lock);
    RemoveFromHandlerStack();
    ::LeaveCriticalSection(&g_handler_stack_lock);
  }

  if (!IsOutOfProcess()) {
    is_shutdown_ = true;
    if (handler_thread_.IsValid()) {
      ::ReleaseSemaphore(handler_start_semaphore_.Get(), 1, nullptr);
      ::WaitForSingleObject(handler_thread_.Get(), kHandlerThreadExitTimeoutMs);
      handler_thread_.Close();
    }
    if (has_request_lock_)
      ::DeleteCriticalSection(&request_lock_);
    handler_start_semaphore_.Close();
    handler_finish_semaphore_.Close();
  }
  if (dbghelp_module_)
    ::FreeLibrary(dbghelp_module_);
  if (rpcrt4_module_)
    ::FreeLibrary(rpcrt4_module_);

  if (::InterlockedDecrement(&g_instance_count) == 0)
    ::DeleteCriticalSection(&g_handler_stack_lock);
  crash_generation_client_.reset();
}

void ExceptionHandler::RemoveFromHandlerStack() {
  if (!g_handler_stack)
    return;
  std::vector<ExceptionHandler*>& stack = *g_handler_stack;
  auto position = std::find(stack.begin(), stack.end(), this);
  if (position == stack.end())
    return;
  if (position + 1 != stack.end())
    fputs("warning: removing crash handler out of order\n", stderr);

  // Each hook this handler replaced goes back in force only when this
  // handler's hook is the one installed. Otherwise a newer handler holds
  // this handler's hook as its previous one; it takes over what this
  // handler replaced, so that no hook outlives its handler.
  auto successor_with = [&](int type) -> ExceptionHandler* {
    for (auto it = position + 1; it != stack.end(); ++it) {
      if ((*it)->handler_types_ & type)
        return *it;
    }
    return nullptr;
  };
  if (handler_types_ & HANDLER_EXCEPTION) {
    if (ExceptionHandler* successor = successor_with(HANDLER_EXCEPTION))
      successor->previous_filter_ = previous_filter_;
    else
      ::SetUnhandledExceptionFilter(previous_filter_);
  }
  if (handler_types_ & HANDLER_INVALID_PARAMETER) {
    if (ExceptionHandler* successor = successor_with(HANDLER_INVALID_PARAMETER))
      successor->previous_iph_ = previous_iph_;
    else
      _set_invalid_parameter_handler(previous_iph_);
  }
  if (handler_types_ & HANDLER_PURECALL) {
    if (ExceptionHandler* successor = successor_with(HANDLER_PURECALL))
      successor->previous_pch_ = previous_pch_;
    else
      _set_purecall_handler(previous_pch_);
  }

  stack.erase(position);
  if (stack.empty()) {
    delete g_handler_stack;
    g_handler_stack = nullptr;
  }
}

bool ExceptionHandler::WriteMinidumpForException(EXCEPTION_POINTERS* exinfo) {
  if (IsOutOfProcess())
    return WriteMinidumpWithException(::GetCurrentThreadId(), exinfo, nullptr);
  bool success = WriteMinidumpOnHandlerThread(exinfo, nullptr);
  UpdateNextID();
  return success;
}

// static
LONG WINAPI ExceptionHandler::HandleException(EXCEPTION_POINTERS* exinfo) {
  AutoExceptionHandler auto_handler;
  ExceptionHandler* current = auto_handler.get_handler();
  if (!current)
    return EXCEPTION_CONTINUE_SEARCH;

  DWORD code = exinfo->ExceptionRecord->ExceptionCode;
  if (code == EXCEPTION_INVALID_HANDLE &&
      current->consume_invalid_handle_exceptions_) {
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  bool is_debug_exception =
      code == EXCEPTION_BREAKPOINT || code == EXCEPTION_SINGLE_STEP;
  bool success = false;
  if (!is_debug_exception || current->handle_debug_exceptions_) {
    // Out of process the crashing thread only signals and waits, which
    // needs little stack; writing the dump here needs the handler thread.
    success = current->IsOutOfProcess()
                  ? current->WriteMinidumpWithException(::GetCurrentThreadId(),
                                                        exinfo, nullptr)
                  : current->WriteMinidumpOnHandlerThread(exinfo, nullptr);
  }
  if (success)
    return EXCEPTION_EXECUTE_HANDLER;
  if (current->previous_filter_)
    return current->previous_filter_(exinfo);
  return EXCEPTION_CONTINUE_SEARCH;
}

// static
void ExceptionHandler::HandleInvalidParameter(const wchar_t* expression,
                                              const wchar_t* function,
                                              const wchar_t* file,
                                              unsigned int line,
                                              uintptr_t reserved) {
  {
    AutoExceptionHandler auto_handler;
    ExceptionHandler* current = auto_handler.get_handler();
    bool success = false;
    if (current) {
      // Release runtimes pass null for all three strings.
      AssertionInfo assertion = {};
      CopyAssertionString(expression, assertion.expression);
      CopyAssertionString(function, assertion.function);
      CopyAssertionString(file, assertion.file);
      assertion.line = line;
      assertion.type = ASSERTION_INVALID_PARAMETER;

      SyntheticException exception;
      ::RtlCaptureContext(&exception.context);
      FillSyntheticException(kInvalidParameterExitCode, assertion.expression,
                             assertion.file, assertion.line, &exception);
      success =
          current->IsOutOfProcess()
              ? current->WriteMinidumpWithException(
                    ::GetCurrentThreadId(), &exception.pointers, &assertion)
              : current->WriteMinidumpOnHandlerThread(&exception.pointers,
                                                      &assertion);
      if (!success && current->previous_iph_)
        current->previous_iph_(expression, function, file, line, reserved);
    }
    if (!success && (!current || !current->previous_iph_))
      CallRuntimeInvalidParameter(expression, function, file, line, reserved);
  }
  // The process is broken: no at-exit code may run, and its exit code must
  // not read as success.
  ::TerminateProcess(::GetCurrentProcess(), kInvalidParameterExitCode);
}

// static
void ExceptionHandler::HandlePureVirtualCall() {
  {
    AutoExceptionHandler auto_handler;
    ExceptionHandler* current = auto_handler.get_handler();
    if (!current)
      return;
    AssertionInfo assertion = {};
    assertion.type = ASSERTION_PURE_VIRTUAL_CALL;

    SyntheticException exception;
    ::RtlCaptureContext(&exception.context);
    FillSyntheticException(kPureCallExitCode, assertion.expression,
                           assertion.file, assertion.line, &exception);
    bool success =
        current->IsOutOfProcess()
            ? current->WriteMinidumpWithException(
                  ::GetCurrentThreadId(), &exception.pointers, &assertion)
            : current->WriteMinidumpOnHandlerThread(&exception.pointers,
                                                    &assertion);
    if (!success) {
      // Without a previous handler the runtime's own reaction follows.
      if (!current->previous_pch_)
        return;
      current->previous_pch_();
    }
  }
  ::TerminateProcess(::GetCurrentProcess(), kPureCallExitCode);
}

// static
DWORD WINAPI ExceptionHandler::ExceptionHandlerThreadMain(void* parameter) {
  ExceptionHandler* self = static_cast<ExceptionHandler*>(parameter);
  for (;;) {
    if (::WaitForSingleObject(self->handler_start_semaphore_.Get(), INFINITE) !=
        WAIT_OBJECT_0) {
      continue;
    }
    if (self->is_shutdown_)
      break;
    self->handler_return_value_ = self->WriteMinidumpWithException(
        self->requesting_thread_id_, self->exception_info_, self->assertion_);
    ::ReleaseSemaphore(self->handler_finish_semaphore_.Get(), 1, nullptr);
  }
  return 0;
}

bool ExceptionHandler::WriteMinidumpOnHandlerThread(EXCEPTION_POINTERS* exinfo,
                                                    AssertionInfo* assertion) {
  if (!has_request_lock_)
    return false;
  ::EnterCriticalSection(&request_lock_);
  if (!handler_thread_.IsValid()) {
    ::LeaveCriticalSection(&request_lock_);
    return false;
  }
  requesting_thread_id_ = ::GetCurrentThreadId();
  exception_info_ = exinfo;
  assertion_ = assertion;
  ::ReleaseSemaphore(handler_start_semaphore_.Get(), 1, nullptr);
  ::WaitForSingleObject(handler_finish_semaphore_.Get(), INFINITE);
  requesting_thread_id_ = 0;
  exception_info_ = nullptr;
  assertion_ = nullptr;
  bool result = handler_return_value_;
  ::LeaveCriticalSection(&request_lock_);
  return result;
}

bool ExceptionHandler::WriteMinidumpWithException(DWORD requesting_thread_id,
                                                  EXCEPTION_POINTERS* exinfo,
                                                  AssertionInfo* assertion) {
  if (filter_ && !filter_(callback_context_, exinfo, assertion))
    return false;
  bool success =
      IsOutOfProcess()
          ? crash_generation_client_->RequestDump(exinfo, assertion)
          : WriteMinidumpInProcess(requesting_thread_id, exinfo, assertion);
  if (callback_) {
    return callback_(dump_path_.c_str(), next_minidump_id_.c_str(),
                     callback_context_, exinfo, assertion, success);
  }
  return success;
}

bool ExceptionHandler::WriteMinidumpInProcess(DWORD requesting_thread_id,
                                              EXCEPTION_POINTERS* exinfo,
                                              AssertionInfo* assertion) {
  if (!minidump_write_dump_)
    return false;
  base::win::ScopedHandle dump_file(
      ::CreateFileW(next_minidump_path_.c_str(), GENERIC_WRITE, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!dump_file.IsValid())
    return false;

  MINIDUMP_USER_STREAM user_streams[2] = {};
  ULONG user_stream_count = 0;
  RequesterInfo requester = {kRequesterInfoValid, ::GetCurrentThreadId(),
                             requesting_thread_id};
  user_streams[user_stream_count++] = {kDumpRequesterStreamType,
                                       sizeof(requester), &requester};
  if (assertion) {
    user_streams[user_stream_count++] = {kDumpAssertionStreamType,
                                         sizeof(*assertion), assertion};
  }
  MINIDUMP_USER_STREAM_INFORMATION user_stream_info = {user_stream_count,
                                                       user_streams};

  MINIDUMP_EXCEPTION_INFORMATION dump_exception = {requesting_thread_id, exinfo,
                                                   FALSE};
  if (exinfo) {
    // The code around the faulting instruction, as far as it is committed.
    ULONG64 ip = exinfo->ContextRecord->Rip;
    MEMORY_BASIC_INFORMATION region = {};
    if (::VirtualQueryEx(::GetCurrentProcess(), reinterpret_cast<void*>(ip),
                         &region, sizeof(region)) &&
        region.State == MEM_COMMIT) {
      ULONG64 region_start = reinterpret_cast<ULONG64>(region.BaseAddress);
      ULONG64 region_end = region_start + region.RegionSize;
      ULONG64 start = std::max(region_start, ip - kIpMemorySize);
      ULONG64 end = std::min(region_end, ip + kIpMemorySize);
      app_memory_info_[0] = {start, static_cast<ULONG>(end - start)};
    }
  }

  MemoryCallbackContext memory_context = {
      app_memory_info_.data(),
      app_memory_info_.data() + app_memory_info_.size()};
  MINIDUMP_CALLBACK_INFORMATION callback_info = {&MinidumpWriteDumpCallback,
                                                 &memory_context};

  MiniDumpWriteDumpFunction write_dump =
      reinterpret_cast<MiniDumpWriteDumpFunction>(minidump_write_dump_);
  ScopedDbghelpSession session(dbghelp_module_, ::GetCurrentProcess(),
                               ScopedDbghelpSession::Locking::kUnlocked);
  BOOL written = write_dump(
      ::GetCurrentProcess(), ::GetCurrentProcessId(), dump_file.Get(),
      static_cast<MINIDUMP_TYPE>(dump_type_),
      exinfo ? &dump_exception : nullptr, &user_stream_info, &callback_info);
  return written != FALSE;
}

// static
BOOL CALLBACK
ExceptionHandler::MinidumpWriteDumpCallback(void* context,
                                            MINIDUMP_CALLBACK_INPUT* input,
                                            MINIDUMP_CALLBACK_OUTPUT* output) {
  switch (input->CallbackType) {
    case ModuleCallback:
    case IncludeModuleCallback:
    case ThreadCallback:
    case IncludeThreadCallback:
      return TRUE;
    case MemoryCallback: {
      MemoryCallbackContext* memory =
          static_cast<MemoryCallbackContext*>(context);
      const AppMemory* next = static_cast<const AppMemory*>(memory->next);
      const AppMemory* end = static_cast<const AppMemory*>(memory->end);
      // The reserved first region counts only once a crash filled it.
      while (next != end && next->address == 0)
        ++next;
      if (next == end) {
        memory->next = end;
        return FALSE;
      }
      output->MemoryBase = next->address;
      output->MemorySize = next->length;
      memory->next = next + 1;
      return TRUE;
    }
    case CancelCallback:
      output->Cancel = FALSE;
      output->CheckCancel = FALSE;
      return TRUE;
    default:
      return FALSE;
  }
}

void ExceptionHandler::UpdateNextID() {
  UUID id = {};
  if (uuid_create_)
    reinterpret_cast<UuidCreateFunction>(uuid_create_)(&id);
  next_minidump_id_ = FormatDumpId(id);
  next_minidump_path_ = base::StringPrintf(L"%ls\\%ls.dmp", dump_path_.c_str(),
                                           next_minidump_id_.c_str());
  if (next_minidump_path_.size() >= MAX_PATH)
    next_minidump_path_.resize(MAX_PATH - 1);
}

}  // namespace crash_reporter

// The runtime's reaction to a pure call (msvcrt.dll exports it; no header
// declares it).
extern "C" int __cdecl _purecall();

// GCC's vtables send a call of a pure virtual function here, not to the
// runtime's _purecall, so the pure-call handler installed with
// _set_purecall_handler would never hear of it. Defined beside the handler,
// which is always linked where it is installed, so that it replaces the
// C++ runtime's version.
extern "C" void __cxa_pure_virtual() {
  if (_purecall_handler handler = crash_reporter::GetInstalledPureCallHandler())
    handler();
  // The runtime's own reaction; it ends the process.
  _purecall();
  ::TerminateProcess(::GetCurrentProcess(), crash_reporter::kPureCallExitCode);
}
