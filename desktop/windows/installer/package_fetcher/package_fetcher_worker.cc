/*
 * Fetches an installer package and leaves it unpacked in a folder beside the download path, as a
 * chain of short steps on one thread. Start() cleans the paths, then either writes out the package
 * the installer carries or asks the service for a JSON reply and downloads, checks and opens the
 * package it names. Both roads meet in UnpackArchive(), and OnArchiveUnpacked() ends the fetch or
 * hands over to the additional files. Steps follow one another through tasks and download
 * callbacks bound to weak pointers, and leave their results in members such as reply_ and
 * additional_files_. A step that calls Fail() must go no further, so that a fetch reports one
 * final status.
 */
#include "desktop/windows/installer/package_fetcher/package_fetcher_worker.h"

#include <utility>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/values.h"
#include "base/version.h"
#include "components/prefs/json_pref_store.h"
#include "components/prefs/prefs_task_pool.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/checksum_checker.h"
#include "desktop/windows/installer/package_fetcher/lzma_extractor.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"
#include "desktop/windows/installer/package_fetcher/payload_reader.h"
#include "desktop/windows/installer/package_fetcher/signature_check.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/wininet/download_observer.h"
#include "desktop/windows/installer/wininet/response_writer.h"
#include "desktop/windows/installer/wininet/wininet_downloader.h"

