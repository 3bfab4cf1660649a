// The Installation's operations that find out whether it is the browser
// Windows starts for a protocol or file type.

#include <windows.h>

#include <shlobj.h>
#include <shobjidl.h>

#include <memory>

#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "base/win/scoped_comptr.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"
#include "desktop/windows/installer/service/transactions/operation.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/service/transactions/registry_entry_template.h"

namespace installer {

namespace {

// Folded the way the file system folds names, so that a folder named
// outside ASCII matches whatever case the registry holds.
base::string16 ToLowerSystem(base::string16 text) {
  // Taking the address of the first character needs a non-empty string. The call works in place
  // and goes by length, not by a terminating null.
  if (!text.empty())
    ::CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// The one test that tells file types from protocols: ".htm" is an extension, "http" is not. An
// empty name counts as a protocol.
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
  // A null value name means the key's default value.
  if (result == ERROR_SUCCESS)
    result = key.ReadValue(nullptr, value);
  if (result != ERROR_SUCCESS) {
    VLOG(1) << "Cannot read the default value of " << key_path << ": "
            << result;
    return false;
  }
  return true;
}

const wchar_t kPreviousDefaultBrowserValue[] = L"Previous Default Browser";
// The name under which the association service knows the start-menu client. The registry path is
// spelled differently and is kept apart from it.
const wchar_t kStartMenuInternet[] = L"StartmenuInternet";
const wchar_t kSettingsAppId[] =
    L"windows.immersivecontrolpanel_cw5n1h2txyewy"
    L"!microsoft.windows.immersivecontrolpanel";
const wchar_t kDefaultAppsPage[] = L"page=SettingsPageAppsDefaults";
// URL protocol, force registration, register extension.
const int kOpenWithFlags = 0x4A;

// The names that the registration covers before Windows 8, after "http",
// in the order they are registered: the protocols, then the file types.
const wchar_t* const kOtherHandledNames[] = {
    L"https", L"ftp",         L".crx",   L".htm", L".html",
    L".nex",  L".zvdownload", L".shtml", L".xht", L".xhtml"};

// The registration of one protocol; the last row is the user's choice,
// which only the current user's registration clears.
const RegistryEntryTemplate kProtocolRows[] = {
    {L"Software\\Classes\\{Protocol}", L"EditFlags", REG_DWORD, 2,
     base::win::VERSION_XP, nullptr, 0, 0},
    {L"Software\\Classes\\{Protocol}", L"URL Protocol", REG_SZ, nullptr,
     base::win::VERSION_XP, nullptr, 0, 0},
    {L"Software\\Classes\\{Protocol}\\DefaultIcon", nullptr, REG_SZ,
     L"{InstallFolder}\\Launcher.exe,0", base::win::VERSION_XP, nullptr, 0, 0},
    {L"Software\\Classes\\{Protocol}\\shell\\open\\command", nullptr, REG_SZ,
     L"\"{InstallFolder}\\launcher.exe\" -noautoupdate -- \"%1\"",
     base::win::VERSION_XP, nullptr, 0, 0},
    // A machine-wide DDE registration would send the URL to whatever server
    // answers; the user's empty one switches DDE off for the user.
    {L"Software\\Classes\\{Protocol}\\shell\\open\\ddeexec", nullptr,
     REG_DELETE_KEY, nullptr, base::win::VERSION_XP, HKEY_LOCAL_MACHINE, 0, 0},
    {L"Software\\Classes\\{Protocol}\\shell\\open\\ddeexec", nullptr, REG_SZ,
     L"", base::win::VERSION_XP, HKEY_CURRENT_USER, 0, 0},
    {L"Software\\Classes\\{Protocol}\\shell\\open\\ddeexec\\Application",
     nullptr, REG_SZ, L"", base::win::VERSION_XP, HKEY_CURRENT_USER, 0, 0},
    {L"Software\\Classes\\{Protocol}\\shell\\open\\ddeexec\\Topic", nullptr,
     REG_SZ, L"", base::win::VERSION_XP, HKEY_CURRENT_USER, 0, 0},
    {L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\"
     L"{Protocol}\\UserChoice",
     L"Progid", REG_DELETE_VALUE, nullptr, base::win::VERSION_VISTA,
     HKEY_CURRENT_USER, 0, 0},
};

// The user's choice has to stay the last row, as in kProtocolRows: RegisterHandler leaves it out
// by lowering the row count by one.
const RegistryEntryTemplate kExtensionRows[] = {
    {L"Software\\Classes\\{Extension}", nullptr, REG_SZ, L"{Product}{Stream}",
     base::win::VERSION_XP, nullptr, 0, 0},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\"
     L"{Extension}\\UserChoice",
     L"Progid", REG_DELETE_VALUE, nullptr, base::win::VERSION_VISTA,
     HKEY_CURRENT_USER, 0, 0},
};

// The class that the first row of kExtensionRows points file types to. RegisterProgId writes it
// before any file type is registered.
const RegistryEntryTemplate kProgIdRow = {
    L"Software\\Classes\\{Product}{Stream}",
    L"FriendlyTypeName",
    REG_SZ,
    L"{Product} Web Document",
    base::win::VERSION_XP,
    nullptr,
    0,
    1};

// IsStartMenuInternetOurs compares the stored value with the same text, product and stream with
// nothing between them. A change to one needs the same change in the other.
const RegistryEntryTemplate kStartMenuInternetRow = {
    L"Software\\Clients\\StartMenuInternet",
    nullptr,
    REG_SZ,
    L"{Product}{Stream}",
    base::win::VERSION_XP,
    nullptr,
    0,
    0};

HKEY RootFor(bool all_users) {
  return all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Applies |count| rows under the root in one list: all of them stay, or,
// when one fails, none.
bool ApplyRows(const RegistryEntryTemplate* rows,
               size_t count,
               bool all_users,
               const base::string16& item,
               const base::string16& folder,
               base::win::Version version) {
  // |item| is the protocol or extension being registered. It is empty for rows that name just the
  // product and its stream.
  PlaceholderResolver resolver(item, folder);
  OperationList done;
  for (size_t i = 0; i < count; ++i) {
    std::unique_ptr<Operation> operation;
    // Success with a null |operation| means that the row does not apply to this root or Windows
    // release. That is a skip, not a failure.
    if (!RegistryEntry(rows[i], &resolver)
             .ApplyFor(RootFor(all_users), version, kReleaseChannel,
                       &operation)) {
      RollbackOperations(&done);
      return false;
    }
    // |done| keeps the operations that have run, so a failure at a later row can still undo the
    // earlier ones.
    if (operation && !ExecuteOperation(&done, std::move(operation))) {
      LOG(WARNING) << "Cannot register " << item << " in " << rows[i].key;
      RollbackOperations(&done);
      return false;
    }
  }
  return true;
}

// Passes each request to Windows. The methods that create COM objects need COM initialized on the
// calling thread; when creation fails, they return that error without asking anything.
class SystemDefaultProgramsShell : public DefaultProgramsShell {
 public:
  base::win::Version GetVersion() override { return base::win::GetVersion(); }

  // When the registration object cannot be created, |is_default| is left untouched, so the caller
  // has to initialize it.
  HRESULT QueryAppIsDefault(const base::string16& query,
                            ASSOCIATIONTYPE type,
                            const base::string16& app_name,
                            bool* is_default) override {
    base::win::ScopedComPtr<IApplicationAssociationRegistration> registration;
    HRESULT result = CreateRegistration(&registration);
    if (FAILED(result))
      return result;
    BOOL answer = FALSE;
    // AL_EFFECTIVE asks for the default in force for the user, whether it comes from the user's or
    // the machine's settings.
    result = registration->QueryAppIsDefault(query.c_str(), type, AL_EFFECTIVE,
                                             app_name.c_str(), &answer);
    *is_default = SUCCEEDED(result) && answer;
    return result;
  }

  HRESULT SetAppAsDefault(const base::string16& app_name,
                          const base::string16& query,
                          ASSOCIATIONTYPE type) override {
    base::win::ScopedComPtr<IApplicationAssociationRegistration> registration;
    HRESULT result = CreateRegistration(&registration);
    if (FAILED(result))
      return result;
    return registration->SetAppAsDefault(app_name.c_str(), query.c_str(), type);
  }

  HRESULT ActivateApplication(const base::string16& app_id,
                              const base::string16& arguments) override {
    base::win::ScopedComPtr<IApplicationActivationManager> manager;
    HRESULT result = manager.CreateInstance(CLSID_ApplicationActivationManager,
                                            nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(result))
      return result;
    // The settings application may only come to the front when this
    // process lets it.
    ::CoAllowSetForegroundWindow(manager.Get(), nullptr);
    // The interface requires somewhere to put the process id; the value is not used.
    DWORD process_id = 0;
    return manager->ActivateApplication(app_id.c_str(), arguments.c_str(),
                                        AO_NONE, &process_id);
  }

  // |name| is a file type or a protocol; both travel in the file field, and |flags| tells Windows
  // how to treat it. The zeroed structure leaves the class field null.
  HRESULT OpenWithDialog(const base::string16& name, int flags) override {
    OPENASINFO info = {};
    info.pcszFile = name.c_str();
    info.oaifInFlags = static_cast<OPEN_AS_INFO_FLAGS>(flags);
    return ::SHOpenWithDialog(nullptr, &info);
  }

 private:
  static HRESULT CreateRegistration(
      base::win::ScopedComPtr<IApplicationAssociationRegistration>*
          registration) {
    return registration->CreateInstance(
        CLSID_ApplicationAssociationRegistration, nullptr,
        CLSCTX_INPROC_SERVER);
  }
};

// Null selects the system's implementation. The pointer is not owned.
DefaultProgramsShell* g_shell_for_testing = nullptr;

}  // namespace

// The pointer is borrowed and must not be deleted. The override is looked at on each call, so a
// replacement takes effect the next time someone asks.
DefaultProgramsShell* GetDefaultProgramsShell() {
  static SystemDefaultProgramsShell system_shell;
  return g_shell_for_testing ? g_shell_for_testing : &system_shell;
}

// Keeps the override that was in force, so that nested ones unwind correctly when destroyed in
// reverse order. |shell| has to outlive this object.
ScopedDefaultProgramsShellForTesting::ScopedDefaultProgramsShellForTesting(
    DefaultProgramsShell* shell)
    : previous_(g_shell_for_testing) {
  g_shell_for_testing = shell;
}

ScopedDefaultProgramsShellForTesting::~ScopedDefaultProgramsShellForTesting() {
  g_shell_for_testing = previous_;
}

// Works in two steps: find the class that handles |name|, then read that class's open command. For
// ".htm" the class comes from the user's choice or else from the default value of the ".htm" key;
// "http" without a choice is its own class, so its command is read from "http\shell\open\command".
bool Installation::GetRegisteredHandler(const base::string16& name,
                                        bool all_users,
                                        base::string16* command) {
  base::string16 prog_id;
  // The release comes from Windows itself, not from DefaultProgramsShell, so an override of the
  // shell does not affect this branch.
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
    // A missing choice is normal and leaves the decision to the class registration. Any other
    // error ends the search, since falling back could name a handler that the user's choice
    // overrules.
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
      LOG(WARNING) << "Cannot read the user's choice for " << name << ": "
                   << result;
      return false;
    }
  }

  // HKEY_CLASSES_ROOT merges the user's classes with the machine's. A machine-wide question must
  // see the machine's alone, and there the classes sit below SOFTWARE\Classes.
  const HKEY root = all_users ? HKEY_LOCAL_MACHINE : HKEY_CLASSES_ROOT;
  const base::string16 classes = all_users ? L"SOFTWARE\\Classes\\" : L"";
  // Also reached when a choice exists but holds an empty class name.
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

