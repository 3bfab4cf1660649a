#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "base/macros.h"

// The process-wide line logger.
//
//   LOG(INFO) << "Found " << count << " folders";
//   LOG_IF(WARNING, size > limit) << "Large file: " << size;
//   VLOG(1) << "Shown with --v=1 or --vmodule=this_file=1";
//   PLOG(ERROR) << "CreateFileW failed";  // Appends the last Windows error.
//   CHECK_EQ(a, b) << "Ends the process when a != b";
//   DCHECK(ptr);  // Only in builds without NDEBUG.
//
// A line looks like
//   [pid:tid:MMDD/HHMMSS:tick:SEVERITY:file.cc(123)] message
// where the process id, thread id, time stamp and tick count are each
// optional (SetLogItems); by default only the time stamp is written. Lines go
// to the log file ("debug.log" beside the executable unless set otherwise),
// to the debugger output when asked, and to standard error for ERROR and
// above. FATAL ends the process.
//
// Verbose levels come from the switches "v" (one level for every file) and
// "vmodule" (comma-separated "pattern=level" pairs, see vlog.h), read when
// logging is initialised.

namespace logging {

typedef int LogSeverity;
const LogSeverity LOG_VERBOSE = -1;  // -n is verbose level n.
const LogSeverity LOG_INFO = 0;
const LogSeverity LOG_WARNING = 1;
const LogSeverity LOG_ERROR = 2;
const LogSeverity LOG_FATAL = 3;
const LogSeverity LOG_NUM_SEVERITIES = 4;

// <windows.h> defines ERROR as 0, which turns LOG(ERROR) into LOG_0.
const LogSeverity LOG_0 = LOG_ERROR;

#ifdef NDEBUG
const LogSeverity LOG_DFATAL = LOG_ERROR;
#else
const LogSeverity LOG_DFATAL = LOG_FATAL;
#endif

// Where lines go; a bit set.
enum LoggingDestination : int32_t {
  LOG_NONE = 0,
  LOG_TO_FILE = 1 << 0,
  LOG_TO_SYSTEM_DEBUG_LOG = 1 << 1,
  LOG_TO_ALL = LOG_TO_FILE | LOG_TO_SYSTEM_DEBUG_LOG,
};

// Writes to the log file are always serialised inside the process; the one
// value exists so that settings read like everywhere else.
enum LogLockingState : int32_t { LOCK_LOG_FILE = 0 };

enum OldFileDeletionState : int32_t {
  DELETE_OLD_LOG_FILE = 0,
  APPEND_TO_OLD_LOG_FILE = 1,
};

struct LoggingSettings {
  LoggingSettings();

