/*
 * Runs a reporter process in one of two roles. As a server it watches its parent, opens the crash
 * pipe, signals that it is ready and stays until all counted work is done; a dump request becomes
 * a text report, and a minidump if that is enabled, while the crashed client waits, and the files
 * are then handed over for upload. As the second copy it reads a crashed reporter's record from
 * outside, releases that process and uploads the files itself. A date in the registry limits how
 * often the second role reports.
 */
#include "desktop/windows/crash_reporter/crash_reporter_process.h"

#include <sddl.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_version.h"
#include "desktop/windows/crash_reporter/client_info.h"
#include "desktop/windows/crash_reporter/crash_counter_file.h"
#include "desktop/windows/crash_reporter/crash_files.h"
#include "desktop/windows/crash_reporter/crash_generation_server.h"
#include "desktop/windows/crash_reporter/crash_keys.h"
#include "desktop/windows/crash_reporter/crash_metadata.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"
#include "desktop/windows/crash_reporter/crash_reporter_hooks.h"
#include "desktop/windows/crash_reporter/crash_upload.h"
#include "desktop/windows/crash_reporter/process_state_impl.h"
#include "desktop/windows/crash_reporter/remote_memory.h"
#include "desktop/windows/crash_reporter/text_crash_report.h"
#include "desktop/windows/installer/branding.h"

namespace crash_reporter {

const wchar_t kCrashReporterInitEventPrefix[] = L"ZorviCrashReporterInitEvent";
// CheckLastCrashInCrashReporter reads this REG_QWORD and SetLastCrashInCrashReporter writes it: a
// UTC FILETIME as one number, with 0 for no upload so far.
const wchar_t kLastCrashInCrashReporterValue[] =
    L"Last crash in crash reporter";

namespace {

// A mandatory label of low integrity with no-write-up: installer processes
// that run at low integrity may still open the pipe.
const wchar_t kLowIntegrityPipeSddl[] = L"S:(ML;;NW;;;S-1-16-4096)";

// The pre-check must answer well within the 15,000 ms a client waits for
// its dump: the crashed process waits while the callback runs.
const DWORD kCrashServerQueryTimeoutMs = 3000;

// 100-ns units in a day.
const uint64_t kFileTimeUnitsPerDay = 864000000000ull;

// A crash-loop guard: a crashed reporter is reported at most this often.
const uint64_t kDaysBetweenReporterCrashReports = 3;

// At most this many handle-trace entries are logged for a crash.
const size_t kMaxLoggedHandleEntries = 200;

// Set by ScopedServerOverridesForTesting; while these are null, the server uses its own SDDL and
// runs no hook.
const wchar_t* g_pipe_sddl_for_testing = nullptr;
void (*g_dump_request_hook_for_testing)(void*) = nullptr;
void* g_dump_request_hook_context = nullptr;

// Attached as debugger for the life of the object, when attaching worked.
class ScopedDebuggerAttachment {
 public:
  // Attaching a debugger suspends the target's threads, so its state does not change under the
  // reader. A failed attach is logged and the caller goes on without it. The thread that attached
  // must also detach, which a local object ensures.
  explicit ScopedDebuggerAttachment(DWORD pid)
      : pid_(pid), attached_(AttachToCrashedProcess(pid)) {}
  ~ScopedDebuggerAttachment() {
    if (attached_)
      DetachFromCrashedProcess(pid_);
  }

 private:
  const DWORD pid_;
  const bool attached_;

  DISALLOW_COPY_AND_ASSIGN(ScopedDebuggerAttachment);
};

// Counts a dump request as work and captures its thread's log lines until
// they are appended to the crash's text report. The lines after that go to
// the reporter's log: the report may be on its way to the crash server.
class ScopedDumpRequest {
 public:
  ScopedDumpRequest() { logger_.emplace(); }
  ~ScopedDumpRequest() { EndCapture("no crash report"); }

