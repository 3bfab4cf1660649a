#include "base/message_loop/message_pump_win.h"

#include <windows.h>

#include <limits.h>

#include <memory>
#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_samples.h"
#include "base/run_loop.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace base {

namespace {

// Windows need a display under Wine (an X server); on Windows they always
// work.
bool CanCreateWindows() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  bool under_wine = ntdll && ::GetProcAddress(ntdll, "wine_get_version");
  if (!under_wine)
    return true;
  char display[256];
  return ::GetEnvironmentVariableA("DISPLAY", display, sizeof(display)) > 0;
}

#define SKIP_WITHOUT_WINDOWS()                                        \
  do {                                                                \
    if (!CanCreateWindows())                                          \
      GTEST_SKIP() << "UI message loops need a display: set DISPLAY"; \
  } while (0)

TEST(MessagePumpWinTest, GetDelayMs) {
  TimeTicks now = TimeTicks::Now();
  struct Case {
    TimeTicks delayed_work_time;
    int expected;
  } cases[] = {
      {TimeTicks(), -1},
      {now - TimeDelta::FromMilliseconds(5), 0},
      {now, 0},
      {now + TimeDelta::FromMicroseconds(1), 1},
      {now + TimeDelta::FromMicroseconds(5500), 6},
      {now + TimeDelta::FromMilliseconds(10), 10},
      {TimeTicks::Max(), INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.delayed_work_time - now).InMicroseconds());
    EXPECT_EQ(c.expected, MessagePumpWin::GetDelayMs(c.delayed_work_time, now));
  }
}

HistogramBase::Count ProblemCount(int sample) {
  HistogramBase* histogram =
      LinearHistogram::FactoryGet("Base.MessageLoopProblem", 1, 4, 5,
                                  HistogramBase::kUmaTargetedHistogramFlag);
  return histogram->SnapshotSamples()->GetCount(sample);
}

// UI pump ---------------------------------------------------------------------

int CountWorkMessages(HWND window) {
  int count = 0;
  MSG msg;
  while (::PeekMessageW(&msg, window, MessagePumpForUI::kMsgHaveWork,
                        MessagePumpForUI::kMsgHaveWork, PM_REMOVE)) {
    ++count;
  }
  return count;
}

TEST(MessagePumpForUITest, OneWakeUpMessageInFlight) {
  SKIP_WITHOUT_WINDOWS();
  MessagePumpForUI pump;
  ASSERT_TRUE(pump.message_window());
  pump.ScheduleWork();
  pump.ScheduleWork();
  EXPECT_EQ(1, CountWorkMessages(pump.message_window()));
}

TEST(MessagePumpForUITest, WmQuitEndsTheRunAndIsPostedAgain) {
  SKIP_WITHOUT_WINDOWS();
  MessageLoopForUI loop;
  HistogramBase::Count before = ProblemCount(3);
  std::vector<int> order;
  loop.task_runner()->PostTask(FROM_HERE, Bind(
                                              [](std::vector<int>* order) {
                                                order->push_back(1);
                                                ::PostQuitMessage(7);
                                              },
                                              &order));
  RunLoop().Run();  // Ended by the WM_QUIT, not by Quit().
  EXPECT_EQ(std::vector<int>{1}, order);
  EXPECT_EQ(before + 1, ProblemCount(3));

  // An outer GetMessage loop sees it.
  MSG msg;
  ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(7u, msg.wParam);
}

