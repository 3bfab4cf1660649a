// The silent front end ("silent" switch): obtains the package when needed,
// starts the back end, waits for its outcome and reports the statistics,
// all without a window.
//
//   installer::SilentInstallerController controller;
//   bool ok = controller.Run(&settings, payload_reader, download_folder);
//
// Tests run it over a FrontEndEnvironment of fakes:
//
//   installer::SilentInstallerController controller(std::move(environment));
//
// Everything runs on the calling thread, which must have a default message
// loop; the fetcher and the runner deliver their reports there. Run returns
// once the back end has ended (or could not start) and the statistics, when
// they are sent, have been sent.

#ifndef DESKTOP_WINDOWS_INSTALLER_SILENT_INSTALLER_CONTROLLER_H_
#define DESKTOP_WINDOWS_INSTALLER_SILENT_INSTALLER_CONTROLLER_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/memory/weak_ptr.h"
#include "base/run_loop.h"
#include "base/time/time.h"
#include "desktop/windows/installer/front_end_parts.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"
#include "desktop/windows/installer/settings.h"

namespace installer {

class PayloadReader;
class StatsWriter;

class SilentInstallerController : public SettingsObserver,
                                  public PackageFetcherUIDelegate,
                                  public PackageFetcherDelegate,
                                  public InstallerObserver {
 public:
  // The back end's end is acted on this long after it is seen, so that a
  // success or error message already on its way is handled first.
  static constexpr base::TimeDelta kTerminateDelay =
      base::TimeDelta::FromSeconds(1);

  // Over the product's environment.
  SilentInstallerController();
  explicit SilentInstallerController(
      std::unique_ptr<FrontEndEnvironment> environment);
  ~SilentInstallerController() override;

  // The whole silent installation; true when it succeeded: the outcome that
  // the statistics recorded, whatever the back end reports after that.
  // |payload_reader| may be null (the executable runs inside a package);
  // |download_folder| is the working folder the package is fetched into.
  [[nodiscard]] bool Run(Settings* settings,
                         PayloadReader* payload_reader,
                         const base::FilePath& download_folder);

  // SettingsObserver:
  void OnPathChanged() override;

  // PackageFetcherUIDelegate: there is no window to show anything in; the
  // reply is a refusal.
  void RunUICallbackAndPostReply(
      const UICallback& ui_callback,
      const scoped_refptr<base::TaskRunner>& reply_task_runner,
      const ReplyCallback& reply) override;

  // PackageFetcherDelegate:
  void NotifyStatusChanged(PackageFetcherStatus status) override;

  // InstallerObserver:
  void OnError(int code,
               const base::string16& message,
               const std::string& detail) override;
  void OnSuccess() override;
  void OnInstallerTerminated(bool success) override;

 private:
  StatsWriter* stats() { return front_end_.stats(); }
  void RunInstaller();
  void ProcessTrackingData();
  void OnPackageComplete();
  // Takes the back end's latest word on the outcome, unless Terminate has
  // already recorded it.
  void SetSuccess(bool success);
  void Terminate();

  base::RunLoop run_loop_;
  // Fixed once termination is done: the report and Run's result carry it.
  bool success_ = false;
  bool termination_done_ = false;
  bool package_downloaded_ = false;
  bool package_complete_ = false;
  bool tracking_data_processed_ = false;
  Settings* settings_ = nullptr;
  FrontEnd front_end_;
  base::WeakPtrFactory<SilentInstallerController> weak_factory_;

  DISALLOW_COPY_AND_ASSIGN(SilentInstallerController);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SILENT_INSTALLER_CONTROLLER_H_
