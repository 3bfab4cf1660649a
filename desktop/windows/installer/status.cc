// Placeholder until the folder status is built: enough for the Settings to
// link and to tell valid folders from invalid ones.
#include "desktop/windows/installer/status.h"

#include "base/files/file_util.h"

namespace installer {

const wchar_t kInstallationStatusFileName[] = L"installation_status.xml";
const wchar_t kOldEngineLogFileName[] = L"zorvi_install_log.xml";

Status::Status(bool replace_brimel) : replace_brimel_(replace_brimel) {}
Status::Status(const Status& other) = default;
Status& Status::operator=(const Status& other) = default;
Status::~Status() {}

void Status::ValidatePath(const base::FilePath& folder) {
  path_ = folder;
  if (folder.empty() || !folder.IsAbsolute() ||
      (base::PathExists(folder) && !base::DirectoryExists(folder))) {
    return;
  }
  base::FilePath parent = folder;
  while (!base::DirectoryExists(parent)) {
    if (parent.DirName() == parent)
      return;
    parent = parent.DirName();
  }
  valid_parent_ = parent;
  valid_install_path_ = true;
  has_write_access_ = true;
  if (parent == folder &&
      InstallLog::Load(&log_, folder.Append(kInstallationStatusFileName))) {
    existing_installation_ = true;
  }
}

void Status::TestShortcut(const base::FilePath& target, bool primary) {}
void Status::DeriveInstallationFlags() {}
void Status::Initialize() {}

}  // namespace installer
