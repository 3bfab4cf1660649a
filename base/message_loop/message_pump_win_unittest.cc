#include "base/message_loop/message_pump_win.h"

#include <windows.h>

#include <limits.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_samples.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread_task_runner_handle.h"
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

// An I/O pump whose wake-ups the system refuses (as a full message queue
// refuses a UI pump's; Wine has no such limit to reach).
class RefusingWakeUpPump : public MessagePumpForIO {
 private:
  bool PostWakeUp() override { return false; }
};

TEST(MessagePumpWinTest, RefusedWakeUpsAreCountedByThePumpFromAnyThread) {
  RefusingWakeUpPump* pump = new RefusingWakeUpPump;
  MessageLoop loop{std::unique_ptr<MessagePump>(pump)};
  HistogramBase::Count before = ProblemCount(1);
  auto schedule_on_other_thread = [pump] {
    std::thread([pump] { pump->ScheduleWork(); }).join();
  };

  // Outside Run(): counted all the same, without touching a run's state.
  schedule_on_other_thread();
  EXPECT_EQ(1, pump->schedule_work_error_count());
  EXPECT_FALSE(pump->last_schedule_work_error_time().is_null());

  // Inside Run(), and still there after it returned; each refusal let
  // the next wake-up try again.
  int in_run_before = -1;
  int in_run_after = -1;
  loop.task_runner()->PostTask(
      FROM_HERE, Bind(
                     [](MessagePumpWin* pump, int* before, int* after) {
                       *before = pump->schedule_work_error_count();
                       std::thread([pump] { pump->ScheduleWork(); }).join();
                       *after = pump->schedule_work_error_count();
                     },
                     pump, &in_run_before, &in_run_after));
  RunLoop().RunUntilIdle();
  EXPECT_EQ(in_run_before + 1, in_run_after);
  EXPECT_EQ(in_run_after, pump->schedule_work_error_count());
  schedule_on_other_thread();
  EXPECT_EQ(in_run_after + 1, pump->schedule_work_error_count());
  EXPECT_EQ(before + pump->schedule_work_error_count(), ProblemCount(1));
}

// Keeps a loop busy with one task that posts itself again, and notes how
// many tasks had run when each item of input (a Windows message, a
// completion) was handled. The input is made by the task numbered
// kInputAtTask.
class BusyLoop {
 public:
  static constexpr int kInputAtTask = 10;
  // Far more tasks than a pump may run without looking at its input.
  static constexpr int kMaxTasks =
      kInputAtTask + 4 * MessagePumpWin::kMaxBusyTurnsBetweenPolls;

  BusyLoop(size_t items, Closure make_input)
      : items_(items), make_input_(make_input) {}

  // Runs until every item was handled or kMaxTasks tasks ran.
  void Run() {
    PostTask();
    run_loop_.Run();
  }

  void InputHandled() { handled_at_.push_back(tasks_run_); }

  // Each item was handled between two tasks, after the input was made and
  // within the bound, while tasks kept coming.
  void ExpectInputInterleavedWithTasks() {
    ASSERT_EQ(items_, handled_at_.size());
    EXPECT_GE(handled_at_.front(), kInputAtTask);
    EXPECT_LE(handled_at_.back(),
              kInputAtTask + MessagePumpWin::kMaxBusyTurnsBetweenPolls +
                  static_cast<int>(items_));
    for (size_t i = 1; i < handled_at_.size(); ++i)
      EXPECT_LT(handled_at_[i - 1], handled_at_[i]);
  }

 private:
  void PostTask() {
    ThreadTaskRunnerHandle::Get()->PostTask(
        FROM_HERE, Bind(&BusyLoop::RunTask, Unretained(this)));
  }

  void RunTask() {
    ++tasks_run_;
    if (tasks_run_ == kInputAtTask)
      make_input_.Run();
    if (handled_at_.size() == items_ || tasks_run_ == kMaxTasks) {
      run_loop_.Quit();
      return;
    }
    PostTask();
  }

  const size_t items_;
  Closure make_input_;
  RunLoop run_loop_;
  int tasks_run_ = 0;
  std::vector<int> handled_at_;
};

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

