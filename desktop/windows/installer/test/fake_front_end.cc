/*
 * Stands in for what a front end calls, so that a test can script the fetch and watch the order of
 * events. The environment hands its scripted statuses to each fetcher it makes, and the fetcher
 * plays them back to its delegate through the message loop. Runner creation, uploads and the
 * fetcher's start and release append to one shared list, so their order across objects can be
 * compared.
 */
#include "desktop/windows/installer/test/fake_front_end.h"

#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/strings/utf_string_conversions.h"
#include "base/threading/thread_task_runner_handle.h"
#include "desktop/windows/installer/installer_stats_sender.h"

namespace installer {
namespace test {

const wchar_t kFakePackageFolder[] = L"C:\\temp\\zorvi_installer_1";

FakeFetcher::FakeFetcher(PackageFetcherDelegate* delegate,
                         std::vector<PackageFetcherStatus> statuses,
                         const base::FilePath& package_folder,
                         std::vector<std::string>* calls)
    : delegate_(delegate),
      statuses_(std::move(statuses)),
      package_folder_(package_folder),
      calls_(calls),
      weak_factory_(this) {}

FakeFetcher::~FakeFetcher() {}

void FakeFetcher::Start() {
  calls_->push_back("fetcher start");
  for (PackageFetcherStatus status : statuses_) {
    // Nothing is reported until the loop runs, after Start has returned. The weak pointer drops
    // reports still queued when the fetcher is destroyed: with {FETCH_STARTED, PACKAGE_READY}, a
    // delegate that deletes it on the first never gets the second.
    base::ThreadTaskRunnerHandle::Get()->PostTask(
        FROM_HERE,
        base::Bind(&FakeFetcher::Report, weak_factory_.GetWeakPtr(), status));
  }
}

base::FilePath FakeFetcher::package_folder() const {
  return package_folder_;
}

base::FilePath FakeFetcher::components_folder() const {
  return base::FilePath();
}

void FakeFetcher::ReleasePackage() {
  calls_->push_back("fetcher release");
}

void FakeFetcher::Report(PackageFetcherStatus status) {
  delegate_->NotifyStatusChanged(status);
}

bool HeldUpload::Send() {
  if (!stats)
    return false;
  return stats->Send(done, wait_for_network);
}

FakeFrontEndEnvironment::FakeFrontEndEnvironment(
    std::vector<std::string>* calls)
    : calls_(calls) {}

FakeFrontEndEnvironment::~FakeFrontEndEnvironment() {}

base::win::Version FakeFrontEndEnvironment::GetWindowsVersion() {
  return windows_version;
}

bool FakeFrontEndEnvironment::HasSSE2() {
  return sse2;
}

std::unique_ptr<FrontEndFetcher> FakeFrontEndEnvironment::CreateFetcher(
    const FetcherSetup& setup) {
  // The statuses are copied here, so later changes to fetcher_statuses reach only fetchers made
  // afterwards.
  return std::make_unique<FakeFetcher>(setup.delegate, fetcher_statuses,
                                       fetcher_package_folder, calls_);
}

std::unique_ptr<FrontEndRunner> FakeFrontEndEnvironment::CreateRunner(
    const base::FilePath& package_folder,
    const base::FilePath& components_folder) {
  calls_->push_back("runner for " + base::WideToUTF8(package_folder.value()));
  return MakeRunner(package_folder);
}

void FakeFrontEndEnvironment::SendStats(InstallerStats* stats,
                                        const base::Closure& done,
                                        bool wait_for_network) {
  // Recorded before the choice below, so a held upload is listed too, at the time of the request.
  calls_->push_back("send stats");
  if (held_upload) {
    // Only the pointer is kept, so the statistics must live until HeldUpload::Send; a second
    // request overwrites the first.
    held_upload->stats = stats;
    held_upload->done = done;
    held_upload->wait_for_network = wait_for_network;
    return;
  }
  ignore_result(stats->Send(done, wait_for_network));
}

}  // namespace test
}  // namespace installer
