#ifndef BASE_TEST_BENCHMARK_CHILD_H_
#define BASE_TEST_BENCHMARK_CHILD_H_

#include <string>
#include <vector>

#include "base/files/file_path.h"

namespace base {

// Runs |command_line| in |folder| with its standard output and error going
// to the file |output| (made afresh) and waits for it. Returns the
// milliseconds from its start to its end, or a negative number when it
// could not run or exited with a code other than 0 (said on stderr). The
// output must be a disk file: a C runtime buffers that, but writes line by
// line to a character device such as NUL, which under Wine can cost a
// child more than its work.
double TimeChildProcess(std::wstring command_line,
                        const FilePath& folder,
                        const FilePath& output);

// Prints "  <what>  min <m>  median <m>  max <m>" of |values| (not empty).
void PrintSpread(const char* what, std::vector<double> values);

}  // namespace base

#endif  // BASE_TEST_BENCHMARK_CHILD_H_