void AppendIntAndQuit(std::vector<int>* order, int value, RunLoop* run_loop) {
  order->push_back(value);
  run_loop->Quit();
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

TEST(MessagePumpForUITest, MessagesInterleaveWithABusyStreamOfTasks) {
  SKIP_WITHOUT_WINDOWS();
  MessageLoopForUI loop;
  TestWindow window;
  BusyLoop busy(3, Bind(
                       [](HWND hwnd) {
                         for (int i = 0; i < 3; ++i)
                           ::PostMessageW(hwnd, WM_USER, 0, 0);
                       },
                       window.hwnd()));
  window.on_user_message = Bind(
      [](BusyLoop* busy, WPARAM) { busy->InputHandled(); }, Unretained(&busy));
  busy.Run();
  busy.ExpectInputInterleavedWithTasks();
}

// Between tasks the pump looks for messages only now and then; it always
// looks before it counts as idle.
TEST(MessagePumpForUITest, RunUntilIdleHandlesMessagesPostedByTasks) {
  SKIP_WITHOUT_WINDOWS();
  MessageLoopForUI loop;
  TestWindow window;
  std::vector<int> order;
  window.on_user_message = Bind(
      [](std::vector<int>* order, WPARAM) { order->push_back(2); }, &order);
  loop.task_runner()->PostTask(FROM_HERE,
                               Bind(
                                   [](HWND hwnd, std::vector<int>* order) {
                                     order->push_back(1);
                                     ::PostMessageW(hwnd, WM_USER, 0, 0);
                                   },
                                   window.hwnd(), &order));
  RunLoop().RunUntilIdle();
  EXPECT_EQ((std::vector<int>{1, 2}), order);
}

TEST(MessagePumpForUITest, ShortDelayedTaskRunsBeforeTheWindowsTimer) {
  SKIP_WITHOUT_WINDOWS();
  MessagePumpForUI* pump = new MessagePumpForUI;
  MessageLoop loop{std::unique_ptr<MessagePump>(pump)};
  RunLoop run_loop;

  // Should the pump wait for its timer alone it would never wake below:
  // this wakes it, and the test fails, instead of hanging.
  WaitableEvent ran_in_time(WaitableEvent::ResetPolicy::MANUAL,
                            WaitableEvent::InitialState::NOT_SIGNALED);
  bool woken_by_watchdog = false;
  std::thread watchdog([&] {
    if (!ran_in_time.TimedWait(TimeDelta::FromSeconds(30))) {
      woken_by_watchdog = true;
      ::PostMessageW(pump->message_window(), WM_NULL, 0, 0);
    }
  });

  const TimeDelta kDelay = TimeDelta::FromMilliseconds(5);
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
      kDelay);
  // Runs right after the delayed task was queued, which set the pump's
  // Windows timer (at least 10 ms) unless the task was due already. The
  // pump must then wake by itself when the delayed task is due.
  struct Killed {
    bool before_due = false;
    bool timer = false;
  } killed;
  loop.task_runner()->PostTask(
      FROM_HERE, Bind(
                     [](MessagePumpForUI* pump, TimeTicks due, Killed* killed) {
                       killed->before_due = TimeTicks::Now() < due;
                       killed->timer =
                           ::KillTimer(pump->message_window(),
                                       reinterpret_cast<UINT_PTR>(pump)) !=
                           FALSE;
                     },
                     pump, start + kDelay, &killed));
  run_loop.Run();
  ran_in_time.Signal();
  watchdog.join();
  if (killed.before_due) {
    EXPECT_TRUE(killed.timer);
  }
  EXPECT_FALSE(woken_by_watchdog);
  EXPECT_GE(ran - start, kDelay);
}

