// The overlapped mailslot calls of IpcReceiver and IpcSender, behind one
// interface so that tests can fail or hold back single operations. Every
// call is made on the IPC thread, whose loop is a base::MessageLoopForIO.

#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_MAILSLOT_IO_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_MAILSLOT_IO_H_

#include <windows.h>

#include "base/macros.h"
#include "base/message_loop/message_pump_win.h"
#include "base/win/scoped_handle.h"

namespace installer {

class MailslotIo {
 public:
  using IOHandler = base::MessagePumpForIO::IOHandler;

  virtual ~MailslotIo() {}

  // Start an overlapped read or write; ERROR_SUCCESS or ERROR_IO_PENDING
  // when its completion will arrive on the port, else the error.
  virtual DWORD StartRead(HANDLE mailslot,
                          void* buffer,
                          DWORD size,
                          OVERLAPPED* overlapped) = 0;
  virtual DWORD StartWrite(HANDLE mailslot,
                           const void* data,
                           DWORD size,
                           OVERLAPPED* overlapped) = 0;
  // Cancels this thread's outstanding I/O on |mailslot|.
  virtual void CancelIo(HANDLE mailslot) = 0;
  // The messages waiting in the slot of the server handle |mailslot| (not
  // counting one that an outstanding read has already taken); 0 when that
  // cannot be told.
  virtual DWORD CountWaitingMessages(HANDLE mailslot) = 0;
  // Delivers the completions of |mailslot| to |handler| on the current I/O
  // loop. False when the handle cannot join the completion port (it is
  // synchronous).
  [[nodiscard]] virtual bool Register(HANDLE mailslot, IOHandler* handler) = 0;
  // Asks the system not to deliver the completion of an operation on the
  // registered |mailslot| that finished at once (its start gave
  // ERROR_SUCCESS); true when it will not. Until then, and by default,
  // every operation's completion arrives.
  [[nodiscard]] virtual bool SkipCompletionOnSuccess(HANDLE mailslot);
  // Waits up to |timeout_ms| (INFINITE for no limit) for a completion of
  // |handler| and delivers it; false when none came.
  virtual bool WaitForCompletion(DWORD timeout_ms, IOHandler* handler) = 0;

  // The end of an owner's last operation, from its destructor once it
  // stopped starting new ones: cancels the operation when |*pending|,
  // closes |mailslot| and delivers completions to |handler| until its
  // OnIOCompleted has cleared |*pending|. The system writes into (or reads
  // from) the operation's buffer until its completion has arrived, so the
  // owner may free the buffer only after this returns. |handler|'s
  // OnIOCompleted must not start another operation on the closed handle.
  //
  //   ~Reader() {
  //     io_->CancelCloseAndDrain(&mailslot_, &pending_, this);
  //   }
  void CancelCloseAndDrain(base::win::ScopedHandle* mailslot,
                           const bool* pending,
                           IOHandler* handler);
};

// The system's calls, or the ones of the innermost
// ScopedMailslotIoForTesting.
MailslotIo* GetMailslotIo();

// Makes GetMailslotIo() return |io| while it exists. Create it before the
// IpcReceiver or IpcSender connects and destroy it after they closed.
class ScopedMailslotIoForTesting {
 public:
  explicit ScopedMailslotIoForTesting(MailslotIo* io);
  ~ScopedMailslotIoForTesting();

 private:
  MailslotIo* previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedMailslotIoForTesting);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_MAILSLOT_IO_H_