namespace installer {

namespace {

// Each of these texts serves two failure points, so a "failure_reason" does not tell, for
// instance, whether a request could not start or started and did not complete.
const char kFailedFetchingUrl[] = "Failed fetching the download URL";
const char kFailedDownloadingPackage[] = "Failed downloading the Zorvi package";
const char kFailedWritingArchive[] =
    "Could not write out 7z archive from full package";

// The welcome page preference, in the file of preferences that the install
// copies into the installation's own.
const wchar_t kInstallerPrefsIncludeFile[] = L"installer_prefs_include.json";
const char kWelcomeUrlPref[] = "welcome-url";
const wchar_t kServerTrackingDataFile[] = L"server_tracking_data";

// The package may come from any host, but only over HTTP: WinINet would
// take other schemes to the HTTP service of whatever host they name.
bool IsHttpUrl(const std::string& url) {
  return base::StartsWith(url, "http://",
                          base::CompareCase::INSENSITIVE_ASCII) ||
         base::StartsWith(url, "https://",
                          base::CompareCase::INSENSITIVE_ASCII);
}

// Runs |executable| with |switch_name| under the process-launch lock (a
// process started meanwhile by another thread must not inherit the output
// pipe) and returns what it printed.
std::string AskExecutable(const base::FilePath& executable,
                          const char* switch_name) {
  base::CommandLine command_line(executable);
  command_line.AppendSwitch(switch_name);
  std::string output;
  // GetAppOutput() waits for the child to end, so the lock is held for the child's whole run and
  // other threads that need it wait as long.
  base::AutoLock lock(*GetProcessLaunchLock());
  // A failed run may leave part of the output behind. Clearing it makes failure look like an empty
  // answer, which CheckVersion() refuses as an invalid version.
  if (!base::GetAppOutput(command_line, &output))
    output.clear();
  return output;
}

}  // namespace

// The downloader takes its pointers from proxy_, not from the parameter, which is null once moved
// from. This relies on proxy_ being declared before downloader_. |payload| and |stats| are kept as
// raw pointers and must outlive the worker. weak_factory_ stays the last member, so that weak
// pointers die before the other members do.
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
      downloader_(new WinInetDownloader(proxy_.get(), proxy_.get())),
      stats_(stats),
      architecture_(architecture),
      weak_factory_(this) {}

// The order matters: the owner is detached first, so that it hears nothing of the stop, and the
// downloader is stopped before the files go, since its writer may still hold the download open.
// Results of the deletions are ignored, as nothing is left to act on them.
PackageFetcherWorker::~PackageFetcherWorker() {
  LOG(INFO) << "Terminating the package fetcher";
  proxy_->DetachDelegates();
  if (downloader_->state() != FAILED)
    downloader_->Stop();
  base::DeleteFile(download_path_, /*recursive=*/false);
  base::DeleteFile(archive_path(), /*recursive=*/false);
  base::DeleteFile(package_folder(), /*recursive=*/true);
  if (!suite_path_.empty())
    base::DeleteFile(suite_folder(), /*recursive=*/true);
}

void PackageFetcherWorker::DeleteReleasedPackage() {
  VLOG(1) << "Deleting the released package";
  // Files only, each on its own: a file in use fails alone and the others
  // still go (a recursive delete stops at the first failure). The folders
  // are left to the worker's end, which waits for nothing but the few
  // files in use.
  base::FileEnumerator files(package_folder(), /*recursive=*/true,
                             base::FileEnumerator::FILES);
  // Next() returns an empty path at the end. The result of the Win32 call is dropped on purpose: a
  // file in use simply stays.
  for (base::FilePath file = files.Next(); !file.empty(); file = files.Next())
    ::DeleteFileW(file.value().c_str());
}

void PackageFetcherWorker::Start() {
  LOG(INFO) << "Starting the package fetcher";
  // One writer object serves every fetch, pointed at the newest record:
  // the observers of an earlier request hold its address, and a late
  // notification of theirs must not reach a freed writer.
  if (fetch_record_)
    *fetch_record_ = stats_->AddListEntry("fetches");
  else
    fetch_record_.reset(new StatsWriter(stats_->AddListEntry("fetches")));
  // Counts from zero, as the counter holds failed fetches: the first fetch records 0, and after
  // one Fail() the next records 1.
  fetch_record_->SetInteger("try_number", static_cast<int>(fetch_counter_));
  fetch_record_->RecordTime("start_time");
  // Answers of an earlier fetch must not leak into this one. When the installer carries the
  // package, both stay null, and OnArchiveUnpacked() then skips the welcome page and the
  // additional files.
  reply_.reset();
  additional_files_.reset();
  proxy_->NotifyStatusChanged(FETCH_STARTED);

  // Deleting a path that does not exist counts as success, so a first fetch passes here. Leftovers
  // that cannot be removed end the fetch, because old files would otherwise mix with the new
  // package.
  if (!base::DeleteFile(download_path_, /*recursive=*/false) ||
      !base::DeleteFile(package_folder(), /*recursive=*/true)) {
    Fail(INITIALIZATION_FAILED,
         "Unable to obtain or clean the download/extraction path");
    return;
  }

  if (payload_->type() == PAYLOAD_TYPE_FULL_PACKAGE) {
    proxy_->NotifyStatusChanged(UNPACKING_PACKAGE);
    if (!payload_->WritePayloadToFile(archive_path())) {
      Fail(UNPACKING_FAILED, kFailedWritingArchive);
      return;
    }
    // Posted rather than called, so that the thread can run other tasks in between; if one of them
    // destroys the worker, the weak pointer drops this step. The path is bound by value.
    base::ThreadTaskRunnerHandle::Get()->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("Start"),
        base::Bind(&PackageFetcherWorker::UnpackArchive,
                   weak_factory_.GetWeakPtr(), archive_path()));
    return;
  }
  base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("Start"),
      base::Bind(&PackageFetcherWorker::RequestDownloadUrl,
                 weak_factory_.GetWeakPtr()));
}