  // Appends the lines captured so far to |report_path| and ends the
  // capture; lines that could not be appended go to the reporter's log.
  void WriteCapturedLines(const base::FilePath& report_path) {
    if (logger_ && logger_->Write(report_path)) {
      logger_.reset();
      return;
    }
    EndCapture("the crash report cannot be appended to");
  }

 private:
  // Keeps WaitForAll in RunCrashReporterServer from returning while a request is being handled.
  struct WorkUnit {
    WorkUnit() { WorkTracker::Get()->Increment(); }
    ~WorkUnit() { WorkTracker::Get()->Decrement(); }
  };

  // The text is copied and the logger removed before the lines are logged, or it would capture
  // them again. After a successful write there is no logger left, and the destructor's call does
  // nothing.
  void EndCapture(const char* unwritten_because) {
    if (!logger_)
      return;
    const std::string lines = logger_->GetText();
    logger_.reset();
    LOG_IF(ERROR, !lines.empty())
        << "Log lines of a crash, " << unwritten_because << ":\n"
        << lines;
  }

  // Members go in reverse order: the logger is removed before the unit of
  // work is given back, after which the reporter may end.
  WorkUnit work_unit_;
  // Optional, so that the capture can end before the request does.
  std::optional<CrashLogger> logger_;

  DISALLOW_COPY_AND_ASSIGN(ScopedDumpRequest);
};

uint64_t FileTimeToUint64(const FILETIME& time) {
  // The high half is widened before the shift, or its bits would be lost: high 1 and low 2 give
  // 4294967298.
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) |
         time.dwLowDateTime;
}

// "name:BASE:size:path::" items, the path holding colons of its own.
std::vector<FallbackModule> ParseModulesKey(const std::wstring& value) {
  // Base and size are hexadecimal: "a.dll:10000:2000:C:\x\a.dll::" gives a.dll at 0x10000 with
  // size 0x2000 and path C:\x\a.dll. A malformed item is skipped and the ones after it still
  // count.
  std::vector<FallbackModule> modules;
  size_t start = 0;
  while (start < value.size()) {
    size_t end = value.find(L"::", start);
    if (end == std::wstring::npos)
      break;  // A cut last item.
    std::wstring item = value.substr(start, end - start);
    start = end + 2;
    size_t first = item.find(L':');
    // Only the first three colons separate fields, so that the one after a drive letter stays in
    // the path. A failed search passes npos on to the next, so testing the third position covers
    // all three.
    size_t second =
        first == std::wstring::npos ? first : item.find(L':', first + 1);
    size_t third =
        second == std::wstring::npos ? second : item.find(L':', second + 1);
    if (third == std::wstring::npos)
      continue;
    FallbackModule module;
    uint64_t size = 0;
    // A size above 32 bits would be cut by the cast below, so such an item is dropped.
    if (!base::HexStringToUInt64(
            base::WideToUTF8(item.substr(first + 1, second - first - 1)),
            &module.base) ||
        !base::HexStringToUInt64(
            base::WideToUTF8(item.substr(second + 1, third - second - 1)),
            &size) ||
        size > 0xFFFFFFFFu) {
      continue;
    }
    module.name = item.substr(0, first);
    module.size = static_cast<uint32_t>(size);
    module.path = base::FilePath(item.substr(third + 1));
    modules.push_back(module);
  }
  return modules;
}

// A text of at most HandleTraceEntry::kTextSize - 1 characters, whether or
// not the client terminated it.
std::string EntryText(const char (&text)[HandleTraceEntry::kTextSize]) {
  return std::string(text, strnlen(text, HandleTraceEntry::kTextSize - 1));
}

void LogHandleTraceEntry(const HandleTraceEntry& entry) {
  std::string line = base::StringPrintf(
      "Handle %016llX, timestamp %x, info %s, type %s, thread id %x, "
      "inherit %u, protect from close %u, backtrace ",
      static_cast<unsigned long long>(entry.handle), entry.timestamp,
      EntryText(entry.info).c_str(), EntryText(entry.type).c_str(),
      entry.thread_id, entry.inherit, entry.protect_from_close);
  // The count was read from the client's memory and may be anything; the cap keeps the loop within
  // the array.
  size_t frames = entry.frame_count < HandleTraceEntry::kMaxFrames
                      ? entry.frame_count
                      : HandleTraceEntry::kMaxFrames;
  for (size_t i = 0; i < frames; ++i) {
    base::StringAppendF(&line, "%016llX ",
                        static_cast<unsigned long long>(entry.frames[i]));
  }
  LOG(INFO) << line;
}

// Writes "<crash guid>=<location>" into the crash's id file, replacing it.
void WriteCrashIdFile(const CustomClientInfo& keys,
                      uint32_t number,
                      const std::wstring& location) {
  // A crash without a guid gets a file only in a custom crash directory, with "0" in the guid's
  // place; elsewhere nothing is written.
  std::wstring crash_guid;
  if (!GetCrashKeyValue(keys, L"crash_guid", &crash_guid) ||
      crash_guid.empty()) {
    if (!IsCustomCrashDirectory())
      return;
    crash_guid = L"0";
  }
  base::FilePath path = GetCrashIdFilePath(number);
  if (path.empty())
    return;
  FILE* file = _wfopen(path.value().c_str(), L"wt");
  if (!file) {
    PLOG(ERROR) << "Cannot open the crash id file";
    return;
  }
  fprintf(file, "%s=%s", base::WideToUTF8(crash_guid).c_str(),
          base::WideToUTF8(location).c_str());
  fclose(file);
}

// A crash counter for the file of the crash paths, when there is one.
std::unique_ptr<CrashCounterFile> MakeCrashCounter() {
  // An empty path gives null, which means that crashes are not counted; the users of the counter
  // test for it.
  const base::FilePath& path = GetCrashCounterFilePath();
  if (path.empty())
    return nullptr;
  return std::make_unique<CrashCounterFile>(path);
}

}  // namespace