// Looks for this installation's folder followed by the program name inside the registered command,
// from the current user's point of view. A handler that cannot be read counts as not ours.
bool Installation::IsHandlerOurs(const base::string16& name, bool legacy_name) {
  base::string16 command;
  if (!GetRegisteredHandler(name, /*all_users=*/false, &command))
    return false;
  // |legacy_name| looks for the browser's own executable instead of the launcher.
  const base::string16 program =
      ToLowerSystem(legacy_name ? base::UTF8ToWide(GetExeFileName())
                                : base::string16(kLauncherFileName));
  base::string16 folder =
      ToLowerSystem(NormalizeInstallFolder(base::FilePath(folder_)).value());
  // The folder and the program in the command, with one separator or more
  // between them: an older version wrote the folder with separators after
  // it ("X\\\launcher.exe" for "X"). A root ends in its own.
  if (folder.empty() || folder.back() != L'\\')
    folder += L'\\';
  // Folder and command get the same case folding and the same kind of separator; otherwise equal
  // paths written differently would not match.
  const base::FilePath command_path =
      base::FilePath(ToLowerSystem(command)).NormalizePathSeparators();
  const base::string16& text = command_path.value();
  // The folder may occur more than once in a command, so a first hit without the program after it
  // does not end the search.
  for (size_t at = text.find(folder); at != base::string16::npos;
       at = text.find(folder, at + 1)) {
    // With the folder "c:\zorvi\" and a command starting "c:\zorvi\\\launcher.exe in quotes, the
    // hit is at 1 and |after| starts at 1 + 9 = 10. The loop skips two more separators and the
    // program is compared at 12.
    size_t after = at + folder.size();
    while (after < text.size() && text[after] == L'\\')
      ++after;
    // Just the program's length is compared, so a closing quote and arguments may follow. A
    // command that ends too early simply differs.
    if (text.compare(after, program.size(), program) == 0)
      return true;
  }
  return false;
}

