/*
 * Carries an installer front end from its payload to its statistics, over an environment that
 * supplies the fetcher, the runner and the upload. The product's environment wraps the concrete
 * classes in thin forwarding adapters. Prepare must come first: it builds the runner and the
 * overrides fetcher on one package folder, which comes from the fetcher or, without a payload,
 * from the executable's directory. The runner is wrapped once more so that starting and stopping a
 * back end sets and clears a flag. A request for overrides goes out once that flag is set and a
 * closure waits, whichever came first.
 */
#include "desktop/windows/installer/front_end_parts.h"

#include <utility>

#include "base/cpu.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "desktop/windows/installer/installer_runner.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"
#include "desktop/windows/installer/package_fetcher/payload_reader.h"
#include "desktop/windows/installer/package_fetcher/pref_default_overrides_fetcher.h"
#include "desktop/windows/installer/settings.h"

namespace installer {

namespace {

class ProductFetcher : public FrontEndFetcher {
 public:
  explicit ProductFetcher(const FetcherSetup& setup)
      : fetcher_(setup.download_folder,
                 setup.stats,
                 setup.ui_delegate,
                 setup.delegate,
                 setup.payload,
                 setup.architecture,
                 setup.install_assistant) {}

  void Start() override { fetcher_.Start(); }
  base::FilePath package_folder() const override {
    return fetcher_.package_path();
  }
  base::FilePath components_folder() const override {
    return fetcher_.components_path();
  }
  void ReleasePackage() override { fetcher_.ReleasePackage(); }

 private:
  PackageFetcher fetcher_;

  DISALLOW_COPY_AND_ASSIGN(ProductFetcher);
};

// The folders are fixed at construction, while the settings arrive only with Start, so the runner
// can be made and observed before the operation is decided.
class ProductRunner : public FrontEndRunner {
 public:
  ProductRunner(const base::FilePath& package_folder,
                const base::FilePath& components_folder)
      : runner_(package_folder, components_folder) {}

  void AddObserver(InstallerObserver* observer) override {
    runner_.AddObserver(observer);
  }
  void RemoveObserver(InstallerObserver* observer) override {
    runner_.RemoveObserver(observer);
  }
  bool Start(Settings* settings) override { return runner_.Start(settings); }
  void OnPackageReady() override { runner_.OnPackageReady(); }
  void Stop() override { runner_.Stop(); }

 private:
  InstallerRunner runner_;

  DISALLOW_COPY_AND_ASSIGN(ProductRunner);
};

class ProductFrontEndEnvironment : public FrontEndEnvironment {
 public:
  ProductFrontEndEnvironment() {}

  base::win::Version GetWindowsVersion() override {
    return base::win::GetVersion();
  }
  bool HasSSE2() override { return base::CPU().has_sse2(); }
  std::unique_ptr<FrontEndFetcher> CreateFetcher(
      const FetcherSetup& setup) override {
    return std::make_unique<ProductFetcher>(setup);
  }
  std::unique_ptr<FrontEndRunner> CreateRunner(
      const base::FilePath& package_folder,
      const base::FilePath& components_folder) override {
    return std::make_unique<ProductRunner>(package_folder, components_folder);
  }
  void SendStats(InstallerStats* stats,
                 const base::Closure& done,
                 bool wait_for_network) override {
    // Send runs the closure in every case, also when it cannot start.
    ignore_result(stats->Send(done, wait_for_network));
  }

 private:
  DISALLOW_COPY_AND_ASSIGN(ProductFrontEndEnvironment);
};

}  // namespace

// The environment's runner as the controllers see it: it tells the front
// end when a back end has started and when it was stopped.
class FrontEnd::Runner : public FrontEndRunner {
 public:
  Runner(std::unique_ptr<FrontEndRunner> runner, FrontEnd* front_end)
      : runner_(std::move(runner)), front_end_(front_end) {}

  void AddObserver(InstallerObserver* observer) override {
    runner_->AddObserver(observer);
  }
  void RemoveObserver(InstallerObserver* observer) override {
    runner_->RemoveObserver(observer);
  }
  bool Start(Settings* settings) override {
    if (!runner_->Start(settings))
      return false;
    // Reached only after a successful start: a refused one leaves the request for overrides
    // waiting, and a later Start can still serve it.
    front_end_->OnBackEndStarted();
    return true;
  }
  void OnPackageReady() override { runner_->OnPackageReady(); }
  void Stop() override {
    // The flag falls before the runner is stopped, so a request made while Stop is running already
    // waits for the next Start. A fetch under way is not cancelled here.
    front_end_->OnBackEndStopped();
    runner_->Stop();
  }

 private:
  const std::unique_ptr<FrontEndRunner> runner_;
  FrontEnd* const front_end_;

