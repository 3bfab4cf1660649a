// The roles of the crash test host, one per kind of test. Each returns the
// process's exit code.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_TEST_CRASH_TEST_HOST_MODES_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_TEST_CRASH_TEST_HOST_MODES_H_

#include "base/command_line.h"

namespace crash_reporter {
namespace test {

// "protocol": one end of the crash pipe, driven by the protocol tests.
int RunProtocolMode(const base::CommandLine& command_line);

// "fault": the installer's crash start-up, then the fault named by the
// switch's value.
int RunFaultMode(const base::CommandLine& command_line);

// "start-up": the installer's crash start-up, then a report of what it
// found on standard output.
int RunStartUpMode(const base::CommandLine& command_line);

// A reporter that fails its parent: with "reporter-exits-early" it ends
// before serving, with "reporter-hangs" it never signals and ends with its
// parent.
int RunFaultyReporterMode(const base::CommandLine& command_line);

}  // namespace test
}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_TEST_CRASH_TEST_HOST_MODES_H_
