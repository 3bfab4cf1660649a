// The front end's handle on one installation: it claims the install folder,
// starts the back end with the Settings as switches and turns the back end's
// reports into InstallerObserver calls on its observers.
//
//   InstallerRunner runner(package_folder, components_folder);
//   runner.AddObserver(controller);
//   if (!runner.Start(settings))   // failures were reported via OnError
//     ...;
//   runner.OnPackageReady();       // once the package is complete
//
// This build starts no back end yet: Start reports that through OnError and
// fails.

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_H_

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/observer_list.h"
#include "desktop/windows/installer/installer_observer.h"

namespace installer {

class Settings;

class InstallerRunner {
 public:
  // |package_folder| holds (or will hold) the unpacked package;
  // |components_folder| the additional components, empty when none.
  InstallerRunner(const base::FilePath& package_folder,
                  const base::FilePath& components_folder);
  ~InstallerRunner();

  void AddObserver(InstallerObserver* observer);
  void RemoveObserver(InstallerObserver* observer);

  // Starts the back end once; false when it could not, after reporting the
  // failure to the observers through OnError.
  [[nodiscard]] bool Start(const Settings& settings);
  // Tells the back end to stop and releases the install folder.
  void Stop();
  // Tells the back end that the package is complete.
  void OnPackageReady();

 private:
  base::FilePath package_folder_;
  base::FilePath components_folder_;
  base::ObserverList<InstallerObserver> observers_;

  DISALLOW_COPY_AND_ASSIGN(InstallerRunner);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_H_
