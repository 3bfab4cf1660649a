#include "base/base_paths_win.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/path_service.h"
#include "base/win/windows_version.h"

// The image base of the module this code is linked into.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace base {

namespace {

const size_t kBufferLength = MAX_PATH;

// {A3918781-E5F2-4890-B3D9-A7E54332328C}, the folder of start screen
// shortcuts; named here because older headers lack it.
const GUID kFolderIdApplicationShortcuts = {
    0xa3918781,
    0xe5f2,
    0x4890,
    {0xb3, 0xd9, 0xa7, 0xe5, 0x43, 0x32, 0x32, 0x8c}};

// The file name of |module|; false when it is unknown or did not fit (a cut
// path would name the wrong file).
bool GetModulePath(HMODULE module, FilePath* result) {
  wchar_t buffer[kBufferLength];
  DWORD length = ::GetModuleFileNameW(module, buffer, kBufferLength);
  if (length == 0 || length >= kBufferLength)
    return false;
  *result = FilePath(FilePath::StringType(buffer, length));
  return true;
}

// The text that a system call of |length| wrote into |buffer|, unless the
// call failed or the text did not fit.
bool FitsBuffer(UINT length, const wchar_t* buffer, FilePath* result) {
  if (length == 0 || length >= kBufferLength)
    return false;
  *result = FilePath(FilePath::StringType(buffer, length));
  return true;
}

// A shell folder by its CSIDL, as the user has it now.
bool GetShellFolder(int csidl, FilePath* result) {
  wchar_t buffer[kBufferLength] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT,
                                buffer)) ||
      !buffer[0]) {
    return false;
  }
  *result = FilePath(buffer);
  return true;
}

// |key|'s path joined with |first| and |second| (when given).
bool GetBelowKey(int key,
                 const wchar_t* first,
                 const wchar_t* second,
                 FilePath* result) {
  FilePath path;
  if (!PathService::Get(key, &path))
    return false;
  path = path.Append(first);
  if (second)
    path = path.Append(second);
  *result = path;
  return true;
}

}  // namespace

bool PathProviderWin(int key, FilePath* result) {
  wchar_t system_buffer[kBufferLength];
  system_buffer[0] = 0;

  FilePath cur;
  switch (key) {
    case FILE_EXE:
      return GetModulePath(nullptr, result);
    case FILE_MODULE:
      return GetModulePath(reinterpret_cast<HMODULE>(&__ImageBase), result);
    case DIR_SOURCE_ROOT:
      // The executables of a test build sit two levels below the sources.
      if (!PathService::Get(DIR_EXE, &cur))
        return false;
      cur = cur.DirName().DirName();
      break;
    case DIR_USER_DESKTOP:
      return GetShellFolder(CSIDL_DESKTOPDIRECTORY, result);
    case DIR_WINDOWS:
      return FitsBuffer(::GetWindowsDirectoryW(system_buffer, kBufferLength),
                        system_buffer, result);
    case DIR_SYSTEM:
      return FitsBuffer(::GetSystemDirectoryW(system_buffer, kBufferLength),
                        system_buffer, result);
    case DIR_PROGRAM_FILES:
      return GetShellFolder(CSIDL_PROGRAM_FILES, result);
    case DIR_PROGRAM_FILESX86:
      if (win::OSInfo::GetInstance()->architecture() ==
          win::OSInfo::X86_ARCHITECTURE) {
        return GetShellFolder(CSIDL_PROGRAM_FILES, result);
      }
      return GetShellFolder(CSIDL_PROGRAM_FILESX86, result);
    case DIR_PROGRAM_FILES6432:
      return GetShellFolder(CSIDL_PROGRAM_FILES, result);
    case DIR_IE_INTERNET_CACHE:
      return GetShellFolder(CSIDL_INTERNET_CACHE, result);
    case DIR_COMMON_START_MENU:
      return GetShellFolder(CSIDL_COMMON_PROGRAMS, result);
    case DIR_START_MENU:
      return GetShellFolder(CSIDL_PROGRAMS, result);
    case DIR_APP_DATA:
      return GetShellFolder(CSIDL_APPDATA, result);
    case DIR_LOCAL_APP_DATA:
      return GetShellFolder(CSIDL_LOCAL_APPDATA, result);
    case DIR_COMMON_APP_DATA:
      return GetShellFolder(CSIDL_COMMON_APPDATA, result);
    case DIR_APP_SHORTCUTS: {
      if (win::GetVersion() < win::VERSION_WIN8)
        return false;
      wchar_t* path = nullptr;
      HRESULT hr = ::SHGetKnownFolderPath(kFolderIdApplicationShortcuts, 0,
                                          nullptr, &path);
      if (SUCCEEDED(hr) && path && path[0])
        cur = FilePath(path);
      ::CoTaskMemFree(path);
      if (FAILED(hr) || cur.empty())
        return false;
      break;
    }
    case DIR_COMMON_DESKTOP:
      return GetShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY, result);
    case DIR_USER_QUICK_LAUNCH:
      if (!PathService::Get(DIR_APP_DATA, &cur))
        return false;
      cur = cur.Append(L"Microsoft")
                .Append(L"Internet Explorer")
                .Append(L"Quick Launch");
      break;
    case DIR_TASKBAR_PINS:
      return GetBelowKey(DIR_USER_QUICK_LAUNCH, L"User Pinned", L"TaskBar",
                         result);
    case DIR_IMPLICIT_APP_SHORTCUTS:
      return GetBelowKey(DIR_USER_QUICK_LAUNCH, L"User Pinned",
                         L"ImplicitAppShortcuts", result);
    case DIR_WINDOWS_FONTS:
      return GetShellFolder(CSIDL_FONTS, result);
    default:
      return false;
  }

  *result = cur;
  return true;
}

}  // namespace base
