// One registered client of the crash generation server: what it told the
// server at registration, the handles the server keeps for it, and the
// reads out of its memory when it asks for a dump. Created and owned by the
// server; callbacks only read it.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CLIENT_INFO_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CLIENT_INFO_H_

#include <windows.h>

#include <stdint.h>

#include <atomic>
#include <memory>

#include "base/macros.h"
#include "base/win/scoped_handle.h"
#include "base/win/scoped_thread_pool_wait.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"

namespace crash_reporter {

class CrashGenerationServer;

class ClientInfo {
 public:
  // At most this many crash keys are copied out of a client.
  static const size_t kMaxCustomInfoEntries = 4096;

  ClientInfo(CrashGenerationServer* server,
             DWORD pid,
             uint32_t dump_type,
             DWORD* thread_id,
             EXCEPTION_POINTERS** exception_pointers,
             AssertionInfo* assert_info,
             const CustomClientInfo& custom_client_info);
  // Unregisters a wait still held, then closes the process handle and both
  // events.
  ~ClientInfo();

  // Opens the client process and creates the two events: the dump-request
  // event resets itself when the server's wait takes it, so that one
  // request runs the handler once; the dump-generated event stays set until
  // the client resets it. False when any of that fails.
  [[nodiscard]] bool Initialize();

  CrashGenerationServer* server() const { return server_; }
  DWORD pid() const { return pid_; }
  uint32_t dump_type() const { return dump_type_; }
  DWORD* thread_id() const { return thread_id_; }
  EXCEPTION_POINTERS** exception_pointers() const {
    return exception_pointers_;
  }
  AssertionInfo* assert_info() const { return assert_info_; }
  HANDLE process_handle() const { return process_handle_.Get(); }
  HANDLE dump_requested_handle() const { return dump_requested_handle_.Get(); }
  HANDLE dump_generated_handle() const { return dump_generated_handle_.Get(); }
  const FILETIME& start_time() const { return start_time_; }
  // The low 32 bits of the start time.
  DWORD crash_id() const { return crash_id_; }

  // The thread-pool waits the server registers for this client: one for
  // its dump requests, one for its process's end. The server unregisters
  // them in the order its shutdown needs; one still held when the client
  // goes is unregistered then, waiting for its callback.
  base::win::ScopedThreadPoolWait* dump_request_wait() {
    return &dump_request_wait_;
  }
  base::win::ScopedThreadPoolWait* process_exit_wait() {
    return &process_exit_wait_;
  }

  // Marks a dump request of this client as being handled; false when one
  // already is.
  [[nodiscard]] bool BeginDumpRequest();
  void EndDumpRequest();

  // Reads the client's exception-pointers variable and crashing thread id.
  [[nodiscard]] bool GetClientExceptionPointers(
      EXCEPTION_POINTERS** exception_pointers) const;
  [[nodiscard]] bool GetClientThreadId(DWORD* thread_id) const;

  // Copies the client's crash keys and appends "ptime", its uptime in
  // milliseconds. False, and no copy, for more than kMaxCustomInfoEntries
  // keys or when the client's memory cannot be read.
  [[nodiscard]] bool PopulateCustomInfo();

  // The copy made by PopulateCustomInfo (the keys plus "ptime"), or
  // {nullptr, 0} while there is none.
  CustomClientInfo GetCustomInfo() const;

 private:
  CrashGenerationServer* const server_;
  const DWORD pid_;
  const uint32_t dump_type_;
  DWORD* const thread_id_;
  EXCEPTION_POINTERS** const exception_pointers_;
  AssertionInfo* const assert_info_;
  const CustomClientInfo custom_client_info_;
  std::unique_ptr<CustomInfoEntry[]> custom_info_copy_;
  size_t custom_info_copy_count_ = 0;
  base::win::ScopedHandle process_handle_;
  base::win::ScopedHandle dump_requested_handle_;
  base::win::ScopedHandle dump_generated_handle_;
  // After the handles they wait for: gone before those close.
  base::win::ScopedThreadPoolWait dump_request_wait_;
  base::win::ScopedThreadPoolWait process_exit_wait_;
  std::atomic<bool> dump_request_running_{false};
  FILETIME start_time_ = {};
  DWORD crash_id_ = 0;

  DISALLOW_COPY_AND_ASSIGN(ClientInfo);
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CLIENT_INFO_H_
