// The additional files that the download service lists: partner content
// placed into the package folder and named in its "files_list", and
// component self-extractors unpacked into the suite folder. None of them
// can fail the fetch.

#include "desktop/windows/installer/package_fetcher/package_fetcher_worker.h"

namespace installer {

// Placeholder until the additional files are built.

void PackageFetcherWorker::DownloadAdditionalFile() {}

void PackageFetcherWorker::OnAdditionalFileDownloaded(
    const std::string& file_name,
    bool archive,
    const std::string& checksum,
    const std::string& type) {}

void PackageFetcherWorker::NextAdditionalFile() {}

}  // namespace installer
