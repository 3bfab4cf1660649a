#include "base/test/file_links.h"

#include <windows.h>

#include <winioctl.h>

#include <functional>
#include <string>
#include <vector>

#include "base/files/file_util.h"

namespace base {

namespace {

// The reparse data of a junction (a mount point), as the system reads it.
struct MountPointReparseBuffer {
  DWORD reparse_tag;
  WORD reparse_data_length;
  WORD reserved;
  WORD substitute_name_offset;
  WORD substitute_name_length;
  WORD print_name_offset;
  WORD print_name_length;
  wchar_t path_buffer[1];
};

bool CreateJunction(const FilePath& link, const FilePath& target) {
  if (!::CreateDirectoryW(link.value().c_str(), nullptr))
    return false;
  HANDLE dir = ::CreateFileW(
      link.value().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool ok = false;
  if (dir != INVALID_HANDLE_VALUE) {
    std::wstring substitute = L"\\??\\" + target.value();
    std::vector<char> buffer(sizeof(MountPointReparseBuffer) +
                             (substitute.size() + 2) * sizeof(wchar_t));
    auto* data = reinterpret_cast<MountPointReparseBuffer*>(buffer.data());
    WORD name_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    data->reparse_tag = IO_REPARSE_TAG_MOUNT_POINT;
    data->substitute_name_length = name_bytes;
    data->print_name_offset = name_bytes + sizeof(wchar_t);
    memcpy(data->path_buffer, substitute.c_str(), name_bytes + sizeof(wchar_t));
    data->path_buffer[substitute.size() + 1] = 0;
    // Four name fields, two names and their terminators.
    data->reparse_data_length = 4 * sizeof(WORD) + name_bytes + 4;
    DWORD returned;
    ok = ::DeviceIoControl(dir, FSCTL_SET_REPARSE_POINT, data,
                           data->reparse_data_length + 8, nullptr, 0, &returned,
                           nullptr);
    ::CloseHandle(dir);
  }
  if (!ok)
    ::RemoveDirectoryW(link.value().c_str());
  return ok;
}

// Under Wine, starts the host program |program| with |options| and |paths|
// (turned into host paths), then waits until |done| holds. Wine gives no
// handle to a host process, so the wait is on change notifications of
// |watched_folder|, bounded in time. False when not under Wine or when |done|
// does not come to hold.
bool RunHostTool(const char* program,
                 const std::vector<std::string>& options,
                 const std::vector<FilePath>& paths,
                 const FilePath& watched_folder,
                 const std::function<bool()>& done) {
  typedef char*(CDECL * UnixNameFunction)(const wchar_t*);
  typedef wchar_t*(CDECL * DosNameFunction)(const char*);
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  auto unix_name = reinterpret_cast<UnixNameFunction>(
      ::GetProcAddress(kernel32, "wine_get_unix_file_name"));
  auto dos_name = reinterpret_cast<DosNameFunction>(
      ::GetProcAddress(kernel32, "wine_get_dos_file_name"));
  if (!unix_name || !dos_name)
    return false;

  std::string command = program;
  for (const std::string& option : options)
    command += " " + option;
  for (const FilePath& path : paths) {
    char* host_path = unix_name(path.value().c_str());
    if (!host_path)
      return false;
    command += std::string(" \"") + host_path + "\"";
    ::HeapFree(::GetProcessHeap(), 0, host_path);
  }
  std::wstring wide_command(command.begin(), command.end());

  HANDLE change = ::FindFirstChangeNotificationW(
      watched_folder.value().c_str(), FALSE,
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
  if (change == INVALID_HANDLE_VALUE)
    return false;

  wchar_t* tool = dos_name(program);
  STARTUPINFOW startup_info = {sizeof(startup_info)};
  PROCESS_INFORMATION process_info = {};
  bool started = tool && ::CreateProcessW(tool, &wide_command[0], nullptr,
                                          nullptr, FALSE, 0, nullptr, nullptr,
                                          &startup_info, &process_info);
  ::HeapFree(::GetProcessHeap(), 0, tool);
  if (process_info.hThread)
    ::CloseHandle(process_info.hThread);
  if (process_info.hProcess)
    ::CloseHandle(process_info.hProcess);

  const DWORD kTimeoutMs = 10000;
  bool ok = started && done();
  while (started && !ok &&
         ::WaitForSingleObject(change, kTimeoutMs) == WAIT_OBJECT_0) {
    ok = done();
    ::FindNextChangeNotification(change);
  }
  ::FindCloseChangeNotification(change);
  return ok;
}

// Wine has neither junctions nor a working CreateSymbolicLinkW, but shows a
// host symbolic link as a reparse point: make one with the host's ln.
bool CreateHostSymlink(const FilePath& link, const FilePath& target) {
  return RunHostTool("/bin/ln", {"-s"}, {target, link}, link.DirName(),
                     [&link] { return IsReparsePoint(link); });
}

}  // namespace

bool IsReparsePoint(const FilePath& path) {
  DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool RemoveHostSymlink(const FilePath& link) {
  return RunHostTool("/bin/rm", {}, {link}, link.DirName(),
                     [&link] { return !PathExists(link); });
}

bool CreateFolderLink(const FilePath& link, const FilePath& target) {
  return (CreateJunction(link, target) && IsReparsePoint(link)) ||
         CreateHostSymlink(link, target);
}

bool CreateFileLink(const FilePath& link, const FilePath& target) {
  // Unprivileged where the system allows it (developer mode).
  const DWORD kAllowUnprivileged = 0x2;
  return ::CreateSymbolicLinkW(link.value().c_str(), target.value().c_str(),
                               kAllowUnprivileged) &&
         IsReparsePoint(link);
}

bool RemoveLink(const FilePath& link) {
  const DWORD attributes = ::GetFileAttributesW(link.value().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return true;
  const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY)
                           ? !!::RemoveDirectoryW(link.value().c_str())
                           : !!::DeleteFileW(link.value().c_str());
  return removed || RemoveHostSymlink(link);
}

}  // namespace base
