/*
 * Finds the path of a shell folder by asking test overrides first, then SHGetKnownFolderPath, then
 * the older SHGetFolderPathW with a CSIDL. GetKnownFolderPath() sets that order. Its helpers write
 * the caller's path only on success, so a failed step leaves it untouched for the next one. The
 * overrides form a linked stack whose head is one shared atomic pointer; the scoped test object
 * pushes on construction and pops on destruction.
 */
#include "desktop/windows/installer/service/known_folders.h"

#include <objbase.h>
#include <shlobj.h>

#include <atomic>

#include "base/files/file_path.h"

namespace installer {

namespace internal {

struct KnownFolderOverride {
  KNOWNFOLDERID folder_id;
  base::FilePath path;
  KnownFolderOverride* previous;
};

}  // namespace internal

namespace {

std::atomic<internal::KnownFolderOverride*> g_overrides{nullptr};

typedef HRESULT(WINAPI* SHGetKnownFolderPathFunction)(REFKNOWNFOLDERID folder,
                                                      DWORD flags,
                                                      HANDLE token,
                                                      PWSTR* path);

HRESULT CallKnownFolderPath(SHGetKnownFolderPathFunction function,
                            REFKNOWNFOLDERID folder_id,
                            DWORD flags,
                            base::FilePath* path) {
  wchar_t* buffer = nullptr;
  HRESULT result = function(folder_id, flags, nullptr, &buffer);
  if (SUCCEEDED(result)) {
    // A success code with a null or empty string becomes E_FAIL, so that the caller goes on to its
    // next attempt instead of returning an empty path.
    if (buffer && *buffer)
      *path = base::FilePath(buffer);
    else
      result = E_FAIL;
  }
  // Released on failure too: some versions hand out a buffer either way.
  ::CoTaskMemFree(buffer);
  return result;
}

bool GetKnownFolder(SHGetKnownFolderPathFunction function,
                    REFKNOWNFOLDERID folder_id,
                    bool create,
                    base::FilePath* path) {
  HRESULT result = CallKnownFolderPath(function, folder_id, 0, path);
  // The first call carries no creation flags, so a folder that exists is answered without them;
  // only a failure leads to the second call.
  if (FAILED(result) && create) {
    result = CallKnownFolderPath(function, folder_id,
                                 KF_FLAG_CREATE | KF_FLAG_INIT, path);
  }
  return SUCCEEDED(result);
}

bool GetCsidlFolder(int csidl, bool create, base::FilePath* path) {
  // Checked before any call because -1 has every bit set and would pass all the CSIDL flags along
  // with the folder number.
  if (csidl == kNoCsidl)
    return false;
  wchar_t buffer[MAX_PATH] = {};
  HRESULT result =
      ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
  // E_INVALIDARG: the system does not know the folder; creating won't help.
  if (FAILED(result) && result != E_INVALIDARG && create) {
    buffer[0] = L'\0';
    result = ::SHGetFolderPathW(
        nullptr, csidl | CSIDL_FLAG_CREATE | CSIDL_FLAG_DONT_UNEXPAND, nullptr,
        SHGFP_TYPE_CURRENT, buffer);
  }
  // Ends the string inside the array whatever the call wrote, since the checks and the FilePath
  // below read up to the terminator.
  buffer[MAX_PATH - 1] = L'\0';
  if (FAILED(result) || !buffer[0])
    return false;
  *path = base::FilePath(buffer);
  return true;
}

}  // namespace

bool GetKnownFolderPath(REFKNOWNFOLDERID folder_id,
                        int csidl,
                        base::FilePath* path,
                        bool create) {
  // The newest entry comes first, so of two nested overrides for one folder the inner one answers.
  for (const internal::KnownFolderOverride* entry = g_overrides.load(); entry;
       entry = entry->previous) {
    if (!IsEqualGUID(entry->folder_id, folder_id))
      continue;
    // Returns from here rather than leaving the loop: the real system may well know the folder,
    // and the API below would then answer.
    if (entry->path.empty())
      return GetCsidlFolder(csidl, create, path);
    *path = entry->path;
    return true;
  }
  // Looked up at run time, so the program still loads where shell32 lacks this export.
  // GetModuleHandleW adds no reference, so there is nothing to free.
  HMODULE shell32 = ::GetModuleHandleW(L"shell32.dll");
  SHGetKnownFolderPathFunction get_known_folder_path =
      shell32 ? reinterpret_cast<SHGetKnownFolderPathFunction>(
                    reinterpret_cast<void*>(
                        ::GetProcAddress(shell32, "SHGetKnownFolderPath")))
              : nullptr;
  if (get_known_folder_path &&
      GetKnownFolder(get_known_folder_path, folder_id, create, path)) {
    return true;
  }
  // Some systems lack folders that they know by their CSIDL (the per-user
  // Program Files, for one).
  return GetCsidlFolder(csidl, create, path);
}

ScopedKnownFolderPathForTesting::ScopedKnownFolderPathForTesting(
    REFKNOWNFOLDERID folder_id,
    const base::FilePath& path)
    : override_(new internal::KnownFolderOverride{folder_id, path,
                                                  g_overrides.load()}) {
  g_overrides.store(override_);
}

// Objects must end in the reverse order of their creation. If an outer one ended first, the inner
// one's |previous| would point to a deleted entry, and that pointer would become the head.
ScopedKnownFolderPathForTesting::~ScopedKnownFolderPathForTesting() {
  g_overrides.store(override_->previous);
  delete override_;
}

}  // namespace installer
