/*
 * Forwards overlapped mailslot calls to Win32 and to the current thread's MessageLoopForIO, and
 * shuts down an owner's last operation. GetMailslotIo hands out one shared object without state of
 * its own, unless a test has put another in its place. CancelCloseAndDrain works through the same
 * virtual calls, so a test's substitute takes part in the shutdown too.
 */
#include "desktop/windows/installer/ipc/mailslot_io.h"

#include "base/logging.h"
#include "base/message_loop/message_loop.h"

namespace installer {

namespace {

class SystemMailslotIo : public MailslotIo {
 public:
  DWORD StartRead(HANDLE mailslot,
                  void* buffer,
                  DWORD size,
                  OVERLAPPED* overlapped) override {
    // ReadFile also returns false for a read that is merely under way, so the ERROR_IO_PENDING
    // from GetLastError is no failure.
    if (::ReadFile(mailslot, buffer, size, nullptr, overlapped))
      return ERROR_SUCCESS;
    return ::GetLastError();
  }

  DWORD StartWrite(HANDLE mailslot,
                   const void* data,
                   DWORD size,
                   OVERLAPPED* overlapped) override {
    if (::WriteFile(mailslot, data, size, nullptr, overlapped))
      return ERROR_SUCCESS;
    return ::GetLastError();
  }

  void CancelIo(HANDLE mailslot) override { ::CancelIo(mailslot); }

  DWORD CountWaitingMessages(HANDLE mailslot) override {
    DWORD count = 0;
    if (!::GetMailslotInfo(mailslot, nullptr, nullptr, &count, nullptr))
      return 0;
    return count;
  }

  bool SkipCompletionOnSuccess(HANDLE mailslot) override {
    return !!::SetFileCompletionNotificationModes(
        mailslot, FILE_SKIP_COMPLETION_PORT_ON_SUCCESS);
  }

  bool Register(HANDLE mailslot, IOHandler* handler) override {
    return base::MessageLoopForIO::current()->RegisterIOHandler(mailslot,
                                                                handler);
  }

  bool WaitForCompletion(DWORD timeout_ms, IOHandler* handler) override {
    return base::MessageLoopForIO::current()->WaitForIOCompletion(timeout_ms,
                                                                  handler);
  }
};

SystemMailslotIo g_system_io;
MailslotIo* g_io_for_testing = nullptr;

}  // namespace

bool MailslotIo::SkipCompletionOnSuccess(HANDLE mailslot) {
  return false;
}

void MailslotIo::CancelCloseAndDrain(base::win::ScopedHandle* mailslot,
                                     const bool* pending,
                                     IOHandler* handler) {
  if (*pending) {
    VLOG(1) << "I/O still pending on mailslot.";
    CancelIo(mailslot->Get());
  }
  // With the handle closed the cancelled operation's completion can start
  // no other.
  mailslot->Close();
  // The flag is read again after each wait because a delivered completion need not be the one that
  // clears it. With nothing pending there is no wait; a handler that never clears the flag would
  // block here forever.
  while (*pending)
    WaitForCompletion(INFINITE, handler);
}

MailslotIo* GetMailslotIo() {
  return g_io_for_testing ? g_io_for_testing : &g_system_io;
}

ScopedMailslotIoForTesting::ScopedMailslotIoForTesting(MailslotIo* io)
    : previous_(g_io_for_testing) {
  // Scopes nest and must end in reverse order: after A then B, ending B brings back A, and ending
  // A brings back null, which selects g_system_io.
  g_io_for_testing = io;
}

ScopedMailslotIoForTesting::~ScopedMailslotIoForTesting() {
  g_io_for_testing = previous_;
}

}  // namespace installer