// Handles the messages of a test window.
class TestWindow {
 public:
  TestWindow() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &TestWindow::WndProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"MessagePumpForUITestWindow";
    atom_ = ::RegisterClassExW(&wc);
    hwnd_ = ::CreateWindowExW(0, MAKEINTATOM(atom_), nullptr, 0, 0, 0, 0, 0,
                              HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~TestWindow() {
    ::DestroyWindow(hwnd_);
    ::UnregisterClassW(MAKEINTATOM(atom_), ::GetModuleHandleW(nullptr));
  }

  HWND hwnd() const { return hwnd_; }

  // Called for WM_USER messages.
  Callback<void(WPARAM)> on_user_message;

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd,
                                  UINT message,
                                  WPARAM wparam,
                                  LPARAM lparam) {
    TestWindow* self =
        reinterpret_cast<TestWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_USER && self && !self->on_user_message.is_null()) {
      self->on_user_message.Run(wparam);
      return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  ATOM atom_;
  HWND hwnd_;
};

void AppendInt(std::vector<int>* order, int value) {
  order->push_back(value);
}

TEST(MessagePumpForUITest, RunLoopInsideATaskDispatchesMessagesOnly) {
  SKIP_WITHOUT_WINDOWS();
  MessageLoopForUI loop;
  TestWindow window;
  std::vector<int> order;
  RunLoop* nested_run_loop = nullptr;
  window.on_user_message = Bind(
      [](std::vector<int>* order, RunLoop** nested, WPARAM wparam) {
        order->push_back(static_cast<int>(wparam));
        if (wparam == 2)
          (*nested)->Quit();
      },
      &order, &nested_run_loop);

  RunLoop outer;
  loop.task_runner()->PostTask(
      FROM_HERE, Bind(
                     [](MessageLoop* loop, HWND hwnd, std::vector<int>* order,
                        RunLoop** nested_run_loop) {
                       // Posted now, but it must wait for this task to end.
                       loop->task_runner()->PostTask(
                           FROM_HERE, Bind(&AppendInt, order, 3));
                       ::PostMessageW(hwnd, WM_USER, 1, 0);
                       ::PostMessageW(hwnd, WM_USER, 2, 0);
                       RunLoop nested;
                       *nested_run_loop = &nested;
                       nested.Run();
                       order->push_back(0);
                     },
                     &loop, window.hwnd(), &order, &nested_run_loop));
  loop.task_runner()->PostTask(FROM_HERE, Bind(&AppendInt, &order, 4));
  loop.task_runner()->PostTask(FROM_HERE, outer.QuitWhenIdleClosure());
  outer.Run();
  EXPECT_EQ((std::vector<int>{1, 2, 0, 4, 3}), order);
}

TEST(MessagePumpForUITest, NonNestableTaskWaitsForOutermostLevel) {
  SKIP_WITHOUT_WINDOWS();
  MessageLoopForUI loop;
  TestWindow window;
  std::vector<int> order;
  // A window procedure dispatched by the pump, outside any task, runs a
  // nested level: it runs ordinary tasks but defers non-nestable ones.
  window.on_user_message = Bind(
      [](MessageLoop* loop, std::vector<int>* order, WPARAM wparam) {
        RunLoop nested;
        loop->task_runner()->PostNonNestableTask(FROM_HERE,
                                                 Bind(&AppendInt, order, 3));
        loop->task_runner()->PostTask(FROM_HERE, Bind(&AppendInt, order, 1));
        loop->task_runner()->PostTask(FROM_HERE, nested.QuitWhenIdleClosure());
        nested.Run();
        order->push_back(2);
      },
      &loop, &order);
  ::PostMessageW(window.hwnd(), WM_USER, 0, 0);

  RunLoop outer;
  loop.task_runner()->PostDelayedTask(FROM_HERE, outer.QuitWhenIdleClosure(),
                                      TimeDelta::FromMilliseconds(1));
  outer.Run();
  EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
}

class QuitOnDispatch : public MessagePumpDispatcher {
 public:
  explicit QuitOnDispatch(UINT quit_message) : quit_message_(quit_message) {}
  uint32_t Dispatch(const MSG& msg) override {
    seen.push_back(msg.message);
    if (msg.message == quit_message_)
      return POST_DISPATCH_QUIT_LOOP;
    return POST_DISPATCH_PERFORM_DEFAULT;
  }
  std::vector<UINT> seen;

 private:
  UINT quit_message_;
};

TEST(MessagePumpForUITest, DispatcherSeesMessagesFirst) {
  SKIP_WITHOUT_WINDOWS();
  MessageLoopForUI loop;
  TestWindow window;
  std::vector<int> order;
  window.on_user_message =
      Bind([](std::vector<int>* order,
              WPARAM wparam) { order->push_back(static_cast<int>(wparam)); },
           &order);
  QuitOnDispatch dispatcher(WM_USER + 5);
  ::PostMessageW(window.hwnd(), WM_USER, 1, 0);
  ::PostMessageW(window.hwnd(), WM_USER + 5, 0, 0);
  RunLoop(&dispatcher).Run();
  // WM_USER was dispatched as usual; the pump's own wake-up message never
  // reaches the dispatcher.
  EXPECT_EQ(std::vector<int>{1}, order);
  EXPECT_EQ((std::vector<UINT>{WM_USER, WM_USER + 5}), dispatcher.seen);
}

TEST(MessagePumpForUITest, ShortDelayedTaskRunsBeforeTheWindowsTimer) {
  SKIP_WITHOUT_WINDOWS();
  MessageLoopForUI loop;
  RunLoop run_loop;
  TimeTicks start = TimeTicks::Now();
  TimeTicks ran;
  loop.task_runner()->PostDelayedTask(
      FROM_HERE,
      Bind(
          [](TimeTicks* ran, RunLoop* run_loop) {
            *ran = TimeTicks::Now();
            run_loop->Quit();
          },
          &ran, &run_loop),
      TimeDelta::FromMilliseconds(5));
  run_loop.Run();
  EXPECT_GE(ran - start, TimeDelta::FromMilliseconds(5));
}

// I/O pump --------------------------------------------------------------------

TEST(MessagePumpForIOTest, OneWakeUpCompletionInFlight) {
  // Two wake-ups give one completion, consumed by the first wait.
  MessagePumpForIO pump;
  pump.ScheduleWork();
  pump.ScheduleWork();
  EXPECT_TRUE(pump.WaitForIOCompletion(0, nullptr));
  EXPECT_FALSE(pump.WaitForIOCompletion(0, nullptr));
}

class RecordingHandler : public MessagePumpForIO::IOHandler {
 public:
  explicit RecordingHandler(std::vector<int>* order, int id)
      : order_(order), id_(id) {}
  void OnIOCompleted(MessagePumpForIO::IOContext* context,
                     DWORD bytes_transfered,
                     DWORD error) override {
    order_->push_back(id_);
    last_bytes = bytes_transfered;
    last_error = error;
  }
  DWORD last_bytes = 0;
  DWORD last_error = 0;