  int32_t logging_dest;  // LoggingDestination bits.
  // Null: "debug.log" in the folder of the executable.
  const wchar_t* log_file;
  LogLockingState lock_log;
  OldFileDeletionState delete_old;
};

// Applies |settings|. Returns false only when file logging is asked for and
// no log file can be opened. Verbose rules are read from the process command
// line (when it exists) the first time "v" or "vmodule" is found there.
bool BaseInitLoggingImpl(const LoggingSettings& settings);
inline bool InitLogging(const LoggingSettings& settings) {
  return BaseInitLoggingImpl(settings);
}

// Closes the log file; the next line reopens it.
void CloseLogFile();

// The path the log file is (or will be) opened at.
std::wstring GetLogFileFullPath();

// Lines below |level| are not written. Stores min(level, LOG_FATAL): FATAL
// lines are always written. A negative level -n enables verbose level n.
void SetMinLogLevel(int level);
int GetMinLogLevel();

// Whether a line of |severity| is built at all: false below the minimum
// level; otherwise true when it can go anywhere (a destination, a message
// handler, or standard error for ERROR and above).
bool ShouldCreateLogMessage(int severity);

// The global verbose level: minus the minimum level, at least -1.
int GetVlogVerbosity();

// The verbose level of the source file |file| (|n| counts the terminating
// NUL), from the "vmodule" patterns or the global verbose level.
int GetVlogLevelHelper(const char* file, size_t n);

template <size_t N>
int GetVlogLevel(const char (&file)[N]) {
  return GetVlogLevelHelper(file, N);
}

// Chooses the optional items of the line prefix.
void SetLogItems(bool enable_process_id,
                 bool enable_thread_id,
                 bool enable_timestamp,
                 bool enable_tickcount);

// Sees every finished line first; returning true means the line was taken
// care of and is not written anywhere. |message_start| is the offset of the
// message text after the prefix in |str|. A FATAL line still ends the process.
typedef bool (*LogMessageHandlerFunction)(int severity,
                                          const char* file,
                                          int line,
                                          size_t message_start,
                                          const std::string& str);
void SetLogMessageHandler(LogMessageHandlerFunction handler);
LogMessageHandlerFunction GetLogMessageHandler();

// Called with the text of a FATAL line instead of ending the process (for
// tests that want to see the failure).
typedef void (*LogAssertHandlerFunction)(const std::string& str);
void SetLogAssertHandler(LogAssertHandlerFunction handler);

// With debug UI suppressed, FATAL ends the process with exit code 1;
// otherwise it raises a breakpoint exception, which a debugger or the crash
// reporter sees.
void SetSuppressDebugUI(bool suppress);
bool IsDebugUISuppressed();

typedef unsigned long SystemErrorCode;  // A Windows DWORD.
SystemErrorCode GetLastSystemErrorCode();
// The system's text for |error_code| followed by " (0x<code>)".
std::string SystemErrorCodeToString(SystemErrorCode error_code);

namespace internal {
// |system_text|, as the system gives it for |error_code|, without the
// whitespace at its end (a line break) and followed by " (0x<code>)". The
// lines of a longer message stay apart.
std::string SystemErrorTextWithCode(const std::string& system_text,
                                    SystemErrorCode error_code);
}  // namespace internal

// Builds one line in its own stream and writes it when destroyed.
class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  // A FATAL line that starts with |condition| (used by CHECK).
  LogMessage(const char* file, int line, const char* condition);
  // A FATAL line that starts with *|result| and takes ownership of it
  // (used by CHECK_EQ and friends).
  LogMessage(const char* file, int line, std::string* result);
  ~LogMessage();

  std::ostream& stream() { return stream_; }
  LogSeverity severity() const { return severity_; }

 private:
  void Init(const char* file, int line);

  // Saved first so that building the line cannot change what the caller's
  // GetLastError() sees afterwards.
  const SystemErrorCode last_error_;
  LogSeverity severity_;
  std::ostringstream stream_;
  size_t message_start_;
  const char* file_;
  int line_;

  DISALLOW_COPY_AND_ASSIGN(LogMessage);
};

// A LogMessage that appends ": " and the text of a Windows error code.
class Win32ErrorLogMessage {
 public:
  Win32ErrorLogMessage(const char* file,
                       int line,
                       LogSeverity severity,
                       SystemErrorCode err);
  ~Win32ErrorLogMessage();

  std::ostream& stream() { return log_message_.stream(); }

 private:
  SystemErrorCode err_;
  LogMessage log_message_;

  DISALLOW_COPY_AND_ASSIGN(Win32ErrorLogMessage);
};

// Lets a conditional expression swallow the stream in disabled branches.
class LogMessageVoidify {
 public:
  LogMessageVoidify() {}
  // Binds more loosely than << but tighter than ?:.
  void operator&(std::ostream&) {}
};

// The outcome of a CHECK_EQ-style comparison: null on success, else the
// failure text for the FATAL line.
class CheckOpResult {
 public:
  explicit CheckOpResult(std::string* message) : message_(message) {}
  // True when the check passed.
  explicit operator bool() const { return message_ == nullptr; }
  std::string* message() { return message_; }

 private:
  std::string* message_;
};

