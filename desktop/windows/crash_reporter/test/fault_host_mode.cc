#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"

namespace crash_reporter {
namespace test {

int RunFaultMode(const base::CommandLine& command_line) {
  return 2;
}

}  // namespace test
}  // namespace crash_reporter
