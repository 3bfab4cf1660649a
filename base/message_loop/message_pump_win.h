#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_WIN_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_WIN_H_

#include <windows.h>

#include <atomic>
#include <list>

#include "base/macros.h"
#include "base/message_loop/message_pump.h"
#include "base/message_loop/message_pump_dispatcher.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"

namespace base {

// The base of the Windows pumps: nested runs with their own state, a
// have-work word that keeps at most one wake-up in flight, and the delay
// until the next delayed task.
class MessagePumpWin : public MessagePump {
 public:
  MessagePumpWin();
  ~MessagePumpWin() override;

  // Run() where |dispatcher| sees each Windows message first (UI pump).
  void RunWithDispatcher(Delegate* delegate, MessagePumpDispatcher* dispatcher);

  // MessagePump:
  void Run(Delegate* delegate) override;
  void Quit() override;
  void ScheduleWork() override;

  // The wait, in milliseconds, until |delayed_work_time| as seen at |now|:
  // -1 for a null time (nothing to wait for), otherwise the rounded-up
  // difference, 0 when it is due, at most INT_MAX.
  static int GetDelayMs(TimeTicks delayed_work_time, TimeTicks now);

  // How often a wake-up could not be posted, and when that last happened
  // (null if never), over the pump's life. Any thread.
  int schedule_work_error_count() const;
  Time last_schedule_work_error_time() const;

  // While tasks keep coming, a pump looks at its system queue (Windows
  // messages, completions) at least after this many busy turns or this
  // long since the last look, whichever comes first. A look costs a system
  // call, far more than a task; between looks tasks run back to back.
  static constexpr int kMaxBusyTurnsBetweenPolls = 1024;
  static constexpr TimeDelta kPollInterval = TimeDelta::FromMilliseconds(1);

 protected:
  struct RunState {
    Delegate* delegate;
    MessagePumpDispatcher* dispatcher;

    // Set to end this Run().
    bool should_quit;

    // 1 for the outermost Run().
    int run_depth;
  };

  // Decides, turn by turn, when the pump's loop looks at its system queue:
  // on every turn while the looks find something; while tasks run without,
  // once kMaxBusyTurnsBetweenPolls turns or kPollInterval have passed; and
  // always before the pump idles. Each Run() has its own.
  class PollSchedule {
   public:
    PollSchedule();

    // Whether this turn looks.
    bool poll_this_turn() const { return poll_this_turn_; }

    // The next turn looks: the pump has waited for input.
    void PollNextTurn() { poll_this_turn_ = true; }

    // This turn looked; |found| whether there was something.
    void DidPoll(bool found);

    // At the end of a turn that |polled| or not and |did_work| or not:
    // true when the next turn follows at once, false when the pump may go
    // idle (only after a turn that looked and found nothing to do).
    [[nodiscard]] bool ContinueAfterTurn(bool polled, bool did_work);

   private:
    bool poll_this_turn_;
    int busy_turns_;
    TimeTicks last_poll_;
  };

  // The pump's own loop, run until |state_->should_quit|.
  virtual void DoRunLoop() = 0;

  // Posts the wake-up (message or completion) that makes the pump's thread
  // call DoWork(). False when the system refused it. Any thread.
  [[nodiscard]] virtual bool PostWakeUp() = 0;

  // The sample of "Base.MessageLoopProblem" for a refused wake-up.
  virtual int WakeUpProblem() const = 0;

  // GetDelayMs() of the next delayed task, now.
  int GetCurrentDelay() const;

  // When the next delayed task is due; null when none waits.
  TimeTicks delayed_work_time_;

  // 1 while a wake-up (message or completion) is in flight, else 0; changed
  // by atomic exchange only, from any thread.
  std::atomic<LONG> have_work_;

  // The state of the innermost Run(); null outside Run(). Pump thread only.
  RunState* state_;

 private:
  // Refused wake-ups. Other threads count them, possibly while the pump's
  // thread leaves Run(): they live in the pump, not in a RunState.
  std::atomic<int> schedule_work_error_count_;
  std::atomic<int64_t> last_schedule_work_error_time_;

