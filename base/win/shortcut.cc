/*
 * Writes, reads and pins Windows shell links. CreateOrUpdateShortcutLink picks fresh or loaded COM
 * objects by operation, applies the properties whose option bits are set, saves the file and
 * notifies the shell; ResolveShortcutProperties goes the other way and fills a ShortcutProperties.
 * Texts read from a link pass through internal::ReadShortcutText, while the app id and dual mode
 * travel through the link's IPropertyStore. COM must be initialised on the calling thread before
 * either function runs, or the link object cannot be created and they return false.
 */
#include "base/win/shortcut.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "base/logging.h"
#include "base/win/scoped_comptr.h"
#include "base/win/scoped_propvariant.h"

namespace base {
namespace win {

namespace {

// The AppUserModel property set {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}.
const PROPERTYKEY kAppUserModelIdKey = {
    {0x9F4C2855,
     0x9F79,
     0x4B39,
     {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}},
    5};
// Same property set as the key above; only the property id, 11 instead of 5, tells them apart.
const PROPERTYKEY kAppUserModelIsDualModeKey = {
    {0x9F4C2855,
     0x9F79,
     0x4B39,
     {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}},
    11};

// Texts are read into a buffer of this many characters first, and into
// ever larger ones while they fill it, up to the longest command line or
// path Windows can use. Texts that fill even that would be truncated.
const size_t kInitialTextBufferSize = 1024;
// Doubling from 1024 goes through 2048, 4096, 8192 and 16384 and lands exactly on this size, so it
// is really tried. A limit off that sequence would end the search at the last smaller size.
const size_t kMaxTextBufferSize = 32768;

// The shell, or a test's stand-in.
std::atomic<internal::ShellExecuteFunction> g_shell_execute{nullptr};

// Fresh shell-link objects; when |shortcut| is given, loaded from it for
// reading and writing. Both are null on failure.
void InitializeShortcutInterfaces(const wchar_t* shortcut,
                                  ScopedComPtr<IShellLinkW>* i_shell_link,
                                  ScopedComPtr<IPersistFile>* i_persist_file) {
  i_shell_link->Reset();
  i_persist_file->Reset();
  // The tests run in order and stop at the first failure: create the object, get its file
  // interface, then load if a path was given. Dropping both pointers on failure lets a caller test
  // just one of them.
  if (FAILED(i_shell_link->CreateInstance(CLSID_ShellLink, nullptr,
                                          CLSCTX_INPROC_SERVER)) ||
      FAILED(i_shell_link->QueryInterface(i_persist_file)) ||
      (shortcut && FAILED((*i_persist_file)->Load(shortcut, STGM_READWRITE)))) {
    i_shell_link->Reset();
    i_persist_file->Reset();
  }
}

// Runs |verb| on the shortcut file itself, so pinning and unpinning differ only in the verb.
bool RunTaskbarVerb(const wchar_t* verb, const FilePath& shortcut) {
  internal::ShellExecuteFunction shell_execute = g_shell_execute.load();
  if (!shell_execute)
    shell_execute = &::ShellExecuteW;
  HINSTANCE result = shell_execute(nullptr, verb, shortcut.value().c_str(),
                                   nullptr, nullptr, 0);
  // The shell reports success with a value above 32.
  return reinterpret_cast<intptr_t>(result) > 32;
}

}  // namespace

// With no option bit set, CreateOrUpdateShortcutLink writes none of these defaults to a link.
ShortcutProperties::ShortcutProperties()
    : icon_index(-1), dual_mode(false), options(0U) {}

ShortcutProperties::ShortcutProperties(const ShortcutProperties& other) =
    default;

ShortcutProperties::~ShortcutProperties() {}

// Returns false at the first step that fails. The setters change only the link object in memory,
// so until Save the file on disk is as it was.
bool CreateOrUpdateShortcutLink(const FilePath& shortcut_path,
                                const ShortcutProperties& properties,
                                ShortcutOperation operation) {
  // A new shortcut must point somewhere.
  if (operation != SHORTCUT_UPDATE_EXISTING &&
      !(properties.options & ShortcutProperties::PROPERTIES_TARGET)) {
    return false;
  }

  // Sampled before Save, which creates the file and would make a new shortcut look like a changed
  // one in the notification below.
  bool shortcut_existed = ::GetFileAttributesW(shortcut_path.value().c_str()) !=
                          INVALID_FILE_ATTRIBUTES;

  // The old pair is filled only when replacing; further down, a non-null old_i_persist_file is
  // what marks that case.
  ScopedComPtr<IShellLinkW> old_i_shell_link;
  ScopedComPtr<IPersistFile> old_i_persist_file;
  ScopedComPtr<IShellLinkW> i_shell_link;
  ScopedComPtr<IPersistFile> i_persist_file;
  switch (operation) {
    // A file already at the path is not loaded, so nothing of it carries over.
    case SHORTCUT_CREATE_ALWAYS:
      InitializeShortcutInterfaces(nullptr, &i_shell_link, &i_persist_file);
      break;
    // The link is loaded with its stored values, so properties without an option bit keep them. A
    // missing file fails to load and ends in false.
    case SHORTCUT_UPDATE_EXISTING:
      InitializeShortcutInterfaces(shortcut_path.value().c_str(), &i_shell_link,
                                   &i_persist_file);
      break;
    // The old file is loaded only to prove that it exists and to supply its arguments; the other
    // properties start afresh in a second object.
    case SHORTCUT_REPLACE_EXISTING:
      InitializeShortcutInterfaces(shortcut_path.value().c_str(),
                                   &old_i_shell_link, &old_i_persist_file);
      // Only an existing shortcut is replaced.
      if (old_i_persist_file)
        InitializeShortcutInterfaces(nullptr, &i_shell_link, &i_persist_file);
      break;
  }
  // Null when creation or loading failed, which for a replacement includes a failure to load the
  // old shortcut.
  if (!i_persist_file)
    return false;

  const uint32_t options = properties.options;
  if ((options & ShortcutProperties::PROPERTIES_TARGET) &&
      FAILED(i_shell_link->SetPath(properties.target.value().c_str()))) {
    return false;
  }

  if ((options & ShortcutProperties::PROPERTIES_WORKING_DIR) &&
      FAILED(i_shell_link->SetWorkingDirectory(
          properties.working_dir.value().c_str()))) {
    return false;
  }

  // Arguments from the caller win, even empty ones. The old ones are read only when the option bit
  // is missing.
  if (options & ShortcutProperties::PROPERTIES_ARGUMENTS) {
    if (FAILED(i_shell_link->SetArguments(properties.arguments.c_str())))
      return false;
  } else if (old_i_persist_file) {
    // A replaced shortcut keeps its arguments, whole or not at all.
    string16 old_arguments;
    switch (internal::ReadShortcutArguments(old_i_shell_link.Get(),
                                            &old_arguments)) {
      case internal::TEXT_READ:
        if (FAILED(i_shell_link->SetArguments(old_arguments.c_str())))
          return false;
        break;
      case internal::TEXT_UNREADABLE:
        break;
      // Giving up here, before Save, leaves the old shortcut on disk with its full arguments.
      case internal::TEXT_TOO_LONG:
        LOG(ERROR) << "Arguments of " << shortcut_path.value()
                   << " are too long to keep";
        return false;
    }
  }

  if ((options & ShortcutProperties::PROPERTIES_DESCRIPTION) &&
      FAILED(i_shell_link->SetDescription(properties.description.c_str()))) {
    return false;
  }

  if ((options & ShortcutProperties::PROPERTIES_ICON) &&
      FAILED(i_shell_link->SetIconLocation(properties.icon.value().c_str(),
                                           properties.icon_index))) {
    return false;
  }

  bool has_app_id = (options & ShortcutProperties::PROPERTIES_APP_ID) != 0;
  bool has_dual_mode =
      (options & ShortcutProperties::PROPERTIES_DUAL_MODE) != 0;
  // Before Windows 7 both options are skipped without an error, so the call can still succeed.
  if ((has_app_id || has_dual_mode) && GetVersion() >= VERSION_WIN7) {
    ScopedComPtr<IPropertyStore> property_store;
    // The store belongs to the same link object, so what is set here goes into the file with the
    // Save below.
    if (FAILED(i_shell_link.QueryInterface(&property_store)) ||
        !property_store) {
      return false;
    }
    if (has_app_id && !SetStringValueForPropertyStore(
                          property_store.Get(), kAppUserModelIdKey,
                          properties.app_id.c_str())) {
      return false;
    }
    if (has_dual_mode && !SetBooleanValueForPropertyStore(
                             property_store.Get(), kAppUserModelIsDualModeKey,
                             properties.dual_mode)) {
      return false;
    }
  }

  // The old shortcut must let go of the file before it is overwritten.
  old_i_persist_file.Reset();
  old_i_shell_link.Reset();

  // TRUE makes the saved path the object's current file.
  HRESULT result = i_persist_file->Save(shortcut_path.value().c_str(), TRUE);

  i_persist_file.Reset();
  i_shell_link.Reset();

  if (FAILED(result))
    return false;

  // Tell the shell, so that it shows the new or changed shortcut.
  if (shortcut_existed) {
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  } else {
    ::SHChangeNotify(SHCNE_CREATE, SHCNF_PATH, shortcut_path.value().c_str(),
                     nullptr);
  }
  return true;
}

// Fills |properties| with what |options| asks for and stops at the first property that cannot be
// read. Those read before it stay filled in, so the caller must not use the result after false. If
// the link cannot be loaded, |properties| is not touched at all.
bool ResolveShortcutProperties(const FilePath& shortcut_path,
                               uint32_t options,
                               ShortcutProperties* properties) {
  // At least one option is required, and the check below rejects bits outside PROPERTIES_ALL.
  DCHECK(options && properties);
  DCHECK_EQ(options & ~ShortcutProperties::PROPERTIES_ALL, 0U);

  ScopedComPtr<IShellLinkW> i_shell_link;
  if (FAILED(i_shell_link.CreateInstance(CLSID_ShellLink, nullptr,
                                         CLSCTX_INPROC_SERVER))) {
    return false;
  }
  ScopedComPtr<IPersistFile> persist;
  if (FAILED(i_shell_link.QueryInterface(&persist)) ||
      FAILED(persist->Load(shortcut_path.value().c_str(), STGM_READ))) {
    return false;
  }

  // Every text is read whole or not at all: a cut-off target or folder
  // would name another file.
  properties->options = 0;
  string16 text;
  if (options & ShortcutProperties::PROPERTIES_TARGET) {
    if (internal::ReadShortcutText(
            [&i_shell_link](wchar_t* buffer, int size) {
              // Asks for the UNC form of the path where the link has one.
              return i_shell_link->GetPath(buffer, size, nullptr,
                                           SLGP_UNCPRIORITY);
            },
            &text) != internal::TEXT_READ) {
      return false;
    }
    properties->set_target(FilePath(text));
  }

  if (options & ShortcutProperties::PROPERTIES_WORKING_DIR) {
    if (internal::ReadShortcutText(
            [&i_shell_link](wchar_t* buffer, int size) {
              return i_shell_link->GetWorkingDirectory(buffer, size);
            },
            &text) != internal::TEXT_READ) {
      return false;
    }
    properties->set_working_dir(FilePath(text));
  }

  if (options & ShortcutProperties::PROPERTIES_ARGUMENTS) {
    if (internal::ReadShortcutArguments(i_shell_link.Get(), &text) !=
        internal::TEXT_READ) {
      return false;
    }
    properties->set_arguments(text);
  }

  if (options & ShortcutProperties::PROPERTIES_DESCRIPTION) {
    if (internal::ReadShortcutText(
            [&i_shell_link](wchar_t* buffer, int size) {
              return i_shell_link->GetDescription(buffer, size);
            },
            &text) != internal::TEXT_READ) {
      return false;
    }
    properties->set_description(text);
  }

  if (options & ShortcutProperties::PROPERTIES_ICON) {
    // GetIconLocation delivers path and index together, so the index is captured by reference; a
    // retry with a larger buffer simply writes it again.
    int index = 0;
    if (internal::ReadShortcutText(
            [&i_shell_link, &index](wchar_t* buffer, int size) {
              return i_shell_link->GetIconLocation(buffer, size, &index);
            },
            &text) != internal::TEXT_READ) {
      return false;
    }
    properties->set_icon(FilePath(text), index);
  }

  // On older versions the request is passed over: the function still returns true and leaves the
  // app id and dual mode in |properties| alone.
  if ((options & ShortcutProperties::PROPERTIES_WIN7) &&
      GetVersion() >= VERSION_WIN7) {
    ScopedComPtr<IPropertyStore> property_store;
    if (FAILED(i_shell_link.QueryInterface(&property_store)) ||
        !property_store) {
      return false;
    }

    if (!internal::ReadAppUserModelProperties(property_store.Get(), options,
                                              properties)) {
      return false;
    }
  }

  return true;
}

// Resolves into a local, so |target_path| changes only on success. It may be null, which turns the
// call into a test of whether the target can be read.
bool ResolveShortcut(const FilePath& shortcut_path, FilePath* target_path) {
  ShortcutProperties properties;
  if (!ResolveShortcutProperties(
          shortcut_path, ShortcutProperties::PROPERTIES_TARGET, &properties)) {
    return false;
  }
  if (target_path)
    *target_path = properties.target;
  return true;
}

bool CanPinShortcutToTaskbar() {
  return internal::CanPinShortcutToTaskbarOnVersion(GetVersion());
}

// Does not look at the version itself; CanPinShortcutToTaskbar answers that question.
bool TaskbarPinShortcutLink(const FilePath& shortcut) {
  return RunTaskbarVerb(L"taskbarpin", shortcut);
}

// Unlike pinning, this has no upper version limit: on Windows 10 the verb is still tried although
// CanPinShortcutToTaskbar says no.
bool TaskbarUnpinShortcutLink(const FilePath& shortcut) {
  if (GetVersion() < VERSION_WIN7)
    return false;
  return RunTaskbarVerb(L"taskbarunpin", shortcut);
}

bool SetStringValueForPropertyStore(IPropertyStore* property_store,
                                    const PROPERTYKEY& property_key,
                                    const wchar_t* property_string_value) {
  // The store's variant owns a copy in task memory.
  size_t bytes = (wcslen(property_string_value) + 1) * sizeof(wchar_t);
  // The size includes the terminating NUL: "abc" needs (3 + 1) * 2 = 8 bytes. The memory must come
  // from CoTaskMemAlloc because PropVariantClear frees a VT_LPWSTR with the matching
  // CoTaskMemFree.
  wchar_t* copy = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
  if (!copy)
    return false;
  memcpy(copy, property_string_value, bytes);
  ScopedPropVariant property_value;
  PROPVARIANT* value = property_value.Receive();
  // Once type and pointer are set, the holder frees the copy on return, whether or not the store
  // accepted the value.
  value->vt = VT_LPWSTR;
  value->pwszVal = copy;

  HRESULT result = property_store->SetValue(property_key, property_value.get());
  if (result == S_OK)
    result = property_store->Commit();
  return SUCCEEDED(result);
}

bool SetBooleanValueForPropertyStore(IPropertyStore* property_store,
                                     const PROPERTYKEY& property_key,
                                     bool property_bool_value) {
  ScopedPropVariant property_value;
  PROPVARIANT* value = property_value.Receive();
  value->vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1. Storing the bool directly would write 1, which
  // ReadAppUserModelProperties compares with VARIANT_TRUE and would read back as false.
  value->boolVal = property_bool_value ? VARIANT_TRUE : VARIANT_FALSE;

  HRESULT result = property_store->SetValue(property_key, property_value.get());
  if (result == S_OK)
    result = property_store->Commit();
  return SUCCEEDED(result);
}

namespace internal {

// Calls |getter| with growing buffers until the text clearly fits. A text of 1500 characters fills
// the first buffer with 1023 and a NUL, which could be a cut-off copy, so it is read again with
// 2048, where 1500 < 2047 proves it whole. A text of exactly 1023 also takes the second round.
// |getter| may thus run several times, and |text| is written only for TEXT_READ.
ReadTextResult ReadShortcutText(const ShortcutTextGetter& getter,
                                string16* text) {
  for (size_t size = kInitialTextBufferSize; size <= kMaxTextBufferSize;
       size *= 2) {
    std::vector<wchar_t> buffer(size, L'\0');
    if (FAILED(getter(buffer.data(), static_cast<int>(size))))
      return TEXT_UNREADABLE;
    // Guarantees that wcslen stops inside the buffer even if the getter filled it without a
    // terminator.
    buffer[size - 1] = L'\0';
    size_t length = wcslen(buffer.data());
    // A full buffer may hold a cut-off copy; only a shorter text is whole.
    if (length < size - 1) {
      // An empty text counts as read too: its length 0 is below any limit used here.
      text->assign(buffer.data(), length);
      return TEXT_READ;
    }
  }
  // Reached once the largest buffer is full as well; the longest text accepted is 32766
  // characters.
  return TEXT_TOO_LONG;
}

// Shared by resolving and replacing, so both apply the same rule about cut-off arguments. The link
// pointer is only borrowed for the call.
ReadTextResult ReadShortcutArguments(IShellLinkW* i_shell_link,
                                     string16* arguments) {
  return ReadShortcutText(
      [i_shell_link](wchar_t* buffer, int size) {
        return i_shell_link->GetArguments(buffer, size);
      },
      arguments);
}

// Reads the requested values and accepts just the expected type or VT_EMPTY for each; another type
// makes it return false. The app id is stored first, so it may already be set when the dual mode
// fails.
bool ReadAppUserModelProperties(IPropertyStore* property_store,
                                uint32_t options,
                                ShortcutProperties* properties) {
  if (options & ShortcutProperties::PROPERTIES_APP_ID) {
    ScopedPropVariant pv_app_id;
    if (property_store->GetValue(kAppUserModelIdKey, pv_app_id.Receive()) !=
        S_OK) {
      return false;
    }
    switch (pv_app_id.get().vt) {
      // A property missing from the store comes back as VT_EMPTY with S_OK, which means unset
      // rather than an error.
      case VT_EMPTY:
        properties->set_app_id(string16());
        break;
      case VT_LPWSTR:
        // A VT_LPWSTR may carry a null pointer, from which a string must not be built.
        properties->set_app_id(pv_app_id.get().pwszVal ? pv_app_id.get().pwszVal
                                                       : L"");
        break;
      default:
        return false;
    }
  }

  if (options & ShortcutProperties::PROPERTIES_DUAL_MODE) {
    ScopedPropVariant pv_dual_mode;
    if (property_store->GetValue(kAppUserModelIsDualModeKey,
                                 pv_dual_mode.Receive()) != S_OK) {
      return false;
    }
    switch (pv_dual_mode.get().vt) {
      case VT_EMPTY:
        properties->set_dual_mode(false);
        break;
      case VT_BOOL:
        properties->set_dual_mode(pv_dual_mode.get().boolVal == VARIANT_TRUE);
        break;
      default:
        return false;
    }
  }
  return true;
}

// VERSION_WIN7 itself is inside the range and VERSION_WIN10 outside it. Taking the version as a
// parameter lets the rule be checked for systems other than the running one.
bool CanPinShortcutToTaskbarOnVersion(Version version) {
  return version >= VERSION_WIN7 && version < VERSION_WIN10;
}

// Null brings back the real ShellExecuteW, because RunTaskbarVerb falls back to it.
void SetShellExecuteForTesting(ShellExecuteFunction function) {
  g_shell_execute.store(function);
}

}  // namespace internal

}  // namespace win
}  // namespace base
