// Points a PathService key at another folder for the life of the object, so
// that code under test finds its standard folders in a test's own place.
//
//   base::ScopedPathOverride temp(base::DIR_TEMP, temp_dir.GetPath());

#ifndef BASE_TEST_SCOPED_PATH_OVERRIDE_H_
#define BASE_TEST_SCOPED_PATH_OVERRIDE_H_

#include "base/files/file_path.h"
#include "base/macros.h"

namespace base {

class ScopedPathOverride {
 public:
  // |path| is taken as it is: neither made absolute nor created, so that a
  // test can also name a folder that cannot exist. A failing override fails
  // the test.
  ScopedPathOverride(int key, const FilePath& path);
  ~ScopedPathOverride();

 private:
  const int key_;

  DISALLOW_COPY_AND_ASSIGN(ScopedPathOverride);
};

}  // namespace base

#endif  // BASE_TEST_SCOPED_PATH_OVERRIDE_H_
