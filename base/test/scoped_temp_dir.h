// A uniquely named temporary folder that is deleted, with its contents, when
// the object goes away. Tests use one each so that they can run in parallel
// in one Wine prefix and leave nothing behind:
//
//   base::ScopedTempDir temp_dir;
//   ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
//   base::FilePath file = temp_dir.GetPath().Append(L"data.json");

#ifndef BASE_TEST_SCOPED_TEMP_DIR_H_
#define BASE_TEST_SCOPED_TEMP_DIR_H_

#include "base/files/file_path.h"
#include "base/macros.h"

namespace base {

class ScopedTempDir {
 public:
  // No folder yet; call one of the Create functions or Set().
  ScopedTempDir();

  // Deletes the folder recursively, if one is held.
  ~ScopedTempDir();

  // Creates a new folder in the user's temporary folder.
  bool CreateUniqueTempDir();

  // Creates a new folder inside |base_path| (created first when missing).
  bool CreateUniqueTempDirUnderPath(const FilePath& base_path);

  // Takes charge of |path|, creating it when missing.
  bool Set(const FilePath& path);

  // Deletes the folder now; true when it is gone (the object then holds
  // nothing). On failure the path is kept so that the destructor tries
  // again.
  bool Delete();

  // Gives up the folder without deleting it.
  FilePath Take();

  const FilePath& GetPath() const { return path_; }
  const FilePath& path() const { return path_; }

  // Whether a folder is held.
  bool IsValid() const { return !path_.empty(); }

 private:
  FilePath path_;

  DISALLOW_COPY_AND_ASSIGN(ScopedTempDir);
};

}  // namespace base

#endif  // BASE_TEST_SCOPED_TEMP_DIR_H_