// static
bool PackageFetcherWorker::CheckVersion(const base::FilePath& executable,
                                        bool check_stream,
                                        StatsWriter* record) {
  const base::Version installer_version(GetInternalVersion());
  const std::string version_text =
      AskExecutable(executable, kInternalVersionSwitch);
  VLOG(1) << "Downloaded item version: " << version_text;
  // Recorded before the comparison, so that the record also shows the version of an item that is
  // refused.
  record->SetString("internal_version", version_text);
  const base::Version version(version_text);
  // Validity comes first because an invalid version must not be compared. Parts compare as numbers
  // and an equal version passes: for an installer 60.0.10, an item 60.0.9 is refused while 60.0.10
  // and 61.0 are accepted.
  if (!version.IsValid() || version < installer_version) {
    LOG(ERROR) << "Downloaded item is older than the installer";
    return false;
  }
  if (!check_stream)
    return true;
  const std::string stream = AskExecutable(executable, kStreamSwitch);
  VLOG(1) << "Downloaded item stream: " << stream;
  record->SetString("stream", stream);
  // An exact comparison of the untrimmed output: a difference in case or a trailing line break
  // counts as another stream.
  if (stream != GetStreamName()) {
    LOG(ERROR) << "Downloaded item is of a different stream than the installer";
    return false;
  }
  return true;
}

// static
bool PackageFetcherWorker::ShouldCheckSignatures() {
  base::FilePath executable;
  bool is_signed = false;
  // |is_signed| counts only if both calls succeed; otherwise the answer falls to the stricter
  // side. An unsigned installer thus accepts unsigned packages.
  if (!base::PathService::Get(base::FILE_EXE, &executable) ||
      !HasAuthenticodeSignatureDirectory(executable, &is_signed)) {
    return true;
  }
  return is_signed;
}

// Closes the record of the current fetch and then reports |status|, in that order, so that whoever
// reacts to the status finds the record complete. It does not unwind the caller, which must return
// by itself. Needs fetch_record_, so Start() must have run.
void PackageFetcherWorker::Fail(PackageFetcherStatus status,
                                const std::string& reason) {
  LOG(ERROR) << reason;
  fetch_record_->SetString("failure_reason", reason);
  ++fetch_counter_;
  stats_->SetInteger("fetcher_restarts", static_cast<int>(fetch_counter_));
  fetch_record_->SetString("result", PackageFetcherStatusToString(status));
  proxy_->NotifyStatusChanged(status);
}

void PackageFetcherWorker::RequestDownloadUrl() {
  LOG(INFO) << "Preparing to fetch the download URL";
  proxy_->NotifyStatusChanged(REQUESTING_DOWNLOAD_URL);

  // Branding's domain is compared with a form that has a leading dot. If the maker domain were
  // "example.com", a branding domain ".example.com" would be listed once, while "example.com"
  // would be added as a second entry.
  const std::wstring maker_domain = L"." + base::ASCIIToUTF16(kMakerDomain);
  const std::wstring branding_domain =
      base::UTF8ToWide(Branding::GetInstance()->GetDomain());
  std::vector<std::wstring> domains;
  if (branding_domain != maker_domain)
    domains.push_back(branding_domain);
  domains.push_back(maker_domain);
  domains.push_back(L"." + base::ASCIIToUTF16(kMakerDevelopmentDomain));
  domains.push_back(L"localhost");
  domains.push_back(L"127.0.0.1");
  // The list holds for this request; OnDownloadUrlFetched() replaces it before it starts the
  // package download.
  downloader_->SetAllowedDomains(std::move(domains));

  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  // Three cases: a switch with a value gives the whole URL, used as it is; a switch without a
  // value selects the internal server; no switch selects branding's server. Only the last two get
  // the path added below.
  std::wstring url =
      command_line.GetSwitchValueNative(kInternalPackageServerSwitch);
  if (url.empty()) {
    const std::string server =
        command_line.HasSwitch(kInternalPackageServerSwitch)
            ? std::string(kInternalPackageServerUrl)
            : Branding::GetInstance()->GetUrl("autoupdate");
    std::string service_url = server + "netinstaller/" + GetStreamName();
    if (architecture_ == 1)
      service_url += "/windows/x64/";
    url = base::UTF8ToWide(service_url);
  }

  LOG(INFO) << "Fetching the download URL";
  fetch_record_->RecordTime("fetch_download_url_start_time");
  // The reply is written into a member because the request outlives this method. A false return is
  // reported here at once, without waiting for the callback.
  if (!downloader_->Start(
          url, payload_->GetTrackingData(),
          base::Bind(&PackageFetcherWorker::OnDownloadUrlFetched,
                     weak_factory_.GetWeakPtr()),
          std::make_unique<StringResponseWriter>(&reply_text_),
          std::make_unique<DownloadStatusRecorder>(fetch_record_.get(),
                                                   "fetch_download_url_"))) {
    Fail(DOWNLOAD_FAILED, kFailedFetchingUrl);
  }
}

