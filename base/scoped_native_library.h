#ifndef BASE_SCOPED_NATIVE_LIBRARY_H_
#define BASE_SCOPED_NATIVE_LIBRARY_H_

#include "base/macros.h"
#include "base/native_library.h"

namespace base {

class FilePath;

// Owns one loaded DLL and frees it when it goes out of scope.
class ScopedNativeLibrary {
 public:
  ScopedNativeLibrary();
  // Takes ownership of |library|, which may be null.
  explicit ScopedNativeLibrary(NativeLibrary library);
  // Loads the DLL at |library_path|; see is_valid().
  explicit ScopedNativeLibrary(const FilePath& library_path);
  ~ScopedNativeLibrary();

  bool is_valid() const { return !!library_; }
  NativeLibrary get() const { return library_; }

  // The address of the export |function_name|; null when no library is held
  // or the name is not exported.
  void* GetFunctionPointer(const char* function_name) const;

  // Frees the held library, if any, and takes |library|.
  void Reset(NativeLibrary library);

  // Gives up ownership without freeing.
  NativeLibrary Release();

 private:
  NativeLibrary library_;

  DISALLOW_COPY_AND_ASSIGN(ScopedNativeLibrary);
};

}  // namespace base

#endif  // BASE_SCOPED_NATIVE_LIBRARY_H_
