// The package fetcher's work, on the thread "Package fetcher worker": the
// fetch of the package (package_fetcher_worker.cc) and of the additional
// files the download service lists (additional_files.cc). Built and used
// only by PackageFetcher; every method runs on the worker thread.

#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_WORKER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_WORKER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "desktop/windows/installer/installer_stats.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"

namespace base {
class DictionaryValue;
class ListValue;
class Value;
}  // namespace base

namespace installer {

class PackageFetcherDelegateProxy;
class PayloadReader;
class WinInetDownloader;

class PackageFetcherWorker {
 public:
  // The paths are PackageFetcher's; |suite_path| is empty without the
  // install assistant.
  PackageFetcherWorker(scoped_refptr<PackageFetcherDelegateProxy> proxy,
                       PayloadReader* payload,
                       const base::FilePath& temp_folder,
                       const base::FilePath& download_path,
                       const base::FilePath& suite_path,
                       StatsWriter* stats,
                       uint32_t architecture);
  // The worker end: detaches the owner from the proxy, stops the
  // downloader and deletes the download, the archive, the package folder
  // and the suite folder.
  ~PackageFetcherWorker();

  // One fetch, from cleaning the paths to one status of 5 to 8.
  void Start();

  // Deletes what it can of the unpacked package, whose installation is
  // over: every file that is not in use. The files of a back end that
  // still runs from the package (its program and library) stay for the
  // worker's end, which removes the rest.
  void DeleteReleasedPackage();

  // Runs |executable| with "internal-version" (and, with |check_stream|,
  // "stream") under the process-launch lock and compares the answers with
  // this installer's; records "internal_version" (and "stream") in
  // |record|. False when the version is not valid or older, or the stream
  // differs.
  [[nodiscard]] static bool CheckVersion(const base::FilePath& executable,
                                         bool check_stream,
                                         StatsWriter* record);

  // Whether downloads must pass the signer check: the running installer is
  // signed, or that cannot be told.
  static bool ShouldCheckSignatures();

 private:
  // The package road (package_fetcher_worker.cc).
  void Fail(PackageFetcherStatus status, const std::string& reason);
  void RequestDownloadUrl();
  void OnDownloadUrlFetched();
  void OnPackageDownloaded(const std::string& expected_checksum);
  void UnpackArchive(const base::FilePath& archive);
  void OnArchiveUnpacked();
  void PackageReady();

  base::FilePath archive_path() const;
  base::FilePath package_folder() const;
  base::FilePath suite_folder() const;

  // The additional files (additional_files.cc): the current entry's
  // download, its handling, and the step to the next entry.
  void DownloadAdditionalFile();
  void OnAdditionalFileDownloaded(const std::string& file_name,
                                  bool archive,
                                  const std::string& checksum,
                                  const std::string& type);
  void NextAdditionalFile();
  // Where an additional file of |type| goes: the package folder for partner
  // content, the suite folder for the others.
  base::FilePath TargetFolder(const std::string& type) const;

  scoped_refptr<PackageFetcherDelegateProxy> proxy_;
  PayloadReader* payload_;
  // Failed fetches so far.
  uint32_t fetch_counter_ = 0;
  // Failed downloads of additional files since the last success.
  uint32_t additional_file_tries_ = 0;
  base::FilePath temp_folder_;
  base::FilePath download_path_;
  base::FilePath suite_path_;
  std::unique_ptr<WinInetDownloader> downloader_;
  // The download service's answer, as text and parsed.
  std::string reply_text_;
  std::unique_ptr<base::Value> reply_;
  std::unique_ptr<base::ListValue> additional_files_;
  size_t additional_file_index_ = 0;
  // Names of the partner files placed in the package folder.
  std::vector<std::string> partner_files_;
  // The statistics root, and the records of the current fetch, additional
  // file and download try.
  StatsWriter* stats_;
  std::unique_ptr<StatsWriter> fetch_record_;
  std::unique_ptr<StatsWriter> additional_file_record_;
  std::unique_ptr<StatsWriter> download_try_record_;
  // 1: the 64-bit package.
  uint32_t architecture_;
  // Tasks posted to this thread are dropped once the worker is gone.
  base::WeakPtrFactory<PackageFetcherWorker> weak_factory_;

  DISALLOW_COPY_AND_ASSIGN(PackageFetcherWorker);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_WORKER_H_
