#include "base/message_loop/message_pump_win.h"

#include <limits.h>
#include <math.h>
#include <string.h>
#include <winternl.h>

#include "base/logging.h"
#include "base/macros.h"
#include "base/metrics/histogram.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/trace_event.h"
#include "base/win/wrapped_window_proc.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace base {

namespace {

// Samples of "Base.MessageLoopProblem".
enum MessageLoopProblems {
  MESSAGE_POST_ERROR = 0,
  COMPLETION_POST_ERROR = 1,
  SET_TIMER_ERROR = 2,
  RECEIVED_WM_QUIT_ERROR = 3,
  MESSAGE_LOOP_PROBLEM_MAX = 4,
};

void RecordProblem(MessageLoopProblems problem) {
  static HistogramBase* const histogram = LinearHistogram::FactoryGet(
      "Base.MessageLoopProblem", 1, MESSAGE_LOOP_PROBLEM_MAX,
      MESSAGE_LOOP_PROBLEM_MAX + 1, HistogramBase::kUmaTargetedHistogramFlag);
  histogram->Add(problem);
}

// Message filter code handed to CallMsgFilter, so that hooks can tell our
// loop's messages from a dialog's or a menu's.
constexpr int kMessageFilterCode = 0x5001;

// QS_ALLINPUT with the touch and pointer kinds of Windows 8; older systems
// reject those bits, and the pump then waits with kWakeMaskWin7.
constexpr DWORD kWakeMask = 0x1CFF;
constexpr DWORD kWakeMaskWin7 = 0x04FF;

HINSTANCE GetModuleInstance() {
  return reinterpret_cast<HINSTANCE>(&__ImageBase);
}

// The user32 functions of the UI pump.
struct User32Functions {
  decltype(&::TranslateMessage) translate_message;
  decltype(&::DispatchMessageW) dispatch_message;
  decltype(&::PeekMessageW) peek_message;
  decltype(&::PostMessageW) post_message;
  decltype(&::DefWindowProcW) def_window_proc;
  decltype(&::PostQuitMessage) post_quit_message;
  decltype(&::UnregisterClassW) unregister_class;
  decltype(&::RegisterClassExW) register_class_ex;
  decltype(&::CreateWindowExW) create_window_ex;
  decltype(&::DestroyWindow) destroy_window;
  decltype(&::CallMsgFilterW) call_msg_filter;
  decltype(&::GetQueueStatus) get_queue_status;
  decltype(&::MsgWaitForMultipleObjectsEx) msg_wait_for_multiple_objects_ex;
  decltype(&::SetTimer) set_timer;
  decltype(&::KillTimer) kill_timer;
};

template <typename Function>
void BindFunction(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(module, name)));
  CHECK(*function) << "user32.dll has no " << name;
}

User32Functions BindUser32Functions() {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  // A process that has not loaded user32 yet (nothing imports it) loads it
  // now instead of failing.
  if (!user32)
    user32 =
        ::LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  CHECK(user32) << "user32.dll cannot be loaded";

  User32Functions functions;
  BindFunction(user32, "TranslateMessage", &functions.translate_message);
  BindFunction(user32, "DispatchMessageW", &functions.dispatch_message);
  BindFunction(user32, "PeekMessageW", &functions.peek_message);
  BindFunction(user32, "PostMessageW", &functions.post_message);
  BindFunction(user32, "DefWindowProcW", &functions.def_window_proc);
  BindFunction(user32, "PostQuitMessage", &functions.post_quit_message);
  BindFunction(user32, "UnregisterClassW", &functions.unregister_class);
  BindFunction(user32, "RegisterClassExW", &functions.register_class_ex);
  BindFunction(user32, "CreateWindowExW", &functions.create_window_ex);
  BindFunction(user32, "DestroyWindow", &functions.destroy_window);
  BindFunction(user32, "CallMsgFilterW", &functions.call_msg_filter);
  BindFunction(user32, "GetQueueStatus", &functions.get_queue_status);
  BindFunction(user32, "MsgWaitForMultipleObjectsEx",
               &functions.msg_wait_for_multiple_objects_ex);
  BindFunction(user32, "SetTimer", &functions.set_timer);
  BindFunction(user32, "KillTimer", &functions.kill_timer);
  return functions;
}