bool Installation::IsStartMenuInternetOurs() {
  // Has to come before log_ and app_name_ are read, as in the two registering methods below.
  LoadStatus();
  DefaultProgramsShell* shell = GetDefaultProgramsShell();
  if (log_.all_users && shell->GetVersion() >= base::win::VERSION_VISTA) {
    // Stays false if the service cannot be reached, so a failed query answers "not ours".
    bool is_default = false;
    HRESULT result = shell->QueryAppIsDefault(
        kStartMenuInternet, AT_STARTMENUCLIENT, app_name_, &is_default);
    if (FAILED(result))
      VLOG(1) << "Cannot ask for the start-menu browser: " << result;
    return is_default;
  }
  base::string16 client;
  const wchar_t kClientKey[] = L"Software\\Clients\\StartMenuInternet";
  // The machine's value is read just when the user's cannot be. A user's value that names another
  // browser therefore settles the matter.
  if (!ReadDefaultValue(HKEY_CURRENT_USER, kClientKey, &client) &&
      !ReadDefaultValue(HKEY_LOCAL_MACHINE, kClientKey, &client)) {
    return false;
  }
  return client ==
         base::UTF8ToWide(GetProductName()) + base::UTF8ToWide(GetStreamName());
}

// Both web protocols must lead here. Before Windows 8 the start-menu client must be ours too; from
// Windows 8 on it is not asked about.
bool Installation::IsDefaultBrowser() {
  if (!IsHandlerOurs(L"http", /*legacy_name=*/false) ||
      !IsHandlerOurs(L"https", /*legacy_name=*/false)) {
    return false;
  }
  return GetDefaultProgramsShell()->GetVersion() >= base::win::VERSION_WIN8 ||
         IsStartMenuInternetOurs();
}

