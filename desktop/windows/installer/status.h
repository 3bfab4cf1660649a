// What the machine already holds for one candidate install folder: whether
// the path can be used, whether the user may write there, whether an
// installation (of this browser or of the older engine) lives there and with
// which options, and which of its shortcuts exist.
//
//   installer::Status status(/*replace_brimel=*/false);
//   status.ValidatePath(folder);       // inside a COM apartment, off the UI
//   if (!status.valid_install_path()) ...   // the log says why
//   if (status.existing_installation()) ... status.log().all_users ...

#ifndef DESKTOP_WINDOWS_INSTALLER_STATUS_H_
#define DESKTOP_WINDOWS_INSTALLER_STATUS_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/features/feature_registry.h"
#include "base/files/file_path.h"
#include "base/strings/string16.h"
#include "desktop/windows/installer/service/install_log.h"

namespace installer {

// Why |folder|, as a command line gives it, cannot name a folder whatever
// the machine holds: it is empty, is no valid folder path (a double quote
// in it named first, then its length) or is relative; in the words of
// Status::refusal(). Empty when none of these holds.
std::string DescribeUnusableFolderValue(const base::FilePath& folder);

class Status {
 public:
  // Tri-state values read from an existing installation.
  static const int32_t kNotRecorded = -1;

  explicit Status(bool replace_brimel);
  Status(const Status& other);
  Status& operator=(const Status& other);
  ~Status();

  // Examines |folder| and fills everything. Every refusal leaves
  // valid_install_path() false, with the reason in the log (VLOG 1) and in
  // refusal().
  void ValidatePath(const base::FilePath& folder);

  // Updates the shortcut state for one target executable.
  void TestShortcut(const base::FilePath& target, bool primary);

  // Corrects the loaded log's standalone and all-users flags.
  void DeriveInstallationFlags();

  const InstallLog& log() const { return log_; }

  bool desktop_shortcut_exists() const { return desktop_shortcut_exists_; }
  bool start_menu_shortcut_exists() const {
    return start_menu_shortcut_exists_;
  }
  bool quick_launch_shortcut_exists() const {
    return quick_launch_shortcut_exists_;
  }
  bool temporary_shortcut_folder_exists() const {
    return temporary_shortcut_folder_exists_;
  }
  bool has_write_access() const { return has_write_access_; }
  const base::FilePath& pinned_shortcut_path() const {
    return pinned_shortcut_path_;
  }
  bool recreate_desktop_shortcut() const { return recreate_desktop_shortcut_; }
  bool recreate_start_menu_shortcut() const {
    return recreate_start_menu_shortcut_;
  }
  bool recreate_quick_launch_shortcut() const {
    return recreate_quick_launch_shortcut_;
  }
  bool recreate_pinned_shortcut() const { return recreate_pinned_shortcut_; }
  bool is_http_handler() const { return is_http_handler_; }

  int32_t import_browser_data() const { return import_browser_data_; }
  int32_t enable_stats() const { return enable_stats_; }
  const base::string16& language() const { return language_; }
  const std::string& welcome_url() const { return welcome_url_; }
  const std::string& tracking_data() const { return tracking_data_; }
  int32_t single_profile() const { return single_profile_; }
  int32_t old_product_type() const { return old_product_type_; }
  const base::FilePath& profile_path() const { return profile_path_; }
  const base::FilePath& temporary_shortcut_folder() const {
    return temporary_shortcut_folder_;
  }
  // The experiment states recorded in the folder's installer prefs.
  const base::FeatureRegistry& features() const { return features_; }

  const base::FilePath& path() const { return path_; }
  const base::FilePath& valid_parent() const { return valid_parent_; }
  bool valid_install_path() const { return valid_install_path_; }
  // Why ValidatePath() refused the folder, as the end of a sentence about
  // it ("is relative: ..."), for a user who typed the folder on a command
  // line; empty when the folder was not refused.
  const std::string& refusal() const { return refusal_; }
  bool existing_installation() const { return existing_installation_; }
  bool brimel_installation() const { return brimel_installation_; }
  bool existing_installation_traces() const {
    return existing_installation_traces_;
  }
  // The folder holds no installation, but what a job on it that was killed
  // left: the record of what the job was about to create
  // (unfinished_job.h), the status file that an uninstall set aside, or the
  // temporary file of a write (set_aside_copies.h), the first record's
  // among them. The next job on the folder, an uninstall too, takes that up
  // first.
  bool unfinished_job() const { return unfinished_job_; }
  bool replace_brimel() const { return replace_brimel_; }

 private:
  // Reads the environment and the existing installation.
  void Initialize();
  // The part of Initialize() that reads an installation of this browser
  // through its prefs and profile; false when it has no prefs to read (or
  // is the old engine's), so that the old engine's files are read instead.
  [[nodiscard]] bool ReadInstallation();

  InstallLog log_;

  bool desktop_shortcut_exists_ = false;
  bool start_menu_shortcut_exists_ = false;
  bool quick_launch_shortcut_exists_ = false;
  bool temporary_shortcut_folder_exists_ = false;
  bool has_write_access_ = false;
  base::FilePath pinned_shortcut_path_;
  bool recreate_desktop_shortcut_ = false;
  bool recreate_start_menu_shortcut_ = false;
  bool recreate_quick_launch_shortcut_ = false;
  bool recreate_pinned_shortcut_ = false;
  bool is_http_handler_ = false;

  int32_t import_browser_data_ = kNotRecorded;
  int32_t enable_stats_ = kNotRecorded;
  base::string16 language_;
  std::string welcome_url_;
  std::string tracking_data_;
  int32_t single_profile_ = kNotRecorded;
  int32_t old_product_type_ = kNotRecorded;
  base::FilePath profile_path_;
  base::FilePath temporary_shortcut_folder_;
  base::FeatureRegistry features_;

  base::FilePath path_;
  base::FilePath valid_parent_;
  bool valid_install_path_ = false;
  std::string refusal_;
  bool existing_installation_ = false;
  bool brimel_installation_ = false;
  bool existing_installation_traces_ = false;
  bool unfinished_job_ = false;

  bool replace_brimel_;
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_STATUS_H_
