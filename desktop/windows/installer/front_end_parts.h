// What the two front ends (silent and interactive) share: the environment
// of the world they call (fetcher, runner, system checks, the upload of the
// statistics) and FrontEnd, the flow over it from the payload to the sent
// statistics. The product's environment is CreateProductFrontEndEnvironment's;
// tests give fakes (test/fake_front_end.h).
//
//   // In a controller that is a PackageFetcherUIDelegate and a
//   // PackageFetcherDelegate:
//   FrontEnd front_end(CreateProductFrontEndEnvironment(),
//                      /*ui_delegate=*/this, /*delegate=*/this);
//   front_end.Prepare(settings, payload, download_folder);
//   if (front_end.fetcher())
//     front_end.fetcher()->Start();
//   front_end.runner()->AddObserver(this);
//   ... once the Status is known and the package is ready:
//   front_end.HandleTrackingData(on_overrides_done);
//   if (!front_end.runner()->Start(settings))  // the overrides wait for it
//     ...;
//   ... on_overrides_done: front_end.runner()->OnPackageReady();
//   ... at the end:
//   front_end.Finish(success, /*send=*/true, wait_for_network, quit);
//
// Thread model: everything on the controller's thread, which runs a message
// loop; the fetcher, the runner and the upload report there as posted tasks.

#ifndef DESKTOP_WINDOWS_INSTALLER_FRONT_END_PARTS_H_
#define DESKTOP_WINDOWS_INSTALLER_FRONT_END_PARTS_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/callback.h"
#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/installer_stats_sender.h"

namespace installer {

class InstallerObserver;
class PackageFetcherDelegate;
class PackageFetcherUIDelegate;
class PayloadReader;
class PrefDefaultOverridesFetcher;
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

// What a fetcher fetches and whom it reports to. Everything pointed to
// outlives the fetcher.
struct FetcherSetup {
  // The working folder the package is fetched into.
  base::FilePath download_folder;
  // The statistics root the fetch writes into.
  StatsWriter* stats = nullptr;
  // Shows the fetch's dialogs.
  PackageFetcherUIDelegate* ui_delegate = nullptr;
  // Receives the statuses and the progress.
  PackageFetcherDelegate* delegate = nullptr;
  // The running installer's payload.
  PayloadReader* payload = nullptr;
  // 1 asks for the 64-bit package, 0 for the 32-bit one.
  uint32_t architecture = 0;
  // Also fetches the install assistant.
  bool install_assistant = false;
};

// The calls both front ends make of the world: the parts that need other
// threads, other processes, the network or a particular machine.
class FrontEndEnvironment {
 public:
  virtual ~FrontEndEnvironment() {}
  virtual base::win::Version GetWindowsVersion() = 0;
  virtual bool HasSSE2() = 0;
  // A fetcher as |setup| says; not started.
  virtual std::unique_ptr<FrontEndFetcher> CreateFetcher(
      const FetcherSetup& setup) = 0;
  // The runner of the package in |package_folder|.
  virtual std::unique_ptr<FrontEndRunner> CreateRunner(
      const base::FilePath& package_folder,
      const base::FilePath& components_folder) = 0;
  // Sends |stats|, waiting for the network when |wait_for_network|; |done|
  // runs exactly once, when it is over.
  virtual void SendStats(InstallerStats* stats,
                         const base::Closure& done,
                         bool wait_for_network) = 0;
};

// The product's world: the running system, the PackageFetcher, the
// InstallerRunner and the statistics' own upload.
std::unique_ptr<FrontEndEnvironment> CreateProductFrontEndEnvironment();

// The flow both front ends share over one environment: the payload's facts
// in the statistics, the fetcher (with a payload) or the package beside the
// executable (without), the runner of that package, the tracking data and
// the overrides it selects, and the statistics' end. The controller decides
// when each step runs; FrontEnd owns the parts and the statistics.
class FrontEnd {
 public:
  // |ui_delegate| shows the dialogs of the fetch and of the downloads of
  // the overrides and of the statistics; |delegate| receives the fetcher's
  // reports. Both must outlive this object.
  FrontEnd(std::unique_ptr<FrontEndEnvironment> environment,
           PackageFetcherUIDelegate* ui_delegate,
           PackageFetcherDelegate* delegate);
  // Destroys the parts as DestroyParts does, then the statistics.
  ~FrontEnd();

  FrontEndEnvironment* environment() { return environment_.get(); }
  // The statistics' root writer; valid as long as this object.
  StatsWriter* stats() { return stats_.writer(); }
  // The fetcher; null without a payload, before Prepare and after
  // DestroyParts.
  FrontEndFetcher* fetcher() { return fetcher_.get(); }
  // The runner; null before Prepare and after DestroyParts. Its Start, once
  // it has started a back end, lets the overrides be fetched; its Stop
  // makes them wait for the next Start.
  FrontEndRunner* runner() { return runner_.get(); }
  // Whether the payload carried tracking data: then the Status of a new
  // folder brings none to handle.
  bool has_payload_tracking_data() const { return !tracking_data_.empty(); }

  // With |payload|: records its type and its tracking data in the
  // statistics and makes a fetcher (not started) into |download_folder| for
  // the architecture and the assistant that |settings| ask for; the runner
  // then runs the fetcher's package. Without: the runner runs the package
  // beside the executable. Then the overrides fetcher of that package.
  // |settings| must outlive this object. Call once.
  void Prepare(Settings* settings,
               PayloadReader* payload,
               const base::FilePath& download_folder);

  // Records the tracking data, the payload's or else that of the Settings'
  // Status, then (not for an uninstallation) fetches the overrides it
  // selects into the package. |done| runs once that is over; at once, inside
  // the call, for an uninstallation or when no overrides are wanted; never
  // when this object goes first. The request waits until the runner has
  // started a back end: a run refused at its start (an undecided operation,
  // a folder another installer holds, a back end that cannot start) writes
  // no overrides into its package, which may lie in the very folder it
  // refuses, and asks the network nothing. A later call replaces a |done|
  // that still waits.
  void HandleTrackingData(const base::Closure& done);

  // Records |success| as the run's outcome and, when |send|, sends the
  // statistics, waiting for the network when |wait_for_network|. |done| runs
  // exactly once when that is over; at once without sending.
  void Finish(bool success,
              bool send,
              bool wait_for_network,
              const base::Closure& done);

  // Destroys the overrides fetcher, the runner, then the fetcher, for an
  // owner whose other parts must go after them.
  void DestroyParts();

 private:
  class Runner;

  // The runner has started a back end, or stopped it.
  void OnBackEndStarted();
  void OnBackEndStopped();
  // Starts the request that waits.
  void FetchOverrides();

  std::unique_ptr<FrontEndEnvironment> environment_;
  PackageFetcherUIDelegate* const ui_delegate_;
  PackageFetcherDelegate* const delegate_;
  Settings* settings_ = nullptr;
  // The payload's, UTF-8; empty without one or for a full package.
  std::string tracking_data_;
  // Outlives the parts below, which write into it.
  InstallerStats stats_;
  std::unique_ptr<FrontEndFetcher> fetcher_;
  std::unique_ptr<FrontEndRunner> runner_;
  std::unique_ptr<PrefDefaultOverridesFetcher> overrides_fetcher_;
  bool back_end_started_ = false;
  // The request that waits for a back end: its tracking data and its
  // |done| (null when none waits).
  std::string overrides_tracking_data_;
  base::Closure overrides_done_;

  DISALLOW_COPY_AND_ASSIGN(FrontEnd);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_FRONT_END_PARTS_H_
