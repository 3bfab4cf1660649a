#include "desktop/windows/installer/ipc/ipc_sender.h"

#include <deque>
#include <utility>

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "base/logging.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_win.h"
#include "base/pickle.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/ipc/mailslot_io.h"

namespace installer {

namespace {

const wchar_t kMailslotPathPrefix[] = L"\\\\.\\mailslot\\";
const char kIpcThreadName[] = "Installer IPC thread";

}  // namespace

namespace internal {

// Writes the queued messages one at a time, on the IPC thread.
class MailslotWriter : public base::MessagePumpForIO::IOHandler {
 public:
  MailslotWriter(base::win::ScopedHandle mailslot, MailslotIo* io)
      : mailslot_(std::move(mailslot)), io_(io), weak_factory_(this) {}
  ~MailslotWriter() override;

  void Send(std::unique_ptr<base::Pickle> message);

  // A write that finishes at once delivers no completion: the next one
  // starts right away.
  void set_completes_at_once(bool value) { completes_at_once_ = value; }

  // base::MessagePumpForIO::IOHandler:
  void OnIOCompleted(base::MessagePumpForIO::IOContext* context,
                     DWORD bytes_transfered,
                     DWORD error) override;

 private:
  // Starts writing the front message unless a write or a retry is under
  // way.
  void WriteNext();
  // False when the write could not start.
  bool StartWrite();
  void RetryWrite();

  base::win::ScopedHandle mailslot_;
  MailslotIo* const io_;
  // The front message is the one being written.
  std::deque<std::unique_ptr<base::Pickle>> queue_;
  // A write is outstanding; its context is |context_|.
  bool pending_ = false;
  std::unique_ptr<base::MessagePumpForIO::IOContext> context_;
  bool retry_scheduled_ = false;
  // Closing writes the queue itself, one message at a time.
  bool closing_ = false;
  // A front message that keeps failing is logged at ERROR once.
  bool failure_logged_ = false;
  bool completes_at_once_ = false;
  base::WeakPtrFactory<MailslotWriter> weak_factory_;

  DISALLOW_COPY_AND_ASSIGN(MailslotWriter);
};

MailslotWriter::~MailslotWriter() {
  VLOG(1) << "Closing mailslot.";
  closing_ = true;
  // The back end quits right after queueing its final message, so what is
  // still queued, or waits for a retry, gets one last attempt here.
  // A message whose write cannot start is tried once more after the retry
  // delay (there is no later turn to wait for).
  bool retried = false;
  while (!queue_.empty()) {
    if (!pending_) {
      if (!StartWrite()) {
        if (retried)
          break;
        retried = true;
        ::Sleep(kWriteRetryDelayMs);
        continue;
      }
      retried = false;
    }
    // A write that finished at once has no completion to wait for.
    if (pending_ && !io_->WaitForCompletion(kCloseWriteTimeoutMs, this))
      break;
  }
  // The front message may go once the outstanding write has completed.
  io_->CancelCloseAndDrain(&mailslot_, &pending_, this);
  if (queue_.empty())
    VLOG(1) << "Messages unsent: 0";
  else
    LOG(WARNING) << "Messages unsent: " << queue_.size();
}

void MailslotWriter::Send(std::unique_ptr<base::Pickle> message) {
  queue_.push_back(std::move(message));
  WriteNext();
}

void MailslotWriter::OnIOCompleted(base::MessagePumpForIO::IOContext* context,
                                   DWORD bytes_transfered,
                                   DWORD error) {
  DCHECK_EQ(context, context_.get());
  // A mailslot write completes whole or not at all; neither the error nor
  // the count would let a message be resent usefully.
  context_.reset();
  pending_ = false;
  queue_.pop_front();
  failure_logged_ = false;
  if (!closing_)
    WriteNext();
}

void MailslotWriter::WriteNext() {
  // Writes that finish at once follow each other here.
  while (!pending_ && !retry_scheduled_ && !queue_.empty()) {
    if (!StartWrite())
      break;
  }
  if (pending_ || retry_scheduled_ || queue_.empty())
    return;
  // A write that did not start has no completion to wait for, and the next
  // Send may never come: try again on a timer.
  retry_scheduled_ = true;
  base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      base::Bind(&MailslotWriter::RetryWrite, weak_factory_.GetWeakPtr()),
      base::TimeDelta::FromMilliseconds(kWriteRetryDelayMs));
}

bool MailslotWriter::StartWrite() {
  if (!mailslot_.IsValid())
    return false;
  const base::Pickle& message = *queue_.front();
  context_.reset(new base::MessagePumpForIO::IOContext);
  const DWORD error = io_->StartWrite(mailslot_.Get(), message.data(),
                                      static_cast<DWORD>(message.size()),
                                      &context_->overlapped);
  if (error != ERROR_SUCCESS && error != ERROR_IO_PENDING) {
    if (!failure_logged_) {
      LOG(ERROR) << "Cannot write to mailslot: "
                 << logging::SystemErrorCodeToString(error);
      failure_logged_ = true;
    } else {
      VLOG(1) << "Cannot write to mailslot: "
              << logging::SystemErrorCodeToString(error);
    }
    context_.reset();
    return false;
  }
  if (error == ERROR_SUCCESS && completes_at_once_) {
    context_.reset();
    queue_.pop_front();
    failure_logged_ = false;
    return true;
  }
  // Also a write that finished at once, unless told otherwise: its
  // completion still comes through the port.
  pending_ = true;
  return true;
}

void MailslotWriter::RetryWrite() {
  retry_scheduled_ = false;
  WriteNext();
}

}  // namespace internal

