// One browser installation on disk: its folder, the "installer_prefs.json"
// kept in it, the profile that belongs to it, its install log and the name
// under which it registers with Windows.
//
//   installer::Installation* own = installer::GetInstallation();
//   base::FilePath data;
//   if (own->GetDataFolder(&data, /*whole_profile=*/false)) ...
//
//   installer::InstallationImpl other(folder);   // any other folder
//   if (other.IsHandlerOurs(L"http", /*legacy_name=*/false)) ...

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLATION_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLATION_H_

#include <windows.h>

#include <shobjidl.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/strings/string16.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/transactions/variable_expander.h"

class JsonPrefStore;

namespace installer {

class Installation {
 public:
  // An installation in |folder| whose log is read from its
  // "installation_status.xml" when first needed.
  explicit Installation(const base::string16& folder);
  // An installation whose log is |log| (copied); it is never loaded from
  // disk. The install steps use this form with the log they are building.
  Installation(const base::string16& folder, const InstallLog& log);
  virtual ~Installation();

  const base::string16& folder() const { return folder_; }
  const base::string16& profile_path() const { return profile_path_; }
  const base::string16& app_name() const { return app_name_; }
  const InstallLog& log() const { return log_; }

  // The store on <folder>\installer_prefs.json, made and read on first use;
  // its file work runs on the calling thread. The caller gets a reference.
  // Null once ReleasePrefStore() has run.
  scoped_refptr<JsonPrefStore> GetPrefStore();
  // Reads what the Installation answers from the prefs (the profile path and
  // the single-profile mode), writes what its store still holds and lets
  // the store go for good: from now on the Installation never writes the
  // file, which may then be deleted, and answers from what it read. A store
  // the caller still holds from GetPrefStore() is the caller's to let go.
  void ReleasePrefStore();

  // The string "profile_path" of the prefs, when present.
  [[nodiscard]] bool ReadProfilePath(base::string16* path);
  // The boolean "single_profile" of the prefs; false when absent.
  bool IsSingleProfile();
  // Loads the log from <folder>\installation_status.xml unless it was
  // given; a file that does not load leaves the log empty.
  void LoadStatus();
  // LoadStatus(), then the log's copy-only flag.
  bool IsCopyOnly();

  // <folder>\profile, in single-profile mode only.
  [[nodiscard]] bool GetProfileFolder(base::FilePath* path);
  // The profile_path of the prefs, or the branding's default profile path
  // under the roaming application data.
  [[nodiscard]] bool GetUserDataFolder(base::FilePath* path);
  // <folder>\profile\data in single-profile mode, else the user data
  // folder; with |whole_profile|, the parent of a per-user folder.
  [[nodiscard]] bool GetDataFolder(base::FilePath* path, bool whole_profile);
  // |in| moved from the roaming to the local application data, when the
  // installation keeps no profile_path of its own and |in| lies under the
  // roaming folder; else |in|.
  void GetLocalDataFolder(const base::FilePath& in, base::FilePath* out);

  // The open command of the handler registered for |name| (a protocol, or an
  // extension beginning with "."), for all users or for the current user.
  [[nodiscard]] bool GetRegisteredHandler(const base::string16& name,
                                          bool all_users,
                                          base::string16* command);
  // Whether the registered command for |name| holds this installation's
  // <folder>\launcher.exe (with |legacy_name|, <folder>\<browser exe>),
  // compared without regard to case.
  bool IsHandlerOurs(const base::string16& name, bool legacy_name);
  // Whether Windows starts this installation as the start-menu browser.
  bool IsStartMenuInternetOurs();
  // Whether "http" and "https" (before Windows 8 also the start-menu
  // browser) are ours.
  bool IsDefaultBrowser();
  // Keeps the open command of another program's "http" handler as
  // "Previous Default Browser" under the company's key.
  void SavePreviousDefaultBrowser(bool all_users);

