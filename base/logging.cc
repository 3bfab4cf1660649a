#include "base/logging.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "base/command_line.h"
#include "base/strings/string_util.h"
#include "base/vlog.h"

namespace logging {

namespace {

const char* const kSeverityNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};
static_assert(arraysize(kSeverityNames) == LOG_NUM_SEVERITIES,
              "one name per severity");

const wchar_t kDefaultLogFileName[] = L"debug.log";

std::atomic<int32_t> g_logging_destination{LOG_TO_FILE};

// A plain int because the verbose rules keep a pointer to it: it is also the
// global verbose level (level n is severity -n).
int g_min_log_level = LOG_INFO;

std::atomic<bool> g_log_process_id{false};
std::atomic<bool> g_log_thread_id{false};
std::atomic<bool> g_log_timestamp{true};
std::atomic<bool> g_log_tickcount{false};

std::atomic<LogMessageHandlerFunction> g_log_message_handler{nullptr};
std::atomic<LogAssertHandlerFunction> g_log_assert_handler{nullptr};
std::atomic<bool> g_suppress_debug_ui{false};

// Built at most once per process and never freed: any thread may be reading
// it at any time.
std::atomic<VlogInfo*> g_vlog_info{nullptr};

// Guards the log file's name and handle, so that the first lines of several
// threads open one handle and no line is written through a handle that is
// being closed. SRWLOCK_INIT is a constant initialiser: the lock works for
// lines written by static constructors and destructors too.
SRWLOCK g_log_lock = SRWLOCK_INIT;
// Null until a path is chosen; then the path the file is opened at.
std::wstring* g_log_file_name = nullptr;
HANDLE g_log_file = nullptr;

class ScopedLogLock {
 public:
  ScopedLogLock() { ::AcquireSRWLockExclusive(&g_log_lock); }
  ~ScopedLogLock() { ::ReleaseSRWLockExclusive(&g_log_lock); }

 private:
  DISALLOW_COPY_AND_ASSIGN(ScopedLogLock);
};

// Keeps |var| in memory so that a crash dump shows it.
void Alias(const void* var) {
  asm volatile("" : : "r"(var) : "memory");
}

const char* BaseName(const char* file) {
  const char* last = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '/' || *p == '\\')
      last = p + 1;
  }
  return last;
}

// "debug.log" in the folder of the process's executable.
std::wstring GetDefaultLogFile() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(path.size());
    DWORD length = ::GetModuleFileNameW(nullptr, &path[0], size);
    if (length == 0)
      return kDefaultLogFileName;
    if (length < size) {
      path.resize(length);
      break;
    }
    // Truncated: long paths may reach the 32767-character limit.
    if (size >= 32768)
      return kDefaultLogFileName;
    path.resize(size * 2);
  }
  size_t last_backslash = path.rfind(L'\\');
  path.erase(last_backslash == std::wstring::npos ? 0 : last_backslash + 1);
  return path + kDefaultLogFileName;
}

std::wstring GetCurrentDirectoryPath() {
  DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0)
    return std::wstring();
  std::wstring dir(size, L'\0');
  DWORD length = ::GetCurrentDirectoryW(size, &dir[0]);
  if (length == 0 || length >= size)
    return std::wstring();
  dir.resize(length);
  return dir;
}

