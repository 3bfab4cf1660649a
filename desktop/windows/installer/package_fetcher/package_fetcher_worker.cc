#include "desktop/windows/installer/package_fetcher/package_fetcher_worker.h"

#include "base/values.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"
#include "desktop/windows/installer/wininet/wininet_downloader.h"

namespace installer {

// Placeholder until the fetcher is built.

PackageFetcherWorker::PackageFetcherWorker(
    scoped_refptr<PackageFetcherDelegateProxy> proxy,
    PayloadReader* payload,
    const base::FilePath& temp_folder,
    const base::FilePath& download_path,
    const base::FilePath& suite_path,
    StatsWriter* stats,
    uint32_t architecture)
    : proxy_(std::move(proxy)),
      payload_(payload),
      temp_folder_(temp_folder),
      download_path_(download_path),
      suite_path_(suite_path),
      stats_(stats),
      architecture_(architecture),
      weak_factory_(this) {}

PackageFetcherWorker::~PackageFetcherWorker() {}

void PackageFetcherWorker::Start() {}

bool PackageFetcherWorker::CheckVersion(const base::FilePath& executable,
                                        bool check_stream,
                                        StatsWriter* record) {
  return false;
}

bool PackageFetcherWorker::ShouldCheckSignatures() {
  return true;
}

void PackageFetcherWorker::Fail(PackageFetcherStatus status,
                                const std::string& reason) {}
void PackageFetcherWorker::RequestDownloadUrl() {}
void PackageFetcherWorker::OnDownloadUrlFetched() {}
void PackageFetcherWorker::OnPackageDownloaded(
    const std::string& expected_checksum) {}
void PackageFetcherWorker::UnpackArchive(const base::FilePath& archive) {}
void PackageFetcherWorker::OnArchiveUnpacked() {}
void PackageFetcherWorker::PackageReady() {}

base::FilePath PackageFetcherWorker::archive_path() const {
  return download_path_.RemoveExtension().AddExtension(L"7z");
}

base::FilePath PackageFetcherWorker::package_folder() const {
  return download_path_.RemoveExtension();
}

base::FilePath PackageFetcherWorker::suite_folder() const {
  return suite_path_.empty() ? base::FilePath() : suite_path_.RemoveExtension();
}

}  // namespace installer
