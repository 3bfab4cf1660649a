// Points a PathService key at another path for the life of the object, so
// that a test never reads or writes the user's real folders:
//
//   base::ScopedPathOverride start_menu(base::DIR_START_MENU,
//                                       temp_dir.GetPath());

#ifndef BASE_TEST_SCOPED_PATH_OVERRIDE_H_
#define BASE_TEST_SCOPED_PATH_OVERRIDE_H_

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/path_service.h"
#include "gtest/gtest.h"

namespace base {

class ScopedPathOverride {
 public:
  // |path| is taken as it is: absolute, and not created.
  ScopedPathOverride(int key, const FilePath& path) : key_(key) {
    EXPECT_TRUE(PathService::Override(key, path, /*is_absolute=*/true,
                                      /*create=*/false));
  }
  ~ScopedPathOverride() { PathService::RemoveOverride(key_); }

 private:
  const int key_;

  DISALLOW_COPY_AND_ASSIGN(ScopedPathOverride);
};

}  // namespace base

#endif  // BASE_TEST_SCOPED_PATH_OVERRIDE_H_
