// The source tree of the checkout, for tests that read files kept in it
// (golden files, fixtures under test/data). The build folder may lie
// anywhere, so the tree is not looked for above the test executable: the
// test run names it in the environment variable ZORVI_SOURCE_ROOT, which
// CTest sets.
//
//   base::FilePath golden = base::GetTestSourceRoot().Append(L"test")...;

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

// The same for a folder of the build that the test run names in the
// environment variable |variable| (files that a setup step made).
FilePath GetTestFolderFromEnvironment(const wchar_t* variable);

}  // namespace base

#endif  // BASE_TEST_TEST_SOURCE_ROOT_H_