  // Registration; each writes its rows in one undoable list, rolled back
  // whole when one row fails. Never in single-profile mode.
  [[nodiscard]] bool SetAsDefaultBrowser(bool all_users);
  [[nodiscard]] bool RegisterProgId(bool all_users);
  [[nodiscard]] bool RegisterHandler(const base::string16& name,
                                     bool all_users);
  [[nodiscard]] bool RegisterStartMenuInternet(bool all_users);

 private:
  void Init();

  scoped_refptr<JsonPrefStore> prefs_;
  // Set by ReleasePrefStore(), with the single-profile mode read then.
  bool prefs_released_ = false;
  bool single_profile_ = false;
  base::string16 folder_;
  base::string16 profile_path_;
  bool log_given_;
  InstallLog log_;
  base::string16 app_name_;

  DISALLOW_COPY_AND_ASSIGN(Installation);
};

class InstallationImpl : public Installation {
 public:
  using Installation::Installation;
};

// The installation the running program belongs to: the executable's folder,
// or its parent when only the parent holds "launcher.exe". Made on first
// call from any thread; deleted by the at-exit manager.
Installation* GetInstallation();

// The system's default-program services, which tests answer for: the
// Windows release whose rules apply, the association registration, the
// launch of the default-apps settings page and the "open with" dialog.
class DefaultProgramsShell {
 public:
  virtual ~DefaultProgramsShell() {}

  virtual base::win::Version GetVersion() = 0;
  // IApplicationAssociationRegistration.
  virtual HRESULT QueryAppIsDefault(const base::string16& query,
                                    ASSOCIATIONTYPE type,
                                    const base::string16& app_name,
                                    bool* is_default) = 0;
  virtual HRESULT SetAppAsDefault(const base::string16& app_name,
                                  const base::string16& query,
                                  ASSOCIATIONTYPE type) = 0;
  // IApplicationActivationManager::ActivateApplication.
  virtual HRESULT ActivateApplication(const base::string16& app_id,
                                      const base::string16& arguments) = 0;
  // SHOpenWithDialog for a protocol or an extension with |flags|.
  virtual HRESULT OpenWithDialog(const base::string16& name, int flags) = 0;
};

DefaultProgramsShell* GetDefaultProgramsShell();

// Makes GetDefaultProgramsShell() return |shell| for the life of the object.
class ScopedDefaultProgramsShellForTesting {
 public:
  explicit ScopedDefaultProgramsShellForTesting(DefaultProgramsShell* shell);
  ~ScopedDefaultProgramsShellForTesting();

 private:
  DefaultProgramsShell* previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedDefaultProgramsShellForTesting);
};

// Whether installing needs administrator rights: never for an administrator;
// otherwise for an all-users installation, or a folder without write access.
bool NeedsElevation(bool all_users, bool has_write_access);

// Resolves the placeholders of the Installation's own registry rows:
// "InstallFolder", "Stream", "Product", and "Extension"/"Protocol" (the name
// being registered); any other name stands for itself. Records nothing.
class PlaceholderResolver : public VariableExpander {
 public:
  PlaceholderResolver(const base::string16& item, const base::string16& folder);
  ~PlaceholderResolver() override;

  base::string16 ExpandVariable(const base::string16& name) const override;
  InstallLog::RegistryList* GetRegistryLog(HKEY root) override;

 private:
  base::string16 item_;
  base::string16 folder_;
};

namespace internal {

// The folder of the installation that an executable in |exe_folder|
// belongs to (see GetInstallation()).
base::FilePath FindInstallationFolder(const base::FilePath& exe_folder);

// The user data folder that the profile path template |path_template|
// names: "{InternalStream}" stands for the channel's stream name, and the
// path lies under the roaming application data, or under the local one when
// the template starts with "{LocalAppData}".
[[nodiscard]] bool GetDefaultUserDataFolder(const std::string& path_template,
                                            base::FilePath* path);

}  // namespace internal

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLATION_H_
