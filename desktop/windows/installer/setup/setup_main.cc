// The setup executable: loads the installer library from its own folder and
// runs it once on the main thread. The program's resources (branding and,
// later, dialogs, images and strings) live in this module, where the library
// looks for them.

#include <windows.h>

#include <stdio.h>

#include <string>

namespace {

// Exit codes of the setup executable itself, distinct from the library's
// 0 (success) and 1 (failure).
const int kExitLibraryNotFound = 2;
const int kExitEntryNotFound = 3;

void PrintError(const char* message, DWORD error) {
  fprintf(stderr, "%s (error %lu)\n", message, error);
  fflush(stderr);
}

std::wstring OwnFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD len = ::GetModuleFileNameW(nullptr, &path[0],
                                     static_cast<DWORD>(path.size()));
    if (len == 0)
      return std::wstring();
    if (len < path.size()) {
      path.resize(len);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

typedef bool (*RunInstallerFunction)();

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  // Only the system folder and our own folder are searched for the library;
  // never the current directory.
  std::wstring folder = OwnFolder();
  if (folder.empty()) {
    PrintError("Cannot find the installer's own folder", ::GetLastError());
    return kExitLibraryNotFound;
  }
  std::wstring dll_path = folder + L"\\zorvi.dll";
  HMODULE library = ::LoadLibraryExW(dll_path.c_str(), nullptr,
                                     LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) {
    PrintError("Cannot load zorvi.dll", ::GetLastError());
    return kExitLibraryNotFound;
  }
  RunInstallerFunction run = reinterpret_cast<RunInstallerFunction>(
      reinterpret_cast<void*>(::GetProcAddress(library, "RunInstaller")));
  if (!run) {
    PrintError("zorvi.dll does not export RunInstaller", ::GetLastError());
    return kExitEntryNotFound;
  }
  int exit_code = run() ? 0 : 1;
  fflush(stdout);
  return exit_code;
}