 private:
  std::vector<int>* order_;
  int id_;
};

// The two ends of a pipe opened for overlapped I/O.
struct OverlappedPipe {
  OverlappedPipe() {
    wchar_t name[64];
    swprintf(name, 64, L"\\\\.\\pipe\\message_pump_io_test_%lu_%p",
             ::GetCurrentProcessId(), this);
    server.Set(::CreateNamedPipeW(
        name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    client.Set(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  }
  win::ScopedHandle server;
  win::ScopedHandle client;
};

// Writes |size| bytes to |handle| and waits until the write is done (its
// completion is then queued on the port).
bool WriteAndWait(HANDLE handle,
                  MessagePumpForIO::IOContext* context,
                  DWORD size) {
  static const char kData[16] = "0123456789abcde";
  if (!::WriteFile(handle, kData, size, nullptr, &context->overlapped) &&
      ::GetLastError() != ERROR_IO_PENDING) {
    return false;
  }
  DWORD written = 0;
  return ::GetOverlappedResult(handle, &context->overlapped, &written, TRUE) &&
         written == size;
}

TEST(MessagePumpForIOTest, FilteredWaitKeepsOtherCompletionsForLater) {
  MessageLoopForIO loop;
  OverlappedPipe pipe;
  ASSERT_TRUE(pipe.server.IsValid());
  ASSERT_TRUE(pipe.client.IsValid());

  std::vector<int> order;
  RecordingHandler handler_a(&order, 1);
  RecordingHandler handler_b(&order, 2);
  ASSERT_TRUE(loop.RegisterIOHandler(pipe.server.Get(), &handler_a));
  ASSERT_TRUE(loop.RegisterIOHandler(pipe.client.Get(), &handler_b));

  // B's completion arrives first, then A's.
  MessagePumpForIO::IOContext context_b;
  MessagePumpForIO::IOContext context_a;
  ASSERT_TRUE(WriteAndWait(pipe.client.Get(), &context_b, 3));
  ASSERT_TRUE(WriteAndWait(pipe.server.Get(), &context_a, 5));

  // Waiting for A: B's completion comes out of the port first and is kept
  // (each wait handles one completion), then A's is delivered.
  EXPECT_TRUE(loop.WaitForIOCompletion(INFINITE, &handler_a));
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(loop.WaitForIOCompletion(INFINITE, &handler_a));
  EXPECT_EQ(std::vector<int>{1}, order);
  EXPECT_EQ(5u, handler_a.last_bytes);

  // The next unfiltered wait delivers the kept one without asking the
  // port.
  EXPECT_TRUE(loop.WaitForIOCompletion(0, nullptr));
  EXPECT_EQ((std::vector<int>{1, 2}), order);
  EXPECT_EQ(3u, handler_b.last_bytes);
  EXPECT_FALSE(loop.WaitForIOCompletion(0, nullptr));
}

TEST(MessagePumpForIOTest, CompletionsAreDeliveredBetweenTasks) {
  MessageLoopForIO loop;
  OverlappedPipe pipe;
  ASSERT_TRUE(pipe.server.IsValid());
  std::vector<int> order;
  RecordingHandler handler(&order, 7);
  ASSERT_TRUE(loop.RegisterIOHandler(pipe.server.Get(), &handler));
  MessagePumpForIO::IOContext context;
  ASSERT_TRUE(WriteAndWait(pipe.server.Get(), &context, 4));
  RunLoop().RunUntilIdle();
  EXPECT_EQ(std::vector<int>{7}, order);
}

TEST(MessagePumpForIOTest, RegisteringAnInvalidHandleFails) {
  MessageLoopForIO loop;
  std::vector<int> order;
  RecordingHandler handler(&order, 1);
  EXPECT_FALSE(loop.RegisterIOHandler(nullptr, &handler));
}

}  // namespace

}  // namespace base
