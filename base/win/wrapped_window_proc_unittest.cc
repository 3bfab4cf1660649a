/*
 * Checks how a structured exception raised below a guard is answered, first by calling the
 * installed filter directly, then through internal::CallWithExceptionFilter and last through
 * WrappedWindowProc. Test functions raise kTestException, and the filters count their calls in
 * globals and answer with a fixed value or with the one a test put in g_guard_filter_answer.
 * Because these globals and the installed filter outlast a test, each test resets the counters it
 * compares and restores the filter it replaced.
 */
#include "base/win/wrapped_window_proc.h"

#include "gtest/gtest.h"

namespace base {
namespace win {
namespace {

int g_filter_calls = 0;

int ExecuteHandlerFilter(EXCEPTION_POINTERS* info) {
  ++g_filter_calls;
  return EXCEPTION_EXECUTE_HANDLER;
}

int ContinueSearchFilter(EXCEPTION_POINTERS* info) {
  ++g_filter_calls;
  return EXCEPTION_CONTINUE_SEARCH;
}

TEST(WrappedWindowProcTest, SetFilterReturnsThePreviousOne) {
  // The filter in place before the test is known only from this return value, so it is kept and
  // put back by the last call, which checks the second replacement too.
  WinProcExceptionFilter original =
      SetWinProcExceptionFilter(&ExecuteHandlerFilter);
  EXPECT_EQ(&ExecuteHandlerFilter,
            SetWinProcExceptionFilter(&ContinueSearchFilter));
  EXPECT_EQ(&ContinueSearchFilter, SetWinProcExceptionFilter(original));
}

TEST(WrappedWindowProcTest, CallExceptionFilter) {
  WinProcExceptionFilter original = SetWinProcExceptionFilter(nullptr);
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  CONTEXT context = {};
  EXCEPTION_POINTERS info = {&record, &context};

  g_filter_calls = 0;
  // Without a filter the search for a handler continues outward.
  EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, CallExceptionFilter(&info));
  EXPECT_EQ(0, g_filter_calls);

  SetWinProcExceptionFilter(&ExecuteHandlerFilter);
  EXPECT_EQ(EXCEPTION_EXECUTE_HANDLER, CallExceptionFilter(&info));
  EXPECT_EQ(1, g_filter_calls);

  SetWinProcExceptionFilter(original);
}

// The guard -----------------------------------------------------------------

constexpr DWORD kTestException = 0xE0000001;

int g_guard_filter_calls = 0;
int g_guard_filter_answer = EXCEPTION_CONTINUE_SEARCH;

int AnsweringFilter(EXCEPTION_POINTERS* info) {
  ++g_guard_filter_calls;
  EXPECT_EQ(kTestException, info->ExceptionRecord->ExceptionCode);
  EXPECT_NE(nullptr, info->ContextRecord);
  return g_guard_filter_answer;
}

// Counts destructions, to see whether a frame below the guard finished.
struct UnwindCounter {
  explicit UnwindCounter(int* count) : count_(count) {}
  ~UnwindCounter() { ++*count_; }
  int* count_;
};

// Flags of 0 make the exception continuable, so a filter that answers EXCEPTION_CONTINUE_EXECUTION
// brings control back after the call: 42 is returned and the destructor adds one to the int behind
// |argument|.
intptr_t RaiseContinuable(void* argument) {
  UnwindCounter counter(static_cast<int*>(argument));
  ::RaiseException(kTestException, 0, 0, nullptr);
  return 42;
}

intptr_t ReturnSeven(void* argument) {
  return 7;
}

TEST(WrappedWindowProcTest, GuardAnswers) {
  struct Case {
    int answer;
    intptr_t result;
    // A negative value means that the count is not compared.
    int finished;
  } cases[] = {
      // Resumed after RaiseException: the function finishes normally.
      {EXCEPTION_CONTINUE_EXECUTION, 42, 1},
      // The call is abandoned and returns 0 (whether the abandoned frames
      // run destructors is up to the compiler's unwinder: not checked).
      {EXCEPTION_EXECUTE_HANDLER, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    g_guard_filter_calls = 0;
    g_guard_filter_answer = c.answer;
    int finished = 0;
    EXPECT_EQ(c.result, internal::CallWithExceptionFilter(
                            &RaiseContinuable, &finished, &AnsweringFilter));
    EXPECT_EQ(1, g_guard_filter_calls);
    if (c.finished >= 0) {
      EXPECT_EQ(c.finished, finished);
    }
  }
  // Without an exception the filter is not asked: 7 comes through although g_guard_filter_answer
  // still holds EXCEPTION_EXECUTE_HANDLER from the last case.
  EXPECT_EQ(7, internal::CallWithExceptionFilter(&ReturnSeven, nullptr,
                                                 &AnsweringFilter));
}

int g_outer_filter_calls = 0;

int OuterFilter(EXCEPTION_POINTERS* info) {
  ++g_outer_filter_calls;
  return EXCEPTION_EXECUTE_HANDLER;
}

// The outer guard abandons this function while it is still inside the inner call, so the lines
// after that call run only if the inner guard kept the exception to itself.
intptr_t InnerGuard(void* argument) {
  // The inner filter passes the exception on.
  g_guard_filter_answer = EXCEPTION_CONTINUE_SEARCH;
  internal::CallWithExceptionFilter(&RaiseContinuable, argument,
                                    &AnsweringFilter);
  ADD_FAILURE() << "the inner guard handled the exception";
  return 1;
}

TEST(WrappedWindowProcTest, ContinueSearchReachesTheOuterGuard) {
  g_guard_filter_calls = 0;
  g_outer_filter_calls = 0;
  int finished = 0;
  EXPECT_EQ(0, internal::CallWithExceptionFilter(&InnerGuard, &finished,
                                                 &OuterFilter));
  // Each filter is asked once. The inner one's EXCEPTION_CONTINUE_SEARCH sends the search on to
  // OuterFilter, whose answer makes the outer call return 0.
  EXPECT_EQ(1, g_guard_filter_calls);
  EXPECT_EQ(1, g_outer_filter_calls);
}

LRESULT CALLBACK RaisingWindowProc(HWND hwnd,
                                   UINT message,
                                   WPARAM wparam,
                                   LPARAM lparam) {
  // The ordinary result is 5, not 0, so that a message that ran through can be told from one the
  // guard abandoned.
  if (message == WM_USER)
    ::RaiseException(kTestException, 0, 0, nullptr);
  return 5;
}

TEST(WrappedWindowProcTest, WindowProcedureUsesTheProcessFilter) {
  WinProcExceptionFilter original = SetWinProcExceptionFilter(&AnsweringFilter);
  g_guard_filter_calls = 0;
  g_guard_filter_answer = EXCEPTION_EXECUTE_HANDLER;
  WNDPROC proc = &WrappedWindowProc<&RaisingWindowProc>;
  EXPECT_EQ(5, proc(nullptr, WM_NULL, 0, 0));
  EXPECT_EQ(0, g_guard_filter_calls);
  // Handled by the filter: the message's result is 0.
  EXPECT_EQ(0, proc(nullptr, WM_USER, 0, 0));
  EXPECT_EQ(1, g_guard_filter_calls);
  SetWinProcExceptionFilter(original);
}

}  // namespace
}  // namespace win
}  // namespace base