void Installation::SavePreviousDefaultBrowser(bool all_users) {
  base::string16 command;
  // Nothing is written while this installation handles "http", so running again does not replace
  // the remembered browser with our own launcher. The check takes the current user's view even
  // when |all_users| selects the machine's command to save.
  if (IsHandlerOurs(L"http", /*legacy_name=*/false) ||
      !GetRegisteredHandler(L"http", all_users, &command)) {
    return;
  }
  base::win::RegKey key;
  LONG result = key.Create(RootFor(all_users), GetCompanyRegistryKey().c_str(),
                           KEY_SET_VALUE);
  if (result == ERROR_SUCCESS)
    result = key.WriteValue(kPreviousDefaultBrowserValue, command.c_str());
  // The method returns nothing, so a failed write shows up in the log and the caller carries on.
  if (result != ERROR_SUCCESS)
    LOG(WARNING) << "Cannot keep the previous default browser: " << result;
}

bool Installation::SetAsDefaultBrowser(bool all_users) {
  if (IsSingleProfile())
    return false;
  // Comes before the handlers because the extension rows name this class. If it fails, no handler
  // is touched.
  if (!RegisterProgId(all_users))
    return false;
  // A name that cannot be registered leaves the others registered; the
  // answer is whether Windows now starts this installation.
  (void)RegisterHandler(L"http", all_users);
  // From Windows 8 on "http" is the one name registered; going through the list would bring up a
  // dialog or the settings page for each name.
  if (GetDefaultProgramsShell()->GetVersion() < base::win::VERSION_WIN8) {
    for (const wchar_t* name : kOtherHandledNames)
      (void)RegisterHandler(name, all_users);
    (void)RegisterStartMenuInternet(all_users);
  }
  // Read back from the registrations, not from the results above. On Windows 10 an opened settings
  // page is no choice yet, so false can follow even when every step worked.
  return IsDefaultBrowser();
}

