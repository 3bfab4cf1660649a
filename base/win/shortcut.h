#ifndef BASE_WIN_SHORTCUT_H_
#define BASE_WIN_SHORTCUT_H_

#include <windows.h>

#include <propsys.h>
#include <shobjidl.h>
#include <stdint.h>

#include <functional>

#include "base/files/file_path.h"
#include "base/strings/string16.h"
#include "base/win/windows_version.h"

namespace base {
namespace win {

// What CreateOrUpdateShortcutLink does with the file at the shortcut path.
enum ShortcutOperation {
  // Write a new shortcut, replacing any file at the path.
  SHORTCUT_CREATE_ALWAYS = 0,
  // Only where a shortcut exists: write a new one in its place, keeping the
  // old arguments unless new ones are given.
  SHORTCUT_REPLACE_EXISTING = 1,
  // Load the existing shortcut and change only the given properties.
  SHORTCUT_UPDATE_EXISTING = 2,
};

// The properties of a shortcut; |options| says which of them are set.
struct ShortcutProperties {
  enum IndividualProperties {
    PROPERTIES_TARGET = 1U << 0,
    PROPERTIES_WORKING_DIR = 1U << 1,
    PROPERTIES_ARGUMENTS = 1U << 2,
    PROPERTIES_DESCRIPTION = 1U << 3,
    PROPERTIES_ICON = 1U << 4,
    PROPERTIES_APP_ID = 1U << 5,
    PROPERTIES_DUAL_MODE = 1U << 6,
    PROPERTIES_BASIC = PROPERTIES_TARGET | PROPERTIES_WORKING_DIR |
                       PROPERTIES_ARGUMENTS | PROPERTIES_DESCRIPTION |
                       PROPERTIES_ICON,
    // Stored as AppUserModel properties, from Windows 7 on.
    PROPERTIES_WIN7 = PROPERTIES_APP_ID | PROPERTIES_DUAL_MODE,
    PROPERTIES_ALL = PROPERTIES_BASIC | PROPERTIES_WIN7,
  };

  ShortcutProperties();
  ShortcutProperties(const ShortcutProperties& other);
  ~ShortcutProperties();

  void set_target(const FilePath& target_in) {
    target = target_in;
    options |= PROPERTIES_TARGET;
  }
  void set_working_dir(const FilePath& working_dir_in) {
    working_dir = working_dir_in;
    options |= PROPERTIES_WORKING_DIR;
  }
  void set_arguments(const string16& arguments_in) {
    arguments = arguments_in;
    options |= PROPERTIES_ARGUMENTS;
  }
  void set_description(const string16& description_in) {
    description = description_in;
    options |= PROPERTIES_DESCRIPTION;
  }
  void set_icon(const FilePath& icon_in, int icon_index_in) {
    icon = icon_in;
    icon_index = icon_index_in;
    options |= PROPERTIES_ICON;
  }
  void set_app_id(const string16& app_id_in) {
    app_id = app_id_in;
    options |= PROPERTIES_APP_ID;
  }
  void set_dual_mode(bool dual_mode_in) {
    dual_mode = dual_mode_in;
    options |= PROPERTIES_DUAL_MODE;
  }

  FilePath target;
  FilePath working_dir;
  string16 arguments;
  string16 description;
  FilePath icon;
  int icon_index;  // -1 when unset.
  string16 app_id;
  bool dual_mode;
  uint32_t options;  // IndividualProperties bits.
};

// Writes the shortcut at |shortcut_path| as |operation| says. Every
// operation but an update needs a target. Nothing is written unless every
// property could be applied. COM must be initialized on the calling thread.
bool CreateOrUpdateShortcutLink(const FilePath& shortcut_path,
                                const ShortcutProperties& properties,
                                ShortcutOperation operation);

// Reads the properties named by |options| (IndividualProperties bits) from
// the shortcut at |shortcut_path| into |properties|, whose |options| then
// lists what was read. False when the shortcut cannot be loaded or any asked
// property cannot be read whole. COM must be initialized.
bool ResolveShortcutProperties(const FilePath& shortcut_path,
                               uint32_t options,
                               ShortcutProperties* properties);

// The target of the shortcut at |shortcut_path|.
bool ResolveShortcut(const FilePath& shortcut_path, FilePath* target_path);

// Whether this Windows release lets programs pin shortcuts to the taskbar
// (Windows 7 up to, not including, Windows 10).
bool CanPinShortcutToTaskbar();

// Pins (unpins) the shortcut at |shortcut| to (from) the taskbar through
// the shell's "taskbarpin" ("taskbarunpin") verb. Pinning makes no release
// check: ask CanPinShortcutToTaskbar() first.
bool TaskbarPinShortcutLink(const FilePath& shortcut);
bool TaskbarUnpinShortcutLink(const FilePath& shortcut);

// Sets |property_key| of |property_store| to a string (VT_LPWSTR) or a
// boolean (VT_BOOL) and commits the store when the value was taken (S_OK).
bool SetStringValueForPropertyStore(IPropertyStore* property_store,
                                    const PROPERTYKEY& property_key,
                                    const wchar_t* property_string_value);
bool SetBooleanValueForPropertyStore(IPropertyStore* property_store,
                                     const PROPERTYKEY& property_key,
                                     bool property_bool_value);

namespace internal {

enum ReadTextResult {
  TEXT_READ,
  TEXT_UNREADABLE,
  // Longer than any command line or path: a read would cut it off.
  TEXT_TOO_LONG,
};

// One of IShellLinkW's text getters: fills |buffer| of |size| characters
// with the text, cut off and NUL-terminated when the buffer is too small.
typedef std::function<HRESULT(wchar_t* buffer, int size)> ShortcutTextGetter;

// Reads a text of a shortcut whole through |getter| into |text|, which is
// left unchanged unless the result is TEXT_READ.
ReadTextResult ReadShortcutText(const ShortcutTextGetter& getter,
                                string16* text);

// Reads the arguments of a shortcut whole, into |arguments|.
ReadTextResult ReadShortcutArguments(IShellLinkW* i_shell_link,
                                     string16* arguments);

// Reads the AppUserModel properties among |options| (application id, dual
// mode) from a shortcut's |property_store| into |properties|: an empty
// value reads as an empty id or false; a value of another type, or one that
// cannot be read, fails.
bool ReadAppUserModelProperties(IPropertyStore* property_store,
                                uint32_t options,
                                ShortcutProperties* properties);

// The release rule of CanPinShortcutToTaskbar().
bool CanPinShortcutToTaskbarOnVersion(Version version);

// ShellExecuteW's signature.
typedef HINSTANCE(WINAPI* ShellExecuteFunction)(HWND window,
                                                const wchar_t* verb,
                                                const wchar_t* file,
                                                const wchar_t* parameters,
                                                const wchar_t* directory,
                                                INT show_command);

// Makes the pin functions call |function| instead of the shell; null
// restores the shell. For tests.
void SetShellExecuteForTesting(ShellExecuteFunction function);

}  // namespace internal

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SHORTCUT_H_
