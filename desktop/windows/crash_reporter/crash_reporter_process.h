// The crash-reporter process: the installer executable started again with
// "crash-reporter-parent-id". In server mode it serves the crash pipe for
// its parent and every installer process that joins it, and ends when the
// parent has ended and no crash is being handled.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_PROCESS_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_PROCESS_H_

#include <windows.h>

#include <stdint.h>

#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "desktop/windows/crash_reporter/crash_counter_file.h"
#include "desktop/windows/crash_reporter/crash_generation_server.h"

namespace crash_reporter {

class ClientInfo;

// The installer waiting for its reporter opens this event followed by its
// own pid in decimal; the reporter sets it once its pipe is served.
extern const wchar_t kCrashReporterInitEventPrefix[];

// "crash-reporter-parent-id"; false when absent or not a 32-bit decimal.
[[nodiscard]] bool GetParentIdSwitch(DWORD* parent_pid);

// "crash-reporter-exception-info": the address of the crashed reporter's
// dump-request record; false when absent or not a decimal number.
[[nodiscard]] bool GetExceptionInfoSwitch(uint64_t* address);

// Whether "<PRODUCT>_CRASH_KEEP_LOGS" is "1" or "yes" in any case: crash
// files then stay after their upload (in server mode).
bool ShouldKeepCrashLogs();

// The crash-loop guard of the reporter's own crashes: the time of the last
// upload made for one, "Last crash in crash reporter" under
// HKEY_CURRENT_USER\Software\<company>. Gives the whole days since then (a
// value that does not exist yet is created as 0, so the first crash is
// reported); false when the key cannot be used or the stored time lies
// ahead of now.
[[nodiscard]] bool CheckLastCrashInCrashReporter(uint64_t* days);
void SetLastCrashInCrashReporter(const SYSTEMTIME& now);

// Attaches to |pid| as its debugger, which freezes it until detached; a
// failure is logged and otherwise ignored by the callers.
[[nodiscard]] bool AttachToCrashedProcess(DWORD pid);
void DetachFromCrashedProcess(DWORD pid);

// The text crash report of the process |pid|, read from outside while
// attached, for the dump-request record at |exception_info_address|.
[[nodiscard]] bool WriteTextReportAsDebugger(DWORD pid,
                                             uint64_t exception_info_address,
                                             const base::FilePath& report_path);

// The text crash report of a client's crash: its modules from the
// "modules" key, threads, memory, metadata and handle information.
[[nodiscard]] bool CollectModules(const ClientInfo& client,
                                  const base::FilePath& report_path);

// Logs (into the thread's CrashLogger) the client's handle-trace entries
// found through "handle_info_items", newest first, at most 200; only those
// of the handle in "invalid_handle" when that key holds one.
void CollectHandleInfo(const ClientInfo& client);

// What the reporter's server does for a client that asks for a dump, while
// the client waits: counts the crash, writes the text report (and the
// minidump, with alternative crash logging), asks the crash server whether
// it wants the report and uploads what it wants. Called on the server's
// pool threads, several clients at once.
class ReporterServerDelegate : public CrashGenerationServer::Delegate {
 public:
  // |crash_counter| may be null: crashes are then not counted. With
  // |keep_logs| the crash files stay, whether sent or declined.
  ReporterServerDelegate(std::unique_ptr<CrashCounterFile> crash_counter,
                         bool keep_logs);
  ~ReporterServerDelegate() override;

  void OnClientDumpRequested(const ClientInfo& client,
                             const std::wstring* dump_path) override;

 private:
  const std::unique_ptr<CrashCounterFile> crash_counter_;
  const bool keep_logs_;

  DISALLOW_COPY_AND_ASSIGN(ReporterServerDelegate);
};

// The registry value of the crash-loop guard.
extern const wchar_t kLastCrashInCrashReporterValue[];

// One handle operation traced by a client: only these fields are read; the
// rest of its 224 bytes are the client's own.
struct HandleTraceEntry {
  static const size_t kTextSize = 16;  // Terminator included.
  static const size_t kMaxFrames = 20;
  uint64_t handle;
  uint32_t timestamp;
  uint32_t thread_id;
  char info[kTextSize];
  char type[kTextSize];
  uint32_t inherit;
  uint32_t protect_from_close;
  uint32_t frame_count;
  uint32_t reserved;
  uint64_t frames[kMaxFrames];
};
static_assert(sizeof(HandleTraceEntry) == 224, "the client's entry layout");

// The handle-trace ring that a client names in "handle_info_items".
// Entries [begin, end) are in use, oldest first, wrapping at kEntries;
// begin == end is an empty ring.
struct HandleTraceRing {
  static const size_t kEntries = 500;
  uint64_t begin;
  uint64_t end;
  HandleTraceEntry entries[kEntries];
};
static_assert(sizeof(HandleTraceRing) == 112016, "the client's ring layout");

namespace internal {

// The pipe's security attributes, made from an SDDL string. A string the
// system cannot convert is logged and leaves no attributes: the pipe then
// gets the default security rather than no reporter at all.
class PipeSecurity {
 public:
  explicit PipeSecurity(const wchar_t* sddl);
  ~PipeSecurity();

  // Null when there is no descriptor.
  SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_ = {};

  PipeSecurity(const PipeSecurity&) = delete;
  PipeSecurity& operator=(const PipeSecurity&) = delete;
};

// While it lives, the server's pipe label is |sddl| and every dump request
// runs |hook| right after it has been counted as work.
class ScopedServerOverridesForTesting {
 public:
  ScopedServerOverridesForTesting(const wchar_t* sddl,
                                  void (*hook)(void* context),
                                  void* hook_context);
  ~ScopedServerOverridesForTesting();

 private:
  ScopedServerOverridesForTesting(const ScopedServerOverridesForTesting&) =
      delete;
  ScopedServerOverridesForTesting& operator=(
      const ScopedServerOverridesForTesting&) = delete;
};

}  // namespace internal

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_PROCESS_H_