namespace internal {

// The attributes point at the descriptor, which this object owns, so it must outlive each use of
// them. A failed conversion leaves the descriptor null, and the destructor then has nothing to
// free.
PipeSecurity::PipeSecurity(const wchar_t* sddl) {
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl, SDDL_REVISION_1, &descriptor_, nullptr)) {
    PLOG(ERROR) << "ConvertStringSecurityDescriptorToSecurityDescriptor "
                   "failed; the pipe gets the default security";
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof(attributes_);
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

PipeSecurity::~PipeSecurity() {
  // The conversion allocates with LocalAlloc, so LocalFree is the matching release.
  if (descriptor_)
    ::LocalFree(descriptor_);
}

// Stores the bare pointers: the string and the context must outlive this object. The destructor
// resets them to null and not to earlier values, so two of these objects must not overlap.
ScopedServerOverridesForTesting::ScopedServerOverridesForTesting(
    const wchar_t* sddl,
    void (*hook)(void* context),
    void* hook_context) {
  g_pipe_sddl_for_testing = sddl;
  g_dump_request_hook_for_testing = hook;
  g_dump_request_hook_context = hook_context;
}

ScopedServerOverridesForTesting::~ScopedServerOverridesForTesting() {
  g_pipe_sddl_for_testing = nullptr;
  g_dump_request_hook_for_testing = nullptr;
  g_dump_request_hook_context = nullptr;
}

}  // namespace internal

