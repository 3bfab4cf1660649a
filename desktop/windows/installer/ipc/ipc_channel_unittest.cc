#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/logging.h"
#include "base/macros.h"
#include "base/message_loop/message_loop.h"
#include "base/pickle.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/test_child_process_runner.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/ipc/ipc_receiver.h"
#include "desktop/windows/installer/ipc/ipc_sender.h"
#include "desktop/windows/installer/ipc/mailslot_io.h"
#include "desktop/windows/installer/ipc/test/message_recording_observer.h"
#include "gtest/gtest.h"

namespace installer {

namespace {

const char kChildVariable[] = "ZORVI_IPC_CHANNEL_CHILD";

// Collects what arrives and quits the loop it runs once |expected| calls
// are there.
class CollectingDelegate : public IpcReceiverDelegate {
 public:
  void OnMessageReceived(const base::Pickle& message) override {
    EXPECT_TRUE(
        base::ThreadTaskRunnerHandle::Get()->RunsTasksOnCurrentThread());
    DecodeInstallerMessage(message, &observer_);
    if (run_loop_ && observer_.calls.size() >= expected_)
      run_loop_->Quit();
  }

  // Runs the current loop until |count| calls have arrived.
  void WaitFor(size_t count) {
    if (observer_.calls.size() >= count)
      return;
    base::RunLoop run_loop;
    run_loop_ = &run_loop;
    expected_ = count;
    // Only a guard against hanging on a lost message, never reached when
    // the channel works.
    base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
        FROM_HERE, run_loop.QuitClosure(), base::TimeDelta::FromSeconds(30));
    run_loop.Run();
    run_loop_ = nullptr;
  }

  const std::vector<std::string>& calls() const { return observer_.calls; }

 private:
  MessageRecordingObserver observer_;
  base::RunLoop* run_loop_ = nullptr;
  size_t expected_ = 0;
};

std::vector<std::string> ThreeCalls() {
  return {"Running", "TotalSteps(3)", "Step"};
}

void SendThree(IpcSender* sender) {
  sender->Send(CreateInstallerMessage(IPC_MESSAGE_INSTALLER_RUNNING).release());
  std::unique_ptr<base::Pickle> total =
      CreateInstallerMessage(IPC_MESSAGE_TOTAL_STEPS);
  total->WriteInt(3);
  sender->Send(total.release());
  sender->Send(CreateInstallerMessage(IPC_MESSAGE_STEP).release());
}

// The system's calls, with single operations made to fail.
class FaultyMailslotIo : public MailslotIo {
 public:
  // Server handles refuse the completion port, as synchronous ones do.
  bool refuse_port_for_server = false;
  // Write starts with these indexes (from 0) fail; every one at or after
  // |fail_writes_from| too.
  std::vector<int> failing_writes;
  int fail_writes_from = -1;
  // Writes that finish at once deliver no completion, when the system can.
  bool skip_completions = true;

