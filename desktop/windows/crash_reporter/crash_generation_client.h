// An installer process's end of the crash pipe, owned by its exception
// handler.
//
//   CrashGenerationClient client(pipe_name, MiniDumpNormal, custom_info);
//   if (!client.Register())
//     return;  // No reporter: run without crash reporting.
//   ...
//   // On a crash, from the crashing thread:
//   client.RequestDump(exception_pointers, /*assert_info=*/nullptr);

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_GENERATION_CLIENT_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_GENERATION_CLIENT_H_

#include <windows.h>

#include <stdint.h>

#include <string>

#include "base/macros.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"

namespace crash_reporter {

class CrashGenerationClient {
 public:
  // How long a dump request waits for the server's answer.
  static const DWORD kDumpRequestTimeoutMs = 15000;

  CrashGenerationClient(const std::wstring& pipe_name,
                        uint32_t dump_type,
                        const CustomClientInfo* custom_info);
  // |pipe| is an already connected client end of the crash pipe; it is
  // taken by Register(). Only a handle opened for overlapped I/O lets the
  // registration give up on a server that does not answer.
  CrashGenerationClient(HANDLE pipe,
                        uint32_t dump_type,
                        const CustomClientInfo* custom_info);
  ~CrashGenerationClient();

  // Registers with the server once: true when registered, now or before.
  // While every instance of the pipe is busy, a free one is sought for at
  // most 4,000 ms (two busy waits); each message of the exchange is then
  // waited for at most 2,000 ms.
  [[nodiscard]] bool Register();
  [[nodiscard]] bool IsRegistered() const;

  // Fills the crash variables the server reads, signals the server and
  // waits at most kDumpRequestTimeoutMs for its answer. True only when the
  // server signalled that the dump was made; false at once when the server
  // is gone. |assert_info| may be null.
  [[nodiscard]] bool RequestDump(EXCEPTION_POINTERS* exception_pointers,
                                 const AssertionInfo* assert_info);

  // The server's process id, once registered.
  DWORD server_pid() const { return server_pid_; }

 private:
  // The connected, message-mode pipe, or an invalid handle.
  base::win::ScopedHandle ConnectToServer();
  base::win::ScopedHandle ConnectToPipe(const wchar_t* pipe_name,
                                        DWORD pipe_access,
                                        DWORD flags_attrs);
  [[nodiscard]] bool RegisterClient(HANDLE pipe);
  [[nodiscard]] bool ValidateResponse(const ProtocolMessage& msg) const;

  const std::wstring pipe_name_;
  base::win::ScopedHandle pipe_handle_;
  CustomClientInfo custom_info_ = {};
  const uint32_t dump_type_;
  base::win::ScopedHandle dump_request_event_;
  base::win::ScopedHandle dump_generated_event_;
  base::win::ScopedHandle server_alive_mutex_;
  DWORD server_pid_ = 0;
  // Read by the server out of this process: their addresses are sent at
  // registration.
  DWORD thread_id_ = 0;
  EXCEPTION_POINTERS* exception_pointers_ = nullptr;
  AssertionInfo assert_info_ = {};

  DISALLOW_COPY_AND_ASSIGN(CrashGenerationClient);
};

namespace internal {

// Dump requests of this process wait |timeout_ms| for their answer while
// the object lives: a server that writes the dump itself may take longer
// than kDumpRequestTimeoutMs on a loaded test machine.
class ScopedDumpRequestTimeoutForTesting {
 public:
  explicit ScopedDumpRequestTimeoutForTesting(DWORD timeout_ms);
  ~ScopedDumpRequestTimeoutForTesting();

 private:
  const DWORD previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedDumpRequestTimeoutForTesting);
};

}  // namespace internal

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_GENERATION_CLIENT_H_
