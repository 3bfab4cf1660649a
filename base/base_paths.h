// Keys of the path service (base/path_service.h) for the paths every
// program has.

#ifndef BASE_BASE_PATHS_H_
#define BASE_BASE_PATHS_H_

#include "base/base_paths_win.h"

namespace base {

class FilePath;

enum BasePathKey {
  PATH_START = 0,

  DIR_CURRENT = 1,       // The current folder; never cached.
  DIR_EXE = 2,           // The folder of the running executable.
  DIR_MODULE = 3,        // The folder of the module holding this code.
  DIR_TEMP = 4,          // The temporary folder.
  DIR_HOME = 5,          // The user's profile folder.
  FILE_EXE = 6,          // The running executable.
  FILE_MODULE = 7,       // The module holding this code.
  DIR_SOURCE_ROOT = 8,   // Two folders above DIR_EXE (the source tree of a
                         // test build).
  DIR_USER_DESKTOP = 9,  // The user's desktop.
  DIR_TEST_DATA = 10,    // DIR_SOURCE_ROOT\base\test\data, when it exists.

  PATH_END
};

// Answers DIR_EXE, DIR_MODULE, DIR_TEMP, DIR_HOME and DIR_TEST_DATA.
bool PathProvider(int key, FilePath* result);

namespace internal {

// The folder holding the path of |key| (FILE_EXE, FILE_MODULE). False when
// that path is unknown: a folder is never guessed.
bool GetFolderOfPathKey(int key, FilePath* result);

}  // namespace internal

}  // namespace base

#endif  // BASE_BASE_PATHS_H_
