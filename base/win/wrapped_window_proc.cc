#include "base/win/wrapped_window_proc.h"

#include <atomic>

namespace base {
namespace win {

namespace {

std::atomic<WinProcExceptionFilter> g_exception_filter{nullptr};

intptr_t RunWindowProc(void* argument) {
  internal::WindowProcCall* call =
      static_cast<internal::WindowProcCall*>(argument);
  return call->proc(call->hwnd, call->message, call->wparam, call->lparam);
}

}  // namespace

WinProcExceptionFilter SetWinProcExceptionFilter(
    WinProcExceptionFilter filter) {
  return g_exception_filter.exchange(filter);
}

int CallExceptionFilter(EXCEPTION_POINTERS* info) {
  WinProcExceptionFilter filter = g_exception_filter.load();
  return filter ? filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

namespace internal {

LRESULT CallWindowProcGuarded(WindowProcCall* call) {
  return CallWithExceptionFilter(&RunWindowProc, call, &CallExceptionFilter);
}

}  // namespace internal

}  // namespace win
}  // namespace base

// The guard. base_win_CallWithExceptionFilter(function, argument, filter)
// keeps |filter| in its frame, just above the callee's home area, and names
// base_win_ExceptionGuardHandler as its language handler in the unwind data;
// the system calls that handler for exceptions raised below the frame while
// it searches for a handler. The nop keeps the return address out of the
// epilogue, where the unwinder would not look for a handler.
extern "C" {

extern char base_win_ExceptionGuardResume[];

EXCEPTION_DISPOSITION base_win_ExceptionGuardHandler(
    EXCEPTION_RECORD* record,
    void* establisher_frame,
    CONTEXT* context,
    DISPATCHER_CONTEXT* dispatcher) {
  if (IS_UNWINDING(record->ExceptionFlags))
    return ExceptionContinueSearch;

  base::win::WinProcExceptionFilter filter =
      *reinterpret_cast<base::win::WinProcExceptionFilter*>(
          static_cast<char*>(establisher_frame) + 32);
  EXCEPTION_POINTERS pointers = {record, context};
  int action = filter ? filter(&pointers) : EXCEPTION_CONTINUE_SEARCH;
  if (action == EXCEPTION_CONTINUE_EXECUTION)
    return ExceptionContinueExecution;
  if (action != EXCEPTION_EXECUTE_HANDLER)
    return ExceptionContinueSearch;

  // Unwinds the frames below the guard and resumes after its call with 0
  // in the result register.
  ::RtlUnwindEx(establisher_frame, base_win_ExceptionGuardResume, record,
                nullptr, dispatcher->ContextRecord, dispatcher->HistoryTable);
  return ExceptionContinueSearch;  // Not reached.
}

intptr_t base_win_CallWithExceptionFilter(
    base::win::internal::GuardedFunction function,
    void* argument,
    base::win::WinProcExceptionFilter filter);

}  // extern "C"

asm(R"(
    .text
    .p2align 4
    .globl base_win_CallWithExceptionFilter
    .def base_win_CallWithExceptionFilter; .scl 2; .type 32; .endef
    .seh_proc base_win_CallWithExceptionFilter
base_win_CallWithExceptionFilter:
    subq $56, %rsp
    .seh_stackalloc 56
    .seh_endprologue
    .seh_handler base_win_ExceptionGuardHandler, @except
    movq %r8, 32(%rsp)
    movq %rcx, %rax
    movq %rdx, %rcx
    call *%rax
    nop
    .globl base_win_ExceptionGuardResume
base_win_ExceptionGuardResume:
    addq $56, %rsp
    ret
    .seh_endproc
)");

namespace base {
namespace win {
namespace internal {

intptr_t CallWithExceptionFilter(GuardedFunction function,
                                 void* argument,
                                 WinProcExceptionFilter filter) {
  return base_win_CallWithExceptionFilter(function, argument, filter);
}

}  // namespace internal
}  // namespace win
}  // namespace base
