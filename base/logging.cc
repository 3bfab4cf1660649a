#include "base/logging.h"

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

namespace logging {

namespace {

int g_min_log_level = LOG_INFO;

const char* const kSeverityNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};

const char* BaseName(const char* file) {
  const char* last = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '/' || *p == '\\')
      last = p + 1;
  }
  return last;
}

}  // namespace

int GetMinLogLevel() {
  return g_min_log_level;
}

void SetMinLogLevel(int level) {
  g_min_log_level = level < LOG_FATAL ? level : LOG_FATAL;
}

int GetVlogVerbosity() {
  return g_min_log_level < 0 ? -g_min_log_level : 0;
}

bool ShouldCreateLogMessage(int severity) {
  return severity >= g_min_log_level || severity == LOG_FATAL;
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : severity_(severity), file_(file), line_(line) {}

LogMessage::LogMessage(const char* file, int line, const char* condition)
    : severity_(LOG_FATAL), file_(file), line_(line) {
  stream_ << condition;
}

LogMessage::~LogMessage() {
  std::string text = "[";
  if (severity_ >= 0 && severity_ < LOG_NUM_SEVERITIES)
    text += kSeverityNames[severity_];
  else
    text += "VERBOSE" + std::to_string(-severity_);
  text += ":";
  text += BaseName(file_);
  text += "(" + std::to_string(line_) + ")] ";
  text += stream_.str();
  text += "\n";
  fwrite(text.data(), 1, text.size(), stderr);
  fflush(stderr);
  if (severity_ == LOG_FATAL) {
    if (::IsDebuggerPresent())
      ::DebugBreak();
    ::TerminateProcess(::GetCurrentProcess(), 3);
  }
}

}  // namespace logging