// Bound by the first UI pump (thread-safe: two threads making their first
// UI pumps bind once).
const User32Functions& User32() {
  static const User32Functions functions = BindUser32Functions();
  return functions;
}

}  // namespace

// MessagePumpWin --------------------------------------------------------------

MessagePumpWin::MessagePumpWin()
    : have_work_(0),
      state_(nullptr),
      schedule_work_error_count_(0),
      last_schedule_work_error_time_(0) {}

MessagePumpWin::~MessagePumpWin() = default;

void MessagePumpWin::RunWithDispatcher(Delegate* delegate,
                                       MessagePumpDispatcher* dispatcher) {
  RunState state;
  state.delegate = delegate;
  state.dispatcher = dispatcher;
  state.should_quit = false;
  state.run_depth = state_ ? state_->run_depth + 1 : 1;

  RunState* previous_state = state_;
  state_ = &state;

  DoRunLoop();

  state_ = previous_state;
}

void MessagePumpWin::Run(Delegate* delegate) {
  RunWithDispatcher(delegate, nullptr);
}

void MessagePumpWin::Quit() {
  DCHECK(state_);
  if (state_)
    state_->should_quit = true;
}

void MessagePumpWin::ScheduleWork() {
  if (have_work_.exchange(1))
    return;  // A wake-up is in flight already.

  if (PostWakeUp())
    return;

  // The system refused it (for a UI pump, a full message queue: the pump's
  // thread is busy with its messages and finds the tasks between them).
  // Let the next ScheduleWork() try again.
  have_work_.exchange(0);
  RecordProblem(static_cast<MessageLoopProblems>(WakeUpProblem()));
  // This thread may be another than the pump's, which may be leaving Run()
  // right now: only the pump's own atomics are touched.
  schedule_work_error_count_.fetch_add(1, std::memory_order_relaxed);
  last_schedule_work_error_time_.store(Time::Now().ToInternalValue(),
                                       std::memory_order_relaxed);
}

// static
int MessagePumpWin::GetDelayMs(TimeTicks delayed_work_time, TimeTicks now) {
  if (delayed_work_time.is_null())
    return -1;
  // Rounded up, so that a wait never ends before the task is due (which
  // would make the pump spin until it is).
  double timeout = ceil((delayed_work_time - now).InMillisecondsF());
  if (timeout < 0)
    return 0;
  if (timeout > INT_MAX)
    return INT_MAX;
  return static_cast<int>(timeout);
}

int MessagePumpWin::GetCurrentDelay() const {
  if (delayed_work_time_.is_null())
    return -1;
  return GetDelayMs(delayed_work_time_, TimeTicks::Now());
}

int MessagePumpWin::schedule_work_error_count() const {
  return schedule_work_error_count_.load(std::memory_order_relaxed);
}

Time MessagePumpWin::last_schedule_work_error_time() const {
  return Time::FromInternalValue(
      last_schedule_work_error_time_.load(std::memory_order_relaxed));
}

MessagePumpWin::PollSchedule::PollSchedule()
    : poll_this_turn_(true), busy_turns_(0) {}

void MessagePumpWin::PollSchedule::DidPoll(bool found) {
  // What was found may have company: look again at once. Otherwise the
  // next look waits while tasks run.
  poll_this_turn_ = found;
  busy_turns_ = 0;
  last_poll_ = TimeTicks::Now();
}

bool MessagePumpWin::PollSchedule::ContinueAfterTurn(bool polled,
                                                     bool did_work) {
  if (did_work) {
    if (!polled && (++busy_turns_ >= kMaxBusyTurnsBetweenPolls ||
                    TimeTicks::Now() - last_poll_ >= kPollInterval)) {
      poll_this_turn_ = true;
    }
    return true;
  }
  if (!polled) {
    // Nothing to do, but input may wait: look before idling.
    poll_this_turn_ = true;
    return true;
  }
  return false;
}

// MessagePumpForUI ------------------------------------------------------------

MessagePumpForUI::MessagePumpForUI()
    : atom_(0),
      message_hwnd_(nullptr),
      timer_set_(false),
      wake_mask_(kWakeMask) {
  User32();
  InitMessageWnd();
}