// Writes the row directly on every release, without going through the association service.
bool Installation::RegisterProgId(bool all_users) {
  return ApplyRows(&kProgIdRow, 1, all_users, base::string16(), folder_,
                   GetDefaultProgramsShell()->GetVersion());
}

// The Windows release decides who makes the choice: the settings application on Windows 10, a
// dialog on Windows 8, the association service for the current user of an all-users installation
// on Vista and 7, and the registry rows alone otherwise. Apart from Windows 10, the class rows are
// written after that.
bool Installation::RegisterHandler(const base::string16& name, bool all_users) {
  LoadStatus();
  DefaultProgramsShell* shell = GetDefaultProgramsShell();
  const base::win::Version version = shell->GetVersion();
  const bool extension = IsExtension(name);
  const RegistryEntryTemplate* rows =
      extension ? kExtensionRows : kProtocolRows;
  // Starts as the whole table, nine rows for a protocol or two for an extension. The branches
  // below that let Windows record the choice reduce it to eight or one.
  size_t count =
      extension ? arraysize(kExtensionRows) : arraysize(kProtocolRows);

  if (version >= base::win::VERSION_WIN10) {
    // Windows 10 lets only the user choose, in the settings application.
    if (all_users)
      return false;
    // No row is written on this path. Success means that the page opened, not that the user picked
    // this browser.
    HRESULT result =
        shell->ActivateApplication(kSettingsAppId, kDefaultAppsPage);
    if (FAILED(result))
      LOG(WARNING) << "Cannot open the default apps settings: " << result;
    return SUCCEEDED(result);
  }
  if (version >= base::win::VERSION_WIN8) {
    if (all_users)
      return false;
    // A handler that is already ours needs no dialog, but its rows are still written again below.
    if (!IsHandlerOurs(name, /*legacy_name=*/false)) {
      HRESULT result = shell->OpenWithDialog(name, kOpenWithFlags);
      if (FAILED(result)) {
        LOG(WARNING) << "The open with dialog failed for " << name << ": "
                     << result;
        // Leaves before any row is written, so a failed dialog changes nothing in the class
        // registration.
        return false;
      }
      ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    }
    // The dialog has made the choice; the choice row would undo it.
    --count;
  } else if (version >= base::win::VERSION_VISTA && !all_users &&
             log_.all_users) {
    // Just an all-users installation takes this route, for its current user. A per-user
    // installation relies on the rows, including the one that clears the earlier choice.
    HRESULT result = shell->SetAppAsDefault(
        app_name_, name, extension ? AT_FILEEXTENSION : AT_URLPROTOCOL);
    if (FAILED(result)) {
      LOG(WARNING) << "Cannot make " << app_name_ << " the default for " << name
                   << ": " << result;
      return false;
    }
    // The service has just recorded the choice, and the last row would delete it again.
    --count;
  }
  // Before Windows Vista the choice row does not apply and is skipped.
  return ApplyRows(rows, count, all_users, name, folder_, version);
}

bool Installation::RegisterStartMenuInternet(bool all_users) {
  DefaultProgramsShell* shell = GetDefaultProgramsShell();
  const base::win::Version version = shell->GetVersion();
  // From Windows 8 on a machine-wide request is refused before anything is read or written.
  if (version >= base::win::VERSION_WIN8 && all_users)
    return false;
  LoadStatus();
  // On Vista and 7 the current user of an all-users installation goes through the service, and no
  // client value is written. Every other permitted case, including the current user on Windows 8
  // and later, falls through to the registry row.
  if (!all_users && log_.all_users && version >= base::win::VERSION_VISTA &&
      version < base::win::VERSION_WIN8) {
    HRESULT result = shell->SetAppAsDefault(app_name_, kStartMenuInternet,
                                            AT_STARTMENUCLIENT);
    return SUCCEEDED(result);
  }
  return ApplyRows(&kStartMenuInternetRow, 1, all_users, base::string16(),
                   folder_, version);
}

}  // namespace installer