// A modal loop (a message box, a menu, a window being dragged) knows
// nothing of the message loop: it dispatches the pump's wake-up and timer
// messages to the pump's window, whose procedure runs the tasks.
TEST(MessagePumpForUITest, ModalLoopStillRunsTasksAndDelayedTasks) {
  SKIP_WITHOUT_WINDOWS();
  MessageLoopForUI loop;
  TestWindow window;
  RunLoop outer;

  struct Seen {
    // The message the modal loop was dispatching to the pump's window when
    // each task ran; 0 when it did not run there.
    UINT task_ran_during = 0;
    UINT delayed_task_ran_during = 0;
    UINT dispatching = 0;
  } seen;
  const TimeDelta kDelay = TimeDelta::FromMilliseconds(30);
  window.on_user_message = Bind(
      [](MessageLoop* loop, HWND test_window, TimeDelta delay, Seen* seen,
         RunLoop* outer, WPARAM) {
        loop->task_runner()->PostTask(
            FROM_HERE,
            Bind([](Seen* seen) { seen->task_ran_during = seen->dispatching; },
                 seen));
        TimeTicks due = TimeTicks::Now() + delay;
        loop->task_runner()->PostDelayedTask(
            FROM_HERE,
            Bind(
                [](Seen* seen) {
                  seen->delayed_task_ran_during = seen->dispatching;
                },
                seen),
            delay);
        MSG msg;
        while (!(seen->task_ran_during && seen->delayed_task_ran_during) &&
               ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
          bool for_pump = msg.hwnd != test_window;
          seen->dispatching = for_pump ? msg.message : 0;
          ::TranslateMessage(&msg);
          ::DispatchMessageW(&msg);
          seen->dispatching = 0;
          // A wake-up, or a timer once the task is due, that ran nothing
          // means the pump's window ignores them: stop rather than hang.
          if (for_pump && msg.message == MessagePumpForUI::kMsgHaveWork &&
              !seen->task_ran_during) {
            break;
          }
          if (for_pump && msg.message == WM_TIMER &&
              !seen->delayed_task_ran_during && TimeTicks::Now() >= due) {
            break;
          }
        }
        outer->Quit();
      },
      &loop, window.hwnd(), kDelay, &seen, &outer);

  // Sent from another thread, the message is handled inside the pump's
  // PeekMessage, outside any task (tasks would forbid nested ones).
  std::thread sender(
      [&window] { ::SendMessageW(window.hwnd(), WM_USER, 0, 0); });
  outer.Run();
  sender.join();
  EXPECT_EQ(MessagePumpForUI::kMsgHaveWork, seen.task_ran_during);
  EXPECT_EQ(static_cast<UINT>(WM_TIMER), seen.delayed_task_ran_during);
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

TEST(MessagePumpForIOTest, RunUntilIdleDeliversCompletionsOfTasks) {
  MessageLoopForIO loop;
  OverlappedPipe pipe;
  ASSERT_TRUE(pipe.server.IsValid());
  std::vector<int> order;
  RecordingHandler handler(&order, 2);
  ASSERT_TRUE(loop.RegisterIOHandler(pipe.server.Get(), &handler));
  MessagePumpForIO::IOContext context;
  // The first turn runs a task and looks at the port; the write comes from
  // the task of the second.
  loop.task_runner()->PostTask(
      FROM_HERE,
      Bind(
          [](HANDLE server, MessagePumpForIO::IOContext* context,
             std::vector<int>* order) {
            ThreadTaskRunnerHandle::Get()->PostTask(
                FROM_HERE,
                Bind(
                    [](HANDLE server, MessagePumpForIO::IOContext* context,
                       std::vector<int>* order) {
                      order->push_back(1);
                      // Queued on the port by the time it returns.
                      if (!WriteAndWait(server, context, 4))
                        order->push_back(-1);
                    },
                    server, context, order));
          },
          pipe.server.Get(), &context, &order));
  RunLoop().RunUntilIdle();
  EXPECT_EQ((std::vector<int>{1, 2}), order);
}

TEST(MessagePumpForIOTest, CompletionsInterleaveWithABusyStreamOfTasks) {
  MessageLoopForIO loop;
  OverlappedPipe pipe;
  ASSERT_TRUE(pipe.server.IsValid());
  class Handler : public MessagePumpForIO::IOHandler {
   public:
    BusyLoop* busy = nullptr;
    void OnIOCompleted(MessagePumpForIO::IOContext*, DWORD, DWORD) override {
      busy->InputHandled();
    }
  } handler;
  ASSERT_TRUE(loop.RegisterIOHandler(pipe.server.Get(), &handler));
  MessagePumpForIO::IOContext contexts[3];
  bool written = true;
  BusyLoop busy(3, Bind(
                       [](HANDLE server, MessagePumpForIO::IOContext* contexts,
                          bool* written) {
                         // Queued on the port by the time each returns.
                         for (int i = 0; i < 3; ++i)
                           *written &= WriteAndWait(server, &contexts[i], 4);
                       },
                       pipe.server.Get(), contexts, &written));
  handler.busy = &busy;
  busy.Run();
  ASSERT_TRUE(written);
  busy.ExpectInputInterleavedWithTasks();
}

TEST(MessagePumpForIOTest, FailedOperationIsDeliveredWithItsError) {
  MessageLoopForIO loop;
  OverlappedPipe pipe;
  ASSERT_TRUE(pipe.server.IsValid());
  std::vector<int> order;
  RecordingHandler handler(&order, 1);
  ASSERT_TRUE(loop.RegisterIOHandler(pipe.server.Get(), &handler));
  MessagePumpForIO::IOContext context;
  char buffer[16];
  ASSERT_FALSE(::ReadFile(pipe.server.Get(), buffer, sizeof(buffer), nullptr,
                          &context.overlapped));
  ASSERT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), ::GetLastError());
  // The other end goes away: the pending read fails.
  pipe.client.Close();
  EXPECT_TRUE(loop.WaitForIOCompletion(INFINITE, nullptr));
  EXPECT_EQ(std::vector<int>{1}, order);
  EXPECT_EQ(static_cast<DWORD>(ERROR_BROKEN_PIPE), handler.last_error);
  EXPECT_EQ(0u, handler.last_bytes);
}

