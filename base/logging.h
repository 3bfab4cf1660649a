#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include <sstream>
#include <string>

#include "base/macros.h"

// Provisional logging: the macros and severities of the logging service,
// writing "[severity:file(line)] message" to standard error. FATAL ends the
// process. Verbose levels are off.

namespace logging {

typedef int LogSeverity;
const LogSeverity LOG_VERBOSE = -1;
const LogSeverity LOG_INFO = 0;
const LogSeverity LOG_WARNING = 1;
const LogSeverity LOG_ERROR = 2;
const LogSeverity LOG_FATAL = 3;
const LogSeverity LOG_NUM_SEVERITIES = 4;

#ifdef NDEBUG
const LogSeverity LOG_DFATAL = LOG_ERROR;
#else
const LogSeverity LOG_DFATAL = LOG_FATAL;
#endif

// The smallest severity that is written.
int GetMinLogLevel();
void SetMinLogLevel(int level);
int GetVlogVerbosity();
bool ShouldCreateLogMessage(int severity);

class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  LogMessage(const char* file, int line, const char* condition);
  ~LogMessage();

  std::ostream& stream() { return stream_; }

 private:
  LogSeverity severity_;
  std::ostringstream stream_;
  const char* file_;
  int line_;

  DISALLOW_COPY_AND_ASSIGN(LogMessage);
};

// Lets a conditional expression swallow the stream in disabled branches.
class LogMessageVoidify {
 public:
  LogMessageVoidify() {}
  void operator&(std::ostream&) {}
};

}  // namespace logging

#define LOG_IS_ON(severity) \
  (::logging::ShouldCreateLogMessage(::logging::LOG_##severity))
#define VLOG_IS_ON(verboselevel) \
  ((verboselevel) <= ::logging::GetVlogVerbosity())

#define LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::logging::LogMessageVoidify() & (stream)

#define LOG_STREAM(severity) \
  ::logging::LogMessage(__FILE__, __LINE__, ::logging::LOG_##severity).stream()
#define LOG(severity) LAZY_STREAM(LOG_STREAM(severity), LOG_IS_ON(severity))
#define LOG_IF(severity, condition) \
  LAZY_STREAM(LOG_STREAM(severity), LOG_IS_ON(severity) && (condition))
#define VLOG(verboselevel)                                                 \
  LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, -(verboselevel)) \
                  .stream(),                                               \
              VLOG_IS_ON(verboselevel))
#define VLOG_IF(verboselevel, condition) \
  LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, -(verboselevel)) \
                  .stream(),                                               \
              VLOG_IS_ON(verboselevel) && (condition))

#define CHECK(condition)                                                  \
  LAZY_STREAM(                                                            \
      ::logging::LogMessage(__FILE__, __LINE__, "Check failed: " #condition \
                                                ". ")                     \
          .stream(),                                                      \
      !(condition))
#define CHECK_OP(op, a, b) CHECK((a)op(b))
#define CHECK_EQ(a, b) CHECK_OP(==, a, b)
#define CHECK_NE(a, b) CHECK_OP(!=, a, b)
#define CHECK_LE(a, b) CHECK_OP(<=, a, b)
#define CHECK_LT(a, b) CHECK_OP(<, a, b)
#define CHECK_GE(a, b) CHECK_OP(>=, a, b)
#define CHECK_GT(a, b) CHECK_OP(>, a, b)

#ifdef NDEBUG
#define DCHECK_IS_ON() 0
#else
#define DCHECK_IS_ON() 1
#endif

#define DLOG(severity) LAZY_STREAM(LOG_STREAM(severity), DCHECK_IS_ON() && LOG_IS_ON(severity))
#define DLOG_IF(severity, condition) \
  LAZY_STREAM(LOG_STREAM(severity), DCHECK_IS_ON() && LOG_IS_ON(severity) && (condition))
#define DVLOG(verboselevel) VLOG_IF(verboselevel, DCHECK_IS_ON())
#define DCHECK(condition) \
  LAZY_STREAM(LOG_STREAM(FATAL), DCHECK_IS_ON() && !(condition))
#define DCHECK_EQ(a, b) DCHECK((a) == (b))
#define DCHECK_NE(a, b) DCHECK((a) != (b))
#define DCHECK_LE(a, b) DCHECK((a) <= (b))
#define DCHECK_LT(a, b) DCHECK((a) < (b))
#define DCHECK_GE(a, b) DCHECK((a) >= (b))
#define DCHECK_GT(a, b) DCHECK((a) > (b))
#define NOTREACHED() DCHECK(false)
#define NOTIMPLEMENTED() LOG(ERROR) << "Not implemented reached in " << __func__

#endif  // BASE_LOGGING_H_
