// What the text crash report prints before the threads: the product build
// and the crash metadata, in order.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORT_HEADER_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORT_HEADER_H_

#include <string>
#include <utility>
#include <vector>

namespace crash_reporter {

struct CrashReportHeader {
  // The branding's "crash_log_product_sufix".
  std::string product_suffix;
  std::string version;
  // Decimal.
  std::string build_number;
  // Printed as key="value" lines, in this order.
  std::vector<std::pair<std::string, std::string>> metadata;
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORT_HEADER_H_