  DISALLOW_COPY_AND_ASSIGN(Runner);
};

std::unique_ptr<FrontEndEnvironment> CreateProductFrontEndEnvironment() {
  return std::make_unique<ProductFrontEndEnvironment>();
}

FrontEnd::FrontEnd(std::unique_ptr<FrontEndEnvironment> environment,
                   PackageFetcherUIDelegate* ui_delegate,
                   PackageFetcherDelegate* delegate)
    : environment_(std::move(environment)),
      ui_delegate_(ui_delegate),
      delegate_(delegate),
      stats_(ui_delegate) {}

// Run in the body, while every member is alive: the flag and the waiting closure are declared
// after the parts and would otherwise be destroyed before them.
FrontEnd::~FrontEnd() {
  DestroyParts();
}

void FrontEnd::Prepare(Settings* settings,
                       PayloadReader* payload,
                       const base::FilePath& download_folder) {
  DCHECK(!runner_);
  settings_ = settings;
  base::FilePath package_folder;
  base::FilePath components_folder;
  if (payload) {
    const PayloadType type = payload->type();
    stats()->SetString("payload_type", PayloadTypeToString(type));
    // For a full package tracking_data_ stays empty, so HandleTrackingData later falls back to the
    // Status of the settings.
    if (type != PAYLOAD_TYPE_FULL_PACKAGE) {
      tracking_data_ = payload->GetTrackingData();
      if (!tracking_data_.empty())
        stats()->SetString("tracking_data", tracking_data_);
    }
    FetcherSetup setup;
    setup.download_folder = download_folder;
    setup.stats = stats();
    setup.ui_delegate = ui_delegate_;
    setup.delegate = delegate_;
    setup.payload = payload;
    setup.architecture = settings_->x64_allowed() ? 1 : 0;
    setup.install_assistant = settings_->GetFlag(INSTALL_ASSISTANT);
    fetcher_ = environment_->CreateFetcher(setup);
    // Both paths are read before the fetcher is started, so it has to know them from its
    // construction on.
    package_folder = fetcher_->package_folder();
    components_folder = fetcher_->components_folder();
  } else if (!base::PathService::Get(base::DIR_EXE, &package_folder)) {
    LOG(ERROR) << "Cannot find own dir";
  }
  // The wrapper keeps a plain pointer back to this object, which owns it and so outlives it.
  runner_ = std::make_unique<Runner>(
      environment_->CreateRunner(package_folder, components_folder), this);
  overrides_fetcher_ = std::make_unique<PrefDefaultOverridesFetcher>(
      package_folder, ui_delegate_);
}

void FrontEnd::HandleTrackingData(const base::Closure& done) {
  const std::string& tracking_data = tracking_data_.empty()
                                         ? settings_->status().tracking_data()
                                         : tracking_data_;
  stats()->SetString("tracking_data", tracking_data);
  if (settings_->operation() == OPERATION_UNINSTALL ||
      !PrefDefaultOverridesFetcher::IsEnabled()) {
    done.Run();
    return;
  }
  overrides_tracking_data_ = tracking_data;
  overrides_done_ = done;
  // With Start first, the fetch begins here; with this call first, the stored request waits and
  // OnBackEndStarted begins it. After Start, Stop and then this call, the flag is false again and
  // the request waits for the second Start.
  if (back_end_started_)
    FetchOverrides();
}

void FrontEnd::OnBackEndStarted() {
  back_end_started_ = true;
  if (!overrides_done_.is_null())
    FetchOverrides();
}

void FrontEnd::OnBackEndStopped() {
  back_end_started_ = false;
}

void FrontEnd::FetchOverrides() {
  // The request is emptied before Fetch is called: a further Start then finds nothing to fetch
  // twice, and a new request made from inside Fetch is not wiped out afterwards. The explicit
  // Reset makes the member null without relying on what the move leaves behind.
  base::Closure done = std::move(overrides_done_);
  overrides_done_.Reset();
  overrides_fetcher_->Fetch(overrides_tracking_data_, done);
}

void FrontEnd::Finish(bool success,
                      bool send,
                      bool wait_for_network,
                      const base::Closure& done) {
  // Recorded before the upload begins, so that the outcome is part of what is sent.
  stats()->SetInteger("installation_success", success ? 1 : 0);
  if (send) {
    LOG(INFO) << "Sending stats";
    environment_->SendStats(&stats_, done, wait_for_network);
    return;
  }
  LOG(INFO) << "Not sending stats";
  done.Run();
}

// The reverse of the order in which Prepare makes them. Resetting an empty pointer does nothing,
// so the destructor may repeat this after an owner's own call. The environment and the statistics
// stay, which lets Finish still work afterwards.
void FrontEnd::DestroyParts() {
  overrides_fetcher_.reset();
  runner_.reset();
  fetcher_.reset();
}

}  // namespace installer