// Returns false when the start fails and true after an orderly end. The order counts: the crash
// command line comes first so that a crash in the later steps can be reported, and the init event
// is set only when the pipe server has started.
bool RunCrashReporterServer() {
  PrepareCrashReporterCommandLine(MinidumpSwitch::kWithout);
  DWORD parent_pid = 0;
  if (!GetParentIdSwitch(&parent_pid)) {
    LOG(ERROR) << "No valid parent id";
    return false;
  }
  InitCrashReporterLog();
  if (!InitCrashDirectories()) {
    LOG(ERROR) << "No crash folder";
    return false;
  }
  ReadBrowserFlags(GetPreferencesFilePath());
  if (!IsCrashReportingEnabled()) {
    LOG(INFO) << "Crash reporting is off";
    return false;
  }
  InitCrashServerUrl();
  WorkTracker* work_tracker = WorkTracker::Get();
  if (!work_tracker->Init()) {
    PLOG(ERROR) << "Cannot create the all-done event";
    return false;
  }

  // Counts as work until the parent has ended; destroyed after the wait for
  // all work, or on a failed start, which gives its unit back.
  ParentProcessWatcher parent_watcher;
  if (!parent_watcher.Watch(parent_pid)) {
    PLOG(ERROR) << "Cannot watch the parent " << parent_pid;
    return false;
  }

  wchar_t event_name[kPidObjectNameSize];
  if (!FormatPidObjectName(kCrashReporterInitEventPrefix, parent_pid,
                           event_name)) {
    return false;
  }
  // Opened, not created: the event must exist already, or nobody could learn that the server is
  // up, and the start fails.
  base::win::ScopedHandle init_event(
      ::OpenEventW(EVENT_MODIFY_STATE, /*bInheritHandle=*/FALSE, event_name));
  if (!init_event.IsValid()) {
    PLOG(ERROR) << "Cannot open the init event";
    return false;
  }

  wchar_t pipe_name[kPidObjectNameSize];
  if (!FormatPidObjectName(kCrashReporterPipePrefix, ::GetCurrentProcessId(),
                           pipe_name)) {
    return false;
  }
  // Crash files are created by bare file name.
  if (!::SetCurrentDirectoryW(GetCrashDirectory().value().c_str())) {
    PLOG(ERROR) << "Cannot enter the crash folder";
    return false;
  }

  // Declared before the server, so that the descriptor outlives it. Mandatory labels exist from
  // Windows Vista on; before that the pipe gets null attributes and so the default security.
  std::unique_ptr<internal::PipeSecurity> pipe_security;
  if (base::win::GetVersion() >= base::win::VERSION_VISTA) {
    pipe_security = std::make_unique<internal::PipeSecurity>(
        g_pipe_sddl_for_testing ? g_pipe_sddl_for_testing
                                : kLowIntegrityPipeSddl);
  }

  ReporterServerDelegate delegate(MakeCrashCounter(), ShouldKeepCrashLogs());
  CrashGenerationServer::Options options;
  options.pipe_name = pipe_name;
  options.pipe_security_attributes =
      pipe_security ? pipe_security->get() : nullptr;
  std::unique_ptr<CrashGenerationServer> server(
      new CrashGenerationServer(options, &delegate));
  if (!server->Start()) {
    LOG(ERROR) << "Cannot start the crash pipe server";
    return false;
  }

  ::SetEvent(init_event.Get());
  // Not needed after the signal, while the wait below lasts at least until the parent has ended.
  init_event.Close();
  (void)work_tracker->WaitForAll();
  // Waits for callbacks still under way and tells waiting clients that the
  // server is gone, before the delegate they use goes.
  server.reset();
  return true;
}

