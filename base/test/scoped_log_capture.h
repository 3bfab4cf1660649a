// Collects the log lines written while it exists, for tests that check what
// the code under test said. The lines are still written as usual. One at a
// time: it takes the process's log message handler and gives it back.
//
//   base::ScopedLogCapture log(logging::LOG_WARNING);
//   RunTheCode();
//   EXPECT_TRUE(log.Contains("No valid payload found"));

#ifndef BASE_TEST_SCOPED_LOG_CAPTURE_H_
#define BASE_TEST_SCOPED_LOG_CAPTURE_H_

#include <string>
#include <vector>

#include "base/logging.h"
#include "base/macros.h"
#include "base/synchronization/lock.h"

namespace base {

class ScopedLogCapture {
 public:
  // Keeps the lines of |min_severity| and above.
  explicit ScopedLogCapture(logging::LogSeverity min_severity);
  ~ScopedLogCapture();

  // The message texts (without the prefix) kept so far, in order.
  std::vector<std::string> lines() const;

  // Whether a kept line holds |text|.
  bool Contains(const std::string& text) const;

 private:
  static bool Capture(int severity,
                      const char* file,
                      int line,
                      size_t message_start,
                      const std::string& str);

  const logging::LogSeverity min_severity_;
  const logging::LogMessageHandlerFunction previous_;
  // Lines may come from any thread.
  mutable Lock lock_;
  std::vector<std::string> lines_;

  DISALLOW_COPY_AND_ASSIGN(ScopedLogCapture);
};

}  // namespace base

#endif  // BASE_TEST_SCOPED_LOG_CAPTURE_H_