  DISALLOW_COPY_AND_ASSIGN(MessagePumpWin);
};

// The pump of a UI thread. It sleeps until a Windows message arrives, a
// task is posted or a delayed task is due, and dispatches messages between
// tasks. Wake-ups and timers are messages to a hidden message-only window,
// so that tasks keep running while a modal loop (a message box, a menu, a
// window being dragged) pumps the thread's messages instead of us.
//
// user32 is not imported: its functions are bound when the first UI pump is
// made, so that processes without a UI do not load it.
class MessagePumpForUI : public MessagePumpWin {
 public:
  // The wake-up message posted to the pump's window.
  static constexpr UINT kMsgHaveWork = WM_USER + 1;

  MessagePumpForUI();
  ~MessagePumpForUI() override;

  // MessagePump:
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

  // The pump's message-only window.
  HWND message_window() const { return message_hwnd_; }

 private:
  static LRESULT CALLBACK WndProcThunk(HWND window_handle,
                                       UINT message,
                                       WPARAM wparam,
                                       LPARAM lparam);
  void DoRunLoop() override;
  [[nodiscard]] bool PostWakeUp() override;
  int WakeUpProblem() const override;
  void InitMessageWnd();
  void WaitForWork();
  void HandleWorkMessage();
  void HandleTimerMessage();
  void RescheduleTimer();
  void KillTimerIfSet();
  bool ProcessNextWindowsMessage();
  bool ProcessMessageHelper(const MSG& msg);
  bool ProcessPumpReplacementMessage();

  ATOM atom_;
  HWND message_hwnd_;

  // Whether the pump's Windows timer may be set: killing one that is not
  // costs a system call per busy turn.
  bool timer_set_;

  // The wake mask of the waits; narrowed once if the system rejects the
  // newer input kinds.
  DWORD wake_mask_;

  DISALLOW_COPY_AND_ASSIGN(MessagePumpForUI);
};

// The pump of an I/O thread: it sleeps on a completion port, where both
// finished overlapped I/O and its own wake-ups arrive.
class MessagePumpForIO : public MessagePumpWin {
 public:
  // The per-operation record of an overlapped I/O; callers embed it in
  // their own records and pass |overlapped| to the system.
  struct IOContext {
    IOContext();
    OVERLAPPED overlapped;
  };

  // Receives the completions of handles registered with RegisterIOHandler().
  class IOHandler {
   public:
    virtual ~IOHandler() {}

    // |context| is the operation that completed, with |bytes_transfered|
    // bytes and the Windows |error| (0 on success).
    virtual void OnIOCompleted(IOContext* context,
                               DWORD bytes_transfered,
                               DWORD error) = 0;
  };

  MessagePumpForIO();
  ~MessagePumpForIO() override;

  // MessagePump:
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

  // Delivers the completions of |file_handle| (opened for overlapped I/O)
  // to |handler|. False when the system refuses to associate the handle
  // with the port (e.g. a synchronous handle), with the system's error in
  // GetLastError() and nothing logged; no completion then arrives.
  bool RegisterIOHandler(HANDLE file_handle, IOHandler* handler);

  // Waits up to |timeout| ms (INFINITE for no limit) for one completion and
  // delivers it. With a |filter|, only a completion for that handler is
  // delivered; others are kept and delivered by later waits. True when
  // something was delivered (or the pump's own wake-up consumed).
  bool WaitForIOCompletion(DWORD timeout, IOHandler* filter);

 private:
  struct IOItem {
    IOHandler* handler;
    IOContext* context;
    DWORD bytes_transfered;
    DWORD error;
  };

  // At most this many completions are taken from the port at once.
  static constexpr ULONG kMaxCompletionsPerReceive = 16;

  void DoRunLoop() override;
  [[nodiscard]] bool PostWakeUp() override;
  int WakeUpProblem() const override;
  // Waits for a completion or a wake-up until the next delayed task is due;
  // returns ReceiveCompletions().
  ULONG WaitForWork();
  bool MatchCompletedIOItem(IOHandler* filter, IOItem* item);
  // Takes up to |max_count| completions from the port, waiting up to
  // |timeout| ms for the first, into |completed_io_|; the pump's own
  // wake-up is consumed on the spot. Returns how many were taken, the
  // wake-up included.
  ULONG ReceiveCompletions(DWORD timeout, ULONG max_count);
  // Delivers the first of |completed_io_| for |filter| (any when null).
  [[nodiscard]] bool DeliverCompletedIOItem(IOHandler* filter);

  win::ScopedHandle port_;

  // Completions taken from the port and not delivered yet: kept while
  // waiting for another handler's, or received in a batch.
  std::list<IOItem> completed_io_;

  DISALLOW_COPY_AND_ASSIGN(MessagePumpForIO);
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_WIN_H_
