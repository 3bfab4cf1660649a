#include "desktop/windows/installer/installer_runner.h"

#include "base/logging.h"
#include "base/strings/string16.h"

namespace installer {

namespace {

// The localized "the installer could not be started" message.
const int kErrorCannotStartBackend = 37059;

}  // namespace

InstallerRunner::InstallerRunner(const base::FilePath& package_folder,
                                 const base::FilePath& components_folder)
    : package_folder_(package_folder), components_folder_(components_folder) {}

InstallerRunner::~InstallerRunner() {}

void InstallerRunner::AddObserver(InstallerObserver* observer) {
  observers_.AddObserver(observer);
}

void InstallerRunner::RemoveObserver(InstallerObserver* observer) {
  observers_.RemoveObserver(observer);
}

bool InstallerRunner::Start(const Settings& settings) {
  const char detail[] = "The back-end runner is not built into this installer";
  LOG(ERROR) << detail;
  for (InstallerObserver& observer : observers_)
    observer.OnError(kErrorCannotStartBackend, base::string16(), detail);
  return false;
}

void InstallerRunner::Stop() {}

void InstallerRunner::OnPackageReady() {}

}  // namespace installer
