/*
 * Finds a resource by number and type and hands out a pointer into the module, not a copy; the
 * outputs are written only once find, load and lock have succeeded.
 */
#include "base/win/resource_util.h"

namespace base {
namespace win {

bool GetResourceFromModule(HMODULE module,
                           int id,
                           const wchar_t* type,
                           const void** data,
                           size_t* size) {
  HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!resource)
    return false;
  // Nothing has to be freed or unlocked afterwards.
  HGLOBAL loaded = ::LoadResource(module, resource);
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  if (!bytes)
    return false;
  *data = bytes;
  *size = ::SizeofResource(module, resource);
  return true;
}

}  // namespace win
}  // namespace base
