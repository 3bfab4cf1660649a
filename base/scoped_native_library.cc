/*
 * Ties a library handle to an object's lifetime: a null handle means nothing is owned, and the
 * destructor unloads through Reset().
 */
#include "base/scoped_native_library.h"

namespace base {

ScopedNativeLibrary::ScopedNativeLibrary() : library_(nullptr) {}

ScopedNativeLibrary::ScopedNativeLibrary(NativeLibrary library)
    : library_(library) {}

// A failed load leaves a null handle and its error is dropped.
ScopedNativeLibrary::ScopedNativeLibrary(const FilePath& library_path)
    : library_(LoadNativeLibrary(library_path, nullptr)) {}

ScopedNativeLibrary::~ScopedNativeLibrary() {
  Reset(nullptr);
}

void* ScopedNativeLibrary::GetFunctionPointer(const char* function_name) const {
  if (!library_)
    return nullptr;
  return GetFunctionPointerFromNativeLibrary(library_, function_name);
}

void ScopedNativeLibrary::Reset(NativeLibrary library) {
  if (library_)
    UnloadNativeLibrary(library_);
  library_ = library;
}

NativeLibrary ScopedNativeLibrary::Release() {
  NativeLibrary result = library_;
  // Cleared so that the destructor does not unload the caller's handle.
  library_ = nullptr;
  return result;
}

}  // namespace base
