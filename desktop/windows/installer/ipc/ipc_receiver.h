// The front end's side of the one-way message channel from the back end: it
// creates the mailslot and hands every message, whole and in arrival order,
// to its delegate on the thread that created it.
//
//   installer::IpcReceiver receiver(this);  // this: IpcReceiverDelegate
//   if (!receiver.Connect(GetInstallerMailslotName(folder)))
//     return false;
//   ... OnMessageReceived(message) calls on this thread ...
//   receiver.Close();  // also done by the destructor
//
// The mailslot is read on the receiver's own thread, "Installer IPC
// thread", whose loop waits on a completion port. A mailslot that cannot
// join the port (some systems make the server handle synchronous) is read
// there by a blocking read with a short time-out instead; both readers keep
// the same promises.

#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_IPC_RECEIVER_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_IPC_RECEIVER_H_

#include <windows.h>

#include <atomic>
#include <memory>

#include "base/macros.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_pump_win.h"
#include "base/single_thread_task_runner.h"
#include "base/strings/string16.h"
#include "base/threading/thread.h"
#include "base/win/scoped_handle.h"

namespace base {
class Pickle;
class WaitableEvent;
}  // namespace base

namespace installer {

class MailslotIo;

class IpcReceiverDelegate {
 public:
  virtual ~IpcReceiverDelegate() {}

  // One message as it was received (its reads may fail: it comes from
  // another process).
  virtual void OnMessageReceived(const base::Pickle& message) = 0;
};

namespace internal {

// Where a mailslot reader hands each message, on the IPC thread.
class MailslotReaderClient {
 public:
  virtual ~MailslotReaderClient() {}
  virtual void OnMessage(const base::Pickle& message) = 0;
};

// Reads a mailslot on the IPC thread until it is deleted there. Deleting
// it closes the mailslot and returns within kSynchronousReadTimeoutMs once
// the stop flag it was given is set.
class MailslotReader {
 public:
  virtual ~MailslotReader() {}
  virtual void Start() = 0;
};

// The largest message, and the read buffer.
constexpr DWORD kMailslotBufferSize = 2048;
// How long a blocking read waits before the stop flag is looked at again:
// the most that closing a synchronous mailslot takes.
constexpr DWORD kSynchronousReadTimeoutMs = 100;

// Keeps one overlapped read outstanding; its completions arrive through
// the I/O loop's completion port.
class OverlappedMailslotReader : public MailslotReader,
                                 public base::MessagePumpForIO::IOHandler {
 public:
  // |mailslot| must already be registered with |io| for this reader, which
  // is why the reader is made by CreateMailslotReader().
  OverlappedMailslotReader(base::win::ScopedHandle mailslot,
                           MailslotReaderClient* client,
                           MailslotIo* io);
  ~OverlappedMailslotReader() override;

  // MailslotReader:
  void Start() override;

  // Gives the handle back, for a reader that reads it otherwise. Only
  // before Start().
  base::win::ScopedHandle TakeMailslot() { return std::move(mailslot_); }

  // base::MessagePumpForIO::IOHandler:
  void OnIOCompleted(base::MessagePumpForIO::IOContext* context,
                     DWORD bytes_transfered,
                     DWORD error) override;

 private:
  void ReadNext();

  base::win::ScopedHandle mailslot_;
  MailslotReaderClient* const client_;
  MailslotIo* const io_;
  std::unique_ptr<char[]> buffer_;
  // A read is outstanding; its context is |context_|.
  bool pending_ = false;
  std::unique_ptr<base::MessagePumpForIO::IOContext> context_;

  DISALLOW_COPY_AND_ASSIGN(OverlappedMailslotReader);
};

// Reads a synchronous mailslot handle in a loop on the IPC thread, each
// read waiting at most kSynchronousReadTimeoutMs, until |stop| is set. A
// message that cannot be read (an empty one, on some systems) is dropped and
// reading goes on; it ends for good only when the handle no longer answers.
class SynchronousMailslotReader : public MailslotReader {
 public:
  SynchronousMailslotReader(base::win::ScopedHandle mailslot,
                            MailslotReaderClient* client,
                            const std::atomic<bool>* stop);
  ~SynchronousMailslotReader() override;

  // MailslotReader: returns once |stop| is set, after reading the messages
  // then in the slot, or when reading failed for good.
  void Start() override;

 private:
  // Hands the first |bytes_read| bytes of the buffer on; nothing when none.
  void Deliver(DWORD bytes_read);

  base::win::ScopedHandle mailslot_;
  MailslotReaderClient* const client_;
  const std::atomic<bool>* const stop_;
  std::unique_ptr<char[]> buffer_;

  DISALLOW_COPY_AND_ASSIGN(SynchronousMailslotReader);
};

// The reader that fits |mailslot|: the overlapped one when the handle can
// join the current I/O loop's completion port, else the synchronous one.
// Null when neither can read it.
std::unique_ptr<MailslotReader> CreateMailslotReader(
    base::win::ScopedHandle mailslot,
    MailslotReaderClient* client,
    MailslotIo* io,
    const std::atomic<bool>* stop);

}  // namespace internal

class IpcReceiver : public internal::MailslotReaderClient {
 public:
  // Delivers to |delegate| on the current thread.
  explicit IpcReceiver(IpcReceiverDelegate* delegate);
  // Delivers to |delegate| through |owner|, which runs on the caller's
  // thread.
  IpcReceiver(IpcReceiverDelegate* delegate,
              scoped_refptr<base::SingleThreadTaskRunner> owner);
  // Closes; messages not yet delivered are dropped.
  ~IpcReceiver() override;

  // Starts the IPC thread, which creates the mailslot |name| (below
  // "\\.\mailslot\"); returns once it exists, so that a writer started
  // afterwards finds it. False when the thread cannot start or the mailslot
  // cannot be made or read: a mailslot of that name that exists already is
  // another receiver's (mailslot names ignore case), and a writer started
  // now would report to that one. The receiver is then closed again.
  [[nodiscard]] bool Connect(const base::string16& name);
  // Stops receiving and closes the mailslot. May be called repeatedly. A
  // synchronous reader first delivers the messages already in the slot, so
  // a task posted to the owner thread after Close() runs after them.
  void Close();

 private:
  // internal::MailslotReaderClient (IPC thread):
  void OnMessage(const base::Pickle& message) override;

  // IPC thread.
  // Signals |created| once the mailslot exists and is read, with |ok|
  // true, or could not be made or read.
  void CreateMailslot(const base::string16& full_name,
                      base::WaitableEvent* created,
                      bool* ok);
  void DeleteReader();

  // Owner thread.
  void DeliverMessage(std::unique_ptr<base::Pickle> message);

  IpcReceiverDelegate* const delegate_;
  const scoped_refptr<base::SingleThreadTaskRunner> owner_;
  base::Thread thread_;
  // Set by Close() on the owner thread; a blocking reader looks at it
  // between reads.
  std::atomic<bool> stop_{false};
  // Lives on the IPC thread.
  std::unique_ptr<internal::MailslotReader> reader_;
  // Made on the owner thread, dereferenced there.
  base::WeakPtr<IpcReceiver> weak_this_;
  base::WeakPtrFactory<IpcReceiver> weak_factory_;

  DISALLOW_COPY_AND_ASSIGN(IpcReceiver);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_IPC_RECEIVER_H_