MessagePumpForUI::~MessagePumpForUI() {
  User32().destroy_window(message_hwnd_);
  User32().unregister_class(MAKEINTATOM(atom_), GetModuleInstance());
}

bool MessagePumpForUI::PostWakeUp() {
  // Fails when the thread's queue is full (it holds 10000 messages).
  return User32().post_message(message_hwnd_, kMsgHaveWork,
                               reinterpret_cast<WPARAM>(this), 0) != FALSE;
}

int MessagePumpForUI::WakeUpProblem() const {
  return MESSAGE_POST_ERROR;
}

void MessagePumpForUI::ScheduleDelayedWork(const TimeTicks& delayed_work_time) {
  delayed_work_time_ = delayed_work_time;
  RescheduleTimer();
}

// static
LRESULT CALLBACK MessagePumpForUI::WndProcThunk(HWND window_handle,
                                                UINT message,
                                                WPARAM wparam,
                                                LPARAM lparam) {
  switch (message) {
    case kMsgHaveWork:
      reinterpret_cast<MessagePumpForUI*>(wparam)->HandleWorkMessage();
      break;
    case WM_TIMER:
      reinterpret_cast<MessagePumpForUI*>(wparam)->HandleTimerMessage();
      break;
  }
  return User32().def_window_proc(window_handle, message, wparam, lparam);
}

void MessagePumpForUI::DoRunLoop() {
  // Each turn handles at most one Windows message, then one task, then the
  // due delayed work, and sleeps only when all three found nothing: neither
  // input nor tasks can starve the other. While messages keep coming every
  // turn looks for one; while only tasks do, the look (a system call) is
  // made about every millisecond, and always before the pump idles.
  PollSchedule poll;
  for (;;) {
    bool more_work_is_plausible = false;
    const bool polled = poll.poll_this_turn();
    if (polled) {
      more_work_is_plausible = ProcessNextWindowsMessage();
      poll.DidPoll(/*found=*/more_work_is_plausible);
      if (state_->should_quit)
        break;
    }

    more_work_is_plausible |= state_->delegate->DoWork();
    if (state_->should_quit)
      break;

    more_work_is_plausible |=
        state_->delegate->DoDelayedWork(&delayed_work_time_);
    // The timer only serves modal loops; when the delayed queue is empty it
    // would fire for nothing.
    if (more_work_is_plausible && delayed_work_time_.is_null())
      KillTimerIfSet();
    if (state_->should_quit)
      break;

    if (poll.ContinueAfterTurn(/*polled=*/polled,
                               /*did_work=*/more_work_is_plausible)) {
      continue;
    }

    more_work_is_plausible = state_->delegate->DoIdleWork();
    if (state_->should_quit)
      break;

    if (more_work_is_plausible)
      continue;

    WaitForWork();
    poll.PollNextTurn();
  }
}

void MessagePumpForUI::InitMessageWnd() {
  std::wstring class_name = StringPrintf(L"Base_MessagePumpWindow_%p", this);

  HINSTANCE instance = GetModuleInstance();
  WNDCLASSEXW wc;
  memset(&wc, 0, sizeof(wc));
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &win::WrappedWindowProc<&MessagePumpForUI::WndProcThunk>;
  wc.hInstance = instance;
  wc.lpszClassName = class_name.c_str();
  atom_ = User32().register_class_ex(&wc);
  PCHECK(atom_) << "cannot register the message pump's window class";

  message_hwnd_ =
      User32().create_window_ex(0, MAKEINTATOM(atom_), nullptr, 0, 0, 0, 0, 0,
                                HWND_MESSAGE, nullptr, instance, nullptr);
  PCHECK(message_hwnd_) << "cannot create the message pump's window";
}