namespace internal {

template <typename T, typename = void>
struct IsStreamable : std::false_type {};
template <typename T>
struct IsStreamable<T,
                    decltype(void(std::declval<std::ostream&>()
                                  << std::declval<const T&>()))>
    : std::true_type {};

template <typename T>
void WriteCheckOpValue(std::ostream* os, const T& v) {
  if constexpr (IsStreamable<T>::value) {
    (*os) << v;
  } else if constexpr (std::is_enum<T>::value) {
    (*os) << static_cast<typename std::underlying_type<T>::type>(v);
  } else {
    (*os) << "value not printable";
  }
}

template <typename T1, typename T2>
std::string* MakeCheckOpString(const T1& v1, const T2& v2, const char* names) {
  std::ostringstream ss;
  ss << "Check failed: " << names << " (";
  WriteCheckOpValue(&ss, v1);
  ss << " vs. ";
  WriteCheckOpValue(&ss, v2);
  ss << "). ";
  return new std::string(ss.str());
}

// The comparisons behave like the plain operators of the arguments, mixed
// signedness included.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#define ZORVI_DEFINE_CHECK_OP_IMPL(name, op)                        \
  template <typename T1, typename T2>                               \
  inline std::string* Check##name##Impl(const T1& v1, const T2& v2, \
                                        const char* names) {        \
    if (v1 op v2)                                                   \
      return nullptr;                                               \
    return MakeCheckOpString(v1, v2, names);                        \
  }
ZORVI_DEFINE_CHECK_OP_IMPL(EQ, ==)
ZORVI_DEFINE_CHECK_OP_IMPL(NE, !=)
ZORVI_DEFINE_CHECK_OP_IMPL(LE, <=)
ZORVI_DEFINE_CHECK_OP_IMPL(LT, <)
ZORVI_DEFINE_CHECK_OP_IMPL(GE, >=)
ZORVI_DEFINE_CHECK_OP_IMPL(GT, >)
#undef ZORVI_DEFINE_CHECK_OP_IMPL
#pragma GCC diagnostic pop

}  // namespace internal

}  // namespace logging

// Wide text is written to the log as UTF-8. These live in namespace std so
// that argument-dependent lookup finds them from every namespace, also from
// those that declare operator<< overloads of their own.
namespace std {
std::ostream& operator<<(std::ostream& out, const wchar_t* wstr);
std::ostream& operator<<(std::ostream& out, const std::wstring& wstr);
}  // namespace std