HANDLE OpenLogFile(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

void CloseLogFileLocked() {
  if (g_log_file) {
    ::CloseHandle(g_log_file);
    g_log_file = nullptr;
  }
}

void SetLogFileNameLocked(const std::wstring& path) {
  if (g_log_file_name)
    *g_log_file_name = path;
  else
    g_log_file_name = new std::wstring(path);
}

// Opens the log file unless it is open. Must run under g_log_lock, and must
// not log: the lock is not recursive.
bool InitializeLogFileHandleLocked() {
  if (g_log_file)
    return true;
  if (!g_log_file_name)
    SetLogFileNameLocked(GetDefaultLogFile());
  g_log_file = OpenLogFile(*g_log_file_name);
  if (g_log_file)
    return true;
  // The folder may be read-only (an installer started from a CD, say): fall
  // back to the current directory.
  std::wstring fallback = GetCurrentDirectoryPath();
  if (!fallback.empty() && fallback.back() != L'\\')
    fallback += L'\\';
  fallback += kDefaultLogFileName;
  SetLogFileNameLocked(fallback);
  g_log_file = OpenLogFile(fallback);
  return g_log_file != nullptr;
}

void WriteToLogFile(const std::string& text) {
  ScopedLogLock lock;
  if (!InitializeLogFileHandleLocked())
    return;
  // One append-only write per line: lines of other processes sharing the
  // file stay whole too.
  DWORD written = 0;
  ::WriteFile(g_log_file, text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

void BuildVlogInfoOnce() {
  if (g_vlog_info.load(std::memory_order_acquire))
    return;
  base::CommandLine* command_line = base::CommandLine::ForCurrentProcess();
  if (!command_line ||
      (!command_line->HasSwitch("v") && !command_line->HasSwitch("vmodule"))) {
    return;
  }
  VlogInfo* info = new VlogInfo(command_line->GetSwitchValueASCII("v"),
                                command_line->GetSwitchValueASCII("vmodule"),
                                &g_min_log_level);
  VlogInfo* expected = nullptr;
  if (!g_vlog_info.compare_exchange_strong(expected, info,
                                           std::memory_order_acq_rel)) {
    delete info;  // Another thread was first; its rules are the same.
  }
}

// Ends the process for a FATAL line, unless an assert handler takes over.
void HandleFatal(const std::string& text) {
  // Copies on the stack, where a crash dump finds them.
  char message[1024];
  size_t length = std::min(text.size(), sizeof(message) - 1);
  memcpy(message, text.data(), length);
  message[length] = '\0';
  void* trace[62];
  USHORT frames =
      ::RtlCaptureStackBackTrace(0, arraysize(trace), trace, nullptr);
  Alias(message);
  Alias(trace);
  Alias(&frames);

  if (LogAssertHandlerFunction handler = g_log_assert_handler.load()) {
    handler(text);
    return;
  }
  if (!IsDebugUISuppressed())
    __debugbreak();
  // Also when a debugger lets the breakpoint continue: FATAL never returns.
  ::TerminateProcess(::GetCurrentProcess(), 1);
  _exit(1);
}

// Appends |length| wide characters of |text| as UTF-8.
void WriteWideAsUTF8(std::ostream& out, const wchar_t* text, size_t length) {
  if (length == 0)
    return;
  if (length > static_cast<size_t>(INT_MAX) / 3) {
    out << "(text too long)";
    return;
  }
  int wide_length = static_cast<int>(length);
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, wide_length, nullptr, 0,
                                   nullptr, nullptr);
  if (size <= 0)
    return;
  std::string utf8(size, '\0');
  size = ::WideCharToMultiByte(CP_UTF8, 0, text, wide_length, &utf8[0], size,
                               nullptr, nullptr);
  out.write(utf8.data(), std::max(size, 0));
}

}  // namespace

LoggingSettings::LoggingSettings()
    : logging_dest(LOG_TO_FILE),
      log_file(nullptr),
      lock_log(LOCK_LOG_FILE),
      delete_old(APPEND_TO_OLD_LOG_FILE) {}

bool BaseInitLoggingImpl(const LoggingSettings& settings) {
  BuildVlogInfoOnce();

  g_logging_destination.store(settings.logging_dest);
  if (!(settings.logging_dest & LOG_TO_FILE))
    return true;

  ScopedLogLock lock;
  CloseLogFileLocked();
  // Without a path the default one is used, and deleted when asked.
  std::wstring path =
      settings.log_file ? settings.log_file : GetDefaultLogFile();
  SetLogFileNameLocked(path);
  if (settings.delete_old == DELETE_OLD_LOG_FILE)
    ::DeleteFileW(path.c_str());
  return InitializeLogFileHandleLocked();
}

void CloseLogFile() {
  ScopedLogLock lock;
  CloseLogFileLocked();
}

std::wstring GetLogFileFullPath() {
  ScopedLogLock lock;
  return g_log_file_name ? *g_log_file_name : GetDefaultLogFile();
}

void SetMinLogLevel(int level) {
  g_min_log_level = std::min(LOG_FATAL, level);
}

int GetMinLogLevel() {
  return g_min_log_level;
}

bool ShouldCreateLogMessage(int severity) {
  if (severity < g_min_log_level)
    return false;
  return g_logging_destination.load() != LOG_NONE ||
         g_log_message_handler.load() || severity >= LOG_ERROR;
}

int GetVlogVerbosity() {
  int severity = g_min_log_level;
  if (severity == INT_MIN)
    return INT_MAX;
  return std::max(-1, LOG_INFO - severity);
}

int GetVlogLevelHelper(const char* file, size_t n) {
  VlogInfo* vlog_info = g_vlog_info.load(std::memory_order_acquire);
  if (!vlog_info)
    return GetVlogVerbosity();
  return vlog_info->GetVlogLevel(base::StringPiece(file, n ? n - 1 : 0));
}

void SetLogItems(bool enable_process_id,
                 bool enable_thread_id,
                 bool enable_timestamp,
                 bool enable_tickcount) {
  g_log_process_id = enable_process_id;
  g_log_thread_id = enable_thread_id;
  g_log_timestamp = enable_timestamp;
  g_log_tickcount = enable_tickcount;
}

void SetLogMessageHandler(LogMessageHandlerFunction handler) {
  g_log_message_handler = handler;
}

LogMessageHandlerFunction GetLogMessageHandler() {
  return g_log_message_handler;
}

void SetLogAssertHandler(LogAssertHandlerFunction handler) {
  g_log_assert_handler = handler;
}

void SetSuppressDebugUI(bool suppress) {
  g_suppress_debug_ui = suppress;
}

bool IsDebugUISuppressed() {
  return g_suppress_debug_ui;
}

SystemErrorCode GetLastSystemErrorCode() {
  return ::GetLastError();
}

std::string SystemErrorCodeToString(SystemErrorCode error_code) {
  // The system allocates the buffer: some messages are longer than any
  // fixed buffer worth putting on the stack.
  char* buffer = nullptr;
  DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
          FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, error_code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  if (length && buffer) {
    std::string text(buffer, length);
    ::LocalFree(buffer);
    return internal::SystemErrorTextWithCode(text, error_code);
  }
  DWORD lookup_error = ::GetLastError();
  if (buffer)
    ::LocalFree(buffer);
  char code[64];
  snprintf(code, sizeof(code), "Error (0x%lX) while retrieving error. (0x%lX)",
           lookup_error, error_code);
  return code;
}

namespace internal {

std::string SystemErrorTextWithCode(const std::string& system_text,
                                    SystemErrorCode error_code) {
  char code[32];
  snprintf(code, sizeof(code), " (0x%lX)", error_code);
  return base::TrimWhitespaceASCII(system_text, base::TRIM_TRAILING)
             .as_string() +
         code;
}

}  // namespace internal

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : last_error_(::GetLastError()),
      severity_(severity),
      file_(file),
      line_(line) {
  Init(file, line);
}

LogMessage::LogMessage(const char* file, int line, const char* condition)
    : last_error_(::GetLastError()),
      severity_(LOG_FATAL),
      file_(file),
      line_(line) {
  Init(file, line);
  stream_ << condition;
}

LogMessage::LogMessage(const char* file, int line, std::string* result)
    : last_error_(::GetLastError()),
      severity_(LOG_FATAL),
      file_(file),
      line_(line) {
  Init(file, line);
  if (result) {
    stream_ << *result;
    delete result;
  }
}

// Writes the prefix: "[pid:tid:MMDD/HHMMSS:tick:SEVERITY:file(line)] ".
void LogMessage::Init(const char* file, int line) {
  char prefix[128];
  size_t used = 0;
  auto append = [&prefix, &used](const char* format, auto... args) {
    int n = snprintf(prefix + used, sizeof(prefix) - used, format, args...);
    if (n > 0)
      used = std::min(sizeof(prefix) - 1, used + n);
  };

  append("[");
  if (g_log_process_id)
    append("%lu:", ::GetCurrentProcessId());
  if (g_log_thread_id)
    append("%lu:", ::GetCurrentThreadId());
  if (g_log_timestamp) {
    SYSTEMTIME local;
    ::GetLocalTime(&local);
    append("%02u%02u/%02u%02u%02u:", local.wMonth, local.wDay, local.wHour,
           local.wMinute, local.wSecond);
  }
  if (g_log_tickcount)
    append("%lu:", ::GetTickCount());
  if (severity_ >= 0 && severity_ < LOG_NUM_SEVERITIES)
    append("%s", kSeverityNames[severity_]);
  else if (severity_ >= 0)
    append("UNKNOWN");
  else
    append("VERBOSE%lld", -static_cast<long long>(severity_));
  stream_.write(prefix, used);
  stream_ << ':' << BaseName(file) << '(' << line << ")] ";
  message_start_ = static_cast<size_t>(stream_.tellp());
}

LogMessage::~LogMessage() {
  stream_ << '\n';
  std::string text = stream_.str();

  LogMessageHandlerFunction handler = g_log_message_handler.load();
  bool handled =
      handler && handler(severity_, file_, line_, message_start_, text);
  if (!handled) {
    int32_t destination = g_logging_destination.load();
    if (destination & LOG_TO_SYSTEM_DEBUG_LOG)
      ::OutputDebugStringA(text.c_str());
    if ((destination & LOG_TO_SYSTEM_DEBUG_LOG) || severity_ >= LOG_ERROR) {
      fwrite(text.data(), 1, text.size(), stderr);
      fflush(stderr);
    }
    if (destination & LOG_TO_FILE)
      WriteToLogFile(text);
  }

  // A handler may take over the text of a FATAL line, but not keep the
  // process alive: code after a failed CHECK must never run.
  if (severity_ == LOG_FATAL)
    HandleFatal(text);

  ::SetLastError(last_error_);
}

Win32ErrorLogMessage::Win32ErrorLogMessage(const char* file,
                                           int line,
                                           LogSeverity severity,
                                           SystemErrorCode err)
    : err_(err), log_message_(file, line, severity) {}

Win32ErrorLogMessage::~Win32ErrorLogMessage() {
  stream() << ": " << SystemErrorCodeToString(err_);
}

}  // namespace logging

namespace std {

std::ostream& operator<<(std::ostream& out, const wchar_t* wstr) {
  if (wstr)
    logging::WriteWideAsUTF8(out, wstr, wcslen(wstr));
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::wstring& wstr) {
  logging::WriteWideAsUTF8(out, wstr.data(), wstr.size());
  return out;
}

}  // namespace std