void MessagePumpForUI::WaitForWork() {
  // Wait until a message is available, up to the time needed by the timer
  // manager to fire the next set of timers.
  int delay;
  DWORD wait_flags = MWMO_INPUTAVAILABLE;

  while ((delay = GetCurrentDelay()) != 0) {
    DWORD timeout = delay < 0 ? INFINITE : static_cast<DWORD>(delay);
    DWORD result = User32().msg_wait_for_multiple_objects_ex(
        0, nullptr, timeout, wake_mask_, wait_flags);

    if (result == WAIT_OBJECT_0) {
      // A WM_* message is available. If a parent window sent to a child
      // window, the sent message is only seen by a PeekMessage or
      // GetMessage, so go back to the loop.
      if (HIWORD(User32().get_queue_status(QS_SENDMESSAGE)) & QS_SENDMESSAGE) {
        return;
      }

      // MWMO_INPUTAVAILABLE also reports input that earlier waits already
      // saw; when nothing is in the queue after all, wait only for new
      // input, or this loop would spin.
      MSG msg = {};
      if (User32().peek_message(&msg, nullptr, 0, 0, PM_NOREMOVE))
        return;
      wait_flags = 0;
    } else if (result == WAIT_FAILED) {
      if (wake_mask_ != kWakeMaskWin7) {
        // Systems before Windows 8 do not know the touch and pointer
        // kinds and refuse the whole mask.
        wake_mask_ = kWakeMaskWin7;
        continue;
      }
      DPLOG(ERROR) << "MsgWaitForMultipleObjectsEx failed";
      return;
    }
    // A time-out: the delay is computed again; 0 means a delayed task is
    // due.
  }
}

void MessagePumpForUI::HandleWorkMessage() {
  // A kMsgHaveWork that reaches the window procedure comes from a message
  // loop other than ours: a modal loop run from a task, or a message posted
  // after our Run() ended.
  if (!state_) {
    // Allow the next ScheduleWork() to post its message.
    have_work_.exchange(0);
    return;
  }

  // Keep other messages going while the modal loop is busy with our work.
  ProcessPumpReplacementMessage();

  if (state_->delegate->DoWork())
    ScheduleWork();
  state_->delegate->DoDelayedWork(&delayed_work_time_);
  RescheduleTimer();
}

void MessagePumpForUI::HandleTimerMessage() {
  User32().kill_timer(message_hwnd_, reinterpret_cast<UINT_PTR>(this));
  timer_set_ = false;

  // Outside Run() nobody would run the delayed tasks.
  if (!state_)
    return;

  state_->delegate->DoDelayedWork(&delayed_work_time_);
  RescheduleTimer();
}

void MessagePumpForUI::RescheduleTimer() {
  if (delayed_work_time_.is_null())
    return;

  // Windows timers have a 10 ms granularity. The run loop runs delayed
  // tasks itself, to the millisecond, from its waits; the timer is there
  // for modal loops, which dispatch WM_TIMER to our window. One timer, for
  // the task due first, is enough; a spurious WM_TIMER finds nothing due.
  int delay_msec = GetCurrentDelay();
  if (delay_msec == 0) {
    ScheduleWork();
    return;
  }
  if (delay_msec < USER_TIMER_MINIMUM)
    delay_msec = USER_TIMER_MINIMUM;

  if (!User32().set_timer(message_hwnd_, reinterpret_cast<UINT_PTR>(this),
                          delay_msec, nullptr)) {
    // Delayed tasks still run from the pump's own waits; only modal loops
    // go without them.
    RecordProblem(SET_TIMER_ERROR);
    return;
  }
  timer_set_ = true;
}

void MessagePumpForUI::KillTimerIfSet() {
  if (!timer_set_)
    return;
  User32().kill_timer(message_hwnd_, reinterpret_cast<UINT_PTR>(this));
  timer_set_ = false;
}

bool MessagePumpForUI::ProcessNextWindowsMessage() {
  // A message sent from another thread is delivered inside PeekMessage and
  // does not count as a peeked message; note it so that the loop looks
  // again before it sleeps.
  bool sent_messages_in_queue = false;
  DWORD queue_status = User32().get_queue_status(QS_SENDMESSAGE);
  if (HIWORD(queue_status) & QS_SENDMESSAGE)
    sent_messages_in_queue = true;

  MSG msg;
  if (User32().peek_message(&msg, nullptr, 0, 0, PM_REMOVE))
    return ProcessMessageHelper(msg);

  return sent_messages_in_queue;
}