#define LOG_IS_ON(severity) \
  (::logging::ShouldCreateLogMessage(::logging::LOG_##severity))
#define VLOG_IS_ON(verboselevel) \
  ((verboselevel) <= ::logging::GetVlogLevel(__FILE__))

#define LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::logging::LogMessageVoidify() & (stream)

#define LOG_STREAM(severity) \
  ::logging::LogMessage(__FILE__, __LINE__, ::logging::LOG_##severity).stream()
#define VLOG_STREAM(verboselevel) \
  ::logging::LogMessage(__FILE__, __LINE__, -(verboselevel)).stream()
#define PLOG_STREAM(severity)                                          \
  ::logging::Win32ErrorLogMessage(__FILE__, __LINE__,                  \
                                  ::logging::LOG_##severity,           \
                                  ::logging::GetLastSystemErrorCode()) \
      .stream()
#define VPLOG_STREAM(verboselevel)                                     \
  ::logging::Win32ErrorLogMessage(__FILE__, __LINE__, -(verboselevel), \
                                  ::logging::GetLastSystemErrorCode()) \
      .stream()

#define LOG(severity) LAZY_STREAM(LOG_STREAM(severity), LOG_IS_ON(severity))
#define LOG_IF(severity, condition) \
  LAZY_STREAM(LOG_STREAM(severity), LOG_IS_ON(severity) && (condition))

#define VLOG(verboselevel) \
  LAZY_STREAM(VLOG_STREAM(verboselevel), VLOG_IS_ON(verboselevel))
#define VLOG_IF(verboselevel, condition) \
  LAZY_STREAM(VLOG_STREAM(verboselevel), \
              VLOG_IS_ON(verboselevel) && (condition))

#define PLOG(severity) LAZY_STREAM(PLOG_STREAM(severity), LOG_IS_ON(severity))
#define PLOG_IF(severity, condition) \
  LAZY_STREAM(PLOG_STREAM(severity), LOG_IS_ON(severity) && (condition))
#define VPLOG(verboselevel) \
  LAZY_STREAM(VPLOG_STREAM(verboselevel), VLOG_IS_ON(verboselevel))
#define VPLOG_IF(verboselevel, condition) \
  LAZY_STREAM(VPLOG_STREAM(verboselevel), \
              VLOG_IS_ON(verboselevel) && (condition))

// CHECKs are on in every build and end the process when they fail.
#define CHECK(condition)                                              \
  LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__,               \
                                    "Check failed: " #condition ". ") \
                  .stream(),                                          \
              !(condition))
#define PCHECK(condition)                       \
  LAZY_STREAM(PLOG_STREAM(FATAL), !(condition)) \
      << "Check failed: " #condition ". "

// Evaluates each argument once; on failure the line shows both values. The
// switch keeps a following "else" from binding to the inner if.
#define CHECK_OP(name, op, val1, val2)                                       \
  switch (0)                                                                 \
  case 0:                                                                    \
  default:                                                                   \
    if (::logging::CheckOpResult true_if_passed =                            \
            ::logging::CheckOpResult(::logging::internal::Check##name##Impl( \
                (val1), (val2), #val1 " " #op " " #val2)))                   \
      ;                                                                      \
    else                                                                     \
      ::logging::LogMessage(__FILE__, __LINE__, true_if_passed.message())    \
          .stream()
#define CHECK_EQ(val1, val2) CHECK_OP(EQ, ==, val1, val2)
#define CHECK_NE(val1, val2) CHECK_OP(NE, !=, val1, val2)
#define CHECK_LE(val1, val2) CHECK_OP(LE, <=, val1, val2)
#define CHECK_LT(val1, val2) CHECK_OP(LT, <, val1, val2)
#define CHECK_GE(val1, val2) CHECK_OP(GE, >=, val1, val2)
#define CHECK_GT(val1, val2) CHECK_OP(GT, >, val1, val2)

// DCHECK_ALWAYS_ON keeps the DCHECKs in an optimized build, as the tests are
// built.
#if defined(NDEBUG) && !defined(DCHECK_ALWAYS_ON)
#define DCHECK_IS_ON() 0
#else
#define DCHECK_IS_ON() 1
#endif

// The D forms compile in every build (so their arguments count as used) but
// do nothing, and evaluate nothing, when DCHECK_IS_ON() is 0.
#define DLOG_IS_ON(severity) (DCHECK_IS_ON() && LOG_IS_ON(severity))
#define DLOG(severity) LAZY_STREAM(LOG_STREAM(severity), DLOG_IS_ON(severity))
#define DLOG_IF(severity, condition) \
  LAZY_STREAM(LOG_STREAM(severity), DLOG_IS_ON(severity) && (condition))
#define DPLOG(severity) LAZY_STREAM(PLOG_STREAM(severity), DLOG_IS_ON(severity))
#define DPLOG_IF(severity, condition) \
  LAZY_STREAM(PLOG_STREAM(severity), DLOG_IS_ON(severity) && (condition))
#define DVLOG(verboselevel) VLOG_IF(verboselevel, DCHECK_IS_ON())
#define DVLOG_IF(verboselevel, condition) \
  VLOG_IF(verboselevel, DCHECK_IS_ON() && (condition))

#define DCHECK(condition)                                        \
  LAZY_STREAM(LOG_STREAM(FATAL), DCHECK_IS_ON() && !(condition)) \
      << "Check failed: " #condition ". "
#define DPCHECK(condition)                                        \
  LAZY_STREAM(PLOG_STREAM(FATAL), DCHECK_IS_ON() && !(condition)) \
      << "Check failed: " #condition ". "

#define DCHECK_OP(name, op, val1, val2) \
  switch (0)                            \
  case 0:                               \
  default:                              \
    if (!DCHECK_IS_ON())                \
      ;                                 \
    else                                \
      CHECK_OP(name, op, val1, val2)
#define DCHECK_EQ(val1, val2) DCHECK_OP(EQ, ==, val1, val2)
#define DCHECK_NE(val1, val2) DCHECK_OP(NE, !=, val1, val2)
#define DCHECK_LE(val1, val2) DCHECK_OP(LE, <=, val1, val2)
#define DCHECK_LT(val1, val2) DCHECK_OP(LT, <, val1, val2)
#define DCHECK_GE(val1, val2) DCHECK_OP(GE, >=, val1, val2)
#define DCHECK_GT(val1, val2) DCHECK_OP(GT, >, val1, val2)

#define NOTREACHED() DCHECK(false)
#define NOTIMPLEMENTED() \
  LOG(ERROR) << "Not implemented reached in " << __PRETTY_FUNCTION__

#endif  // BASE_LOGGING_H_
