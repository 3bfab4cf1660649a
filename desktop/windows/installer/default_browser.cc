// The Installation's operations that find out whether it is the browser
// Windows starts for a protocol or file type.

#include <windows.h>

#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installation.h"

namespace installer {

namespace {

// Folded the way the file system folds names, so that a folder named
// outside ASCII matches whatever case the registry holds.
base::string16 ToLowerSystem(base::string16 text) {
  if (!text.empty())
    ::CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

bool IsExtension(const base::string16& name) {
  return !name.empty() && name[0] == L'.';
}

// Reads the default value of |root|\|key_path|; false, with a log line, when
// the key or the value cannot be read.
bool ReadDefaultValue(HKEY root,
                      const base::string16& key_path,
                      base::string16* value) {
  base::win::RegKey key;
  LONG result = key.Open(root, key_path.c_str(), KEY_QUERY_VALUE);
  if (result == ERROR_SUCCESS)
    result = key.ReadValue(nullptr, value);
  if (result != ERROR_SUCCESS) {
    VLOG(1) << "Cannot read the default value of " << key_path << ": "
            << result;
    return false;
  }
  return true;
}

}  // namespace

bool Installation::GetRegisteredHandler(const base::string16& name,
                                        bool all_users,
                                        base::string16* command) {
  base::string16 prog_id;
  if (!all_users && base::win::GetVersion() >= base::win::VERSION_VISTA) {
    // The user's own choice, made in the system's dialogs, wins over every
    // class registration.
    base::string16 choice_path =
        base::string16(L"Software\\Microsoft\\Windows\\") +
        (IsExtension(name) ? L"CurrentVersion\\Explorer\\FileExts\\"
                           : L"Shell\\Associations\\UrlAssociations\\") +
        name + L"\\UserChoice";
    base::win::RegKey choice;
    LONG result =
        choice.Open(HKEY_CURRENT_USER, choice_path.c_str(), KEY_QUERY_VALUE);
    if (result == ERROR_SUCCESS)
      result = choice.ReadValue(L"ProgId", &prog_id);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
      LOG(WARNING) << "Cannot read the user's choice for " << name << ": "
                   << result;
      return false;
    }
  }

  const HKEY root = all_users ? HKEY_LOCAL_MACHINE : HKEY_CLASSES_ROOT;
  const base::string16 classes = all_users ? L"SOFTWARE\\Classes\\" : L"";
  if (prog_id.empty()) {
    if (IsExtension(name)) {
      if (!ReadDefaultValue(root, classes + name, &prog_id))
        return false;
    } else {
      prog_id = name;
    }
  }
  return ReadDefaultValue(root, classes + prog_id + L"\\shell\\open\\command",
                          command);
}

bool Installation::IsHandlerOurs(const base::string16& name, bool legacy_name) {
  base::string16 command;
  if (!GetRegisteredHandler(name, /*all_users=*/false, &command))
    return false;
  base::FilePath ours = base::FilePath(folder_).Append(
      legacy_name ? base::UTF8ToWide(GetExeFileName())
                  : base::string16(kLauncherFileName));
  return ToLowerSystem(command).find(ToLowerSystem(ours.value())) !=
         base::string16::npos;
}

}  // namespace installer