IpcSender::IpcSender() : thread_(kIpcThreadName) {}

IpcSender::~IpcSender() {
  Close();
}

bool IpcSender::Connect(const base::string16& name) {
  VLOG(1) << "Preparing to send IPC on " << name;
  if (!thread_.StartWithOptions(
          base::Thread::Options(base::MessageLoop::TYPE_IO, 0))) {
    LOG(ERROR) << "Could not start IPC thread";
    return false;
  }
  thread_.task_runner()->PostTask(
      FROM_HERE, base::Bind(&IpcSender::OpenMailslot, base::Unretained(this),
                            kMailslotPathPrefix + name));
  return true;
}

void IpcSender::Send(base::Pickle* message) {
  std::unique_ptr<base::Pickle> owned(message);
  // Without a thread there is no mailslot: discarded on arrival.
  if (!thread_.IsRunning())
    return;
  bool post = false;
  {
    base::AutoLock lock(pending_lock_);
    pending_.push_back(std::move(owned));
    post = !take_posted_;
    take_posted_ = true;
  }
  if (post) {
    thread_.task_runner()->PostDelayedTask(
        FROM_HERE,
        base::Bind(&IpcSender::SendPendingOnIpcThread, base::Unretained(this)),
        base::TimeDelta::FromMilliseconds(internal::kSendBatchDelayMs));
  }
}

void IpcSender::Close() {
  VLOG(1) << "Stopping RPC sender";
  if (thread_.IsRunning()) {
    thread_.task_runner()->PostTask(
        FROM_HERE,
        base::Bind(&IpcSender::DeleteWriter, base::Unretained(this)));
  }
  thread_.Stop();
}

void IpcSender::OpenMailslot(const base::string16& full_name) {
  VLOG(1) << "Opening mailslot " << full_name;
  base::win::ScopedHandle mailslot(
      ::CreateFileW(full_name.c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
  if (!mailslot.IsValid()) {
    PLOG(ERROR) << "Failed opening " << full_name;
    return;
  }
  MailslotIo* io = GetMailslotIo();
  const HANDLE handle = mailslot.Get();
  std::unique_ptr<internal::MailslotWriter> writer(
      new internal::MailslotWriter(std::move(mailslot), io));
  if (!io->Register(handle, writer.get())) {
    // Its writes would never complete here.
    PLOG(ERROR) << "Failed opening " << full_name;
    return;
  }
  // Saves a trip through the port for every message (nearly all of them).
  writer->set_completes_at_once(io->SkipCompletionOnSuccess(handle));
  writer_ = std::move(writer);
}

void IpcSender::SendPendingOnIpcThread() {
  std::vector<std::unique_ptr<base::Pickle>> messages;
  {
    base::AutoLock lock(pending_lock_);
    messages.swap(pending_);
    take_posted_ = false;
  }
  if (!writer_)
    return;
  for (std::unique_ptr<base::Pickle>& message : messages)
    writer_->Send(std::move(message));
}

void IpcSender::DeleteWriter() {
  // The task that would take them may still be waiting for its delay.
  SendPendingOnIpcThread();
  writer_.reset();
}

}  // namespace installer
