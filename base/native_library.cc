#include "base/native_library.h"

#include "base/files/file_path.h"
#include "base/strings/stringprintf.h"

namespace base {

std::string NativeLibraryLoadError::ToString() const {
  return StringPrintf("%lu", code);
}

NativeLibrary LoadNativeLibrary(const FilePath& library_path,
                                NativeLibraryLoadError* error) {
  // For an absolute path the altered search order looks for the DLL's
  // dependencies in the DLL's own folder first. Making that folder the
  // current directory instead would do the same, but the current directory
  // belongs to the whole process and every other thread would see it
  // change.
  HMODULE module = library_path.IsAbsolute()
                       ? ::LoadLibraryExW(library_path.value().c_str(), nullptr,
                                          LOAD_WITH_ALTERED_SEARCH_PATH)
                       : ::LoadLibraryW(library_path.value().c_str());
  if (!module && error)
    error->code = ::GetLastError();
  return module;
}

void UnloadNativeLibrary(NativeLibrary library) {
  if (library)
    ::FreeLibrary(library);
}

void* GetFunctionPointerFromNativeLibrary(NativeLibrary library,
                                          StringPiece name) {
  if (!library)
    return nullptr;
  return reinterpret_cast<void*>(
      ::GetProcAddress(library, name.as_string().c_str()));
}

}  // namespace base
