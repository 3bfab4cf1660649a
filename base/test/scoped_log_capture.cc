/*
 * Installs a log handler for an object's lifetime and collects, under a lock, the messages that
 * reach its minimum severity.
 */
#include "base/test/scoped_log_capture.h"

namespace base {

namespace {

// The handler is a plain function: it finds the one capture through this.
ScopedLogCapture* g_capture = nullptr;

}  // namespace

ScopedLogCapture::ScopedLogCapture(logging::LogSeverity min_severity)
    : min_severity_(min_severity), previous_(logging::GetLogMessageHandler()) {
  g_capture = this;
  logging::SetLogMessageHandler(&Capture);
}

ScopedLogCapture::~ScopedLogCapture() {
  // The handler goes first, so that later messages no longer reach Capture once the pointer is
  // cleared.
  logging::SetLogMessageHandler(previous_);
  g_capture = nullptr;
}

// Returns a copy, so the caller can walk it without the lock while other threads log.
std::vector<std::string> ScopedLogCapture::lines() const {
  AutoLock hold(lock_);
  return lines_;
}

bool ScopedLogCapture::Contains(const std::string& text) const {
  AutoLock hold(lock_);
  for (const std::string& line : lines_) {
    if (line.find(text) != std::string::npos)
      return true;
  }
  return false;
}

// static
bool ScopedLogCapture::Capture(int severity,
                               const char* file,
                               int line,
                               size_t message_start,
                               const std::string& str) {
  ScopedLogCapture* capture = g_capture;
  if (capture && severity >= capture->min_severity_) {
    AutoLock hold(capture->lock_);
    // Drops the prefix before message_start, so searches see only the message itself.
    capture->lines_.push_back(str.substr(message_start));
  }
  // False leaves the message unhandled, so normal logging goes on with it.
  return false;
}

}  // namespace base