bool MessagePumpForUI::ProcessMessageHelper(const MSG& msg) {
  TRACE_EVENT1("base", "MessagePumpForUI::ProcessMessageHelper", "message",
               msg.message);
  if (WM_QUIT == msg.message) {
    // WM_QUIT ends this run and belongs to the next message loop out, so
    // it is posted again; it is unexpected for our loop.
    RecordProblem(RECEIVED_WM_QUIT_ERROR);
    state_->should_quit = true;
    User32().post_quit_message(static_cast<int>(msg.wParam));
    return false;
  }

  // While running our own tasks we never dispatch kMsgHaveWork to our
  // window: the next message takes its place.
  if (msg.message == kMsgHaveWork && msg.hwnd == message_hwnd_)
    return ProcessPumpReplacementMessage();

  if (User32().call_msg_filter(const_cast<MSG*>(&msg), kMessageFilterCode))
    return true;

  uint32_t action = MessagePumpDispatcher::POST_DISPATCH_PERFORM_DEFAULT;
  if (state_->dispatcher)
    action = state_->dispatcher->Dispatch(msg);
  if (action & MessagePumpDispatcher::POST_DISPATCH_QUIT_LOOP)
    state_->should_quit = true;
  if (action & MessagePumpDispatcher::POST_DISPATCH_PERFORM_DEFAULT) {
    User32().translate_message(&msg);
    User32().dispatch_message(&msg);
  }

  return true;
}