  DWORD StartRead(HANDLE mailslot,
                  void* buffer,
                  DWORD size,
                  OVERLAPPED* overlapped) override {
    return system_->StartRead(mailslot, buffer, size, overlapped);
  }
  DWORD StartWrite(HANDLE mailslot,
                   const void* data,
                   DWORD size,
                   OVERLAPPED* overlapped) override {
    const int index = writes_++;
    if ((fail_writes_from >= 0 && index >= fail_writes_from) ||
        std::find(failing_writes.begin(), failing_writes.end(), index) !=
            failing_writes.end()) {
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    return system_->StartWrite(mailslot, data, size, overlapped);
  }
  void CancelIo(HANDLE mailslot) override { system_->CancelIo(mailslot); }
  DWORD CountWaitingMessages(HANDLE mailslot) override {
    return system_->CountWaitingMessages(mailslot);
  }
  bool Register(HANDLE mailslot, IOHandler* handler) override {
    // Only a server handle answers GetMailslotInfo.
    if (refuse_port_for_server &&
        ::GetMailslotInfo(mailslot, nullptr, nullptr, nullptr, nullptr)) {
      ::SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    return system_->Register(mailslot, handler);
  }
  bool SkipCompletionOnSuccess(HANDLE mailslot) override {
    return skip_completions && system_->SkipCompletionOnSuccess(mailslot);
  }
  bool WaitForCompletion(DWORD timeout_ms, IOHandler* handler) override {
    return system_->WaitForCompletion(timeout_ms, handler);
  }

 private:
  MailslotIo* const system_ = GetMailslotIo();
  int writes_ = 0;
};

// Stands for the system under the overlapped reader: reads stay pending
// until the test completes them, or until a message is put in the slot.
class FakeReadIo : public MailslotIo {
 public:
  DWORD read_result = ERROR_IO_PENDING;
  int reads = 0;
  int cancels = 0;
  // Waits that may block; looks at the port without waiting are not counted.
  int waits = 0;
  char* buffer = nullptr;
  OVERLAPPED* overlapped = nullptr;

  base::MessagePumpForIO::IOContext* context() const {
    return reinterpret_cast<base::MessagePumpForIO::IOContext*>(overlapped);
  }

  // Puts |message| in the slot; an outstanding read takes it at once.
  void Write(const base::Pickle& message) {
    slot_.emplace_back(static_cast<const char*>(message.data()),
                       message.size());
    if (overlapped && !completed_)
      TakeFromSlot();
  }

  DWORD StartRead(HANDLE mailslot,
                  void* into,
                  DWORD size,
                  OVERLAPPED* read_overlapped) override {
    EXPECT_EQ(internal::kMailslotBufferSize, size);
    ++reads;
    buffer = static_cast<char*>(into);
    overlapped = read_overlapped;
    if (slot_.empty())
      return read_result;
    TakeFromSlot();
    return ERROR_SUCCESS;
  }
  DWORD StartWrite(HANDLE mailslot,
                   const void* data,
                   DWORD size,
                   OVERLAPPED* write_overlapped) override {
    ADD_FAILURE() << "the reader writes";
    return ERROR_INVALID_FUNCTION;
  }
  void CancelIo(HANDLE mailslot) override { ++cancels; }
  DWORD CountWaitingMessages(HANDLE mailslot) override {
    return static_cast<DWORD>(slot_.size());
  }
  bool Register(HANDLE mailslot, IOHandler* handler) override { return true; }
  // Delivers a read that found a message; else, when waiting is allowed,
  // the cancelled read's completion.
  bool WaitForCompletion(DWORD timeout_ms, IOHandler* handler) override {
    if (completed_) {
      completed_ = false;
      handler->OnIOCompleted(context(), completed_bytes_, ERROR_SUCCESS);
      return true;
    }
    if (timeout_ms == 0)
      return false;
    ++waits;
    handler->OnIOCompleted(context(), 0, ERROR_OPERATION_ABORTED);
    return true;
  }

 private:
  void TakeFromSlot() {
    memcpy(buffer, slot_.front().data(), slot_.front().size());
    completed_bytes_ = static_cast<DWORD>(slot_.front().size());
    slot_.pop_front();
    completed_ = true;
  }

  std::deque<std::string> slot_;
  bool completed_ = false;
  DWORD completed_bytes_ = 0;
};

class DecodingClient : public internal::MailslotReaderClient {
 public:
  void OnMessage(const base::Pickle& message) override {
    DecodeInstallerMessage(message, &observer);
  }
  MessageRecordingObserver observer;
};

base::win::ScopedHandle MakeStandInHandle() {
  return base::win::ScopedHandle(::CreateEventW(
      nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, nullptr));
}

// A writer on the mailslot |name| (below "\\.\mailslot\") that is not the
// channel's sender: any process may open the slot.
base::win::ScopedHandle OpenForeignWriter(const base::string16& name) {
  return base::win::ScopedHandle(
      ::CreateFileW((L"\\\\.\\mailslot\\" + name).c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Writes a message of no bytes, which the slot takes like any other.
::testing::AssertionResult WriteEmptyMessage(HANDLE writer) {
  DWORD written = 0;
  if (!::WriteFile(writer, "", 0, &written, nullptr)) {
    return ::testing::AssertionFailure()
           << "empty write failed: " << ::GetLastError();
  }
  return ::testing::AssertionSuccess();
}

TEST(OverlappedMailslotReaderTest, DeliversCompletedReadsAndReadsAgain) {
  FakeReadIo io;
  DecodingClient client;
  {
    internal::OverlappedMailslotReader reader(MakeStandInHandle(), &client,
                                              &io);
    reader.Start();
    ASSERT_EQ(1, io.reads);
    std::unique_ptr<base::Pickle> success =
        CreateInstallerMessage(IPC_MESSAGE_SUCCESS);
    memcpy(io.buffer, success->data(), success->size());
    // Only the bytes transferred make the message.
    io.buffer[success->size()] = 'x';
    reader.OnIOCompleted(io.context(), success->size(), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<std::string>{"Success"}, client.observer.calls);
    EXPECT_EQ(2, io.reads);
    // Nothing arrived: only a new read.
    reader.OnIOCompleted(io.context(), 0, ERROR_SEM_TIMEOUT);
    EXPECT_EQ(1u, client.observer.calls.size());
    EXPECT_EQ(3, io.reads);
  }
  // Closing cancelled the outstanding read, waited for its completion and
  // started no other.
  EXPECT_EQ(1, io.cancels);
  EXPECT_EQ(1, io.waits);
  EXPECT_EQ(3, io.reads);
}

// A writer that has ended may have left messages unread: closing delivers
// them, in order, the one the outstanding read took first.
TEST(OverlappedMailslotReaderTest, ClosingDeliversWhatTheSlotHolds) {
  FakeReadIo io;
  DecodingClient client;
  {
    internal::OverlappedMailslotReader reader(MakeStandInHandle(), &client,
                                              &io);
    reader.Start();
    io.Write(*CreateInstallerMessage(IPC_MESSAGE_STEP));
    io.Write(*CreateInstallerMessage(IPC_MESSAGE_STEP));
    io.Write(*CreateInstallerMessage(IPC_MESSAGE_SUCCESS));
    EXPECT_TRUE(client.observer.calls.empty());
  }
  EXPECT_EQ((std::vector<std::string>{"Step", "Step", "Success"}),
            client.observer.calls);
  // The read started after the last message was cancelled and waited for.
  EXPECT_EQ(4, io.reads);
  EXPECT_EQ(1, io.cancels);
  EXPECT_EQ(1, io.waits);
}

TEST(OverlappedMailslotReaderTest, HowTheStartOfAReadEnds) {
  struct Case {
    DWORD result;
    // Whether closing has a read to cancel and wait for.
    bool pending;
    const char* log;
  };
  const Case kCases[] = {
      {ERROR_IO_PENDING, true, nullptr},
      // Finished at once: its completion still comes through the port.
      {ERROR_SUCCESS, true, nullptr},
      // Reading stops for good.
      {ERROR_ACCESS_DENIED, false, "Cannot read from mailslot"},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.result);
    FakeReadIo io;
    io.read_result = test.result;
    DecodingClient client;
    base::ScopedLogCapture log(logging::LOG_ERROR);
    {
      internal::OverlappedMailslotReader reader(MakeStandInHandle(), &client,
                                                &io);
      reader.Start();
    }
    EXPECT_EQ(1, io.reads);
    EXPECT_EQ(test.pending ? 1 : 0, io.cancels);
    EXPECT_EQ(test.pending ? 1 : 0, io.waits);
    if (test.log)
      EXPECT_TRUE(log.Contains(test.log));
    else
      EXPECT_TRUE(log.lines().empty());
  }
}

// A writer that has ended may have left messages unread, and any process
// may have put an empty message among them: closing delivers every message
// the slot holds, in order, also those behind an empty one.
TEST(SynchronousMailslotReaderTest, ClosingDeliversWhatTheSlotHolds) {
  // The slot's messages in writing order.
  const int kEmpty = -1;
  const int kStep = IPC_MESSAGE_STEP;
  const int kSuccess = IPC_MESSAGE_SUCCESS;
  const std::vector<std::vector<int>> kCases = {
      {kStep, kStep, kSuccess},
      {kEmpty, kStep, kStep, kSuccess},
      {kStep, kEmpty, kEmpty, kStep, kSuccess},
      {kStep, kStep, kSuccess, kEmpty},
  };
  for (size_t i = 0; i < kCases.size(); ++i) {
    SCOPED_TRACE(i);
    const base::string16 name = L"zorvi_installer\\test\\synchronous_close\\" +
                                base::UintToString16(::GetCurrentProcessId()) +
                                L"\\" +
                                base::UintToString16(static_cast<unsigned>(i));
    base::win::ScopedHandle mailslot(::CreateMailslotW(
        (L"\\\\.\\mailslot\\" + name).c_str(), internal::kMailslotBufferSize,
        internal::kSynchronousReadTimeoutMs, nullptr));
    ASSERT_TRUE(mailslot.IsValid());
    base::win::ScopedHandle writer = OpenForeignWriter(name);
    ASSERT_TRUE(writer.IsValid());
    for (int type : kCases[i]) {
      if (type == kEmpty) {
        ASSERT_TRUE(WriteEmptyMessage(writer.Get()));
        continue;
      }
      std::unique_ptr<base::Pickle> message =
          CreateInstallerMessage(static_cast<InstallerMessageType>(type));
      DWORD written = 0;
      ASSERT_TRUE(::WriteFile(writer.Get(), message->data(),
                              static_cast<DWORD>(message->size()), &written,
                              nullptr));
    }
    DecodingClient client;
    const std::atomic<bool> stop{true};
    internal::SynchronousMailslotReader reader(std::move(mailslot), &client,
                                               &stop);
    reader.Start();
    EXPECT_EQ((std::vector<std::string>{"Step", "Step", "Success"}),
              client.observer.calls);
  }
}

enum class ReaderChoice { kAsTheHandleAllows, kSynchronous };

class IpcChannelTest : public testing::TestWithParam<ReaderChoice> {
 protected:
  IpcChannelTest()
      : name_(
            L"zorvi_installer\\test\\" +
            base::UTF8ToWide(
                testing::UnitTest::GetInstance()->current_test_info()->name()) +
            L"\\" + base::UintToString16(::GetCurrentProcessId())) {
    for (wchar_t& c : name_) {
      if (c == L'/')
        c = L'_';
    }
    io_.refuse_port_for_server = GetParam() == ReaderChoice::kSynchronous;
  }

  base::MessageLoop loop_;
  base::string16 name_;
  FaultyMailslotIo io_;
  ScopedMailslotIoForTesting io_override_{&io_};
  CollectingDelegate delegate_;
};

TEST_P(IpcChannelTest, MessagesArriveWholeAndInOrderOnTheOwnerThread) {
  IpcReceiver receiver(&delegate_);
  ASSERT_TRUE(receiver.Connect(name_));
  IpcSender sender;
  ASSERT_TRUE(sender.Connect(name_));
  SendThree(&sender);
  delegate_.WaitFor(3);
  EXPECT_EQ(ThreeCalls(), delegate_.calls());
  // The last one longer than most: an error of the largest size.
  sender.Send(
      CreateErrorMessage(37057, L"message", std::string(3000, 'd')).release());
  delegate_.WaitFor(4);
  ASSERT_EQ(4u, delegate_.calls().size());
  EXPECT_EQ("Error(37057,message," + std::string(1988, 'd') + ")",
            delegate_.calls()[3]);
  sender.Close();
  receiver.Close();
  receiver.Close();
}

// A write that cannot start at each position of a queue, once, with the
// sender closed at once (as the back end does after its final message) or
// kept open: every message still arrives, in order.
TEST_P(IpcChannelTest, FailedWriteAtEachPositionIsRetried) {
  for (bool close_at_once : {true, false}) {
    for (int position = 0; position < 3; ++position) {
      SCOPED_TRACE(testing::Message() << "close_at_once " << close_at_once
                                      << ", position " << position);
      FaultyMailslotIo io;
      io.refuse_port_for_server = GetParam() == ReaderChoice::kSynchronous;
      io.failing_writes = {position};
      ScopedMailslotIoForTesting override_io(&io);
      CollectingDelegate delegate;
      IpcReceiver receiver(&delegate);
      ASSERT_TRUE(receiver.Connect(name_));
      IpcSender sender;
      ASSERT_TRUE(sender.Connect(name_));
      base::ScopedLogCapture log(logging::LOG_WARNING);
      SendThree(&sender);
      if (close_at_once)
        sender.Close();
      delegate.WaitFor(3);
      EXPECT_EQ(ThreeCalls(), delegate.calls());
      sender.Close();
      EXPECT_TRUE(log.Contains("Cannot write to mailslot"));
      EXPECT_FALSE(log.Contains("Messages unsent"));
    }
  }
}

// Holds the IPC thread in its first write until the test lets it go, and
// counts the tasks that thread runs from then on.
class HoldingMailslotIo : public FaultyMailslotIo,
                          public base::MessageLoop::TaskObserver {
 public:
  base::WaitableEvent held{base::WaitableEvent::ResetPolicy::MANUAL,
                           base::WaitableEvent::InitialState::NOT_SIGNALED};
  base::WaitableEvent released{base::WaitableEvent::ResetPolicy::MANUAL,
                               base::WaitableEvent::InitialState::NOT_SIGNALED};
  std::atomic<int> tasks{0};

  DWORD StartWrite(HANDLE mailslot,
                   const void* data,
                   DWORD size,
                   OVERLAPPED* overlapped) override {
    if (!held.IsSignaled()) {
      base::MessageLoop::current()->AddTaskObserver(this);
      held.Signal();
      released.Wait();
    }
    return FaultyMailslotIo::StartWrite(mailslot, data, size, overlapped);
  }

  // base::MessageLoop::TaskObserver:
  void WillProcessTask(const base::PendingTask& pending_task) override {
    ++tasks;
  }
  void DidProcessTask(const base::PendingTask& pending_task) override {}
};

// A burst of messages sent while the IPC thread is busy (as the copy step
// sends one per file) is taken by that thread in a task or two, not one
// each, and still arrives whole, one message each and in order, also when
// a write at any place of the burst cannot start at first, whether
// finished writes deliver their completions or not.
TEST_P(IpcChannelTest, BurstArrivesInOrderFromFewTasks) {
  const int kBurst = 40;
  for (int failing : {-1, 1, kBurst / 2, kBurst})
    for (bool skip_completions : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "failing write " << failing << ", skip completions "
                   << skip_completions);
      HoldingMailslotIo io;
      io.refuse_port_for_server = GetParam() == ReaderChoice::kSynchronous;
      io.failing_writes = {failing};
      io.skip_completions = skip_completions;
      ScopedMailslotIoForTesting override_io(&io);
      CollectingDelegate delegate;
      IpcReceiver receiver(&delegate);
      ASSERT_TRUE(receiver.Connect(name_));
      IpcSender sender;
      ASSERT_TRUE(sender.Connect(name_));
      std::vector<std::string> expected = {"Running"};
      sender.Send(
          CreateInstallerMessage(IPC_MESSAGE_INSTALLER_RUNNING).release());
      io.held.Wait();
      for (int i = 0; i < kBurst; ++i) {
        std::unique_ptr<base::Pickle> message =
            CreateInstallerMessage(IPC_MESSAGE_TOTAL_STEPS);
        message->WriteInt(i);
        sender.Send(message.release());
        expected.push_back("TotalSteps(" + base::IntToString(i) + ")");
      }
      io.released.Signal();
      delegate.WaitFor(expected.size());
      EXPECT_EQ(expected, delegate.calls());
      // The burst, a retry, and closing; one task a message would be more
      // than the burst.
      EXPECT_LE(io.tasks.load(), 5);
      sender.Close();
    }
}

TEST_P(IpcChannelTest, CloseCountsTheMessagesThatCouldNotBeWritten) {
  IpcReceiver receiver(&delegate_);
  ASSERT_TRUE(receiver.Connect(name_));
  io_.fail_writes_from = 1;
  IpcSender sender;
  ASSERT_TRUE(sender.Connect(name_));
  base::ScopedLogCapture log(logging::LOG_WARNING);
  SendThree(&sender);
  sender.Close();
  EXPECT_TRUE(log.Contains("Messages unsent: 2"));
  // One error line for the message that kept failing, not one per retry.
  int errors = 0;
  for (const std::string& line : log.lines())
    errors += line.find("Cannot write to mailslot") != std::string::npos;
  EXPECT_EQ(1, errors);
  delegate_.WaitFor(1);
  EXPECT_EQ(std::vector<std::string>{"Running"}, delegate_.calls());
}

TEST_P(IpcChannelTest, SenderWithoutMailslotDiscards) {
  base::ScopedLogCapture log(logging::LOG_ERROR);
  IpcSender sender;
  ASSERT_TRUE(sender.Connect(name_));
  SendThree(&sender);
  sender.Close();
  EXPECT_TRUE(log.Contains("Failed opening \\\\.\\mailslot\\" +
                           base::WideToUTF8(name_)));
  // A receiver made afterwards gets nothing of it: only what comes next.
  IpcReceiver receiver(&delegate_);
  ASSERT_TRUE(receiver.Connect(name_));
  IpcSender late_sender;
  ASSERT_TRUE(late_sender.Connect(name_));
  late_sender.Send(CreateInstallerMessage(IPC_MESSAGE_SUCCESS).release());
  delegate_.WaitFor(1);
  EXPECT_EQ(std::vector<std::string>{"Success"}, delegate_.calls());
}

// A foreign writer on the same name: its messages are dropped, the channel
// goes on.
TEST_P(IpcChannelTest, ForeignWriterIsIgnored) {
  IpcReceiver receiver(&delegate_);
  ASSERT_TRUE(receiver.Connect(name_));
  base::win::ScopedHandle foreign = OpenForeignWriter(name_);
  ASSERT_TRUE(foreign.IsValid());
  base::ScopedLogCapture log(logging::LOG_WARNING);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(foreign.Get(), "hello\n", 6, &written, nullptr));
  // Longer than the slot's maximum: refused, or (by some systems) accepted
  // and read back cut to the buffer, which no longer makes a pickle.
  std::unique_ptr<base::Pickle> oversized =
      CreateInstallerMessage(IPC_MESSAGE_STEP);
  oversized->WriteString(std::string(3000, 'x'));
  ignore_result(::WriteFile(foreign.Get(), oversized->data(),
                            static_cast<DWORD>(oversized->size()), &written,
                            nullptr));
  IpcSender sender;
  ASSERT_TRUE(sender.Connect(name_));
  sender.Send(CreateInstallerMessage(IPC_MESSAGE_SUCCESS).release());
  delegate_.WaitFor(1);
  EXPECT_EQ(std::vector<std::string>{"Success"}, delegate_.calls());
  EXPECT_TRUE(log.Contains("Received a message without installer signature"));
}

// Any process may open the slot and write a message of no bytes: such a
// message, first or between others, alone or several in a row, is dropped
// and every installer message still arrives, in order.
TEST_P(IpcChannelTest, EmptyMessagesDoNotStopTheChannel) {
  // One name per reader: the two runs may be in different shards of one
  // prefix at once.
  const base::string16 name = L"zorvi_installer\\test\\empty_messages\\" +
                              base::IntToString16(static_cast<int>(GetParam()));
  if (base::IsTestChildProcess(kChildVariable)) {
    base::win::ScopedHandle writer = OpenForeignWriter(name);
    ASSERT_TRUE(writer.IsValid());
    ASSERT_TRUE(WriteEmptyMessage(writer.Get()));
    return;
  }
  IpcReceiver receiver(&delegate_);
  ASSERT_TRUE(receiver.Connect(name));
  // The first message in the slot: an empty one from another process.
  const testing::TestInfo* info =
      testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_EQ(0u, base::RunTestInChildProcess(
                    std::string(info->test_suite_name()) + "." + info->name(),
                    kChildVariable));
  IpcSender sender;
  ASSERT_TRUE(sender.Connect(name));
  SendThree(&sender);
  delegate_.WaitFor(3);
  EXPECT_EQ(ThreeCalls(), delegate_.calls());
  // Between messages, two in a row.
  base::win::ScopedHandle writer = OpenForeignWriter(name);
  ASSERT_TRUE(writer.IsValid());
  ASSERT_TRUE(WriteEmptyMessage(writer.Get()));
  ASSERT_TRUE(WriteEmptyMessage(writer.Get()));
  sender.Send(CreateInstallerMessage(IPC_MESSAGE_STEP).release());
  ASSERT_TRUE(WriteEmptyMessage(writer.Get()));
  sender.Send(CreateInstallerMessage(IPC_MESSAGE_SUCCESS).release());
  delegate_.WaitFor(5);
  EXPECT_EQ((std::vector<std::string>{"Running", "TotalSteps(3)", "Step",
                                      "Step", "Success"}),
            delegate_.calls());
}

// Records the posted tasks, and says when one came.
class SignallingTaskRunner : public base::TestSimpleTaskRunner {
 public:
  bool PostDelayedTask(const tracked_objects::Location& from_here,
                       const base::Closure& task,
                       base::TimeDelta delay) override {
    const bool posted =
        base::TestSimpleTaskRunner::PostDelayedTask(from_here, task, delay);
    posted_.Signal();
    return posted;
  }
  void WaitForPost() { posted_.Wait(); }

 private:
  ~SignallingTaskRunner() override {}

  base::WaitableEvent posted_{base::WaitableEvent::ResetPolicy::AUTOMATIC,
                              base::WaitableEvent::InitialState::NOT_SIGNALED};
};

TEST_P(IpcChannelTest, DestroyedReceiverDropsPostedMessages) {
  scoped_refptr<SignallingTaskRunner> owner(new SignallingTaskRunner);
  std::unique_ptr<IpcReceiver> receiver(new IpcReceiver(&delegate_, owner));
  ASSERT_TRUE(receiver->Connect(name_));
  IpcSender sender;
  ASSERT_TRUE(sender.Connect(name_));
  sender.Send(CreateInstallerMessage(IPC_MESSAGE_SUCCESS).release());
  owner->WaitForPost();
  ASSERT_EQ(1u, owner->NumPendingTasks());
  receiver.reset();
  owner->RunUntilIdle();
  EXPECT_TRUE(delegate_.calls().empty());
}

// The writer is another process: the test executable started again.
TEST_P(IpcChannelTest, MessagesFromAnotherProcess) {
  // One name per reader: the two runs may be in different shards of one
  // prefix at once, and a second receiver of a name is refused.
  const base::string16 name = L"zorvi_installer\\test\\cross_process\\" +
                              base::IntToString16(static_cast<int>(GetParam()));
  if (base::IsTestChildProcess(kChildVariable)) {
    IpcSender sender;
    ASSERT_TRUE(sender.Connect(name));
    SendThree(&sender);
    sender.Send(CreateInstallerMessage(IPC_MESSAGE_SUCCESS).release());
    return;  // The destructor writes what is still queued.
  }
  IpcReceiver receiver(&delegate_);
  ASSERT_TRUE(receiver.Connect(name));
  const testing::TestInfo* info =
      testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_EQ(0u, base::RunTestInChildProcess(
                    std::string(info->test_suite_name()) + "." + info->name(),
                    kChildVariable));
  delegate_.WaitFor(4);
  EXPECT_EQ(
      (std::vector<std::string>{"Running", "TotalSteps(3)", "Step", "Success"}),
      delegate_.calls());
}

INSTANTIATE_TEST_SUITE_P(Readers,
                         IpcChannelTest,
                         testing::Values(ReaderChoice::kAsTheHandleAllows,
                                         ReaderChoice::kSynchronous));

}  // namespace

}  // namespace installer