// Returns whether something was uploaded. Once the parent's pid is known, each way out sets the
// exception event, since the crashed reporter would otherwise wait its full 20,000 ms. Without the
// pid the event cannot be named.
bool RunCrashReporterForCrash() {
  DWORD parent_pid = 0;
  if (!GetParentIdSwitch(&parent_pid))
    return false;
  uint64_t record_address = 0;
  uint64_t days = 0;
  // The tests stop at the first failure, so the days are compared only when they have been set.
  if (!GetExceptionInfoSwitch(&record_address) ||
      !CheckLastCrashInCrashReporter(&days) ||
      days < kDaysBetweenReporterCrashReports) {
    // Nothing to report: the crashed reporter may end at once.
    SignalCrashReporterException(parent_pid);
    return false;
  }

  // With this switch the preparation below is skipped, so this copy's own hooks would find no
  // command line ready.
  const bool minidump_only = base::CommandLine::ForCurrentProcess()->HasSwitch(
      kCrashReporterMinidumpSwitch);
  if (!minidump_only) {
    // A crash of this copy starts a third one that only writes the crash
    // log, and that one starts no other: the chain ends there.
    PrepareCrashReporterCommandLine(MinidumpSwitch::kWith);
    InitCrashReporterLog();
    if (InitCrashDirectories())
      ReadBrowserFlags(GetPreferencesFilePath());
    std::unique_ptr<CrashCounterFile> crash_counter = MakeCrashCounter();
    if (crash_counter)
      crash_counter->Add("crash_reporter", 1, CrashCounterFile::Flush::kNow);
  }

  // A crashed reporter's files go to the temporary folder by their full
  // paths, whatever the current folder is.
  base::FilePath folder;
  if (!base::GetTempDir(&folder)) {
    SignalCrashReporterException(parent_pid);
    return false;
  }
  // One number serves both files, so that a report and its dump can be matched by name.
  const uint32_t number = NextCrashFileNumber();
  base::FilePath report_path =
      folder.AppendASCII(MakeTextCrashFileName(number));
  bool have_report =
      minidump_only
          ? WriteCrashFilesFromParent(parent_pid, record_address, report_path,
                                      kReporterDumpSizeLimit)
          : WriteTextReportAsDebugger(parent_pid, record_address, report_path);
  base::FilePath dump_path;
  if (IsAlternativeCrashLoggingEnabled()) {
    dump_path = folder.AppendASCII(MakeDumpCrashFileName(number));
    // A failed dump clears the path, which is what the later steps test; the text report goes on
    // without it.
    if (!WriteMinidumpFromRecord(parent_pid, record_address, dump_path,
                                 kReporterDumpSizeLimit)) {
      dump_path.clear();
    }
  }

  UploadMetadata report_metadata;
  if (have_report)
    AddReporterReportMetadata(&report_metadata);
  // Collected before the signal because it needs the crashed process's pid, and that process may
  // be gone afterwards.
  UploadMetadata dump_metadata;
  if (!dump_path.empty())
    AddReporterDumpMetadata(parent_pid, &dump_metadata);

  // Everything needed from the crashed process has been read by now. The uploads come later, so
  // that a slow network does not hold that process.
  SignalCrashReporterException(parent_pid);

  if (!have_report && dump_path.empty())
    return false;
  InitCrashServerUrl();
  // Each upload deletes its file: a reporter that crashes again must not
  // fill the crash folder.
  bool uploaded = false;
  // The two uploads do not depend on each other; one success is enough to store the date.
  if (have_report && RunZipUpload(report_path, report_metadata,
                                  /*compress=*/true)) {
    uploaded = true;
  }
  if (!dump_path.empty() &&
      RunMinidumpUpload(dump_path, dump_metadata, /*compress=*/true)) {
    uploaded = true;
  }
  // A failed upload leaves the old date in place, so the next crash is tried again instead of
  // being held back for three days.
  if (uploaded) {
    SYSTEMTIME now;
    ::GetSystemTime(&now);
    SetLastCrashInCrashReporter(now);
  }
  return uploaded;
}

bool GetParentIdSwitch(DWORD* parent_pid) {
  uint64_t value = 0;
  // A pid has 32 bits: a larger number is refused, as the cast would turn it into another
  // process's id (0x100000004 into 4).
  if (!base::StringToUint64(
          base::CommandLine::ForCurrentProcess()->GetSwitchValueNative(
              kCrashReporterParentIdSwitch),
          &value) ||
      value > 0xFFFFFFFFu) {
    return false;
  }
  *parent_pid = static_cast<DWORD>(value);
  return true;
}

// Decimal, as PrepareCrashReporterCommandLine writes it. The address is valid in the crashed
// process, not in this one.
bool GetExceptionInfoSwitch(uint64_t* address) {
  return base::StringToUint64(
      base::CommandLine::ForCurrentProcess()->GetSwitchValueNative(
          kCrashReporterExceptionInfoSwitch),
      address);
}

