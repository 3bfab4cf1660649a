#include "desktop/windows/installer/ipc/ipc_receiver.h"

#include <utility>

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/pickle.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread_task_runner_handle.h"
#include "desktop/windows/installer/ipc/mailslot_io.h"

namespace installer {

namespace {

const wchar_t kMailslotPathPrefix[] = L"\\\\.\\mailslot\\";
const char kIpcThreadName[] = "Installer IPC thread";

// A read that fails while the slot still answers is tried again at once;
// one that fails again right after waits this long first. A run of empty
// messages, each failing to read on some systems, is still dropped quickly,
// and a failure that lasts costs some fifty reads a second instead of a busy
// loop.
constexpr DWORD kFailedReadRetryDelayMs = 20;

// The most messages that closing a synchronous reader still reads: far more
// than a back end leaves unread when it ends (its last few reports), and few
// enough that a writer that goes on writing cannot hold the closing long.
constexpr int kMaxMessagesReadOnClose = 64;

// The size of the message at the head of the server handle |mailslot|, or
// MAILSLOT_NO_MESSAGE when it holds none; false when the handle no longer
// answers. The slot's count of messages is not asked for: some systems count
// at most one, and none while the one at the head is empty.
[[nodiscard]] bool GetNextMessageSize(HANDLE mailslot, DWORD* size) {
  return ::GetMailslotInfo(mailslot, nullptr, size, nullptr, nullptr) != FALSE;
}

}  // namespace

namespace internal {

OverlappedMailslotReader::OverlappedMailslotReader(
    base::win::ScopedHandle mailslot,
    MailslotReaderClient* client,
    MailslotIo* io)
    : mailslot_(std::move(mailslot)),
      client_(client),
      io_(io),
      buffer_(new char[kMailslotBufferSize]) {}

OverlappedMailslotReader::~OverlappedMailslotReader() {
  VLOG(1) << "Closing mailslot";
  // A writer that has ended wrote its last messages before it ended: those
  // already in the slot are delivered before the closing returns, so that
  // the owner can report the writer's end after them. A read finds such a
  // message at once, and each completion starts the next read. Only what is
  // there now is taken (plus the one the outstanding read may hold), which
  // keeps the closing bounded while a writer goes on writing.
  const DWORD waiting = io_->CountWaitingMessages(mailslot_.Get());
  for (DWORD i = 0; pending_ && i <= waiting; ++i) {
    if (!io_->WaitForCompletion(/*timeout_ms=*/0, this))
      break;
  }
  // |buffer_| may go once the outstanding read has completed.
  io_->CancelCloseAndDrain(&mailslot_, &pending_, this);
}

void OverlappedMailslotReader::Start() {
  ReadNext();
}

void OverlappedMailslotReader::ReadNext() {
  if (!mailslot_.IsValid())
    return;
  context_.reset(new base::MessagePumpForIO::IOContext);
  const DWORD error =
      io_->StartRead(mailslot_.Get(), buffer_.get(), kMailslotBufferSize,
                     &context_->overlapped);
  if (error != ERROR_SUCCESS && error != ERROR_IO_PENDING) {
    LOG(ERROR) << "Cannot read from mailslot: "
               << logging::SystemErrorCodeToString(error);
    context_.reset();
    return;
  }
  // Also a read that finished at once: its completion still comes through
  // the port.
  pending_ = true;
}

void OverlappedMailslotReader::OnIOCompleted(
    base::MessagePumpForIO::IOContext* context,
    DWORD bytes_transfered,
    DWORD error) {
  DCHECK_EQ(context, context_.get());
  // The error is not looked at: a cancelled or failed read transfers
  // nothing, and a message that did arrive is judged by its decoder.
  if (bytes_transfered > 0) {
    const base::Pickle message(buffer_.get(),
                               static_cast<int>(bytes_transfered));
    client_->OnMessage(message);
  }
  context_.reset();
  pending_ = false;
  ReadNext();
}

SynchronousMailslotReader::SynchronousMailslotReader(
    base::win::ScopedHandle mailslot,
    MailslotReaderClient* client,
    const std::atomic<bool>* stop)
    : mailslot_(std::move(mailslot)),
      client_(client),
      stop_(stop),
      buffer_(new char[kMailslotBufferSize]) {}

SynchronousMailslotReader::~SynchronousMailslotReader() {
  VLOG(1) << "Closing mailslot";
}

void SynchronousMailslotReader::Start() {
  int failed_in_a_row = 0;
  while (!stop_->load()) {
    DWORD bytes_read = 0;
    if (::ReadFile(mailslot_.Get(), buffer_.get(), kMailslotBufferSize,
                   &bytes_read, nullptr)) {
      failed_in_a_row = 0;
      Deliver(bytes_read);
      continue;
    }
    const DWORD error = ::GetLastError();
    // The read time-out: nothing came, look at the stop flag again.
    if (error == ERROR_SEM_TIMEOUT) {
      failed_in_a_row = 0;
      continue;
    }
    DWORD next_size = 0;
    if (!GetNextMessageSize(mailslot_.Get(), &next_size)) {
      LOG(ERROR) << "Cannot read from mailslot: "
                 << logging::SystemErrorCodeToString(error);
      return;
    }
    // The slot still answers: the read took a message it could not read.
    // Any process may write an empty message, and some systems fail its
    // read (ERROR_BROKEN_PIPE) where others return no bytes; either way it
    // has left the slot, and the messages behind it are read as usual.
    if (failed_in_a_row++ == 0) {
      LOG(WARNING) << "Dropped a mailslot message that could not be read: "
                   << logging::SystemErrorCodeToString(error);
    } else {
      ::Sleep(kFailedReadRetryDelayMs);
    }
  }
  // A writer that has ended wrote its last messages before it ended: those
  // already in the slot are delivered before the closing returns, so that
  // its owner can report the writer's end after them. The head of the slot
  // is looked at before each read, which then finds its message at once;
  // an empty one is dropped even where its read fails. At most
  // kMaxMessagesReadOnClose are read, which keeps the closing bounded.
  for (int i = 0; i < kMaxMessagesReadOnClose; ++i) {
    DWORD next_size = MAILSLOT_NO_MESSAGE;
    if (!GetNextMessageSize(mailslot_.Get(), &next_size) ||
        next_size == MAILSLOT_NO_MESSAGE) {
      return;
    }
    DWORD bytes_read = 0;
    if (!::ReadFile(mailslot_.Get(), buffer_.get(), kMailslotBufferSize,
                    &bytes_read, nullptr)) {
      if (next_size == 0)
        continue;
      return;
    }
    Deliver(bytes_read);
  }
}

void SynchronousMailslotReader::Deliver(DWORD bytes_read) {
  if (bytes_read == 0)
    return;
  const base::Pickle message(buffer_.get(), static_cast<int>(bytes_read));
  client_->OnMessage(message);
}

std::unique_ptr<MailslotReader> CreateMailslotReader(
    base::win::ScopedHandle mailslot,
    MailslotReaderClient* client,
    MailslotIo* io,
    const std::atomic<bool>* stop) {
  const HANDLE handle = mailslot.Get();
  std::unique_ptr<OverlappedMailslotReader> overlapped(
      new OverlappedMailslotReader(std::move(mailslot), client, io));
  if (io->Register(handle, overlapped.get()))
    return std::move(overlapped);

  // A synchronous server handle cannot join a completion port, and an
  // overlapped read on it would block without ever completing there. Read
  // it with a finite time-out instead, so that closing stays prompt.
  const DWORD error = ::GetLastError();
  VLOG(1) << "Mailslot cannot use the completion port ("
          << logging::SystemErrorCodeToString(error)
          << "), reading it synchronously";
  base::win::ScopedHandle synchronous(overlapped->TakeMailslot());
  if (!::SetMailslotInfo(synchronous.Get(), kSynchronousReadTimeoutMs)) {
    PLOG(ERROR) << "Cannot set the mailslot's read time-out";
    return nullptr;
  }
  return std::unique_ptr<MailslotReader>(
      new SynchronousMailslotReader(std::move(synchronous), client, stop));
}

}  // namespace internal

IpcReceiver::IpcReceiver(IpcReceiverDelegate* delegate)
    : IpcReceiver(delegate, base::ThreadTaskRunnerHandle::Get()) {}

IpcReceiver::IpcReceiver(IpcReceiverDelegate* delegate,
                         scoped_refptr<base::SingleThreadTaskRunner> owner)
    : delegate_(delegate),
      owner_(std::move(owner)),
      thread_(kIpcThreadName),
      weak_factory_(this) {
  weak_this_ = weak_factory_.GetWeakPtr();
}

IpcReceiver::~IpcReceiver() {
  Close();
  // Messages already posted to the owner thread reach no delegate.
  weak_factory_.InvalidateWeakPtrs();
}

bool IpcReceiver::Connect(const base::string16& name) {
  VLOG(1) << "Preparing to receive IPC on " << name;
  // A receiver closed before may connect again.
  stop_.store(false);
  if (!thread_.StartWithOptions(
          base::Thread::Options(base::MessageLoop::TYPE_IO, 0))) {
    LOG(ERROR) << "Could not start IPC thread";
    return false;
  }
  // The back end is started right after this returns and opens the mailslot
  // once: it must exist by then, or every message would be discarded.
  base::WaitableEvent created(base::WaitableEvent::ResetPolicy::MANUAL,
                              base::WaitableEvent::InitialState::NOT_SIGNALED);
  bool ok = false;
  thread_.task_runner()->PostTask(
      FROM_HERE, base::Bind(&IpcReceiver::CreateMailslot,
                            base::Unretained(this), kMailslotPathPrefix + name,
                            base::Unretained(&created), base::Unretained(&ok)));
  created.Wait();
  if (!ok)
    Close();
  return ok;
}

void IpcReceiver::Close() {
  VLOG(1) << "Stopping RPC receiver";
  stop_.store(true);
  if (thread_.IsRunning()) {
    // Runs after a blocking reader has seen |stop_|.
    thread_.task_runner()->PostTask(
        FROM_HERE,
        base::Bind(&IpcReceiver::DeleteReader, base::Unretained(this)));
  }
  thread_.Stop();
}

void IpcReceiver::CreateMailslot(const base::string16& full_name,
                                 base::WaitableEvent* created,
                                 bool* ok) {
  VLOG(1) << "Creating mailslot " << full_name;
  base::win::ScopedHandle mailslot(
      ::CreateMailslotW(full_name.c_str(), internal::kMailslotBufferSize,
                        MAILSLOT_WAIT_FOREVER, nullptr));
  if (!mailslot.IsValid()) {
    PLOG(ERROR) << "Failed creating " << full_name;
    created->Signal();
    return;
  }
  reader_ = internal::CreateMailslotReader(std::move(mailslot), this,
                                           GetMailslotIo(), &stop_);
  *ok = reader_ != nullptr;
  // A synchronous reader's Start() keeps this thread until Close().
  created->Signal();
  if (reader_)
    reader_->Start();
}

void IpcReceiver::DeleteReader() {
  reader_.reset();
}

void IpcReceiver::OnMessage(const base::Pickle& message) {
  // The reader's buffer is reused for the next message.
  std::unique_ptr<base::Pickle> copy(new base::Pickle(message));
  owner_->PostTask(FROM_HERE,
                   base::Bind(&IpcReceiver::DeliverMessage, weak_this_,
                              base::Passed(std::move(copy))));
}

void IpcReceiver::DeliverMessage(std::unique_ptr<base::Pickle> message) {
  delegate_->OnMessageReceived(*message);
}

}  // namespace installer