// Ends both levels from a completion handled by a nested level.
class QuitBothLevelsHandler : public MessagePumpForIO::IOHandler {
 public:
  void OnIOCompleted(MessagePumpForIO::IOContext*, DWORD, DWORD) override {
    // The outer level is not the current one: the quit is noted, and takes
    // effect when the nested level returns.
    outer->Quit();
    nested->Quit();
  }
  RunLoop* outer = nullptr;
  RunLoop* nested = nullptr;
};

TEST(MessagePumpForIOTest, OuterQuitFromANestedLevelEndsTheOuterLevel) {
  MessageLoopForIO loop;
  OverlappedPipe pipe;
  ASSERT_TRUE(pipe.server.IsValid());
  QuitBothLevelsHandler handler;
  ASSERT_TRUE(loop.RegisterIOHandler(pipe.server.Get(), &handler));
  MessagePumpForIO::IOContext context;
  std::vector<int> order;
  RunLoop outer;
  handler.outer = &outer;

  // A task runs a nested level, which handles completions only.
  loop.task_runner()->PostTask(
      FROM_HERE,
      Bind(
          [](QuitBothLevelsHandler* handler, HANDLE server,
             MessagePumpForIO::IOContext* context, std::vector<int>* order) {
            order->push_back(1);
            RunLoop nested;
            handler->nested = &nested;
            if (WriteAndWait(server, context, 4))
              nested.Run();
            order->push_back(2);
          },
          &handler, pipe.server.Get(), &context, &order));
  // Must wait for the next level; quits the loop should the quit be lost.
  loop.task_runner()->PostTask(FROM_HERE,
                               Bind(&AppendIntAndQuit, &order, 3, &outer));
  outer.Run();
  EXPECT_EQ((std::vector<int>{1, 2}), order);

  RunLoop().RunUntilIdle();
  EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
}

TEST(MessagePumpForIOTest, RegisteringAnInvalidHandleFails) {
  MessageLoopForIO loop;
  std::vector<int> order;
  RecordingHandler handler(&order, 1);
  EXPECT_FALSE(loop.RegisterIOHandler(nullptr, &handler));
}

}  // namespace

}  // namespace base