void PackageFetcherWorker::OnDownloadUrlFetched() {
  // The callback alone does not mean success; the downloader's state tells whether reply_text_ can
  // be used.
  if (downloader_->state() != COMPLETED) {
    Fail(DOWNLOAD_FAILED, kFailedFetchingUrl);
    return;
  }
  proxy_->NotifyStatusChanged(DOWNLOADING_PACKAGE);
  VLOG(1) << "Parsing the fetched URL";
  // Kept in a member, since "url_welcome" is read only after unpacking. |reply| and |component|
  // below point into it and own nothing.
  reply_ = base::JSONReader::Read(reply_text_, base::JSON_PARSE_RFC);
  const base::DictionaryValue* reply = nullptr;
  std::string package_url;
  std::string checksum;
  // The order of the tests matters: |reply| is set by the second and used by the next ones. A
  // malformed checksum is refused here, before a download is spent on a package that could not be
  // verified.
  if (!reply_ || !reply_->GetAsDictionary(&reply) ||
      !reply->GetStringWithoutPathExpansion("installer", &package_url) ||
      !reply->GetStringWithoutPathExpansion("installer_checksum", &checksum) ||
      !ChecksumChecker::IsSha256Form(checksum) || !IsHttpUrl(package_url)) {
    Fail(DOWNLOAD_FAILED, "Failed parsing json reply");
    return;
  }
  fetch_record_->SetString("download_url", package_url);
  stats_->SetString("download_url", package_url);
  LOG(INFO) << "Preparing to fetch the installer";

  // Opened before the request starts, so a destination that cannot be written ends the fetch
  // before the package is requested.
  auto writer = std::make_unique<FileResponseWriter>();
  if (!writer->Open(download_path_)) {
    Fail(DOWNLOAD_FAILED,
         "Failed initializing the file to use as download destination");
    return;
  }

  additional_files_.reset(new base::ListValue);
  const base::ListValue* components = nullptr;
  // The list is optional, and entries that are no dictionary or have no type are skipped rather
  // than failing the fetch. Without usable entries the list stays empty and the package is ready
  // right after unpacking.
  if (reply->GetListWithoutPathExpansion("components", &components)) {
    for (const auto& entry : *components) {
      const base::DictionaryValue* component = nullptr;
      std::string type;
      if (!entry->GetAsDictionary(&component) ||
          !component->GetStringWithoutPathExpansion("type", &type)) {
        continue;
      }
      // Suites need a place to go: with an empty suite_path_, entries of types "suite",
      // "partner_content" and "other" leave just the partner content.
      if ((type == "suite" && !suite_path_.empty()) ||
          type == "partner_content") {
        // A deep copy, because the list owns its entries while |component| belongs to reply_,
        // which the next Start() resets.
        additional_files_->Append(component->CreateDeepCopy());
      }
    }
  }

  fetch_record_->RecordTime("download_start_time");
  stats_->SetTime("installation_start_download_time");
  // The package and the additional files may come from any host.
  downloader_->SetAllowedDomains(std::vector<std::wstring>());
  // The checksum is bound by value and so reaches OnPackageDownloaded() after this method's local
  // string is gone.
  if (!downloader_->Start(base::UTF8ToWide(package_url), std::string(),
                          base::Bind(&PackageFetcherWorker::OnPackageDownloaded,
                                     weak_factory_.GetWeakPtr(), checksum),
                          std::move(writer),
                          std::make_unique<DownloadEventRecorder>(
                              fetch_record_.get(), "download_chunks"))) {
    Fail(DOWNLOAD_FAILED, kFailedDownloadingPackage);
  }
}

