// Maps integer keys to the paths of standard folders and files (see
// base/base_paths.h) for the whole process.

#ifndef BASE_PATH_SERVICE_H_
#define BASE_PATH_SERVICE_H_

#include "base/base_paths.h"

namespace base {

class FilePath;

// Answers come from the overrides, else from a chain of provider functions,
// and are cached for the rest of the process (shell-folder queries are
// slow); an override of any key clears the cache. May be called from any
// thread; providers run without the lock, so they may ask for other keys.
class PathService {
 public:
  // A provider answers the keys it knows with true and a path, and returns
  // false (leaving |path| alone) for the others.
  typedef bool (*ProviderFunc)(int key, FilePath* path);

  // The path of |key|; false, with |path| untouched, when no override or
  // provider gives one. DIR_CURRENT is read afresh on every call.
  static bool Get(int key, FilePath* path);

  // Makes |path| the answer for |key|. With |create|, a missing folder is
  // created with its parents first; unless |is_absolute|, the path is made
  // absolute. False when either step fails.
  static bool Override(int key,
                       const FilePath& path,
                       bool is_absolute,
                       bool create);

  // Override() that makes the path absolute and creates the folder.
  static bool Override(int key, const FilePath& path);

  // Forgets the override of |key|; false when there is none.
  static bool RemoveOverride(int key);

  // Puts |provider| at the front of the chain for the keys in
  // [key_start, key_end). Providers stay for the life of the process.
  static void RegisterProvider(ProviderFunc provider,
                               int key_start,
                               int key_end);
};

}  // namespace base

#endif  // BASE_PATH_SERVICE_H_