// The variable's name is the product name in upper case plus the suffix. "1", and "yes" in upper
// or lower case, count as set; "true" does not.
bool ShouldKeepCrashLogs() {
  std::wstring name = base::UTF8ToWide(
      base::ToUpperASCII(installer::GetProductName()) + "_CRASH_KEEP_LOGS");
  std::wstring value = GetEnvironmentString(name.c_str());
  return value == L"1" || base::LowerCaseEqualsASCII(value, "yes");
}

// Gives the whole days since the stored date, rounded down: 2.5 days are 2,160,000,000,000 units,
// which gives 2 and stays under the limit of 3. |days| is set only when the result is true. A
// registry failure returns false, and the caller then makes no report.
bool CheckLastCrashInCrashReporter(uint64_t* days) {
  HKEY raw_key = nullptr;
  LONG result = ::RegCreateKeyExW(
      HKEY_CURRENT_USER, installer::GetCompanyRegistryKey().c_str(), 0, nullptr,
      REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
      &raw_key, nullptr);
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "Cannot open the company key: " << result;
    return false;
  }
  std::unique_ptr<HKEY__, decltype(&::RegCloseKey)> key(raw_key,
                                                        &::RegCloseKey);
  uint64_t stored = 0;
  DWORD type = 0;
  DWORD size = sizeof(stored);
  result =
      ::RegQueryValueExW(key.get(), kLastCrashInCrashReporterValue, nullptr,
                         &type, reinterpret_cast<BYTE*>(&stored), &size);
  if (result == ERROR_FILE_NOT_FOUND) {
    // The first crash of a reporter is always reported.
    stored = 0;
    // Writing the 0 also shows that the key accepts the date; if it does not, no report is made,
    // as the limit could not be kept. The 0 itself counts as the year 1601, so the age is far
    // above the limit.
    result = ::RegSetValueExW(key.get(), kLastCrashInCrashReporterValue, 0,
                              REG_QWORD, reinterpret_cast<const BYTE*>(&stored),
                              sizeof(stored));
  } else if (result == ERROR_SUCCESS &&
             (type != REG_QWORD || size != sizeof(stored))) {
    // A value of another type or size cannot be read as a date, so it takes the failure path
    // below.
    result = ERROR_INVALID_DATA;
  }
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "Cannot use the last crash time: " << result;
    return false;
  }
  FILETIME now_time;
  ::GetSystemTimeAsFileTime(&now_time);
  const uint64_t now = FileTimeToUint64(now_time);
  // The stored date lies in the future, as after the clock was set back. The unsigned subtraction
  // would wrap to a huge age and defeat the limit.
  if (now < stored)
    return false;
  *days = (now - stored) / kFileTimeUnitsPerDay;
  return true;
}

// Takes UTC, since the check compares the date with GetSystemTimeAsFileTime, which is UTC too. A
// failure keeps the old date and is only logged.
void SetLastCrashInCrashReporter(const SYSTEMTIME& now) {
  FILETIME time;
  if (!::SystemTimeToFileTime(&now, &time)) {
    PLOG(ERROR) << "SystemTimeToFileTime failed";
    return;
  }
  const uint64_t value = FileTimeToUint64(time);
  LONG result = ::RegSetKeyValueW(
      HKEY_CURRENT_USER, installer::GetCompanyRegistryKey().c_str(),
      kLastCrashInCrashReporterValue, REG_QWORD, &value, sizeof(value));
  LOG_IF(ERROR, result != ERROR_SUCCESS)
      << "Cannot store the last crash time: " << result;
}

// Kill-on-exit belongs to the calling thread's debug object, which the attach creates; hence the
// order of the two calls.
bool AttachToCrashedProcess(DWORD pid) {
  if (!::DebugActiveProcess(pid)) {
    PLOG(ERROR) << "DebugActiveProcess failed";
    return false;
  }
  // The debugger's end must not end the crashed process with it.
  ::DebugSetProcessKillOnExit(FALSE);
  return true;
}

void DetachFromCrashedProcess(DWORD pid) {
  PLOG_IF(ERROR, !::DebugActiveProcessStop(pid))
      << "DebugActiveProcessStop failed";
}

