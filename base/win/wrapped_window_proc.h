#ifndef BASE_WIN_WRAPPED_WINDOW_PROC_H_
#define BASE_WIN_WRAPPED_WINDOW_PROC_H_

#include <windows.h>

#include <stdint.h>

namespace base {
namespace win {

// Offered an exception raised inside a wrapped window procedure; answers
// like an SEH filter (EXCEPTION_EXECUTE_HANDLER, EXCEPTION_CONTINUE_SEARCH).
typedef int (*WinProcExceptionFilter)(EXCEPTION_POINTERS* info);

// Installs the process-wide filter (null removes it) and returns the one it
// replaces. The crash reporter installs it; window procedures consult it.
WinProcExceptionFilter SetWinProcExceptionFilter(WinProcExceptionFilter filter);

// Asks the installed filter about |info|; without a filter the search for a
// handler continues outward (EXCEPTION_CONTINUE_SEARCH).
int CallExceptionFilter(EXCEPTION_POINTERS* info);

namespace internal {

typedef intptr_t (*GuardedFunction)(void* argument);

// Calls |function|(|argument|) under a structured-exception guard: an
// exception raised inside is offered to |filter| (null answers
// EXCEPTION_CONTINUE_SEARCH). EXCEPTION_CONTINUE_EXECUTION resumes at the
// point of the exception, EXCEPTION_CONTINUE_SEARCH lets outer handlers see
// it, and EXCEPTION_EXECUTE_HANDLER abandons the call, which then returns 0.
// The frames abandoned that way do not run their C++ destructors (GCC's
// unwinder leaves foreign exceptions alone): a filter that handles an
// exception should end the process soon, as the crash reporter's does.
// GCC has no __try/__except, so the guard is a small function with its own
// language handler.
intptr_t CallWithExceptionFilter(GuardedFunction function,
                                 void* argument,
                                 WinProcExceptionFilter filter);

struct WindowProcCall {
  WNDPROC proc;
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// Runs |call| under the process-wide window-procedure filter.
LRESULT CallWindowProcGuarded(WindowProcCall* call);

}  // namespace internal

// A window procedure that runs |proc| inside the guard: exceptions that the
// process-wide filter chooses to handle make the message's result 0; with no
// filter they travel on to outer handlers.
//
//   window_class.lpfnWndProc = &base::win::WrappedWindowProc<&MyWndProc>;
template <WNDPROC proc>
LRESULT CALLBACK
WrappedWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  internal::WindowProcCall call = {proc, hwnd, message, wparam, lparam};
  return internal::CallWindowProcGuarded(&call);
}

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_WRAPPED_WINDOW_PROC_H_
