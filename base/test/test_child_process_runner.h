#ifndef BASE_TEST_TEST_CHILD_PROCESS_RUNNER_H_
#define BASE_TEST_TEST_CHILD_PROCESS_RUNNER_H_

#include <windows.h>

#include <string>

namespace base {

// Tests of paths that end the process run in a child: the test executable
// again, with only |full_test_name| (whatever shard this process runs) and
// the environment variable |child_variable| set so that the test knows it is
// the child. Returns the child's exit code, or -1 when it could not start.
DWORD RunTestInChildProcess(const std::string& full_test_name,
                            const char* child_variable);

// True in a child started by RunTestInChildProcess with |child_variable|.
bool IsTestChildProcess(const char* child_variable);

}  // namespace base

#endif  // BASE_TEST_TEST_CHILD_PROCESS_RUNNER_H_