// The record lies in the crashed process, so only addresses are computed here: its base plus the
// offset of each field. This works because both processes run the same executable and share the
// record's layout.
bool WriteTextReportAsDebugger(DWORD pid,
                               uint64_t exception_info_address,
                               const base::FilePath& report_path) {
  ScopedDebuggerAttachment attachment(pid);
  ProcessStateImpl state;
  if (!state.Init(
          pid,
          exception_info_address +
              offsetof(DumpRequestRecord, exception_pointers),
          exception_info_address + offsetof(DumpRequestRecord, thread_id),
          std::vector<FallbackModule>())) {
    return false;
  }
  CrashReportHeader header;
  AddReporterMetadata(&header);
  AddMemoryMetadata(state.working_set_size(), state.peak_working_set_size(),
                    state.private_usage(), &header);
  TextCrashReport report;
  return WriteTextCrashReport(&report, state, header, report_path);
}

// Attaches first, so that the client stands still while its state is read, and detaches on return.
// The addresses passed to Init belong to the client's memory, not to this process.
bool CollectModules(const ClientInfo& client,
                    const base::FilePath& report_path) {
  ScopedDebuggerAttachment attachment(client.pid());
  const CustomClientInfo keys = client.GetCustomInfo();
  std::wstring modules;
  std::vector<FallbackModule> fallback_modules;
  if (GetJoinedCrashKeyValue(keys, L"modules", &modules))
    fallback_modules = ParseModulesKey(modules);
  ProcessStateImpl state;
  if (!state.Init(client.pid(),
                  reinterpret_cast<uintptr_t>(client.exception_pointers()),
                  reinterpret_cast<uintptr_t>(client.thread_id()),
                  fallback_modules)) {
    return false;
  }
  CrashReportHeader header;
  CollectCrashMetadata(keys, &header);
  AddMemoryMetadata(state.working_set_size(), state.peak_working_set_size(),
                    state.private_usage(), &header);
  // Its lines are log output and not part of the report written below: the capture in
  // OnClientDumpRequested appends them to the file afterwards.
  CollectHandleInfo(client);
  TextCrashReport report;
  return WriteTextCrashReport(&report, state, header, report_path);
}

// Logs the client's ring backwards, from the entry before end down to begin itself; equal indices
// mean an empty ring. The whole ring is copied in one read, so the indices that are checked are
// the ones used. A missing, unreadable or zero address means that there is no trace to log.
void CollectHandleInfo(const ClientInfo& client) {
  const CustomClientInfo keys = client.GetCustomInfo();
  std::wstring value;
  uint64_t ring_address = 0;
  if (!GetCrashKeyValue(keys, L"handle_info_items", &value) ||
      !base::HexStringToUInt64(base::WideToUTF8(value), &ring_address) ||
      !ring_address) {
    return;
  }
  uint64_t invalid_handle = 0;
  // Without a readable handle value the filter is off, and entries of all handles are logged up to
  // the limit.
  const bool only_invalid_handle =
      GetCrashKeyValue(keys, L"invalid_handle", &value) &&
      base::HexStringToUInt64(base::WideToUTF8(value), &invalid_handle);

  std::unique_ptr<HandleTraceRing> ring(new HandleTraceRing);
  if (!ReadProcessValue(client.process_handle(), ring_address, ring.get())) {
    LOG(ERROR) << "Cannot read the handle trace";
    return;
  }
  // This also keeps the walk finite: the index stays below kEntries, so it would never meet a
  // larger begin, and entries that the filter skips do not count towards the limit.
  if (ring->begin >= HandleTraceRing::kEntries ||
      ring->end >= HandleTraceRing::kEntries) {
    LOG(ERROR) << "The indices of the handle trace are out of range";
    return;
  }
  size_t logged = 0;
  for (uint64_t index = ring->end;
       index != ring->begin && logged < kMaxLoggedHandleEntries;) {
    // One step back with wrap-around: 0 becomes kEntries - 1. Adding kEntries first keeps the
    // unsigned value from going below zero.
    index = (index + HandleTraceRing::kEntries - 1) % HandleTraceRing::kEntries;
    const HandleTraceEntry& entry = ring->entries[index];
    if (only_invalid_handle && entry.handle != invalid_handle)
      continue;
    LogHandleTraceEntry(entry);
    ++logged;
  }
}

