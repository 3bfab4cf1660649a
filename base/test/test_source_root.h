// The source tree of the checkout, for tests that read files kept in it
// (golden files, fixtures under test/data), and the folder of the built
// programs, for tests that start them. The build folder may lie anywhere, so
// neither is looked for above the test executable: the test run names them
// in the environment variables ZORVI_SOURCE_ROOT and ZORVI_BIN_DIR, which
// CTest sets.
//
//   base::FilePath golden = base::GetTestSourceRoot().Append(L"test")...;
//   base::FilePath setup = base::GetTestBinDir().Append(L"installer.exe");

#ifndef BASE_TEST_TEST_SOURCE_ROOT_H_
#define BASE_TEST_TEST_SOURCE_ROOT_H_

#include "base/files/file_path.h"

namespace base {

// The folder that ZORVI_SOURCE_ROOT names, with '/' read as a separator;
// empty when the variable is not set.
FilePath GetTestSourceRoot();

// The folder that ZORVI_BIN_DIR names (installer.exe, zorvi.dll), read the
// same way; empty when the variable is not set.
FilePath GetTestBinDir();

}  // namespace base

#endif  // BASE_TEST_TEST_SOURCE_ROOT_H_