void PackageFetcherWorker::OnPackageDownloaded(
    const std::string& expected_checksum) {
  fetch_record_->RecordTime("download_end_time");
  if (downloader_->state() != COMPLETED) {
    Fail(DOWNLOAD_FAILED, kFailedDownloadingPackage);
    return;
  }
  if (!ChecksumChecker::VerifyFileSha256(download_path_, expected_checksum)) {
    Fail(DOWNLOAD_FAILED, "Checksum incorrect for the downloaded package");
    return;
  }
  if (ShouldCheckSignatures() && !VerifyFileSignature(download_path_)) {
    Fail(DOWNLOAD_FAILED, "Signature incorrect for the downloaded package");
    return;
  }
  // CheckVersion() runs the downloaded file, so it must stay behind the checksum and signature
  // checks.
  if (!CheckVersion(download_path_, /*check_stream=*/true,
                    fetch_record_.get())) {
    Fail(DOWNLOAD_FAILED, "Downloaded package failed version check");
    return;
  }
  fetch_record_->RecordTime("extract_start_time");
  proxy_->NotifyStatusChanged(UNPACKING_PACKAGE);
  {
    PayloadReader package(download_path_);
    // The download must itself carry a full package. An installer that would fetch its package in
    // turn is refused.
    if (package.type() != PAYLOAD_TYPE_FULL_PACKAGE) {
      Fail(DOWNLOAD_FAILED, "Could not find 7z payload in full package");
      return;
    }
    if (!package.WritePayloadToFile(archive_path())) {
      Fail(UNPACKING_FAILED, kFailedWritingArchive);
      return;
    }
  }
  base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("ExtractArchive"),
      base::Bind(&PackageFetcherWorker::UnpackArchive,
                 weak_factory_.GetWeakPtr(), archive_path()));
}

// Common to both roads: |archive| comes from the installer's own payload or from the downloaded
// package. It is deleted here once unpacked; after a failure it stays until the worker ends.
void PackageFetcherWorker::UnpackArchive(const base::FilePath& archive) {
  LOG(INFO) << "Unpacking files from archive";
  fetch_record_->RecordTime("unpack_start_time");
  stats_->SetTime("installation_start_unpacking_time");
  if (!base::CreateDirectory(package_folder())) {
    Fail(UNPACKING_FAILED, "Could not create unpacking folder");
    return;
  }
  {
    // The block ends the extractor's life, and with it its hold on the archive, before the archive
    // is deleted below; Windows may refuse to delete a file that is still open.
    LzmaExtractor extractor(proxy_.get());
    DWORD result = extractor.stream()->Open(archive);
    // Results are error codes with 0 for success, so extraction is tried only on an archive that
    // opened.
    if (result == 0)
      result = Extract(&extractor, package_folder(), nullptr);
    if (result != 0) {
      Fail(UNPACKING_FAILED, "Archive unpacking failed");
      return;
    }
  }
  // A payload that is no package is tracking data, saved here beside the unpacked files. Failing
  // to save it is only logged, and the fetch goes on.
  if (payload_->type() != PAYLOAD_TYPE_FULL_PACKAGE &&
      !payload_->GetTrackingData().empty() &&
      !payload_->WritePayloadToFile(
          package_folder().Append(kServerTrackingDataFile))) {
    LOG(WARNING) << "Failed saving tracking data to unpacked installer.";
  }
  // The task runs on this same thread, so it cannot start before this method has returned and the
  // archive's deletion below has been tried.
  base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("UnpackArchive"),
      base::Bind(&PackageFetcherWorker::OnArchiveUnpacked,
                 weak_factory_.GetWeakPtr()));
  base::DeleteFile(archive, /*recursive=*/false);
}

