// Keys of the path service (base/path_service.h) for Windows folders.

#ifndef BASE_BASE_PATHS_WIN_H_
#define BASE_BASE_PATHS_WIN_H_

namespace base {

class FilePath;

enum PathWin {
  PATH_WIN_START = 100,

  DIR_WINDOWS = 101,                 // The Windows folder, C:\Windows.
  DIR_SYSTEM = 102,                  // The system folder, C:\Windows\System32.
  DIR_PROGRAM_FILES = 103,           // Program Files of this process's bitness.
  DIR_PROGRAM_FILESX86 = 104,        // Program Files of 32-bit programs.
  DIR_PROGRAM_FILES6432 = 105,       // Program Files of native programs.
  DIR_IE_INTERNET_CACHE = 106,       // The browser cache of the system.
  DIR_COMMON_START_MENU = 107,       // The all-users start menu programs.
  DIR_START_MENU = 108,              // The user's start menu programs.
  DIR_APP_DATA = 109,                // The user's roaming application data.
  DIR_LOCAL_APP_DATA = 110,          // The user's local application data.
  DIR_COMMON_APP_DATA = 111,         // The all-users application data.
  DIR_APP_SHORTCUTS = 112,           // Start screen shortcuts, Windows 8 on.
  DIR_COMMON_DESKTOP = 113,          // The all-users desktop.
  DIR_USER_QUICK_LAUNCH = 114,       // The user's quick launch folder.
  DIR_TASKBAR_PINS = 115,            // The user's taskbar pins, Windows 7 on.
  DIR_IMPLICIT_APP_SHORTCUTS = 116,  // Shortcuts of pinned programs' jump
                                     // lists.
  DIR_WINDOWS_FONTS = 117,           // The system fonts.

  PATH_WIN_END
};

// Answers FILE_EXE, FILE_MODULE, DIR_USER_DESKTOP and the keys above.
bool PathProviderWin(int key, FilePath* result);

}  // namespace base

#endif  // BASE_BASE_PATHS_WIN_H_
