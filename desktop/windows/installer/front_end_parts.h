// The two parts that a front-end controller (silent or interactive) drives,
// as interfaces: the product's are the package fetcher and the runner of
// the back end; tests give fakes of their own.
//
//   std::unique_ptr<FrontEndFetcher> fetcher = CreateProductFetcher(
//       download_folder, stats, /*ui_delegate=*/this, /*delegate=*/this,
//       payload, architecture, install_assistant);
//   std::unique_ptr<FrontEndRunner> runner = CreateProductRunner(
//       fetcher->package_folder(), fetcher->components_folder());

#ifndef DESKTOP_WINDOWS_INSTALLER_FRONT_END_PARTS_H_
#define DESKTOP_WINDOWS_INSTALLER_FRONT_END_PARTS_H_

#include <stdint.h>

#include <memory>

#include "base/files/file_path.h"

namespace installer {

class InstallerObserver;
class PackageFetcherDelegate;
class PackageFetcherUIDelegate;
class PayloadReader;
class Settings;
class StatsWriter;

// What a controller needs of the package fetcher.
class FrontEndFetcher {
 public:
  virtual ~FrontEndFetcher() {}
  // Also starts a fetch again after a failure.
  virtual void Start() = 0;
  // The unpacked package; the additional components (empty when none).
  virtual base::FilePath package_folder() const = 0;
  virtual base::FilePath components_folder() const = 0;
  // Nobody needs the unpacked package any more: its deletion may start
  // while the controller still finishes. No Start may follow. The fetcher
  // removes whatever is left when it goes.
  virtual void ReleasePackage() = 0;
};

// What a controller needs of the runner of the back end.
class FrontEndRunner {
 public:
  virtual ~FrontEndRunner() {}
  virtual void AddObserver(InstallerObserver* observer) = 0;
  virtual void RemoveObserver(InstallerObserver* observer) = 0;
  // False when the back end could not start; the failure has then usually
  // been reported through OnError.
  [[nodiscard]] virtual bool Start(Settings* settings) = 0;
  virtual void OnPackageReady() = 0;
  virtual void Stop() = 0;
};

// The PackageFetcher, reporting to |delegate| and asking |ui_delegate| for
// dialogs; both outlive it. Not started.
std::unique_ptr<FrontEndFetcher> CreateProductFetcher(
    const base::FilePath& download_folder,
    StatsWriter* stats,
    PackageFetcherUIDelegate* ui_delegate,
    PackageFetcherDelegate* delegate,
    PayloadReader* payload,
    uint32_t architecture,
    bool install_assistant);

// The InstallerRunner of the package in |package_folder|.
std::unique_ptr<FrontEndRunner> CreateProductRunner(
    const base::FilePath& package_folder,
    const base::FilePath& components_folder);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_FRONT_END_PARTS_H_
