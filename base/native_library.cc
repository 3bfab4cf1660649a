#include "base/native_library.h"

#include "base/files/file_path.h"
#include "base/strings/stringprintf.h"

namespace base {

std::string NativeLibraryLoadError::ToString() const {
  return StringPrintf("%lu", code);
}

namespace {

// |path| made absolute against the current directory, or the system's error.
DWORD GetFullPath(const FilePath& path, FilePath* full_path) {
  DWORD size = ::GetFullPathNameW(path.value().c_str(), 0, nullptr, nullptr);
  if (!size)
    return ::GetLastError();
  string16 buffer(size, L'\0');
  DWORD length =
      ::GetFullPathNameW(path.value().c_str(), size, &buffer[0], nullptr);
  if (!length)
    return ::GetLastError();
  // The current directory may have changed between the two calls.
  if (length >= size)
    return ERROR_INSUFFICIENT_BUFFER;
  buffer.resize(length);
  *full_path = FilePath(buffer);
  return ERROR_SUCCESS;
}

}  // namespace

NativeLibrary LoadNativeLibrary(const FilePath& library_path,
                                NativeLibraryLoadError* error) {
  // A bare name is looked for along the search path. A path with a folder
  // part is made absolute first: the altered search order, which looks for
  // the DLL's dependencies in the DLL's own folder first, is defined only
  // for absolute paths. Making that folder the current directory instead
  // would do the same, but the current directory belongs to the whole
  // process and every other thread would see it change.
  FilePath path = library_path;
  if (!path.IsAbsolute() && path.BaseName() != path) {
    DWORD result = GetFullPath(library_path, &path);
    if (result != ERROR_SUCCESS) {
      if (error)
        error->code = result;
      return nullptr;
    }
  }
  HMODULE module = path.IsAbsolute()
                       ? ::LoadLibraryExW(path.value().c_str(), nullptr,
                                          LOAD_WITH_ALTERED_SEARCH_PATH)
                       : ::LoadLibraryW(path.value().c_str());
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