ReporterServerDelegate::ReporterServerDelegate(
    std::unique_ptr<CrashCounterFile> crash_counter,
    bool keep_logs)
    : crash_counter_(std::move(crash_counter)), keep_logs_(keep_logs) {}

ReporterServerDelegate::~ReporterServerDelegate() = default;

// Writes the files first, then asks the crash server and hands them over for upload. The client
// waits until this returns, so no step may block for long. The files have no folder in their names
// because RunCrashReporterServer made the crash folder the current one.
void ReporterServerDelegate::OnClientDumpRequested(
    const ClientInfo& client,
    const std::wstring* dump_path) {
  ScopedDumpRequest request;
  if (g_dump_request_hook_for_testing)
    g_dump_request_hook_for_testing(g_dump_request_hook_context);
  const CustomClientInfo keys = client.GetCustomInfo();

  std::wstring process_type;
  // Counted before the report is tried, so that crashes without a report count too, and flushed at
  // once, so that the count is kept if the reporter itself goes down.
  if (crash_counter_ &&
      GetCrashKeyValue(keys, L"process_type", &process_type)) {
    crash_counter_->Add(base::WideToUTF8(process_type), 1,
                        CrashCounterFile::Flush::kNow);
  }

  const uint32_t number = NextCrashFileNumber();
  base::FilePath report_path(base::UTF8ToWide(MakeTextCrashFileName(number)));
  // Without a text report no minidump is made either; the destructor of the request moves the
  // captured lines to the reporter's log.
  if (!CollectModules(client, report_path)) {
    LOG(ERROR) << "No crash report for process " << client.pid();
    return;
  }

  base::FilePath minidump_path;
  if (IsAlternativeCrashLoggingEnabled()) {
    minidump_path =
        base::FilePath(base::UTF8ToWide(MakeDumpCrashFileName(number)));
    if (!WriteMinidumpForClient(
            client.pid(), reinterpret_cast<uintptr_t>(client.thread_id()),
            reinterpret_cast<uintptr_t>(client.exception_pointers()),
            reinterpret_cast<uintptr_t>(client.assert_info()), minidump_path,
            kClientDumpSizeLimit)) {
      minidump_path.clear();
    }
  }

  // Must come before the upload is posted, since the file may be read or deleted from then on.
  request.WriteCapturedLines(report_path);

  std::wstring active_url;
  // Makes the address empty, whatever the failed call left in it.
  if (!GetJoinedCrashKeyValue(keys, L"active_url", &active_url))
    active_url.clear();
  std::wstring report_id;
  std::wstring location;
  // Only a refusal stops the text report; with any other result it is uploaded. A minidump that
  // was made is posted even after a refusal.
  if (QueryCrashServer(active_url, GetCrashOrigin(keys), &report_id, &location,
                       kCrashServerQueryTimeoutMs) == kCrashServerDeclined) {
    if (!keep_logs_)
      (void)base::DeleteFile(report_path, /*recursive=*/false);
    report_path.clear();
  }

  if (!report_path.empty()) {
    UploadMetadata metadata;
    AddReportMetadata(keys, &metadata);
    AddStacktraceId(report_id, &metadata);
    // A report that could not be posted gets no id file, as its location would lead to a report
    // that was not sent.
    if (!PostZipUpload(report_path, metadata, /*delete_after=*/!keep_logs_))
      location.clear();
  }
  if (!minidump_path.empty()) {
    UploadMetadata metadata;
    AddDumpMetadata(client.process_handle(), keys, &metadata);
    PostMinidumpUpload(minidump_path, metadata, /*delete_after=*/!keep_logs_);
  }

  if (!location.empty())
    WriteCrashIdFile(keys, number, location);
}

}  // namespace crash_reporter