bool MessagePumpForUI::ProcessPumpReplacementMessage() {
  // A kMsgHaveWork was taken from the queue. Handle the next message in its
  // place, so that a flood of posted tasks cannot keep input waiting, and
  // post a new kMsgHaveWork after it. have_work_ is reset only after the
  // peek: a kMsgHaveWork posted meanwhile would otherwise be the message
  // we take.
  MSG msg;
  bool have_message =
      User32().peek_message(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;

  // Allow the next ScheduleWork() to post its message.
  have_work_.exchange(0);

  if (!have_message)
    return false;

  // The message may start a modal loop (a dialog, a menu) that runs longer
  // than we like: make sure our tasks are reached from inside it.
  ScheduleWork();
  return ProcessMessageHelper(msg);
}

// MessagePumpForIO ------------------------------------------------------------

MessagePumpForIO::IOContext::IOContext() {
  memset(&overlapped, 0, sizeof(overlapped));
}

MessagePumpForIO::MessagePumpForIO() {
  port_.Set(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  PCHECK(port_.IsValid()) << "cannot create the pump's completion port";
}

MessagePumpForIO::~MessagePumpForIO() = default;

bool MessagePumpForIO::PostWakeUp() {
  // The wake-up names the pump as both key and overlapped pointer, which no
  // real completion does.
  return ::PostQueuedCompletionStatus(
             port_.Get(), 0, reinterpret_cast<ULONG_PTR>(this),
             reinterpret_cast<OVERLAPPED*>(this)) != FALSE;
}

int MessagePumpForIO::WakeUpProblem() const {
  return COMPLETION_POST_ERROR;
}

void MessagePumpForIO::ScheduleDelayedWork(const TimeTicks& delayed_work_time) {
  // Called on the pump's own thread, which is not waiting: the next wait
  // uses the new time.
  delayed_work_time_ = delayed_work_time;
}

bool MessagePumpForIO::RegisterIOHandler(HANDLE file_handle,
                                         IOHandler* handler) {
  HANDLE port = ::CreateIoCompletionPort(
      file_handle, port_.Get(), reinterpret_cast<ULONG_PTR>(handler), 1);
  // The caller logs the refusal if it is one: some callers ask to learn
  // whether the handle can join the port at all.
  return port != nullptr;
}

void MessagePumpForIO::DoRunLoop() {
  // Tasks and completions take turns, so that neither starves the other.
  // Completions are taken from the port in batches and delivered one per
  // turn; while only tasks come, the port (a system call) is looked at
  // about every millisecond, and always before the pump idles.
  PollSchedule poll;
  for (;;) {
    bool more_work_is_plausible = state_->delegate->DoWork();
    if (state_->should_quit)
      break;

    bool polled = false;
    if (completed_io_.empty() && poll.poll_this_turn()) {
      polled = true;
      ULONG received = ReceiveCompletions(0, kMaxCompletionsPerReceive);
      // Only a full batch suggests that more are waiting.
      poll.DidPoll(/*found=*/received == kMaxCompletionsPerReceive);
      more_work_is_plausible |= received > 0;
    }
    more_work_is_plausible |= DeliverCompletedIOItem(nullptr);
    if (state_->should_quit)
      break;

    more_work_is_plausible |=
        state_->delegate->DoDelayedWork(&delayed_work_time_);
    if (state_->should_quit)
      break;

    if (poll.ContinueAfterTurn(/*polled=*/polled,
                               /*did_work=*/more_work_is_plausible)) {
      continue;
    }

    more_work_is_plausible = state_->delegate->DoIdleWork();
    if (state_->should_quit)
      break;

    if (more_work_is_plausible)
      continue;

    // The wait looked at the port too.
    poll.DidPoll(/*found=*/WaitForWork() == kMaxCompletionsPerReceive);
  }
}

ULONG MessagePumpForIO::WaitForWork() {
  // A task or a completion ends the wait, whichever comes first; a time-out
  // means a delayed task is due.
  int timeout = GetCurrentDelay();
  if (timeout < 0)
    timeout = INFINITE;
  // What arrives is delivered by the next turns, one per turn.
  return ReceiveCompletions(static_cast<DWORD>(timeout),
                            kMaxCompletionsPerReceive);
}

bool MessagePumpForIO::WaitForIOCompletion(DWORD timeout, IOHandler* filter) {
  if (DeliverCompletedIOItem(filter))
    return true;
  // One more from the port: with a filter, a completion for another
  // handler is kept, and the caller waits again.
  if (ReceiveCompletions(timeout, 1) == 0)
    return false;
  ignore_result(DeliverCompletedIOItem(filter));
  return true;
}

bool MessagePumpForIO::MatchCompletedIOItem(IOHandler* filter, IOItem* item) {
  for (std::list<IOItem>::iterator it = completed_io_.begin();
       it != completed_io_.end(); ++it) {
    if (!filter || it->handler == filter) {
      *item = *it;
      completed_io_.erase(it);
      return true;
    }
  }
  return false;
}

ULONG MessagePumpForIO::ReceiveCompletions(DWORD timeout, ULONG max_count) {
  DCHECK_LE(max_count, kMaxCompletionsPerReceive);
  OVERLAPPED_ENTRY entries[kMaxCompletionsPerReceive];
  ULONG count = 0;
  if (!::GetQueuedCompletionStatusEx(port_.Get(), entries, max_count, &count,
                                     timeout, /*fAlertable=*/FALSE)) {
    return 0;  // Nothing arrived in time.
  }

  for (ULONG i = 0; i < count; ++i) {
    const OVERLAPPED_ENTRY& entry = entries[i];
    if (entry.lpCompletionKey == reinterpret_cast<ULONG_PTR>(this) &&
        entry.lpOverlapped == reinterpret_cast<OVERLAPPED*>(this)) {
      // Our own wake-up: allow the next ScheduleWork() to post one.
      DCHECK(!entry.dwNumberOfBytesTransferred);
      have_work_.exchange(0);
      continue;
    }
    IOItem item;
    item.handler = reinterpret_cast<IOHandler*>(entry.lpCompletionKey);
    item.context = reinterpret_cast<IOContext*>(entry.lpOverlapped);
    // The entry carries the operation's final status; a failed operation
    // reports no bytes and its Windows error.
    NTSTATUS status = static_cast<NTSTATUS>(entry.Internal);
    if (status < 0) {
      item.bytes_transfered = 0;
      item.error = ::RtlNtStatusToDosError(status);
    } else {
      item.bytes_transfered = entry.dwNumberOfBytesTransferred;
      item.error = 0;
    }
    completed_io_.push_back(item);
  }
  return count;
}

bool MessagePumpForIO::DeliverCompletedIOItem(IOHandler* filter) {
  if (completed_io_.empty())
    return false;
  IOItem item;
  if (!MatchCompletedIOItem(filter, &item))
    return false;
  item.handler->OnIOCompleted(item.context, item.bytes_transfered, item.error);
  return true;
}

}  // namespace base