void PackageFetcherWorker::OnArchiveUnpacked() {
  fetch_record_->RecordTime("unpack_end_time");
  stats_->SetTime("installation_unpack_complete_time");

  const base::DictionaryValue* reply = nullptr;
  std::string welcome_url;
  // |reply_| is null when the installer carried the package. A reply without "url_welcome" is no
  // error; the preference file is then not written.
  if (reply_ && reply_->GetAsDictionary(&reply) &&
      reply->GetStringWithoutPathExpansion("url_welcome", &welcome_url)) {
    VLOG(1) << "Writing welcome page url pref";
    const base::FilePath prefs_path =
        package_folder().Append(kInstallerPrefsIncludeFile);
    scoped_refptr<JsonPrefStore> prefs =
        PrefsTaskPool::CreateInstallerPrefStore(prefs_path);
    prefs->SetValue(kWelcomeUrlPref,
                    std::make_unique<base::StringValue>(welcome_url),
                    PersistentPrefStore::DEFAULT_PREF_WRITE_FLAGS);
    // Queues the write now instead of after the store's delay; otherwise the signalling task below
    // could overtake it.
    prefs->CommitPendingWrite();
    // The write runs on the pool; the package is ready only once the file
    // is on the disk, or the installer would copy the package without it.
    // The file's sequence runs its tasks in order, so a task queued after
    // the write ends after it.
    base::WaitableEvent written(
        base::WaitableEvent::ResetPolicy::MANUAL,
        base::WaitableEvent::InitialState::NOT_SIGNALED);
    // The runner is looked up by file, so this must be the path the store was created with;
    // another one could mean another sequence, and a signal before the write is done.
    JsonPrefStore::GetTaskRunnerForFile(prefs_path,
                                        PrefsTaskPool::GetInstance()->pool())
        ->PostTask(FROM_HERE, base::Bind(&base::WaitableEvent::Signal,
                                         base::Unretained(&written)));
    // Blocks the worker thread with no time limit. It also keeps |written| alive on this stack
    // until the task has signalled it, which base::Unretained depends on.
    written.Wait();
  }

  if (additional_files_ && !additional_files_->empty()) {
    LOG(INFO) << "We have additional content";
    // Index, tries and record are set before DownloadAdditionalFile(), which takes no arguments
    // and works from the members. The return below keeps PACKAGE_READY from being sent while these
    // files are still to come.
    additional_file_index_ = 0;
    additional_file_tries_ = 0;
    additional_file_record_.reset(
        new StatsWriter(fetch_record_->AddListEntry("addtional_files")));
    proxy_->NotifyStatusChanged(DOWNLOADING_ADDITIONAL_FILES);
    DownloadAdditionalFile();
    return;
  }
  PackageReady();
}

// The counterpart of Fail(): it closes the record with a result before the status goes out, but
// leaves fetch_counter_ as it is. The time goes both to this fetch's record and to the statistics
// root.
void PackageFetcherWorker::PackageReady() {
  fetch_record_->RecordTime("package_ready_time");
  LOG(INFO) << "Package ready.";
  stats_->SetTime("package_ready_time");
  fetch_record_->SetString("result",
                           PackageFetcherStatusToString(PACKAGE_READY));
  proxy_->NotifyStatusChanged(PACKAGE_READY);
}

// The archive and the package folder take their names from the download: "C:\t\pkg.exe" gives
// "C:\t\pkg.7z" and the folder "C:\t\pkg".
base::FilePath PackageFetcherWorker::archive_path() const {
  return download_path_.RemoveExtension().AddExtension(L"7z");
}

// download_path_ must have an extension; without one, the folder and the downloaded file would
// share the same path.
base::FilePath PackageFetcherWorker::package_folder() const {
  return download_path_.RemoveExtension();
}

// Empty when there is no suite path, so callers must test for that before they use the folder.
base::FilePath PackageFetcherWorker::suite_folder() const {
  return suite_path_.empty() ? base::FilePath() : suite_path_.RemoveExtension();
}

}  // namespace installer
