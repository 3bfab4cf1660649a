#ifndef BASE_NATIVE_LIBRARY_H_
#define BASE_NATIVE_LIBRARY_H_

#include <windows.h>

#include <string>

#include "base/strings/string_piece.h"

namespace base {

class FilePath;

typedef HMODULE NativeLibrary;

// Why a library did not load.
struct NativeLibraryLoadError {
  NativeLibraryLoadError() : code(0) {}

  std::string ToString() const;

  DWORD code;  // The Windows error code of the loader.
};

// Loads the DLL at |library_path|; null on failure, with the reason in
// |error| when given. A bare name is looked for along the search path; a
// path with a folder part (relative ones against the current directory)
// loads that file, and the DLL's own dependencies are looked for beside it
// first.
NativeLibrary LoadNativeLibrary(const FilePath& library_path,
                                NativeLibraryLoadError* error);

void UnloadNativeLibrary(NativeLibrary library);

// The address of the export |name|; null when it is not exported.
void* GetFunctionPointerFromNativeLibrary(NativeLibrary library,
                                          StringPiece name);

}  // namespace base

#endif  // BASE_NATIVE_LIBRARY_H_
