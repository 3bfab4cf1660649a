// The bytes of a resource of a module, in place.
//
//   const void* data = nullptr;
//   size_t size = 0;
//   if (base::win::GetResourceFromModule(nullptr, IDR_TERMS, L"TXT", &data,
//                                        &size)) {
//     std::string text(static_cast<const char*>(data), size);
//   }

#ifndef BASE_WIN_RESOURCE_UTIL_H_
#define BASE_WIN_RESOURCE_UTIL_H_

#include <windows.h>

#include <stddef.h>

namespace base {
namespace win {

// Finds, loads and locks the resource |id| of |type| in |module| (null: the
// process's main module). On success |data| points at its bytes, which stay
// valid as long as the module is loaded, and |size| is their count (may be
// 0). False when the resource is missing or cannot be loaded or locked.
[[nodiscard]] bool GetResourceFromModule(HMODULE module,
                                         int id,
                                         const wchar_t* type,
                                         const void** data,
                                         size_t* size);

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_RESOURCE_UTIL_H_
