// The additional files that the download service lists: partner content
// placed into the package folder and named in its "files_list", and
// component self-extractors unpacked into the suite folder. None of them
// can fail the fetch.

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/files/file.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/values.h"
#include "desktop/windows/installer/package_fetcher/checksum_checker.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_worker.h"
#include "desktop/windows/installer/package_fetcher/signature_check.h"
#include "desktop/windows/installer/service/relative_path.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/wininet/download_observer.h"
#include "desktop/windows/installer/wininet/response_writer.h"
#include "desktop/windows/installer/wininet/wininet_downloader.h"

namespace installer {

namespace {

const char kPartnerContent[] = "partner_content";
const char kFilesList[] = "files_list";
// The package's lists of the files to install: a partner file of either
// name would decide what the installer copies.
const char* const kPackageLists[] = {kFilesList, "root_files_list"};
const char kLineBreak[] = "\r\n";
// Downloads of one entry end after this many failed tries in a row.
const uint32_t kMaxAdditionalFileTries = 3;

// A plain file's name comes from the download service and becomes both the
// target of a move into the package folder and a line of its file list,
// which the installer copies from: one name component only, so that it can
// neither leave the folder nor split into several lines.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos) {
    return false;
  }
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || c == ':' || u < 0x20 || u == 0x7f)
      return false;
  }
  return true;
}

// |name| as the system stores it: Windows drops the dots and spaces that end
// a name, so "setup.exe. " is "setup.exe".
std::string DropTrailingDotsAndSpaces(const std::string& name) {
  const size_t end = name.find_last_not_of(". ");
  return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

// Whether a file or folder |name| (one name, trailing dots and spaces
// dropped) stands in |folder|, or the system cannot tell. The system's own
// lookup answers for case, trailing dots and spaces and short 8.3 names;
// the folder's listing, compared here as well, answers for a folder whose
// lookup tells case apart, where a later move could still meet the name.
bool IsNameTaken(const base::FilePath& folder, const base::string16& name) {
  const base::FilePath path = folder.Append(name);
  if (::GetFileAttributesW(path.value().c_str()) != INVALID_FILE_ATTRIBUTES)
    return true;
  const DWORD error = ::GetLastError();
  // A name the system cannot look up is no name to place a file under.
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
    return true;
  base::FileEnumerator entries(
      folder, /*recursive=*/false,
      base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath entry = entries.Next(); !entry.empty();
       entry = entries.Next()) {
    if (base::FilePath::CompareEqualIgnoreCase(entry.BaseName().value(),
                                               name)) {
      return true;
    }
  }
  return false;
}

// Why the plain file |name| (as the system stores it) may not be placed in
// |folder|; null when it may. A name the package holds already would
// replace a file that passed the package's checks, and the package's lists
// are the installer's orders.
const char* RefusePartnerName(const base::FilePath& folder,
                              const std::string& name) {
  // Broken UTF-8 would place a file under another name than the list's.
  base::string16 wide;
  if (!IsPlainFileName(name) ||
      !base::UTF8ToWide(name.data(), name.size(), &wide)) {
    return "it is no plain file name";
  }
  if (IsDeviceName(wide))
    return "it names a device";
  for (const char* list : kPackageLists) {
    if (base::EqualsCaseInsensitiveASCII(name, list))
      return "it names a file list of the package";
  }
  if (IsNameTaken(folder, wide))
    return "the folder holds that name, or cannot be asked for it";
  return nullptr;
}

// Moves |from| to |to| unless |to| exists: a file placed there since the
// name was checked stays. ERROR_SUCCESS or the system's error.
DWORD MoveWithoutReplacing(const base::FilePath& from,
                           const base::FilePath& to) {
  if (::MoveFileExW(from.value().c_str(), to.value().c_str(), 0))
    return ERROR_SUCCESS;
  return ::GetLastError();
}

// Whether |file| is not empty and its last byte is no line feed: a list
// written without a final line break, whose last name the next one appended
// would run into.
bool LacksFinalLineBreak(const base::FilePath& file) {
  base::File list(file, base::File::FLAG_OPEN | base::File::FLAG_READ);
  if (!list.IsValid() || list.GetLength() <= 0 ||
      list.Seek(base::File::FROM_END, -1) < 0) {
    return false;
  }
  char last = 0;
  return list.ReadAtCurrentPos(&last, 1) == 1 && last != '\n';
}

}  // namespace

void PackageFetcherWorker::DownloadAdditionalFile() {
  LOG(INFO) << "Preparing to download an additional file";
  const base::DictionaryValue* entry = nullptr;
  std::string location;
  std::string type;
  bool archive = false;
  std::string checksum;
  std::string file_name;
  if (!additional_files_->GetDictionary(additional_file_index_, &entry) ||
      !entry->GetString("location", &location) ||
      !entry->GetString("type", &type) ||
      !entry->GetBoolean("archive", &archive) ||
      !entry->GetString("checksum", &checksum) ||
      !ChecksumChecker::IsSha256Form(checksum) ||
      (!archive && !entry->GetString("filename", &file_name))) {
    LOG(ERROR) << "Failed parsing additional file part of JSON reply";
    NextAdditionalFile();
    return;
  }
  if (!archive) {
    // Placed and listed under the name the system gives it.
    const std::string raw_name = file_name;
    file_name = DropTrailingDotsAndSpaces(raw_name);
    const char* refusal = RefusePartnerName(TargetFolder(type), file_name);
    if (refusal) {
      LOG(WARNING) << "Refusing the additional file name \"" << raw_name
                   << "\": " << refusal;
      LOG(ERROR) << "Failed parsing additional file part of JSON reply";
      NextAdditionalFile();
      return;
    }
  }

  additional_file_record_->SetString("download_url", location);
  additional_file_record_->SetInteger("download_succeeded", 0);
  // One writer object serves every try: the downloader keeps the last
  // try's recorder, which points at it, until its next start.
  StatsWriter download_try =
      additional_file_record_->AddListEntry("download_tries");
  if (download_try_record_)
    *download_try_record_ = download_try;
  else
    download_try_record_ = std::make_unique<StatsWriter>(download_try);
  download_try_record_->RecordTime("download_start_time");
  download_try_record_->SetInteger("try_number", additional_file_tries_);

  const base::FilePath temp_file = temp_folder_.Append(L"additional_file.tmp");
  auto writer = std::make_unique<FileResponseWriter>();
  if (!writer->Open(temp_file)) {
    LOG(ERROR) << "Failed initializing the file to use as download "
                  "destination";
    PackageReady();
    return;
  }
  if (!downloader_->Start(
          base::UTF8ToWide(location), std::string(),
          base::Bind(&PackageFetcherWorker::OnAdditionalFileDownloaded,
                     weak_factory_.GetWeakPtr(),
                     archive ? std::string() : file_name, archive, checksum,
                     type),
          std::move(writer),
          std::make_unique<DownloadStatusRecorder>(download_try_record_.get(),
                                                   std::string()))) {
    LOG(ERROR) << "Failed downloading additional file";
    // The downloader closed the writer: the empty file can go.
    base::DeleteFile(temp_file, /*recursive=*/false);
    NextAdditionalFile();
  }
}

void PackageFetcherWorker::OnAdditionalFileDownloaded(
    const std::string& file_name,
    bool archive,
    const std::string& checksum,
    const std::string& type) {
  download_try_record_->RecordTime("download_end_time");
  const base::FilePath temp_file = temp_folder_.Append(L"additional_file.tmp");
  if (downloader_->state() != COMPLETED ||
      !ChecksumChecker::VerifyFileSha256(temp_file, checksum)) {
    LOG(ERROR) << "Failed downloading partner content";
    base::DeleteFile(temp_file, /*recursive=*/false);
    const bool give_up = additional_file_tries_ >= kMaxAdditionalFileTries ||
                         downloader_->retry_count() != 0;
    ++additional_file_tries_;
    if (give_up) {
      LOG(INFO) << "Giving up downloading this file";
      NextAdditionalFile();
      return;
    }
    LOG(INFO) << "Retrying additional file download";
    // Posted: this runs inside the downloader's completion callback, which
    // the next start replaces.
    base::ThreadTaskRunnerHandle::Get()->PostTask(
        FROM_HERE, base::Bind(&PackageFetcherWorker::DownloadAdditionalFile,
                              weak_factory_.GetWeakPtr()));
    return;
  }

  const base::FilePath target_folder = TargetFolder(type);
  if (!archive) {
    // Never over a file: the name was free when the entry was read, and
    // whatever took it since is not replaced.
    const DWORD error = MoveWithoutReplacing(
        temp_file, target_folder.Append(base::UTF8ToWide(file_name)));
    if (error != ERROR_SUCCESS) {
      LOG(ERROR) << "Failed moving additional file into place: "
                 << logging::SystemErrorCodeToString(error);
      base::DeleteFile(temp_file, /*recursive=*/false);
      NextAdditionalFile();
      return;
    }
  } else {
    if (ShouldCheckSignatures() && !VerifyFileSignature(temp_file)) {
      NextAdditionalFile();
      return;
    }
    if (!base::CreateDirectory(target_folder)) {
      LOG(ERROR) << "Could not create unpacking folder for additional file";
      NextAdditionalFile();
      return;
    }
    const base::FilePath sfx =
        target_folder.Append(base::UTF8ToWide(type + "_sfx.exe"));
    if (!base::Move(temp_file, sfx)) {
      LOG(ERROR) << "Failed moving additional component SFX into place";
      NextAdditionalFile();
      return;
    }
    // No arguments; it runs in the folder it unpacks into.
    base::LaunchOptions options;
    options.current_directory = target_folder;
    base::Process process =
        base::LaunchProcess(base::CommandLine(sfx), options);
    if (!process.IsValid()) {
      LOG(ERROR) << "Failed starting SFX archive";
      NextAdditionalFile();
      return;
    }
    int exit_code = -1;
    if (!process.WaitForExit(&exit_code) || exit_code != 0) {
      LOG(ERROR) << "Failed extracting SFX archive";
      NextAdditionalFile();
      return;
    }
    if (!CheckVersion(GetComponentInstallerPath(target_folder, type),
                      /*check_stream=*/false, additional_file_record_.get())) {
      LOG(ERROR) << "Component version didn't pass check";
      NextAdditionalFile();
      return;
    }
    base::DeleteFile(sfx, /*recursive=*/false);
  }

  additional_file_record_->SetInteger("download_succeeded", 1);
  additional_file_tries_ = 0;
  if (type == kPartnerContent)
    partner_files_.push_back(file_name);
  NextAdditionalFile();
}

base::FilePath PackageFetcherWorker::TargetFolder(
    const std::string& type) const {
  return type == kPartnerContent ? package_folder() : suite_folder();
}

void PackageFetcherWorker::NextAdditionalFile() {
  ++additional_file_index_;
  if (additional_file_index_ >= additional_files_->GetSize()) {
    const base::FilePath files_list = package_folder().AppendASCII(kFilesList);
    std::string addition = LacksFinalLineBreak(files_list) ? kLineBreak : "";
    addition += base::JoinString(partner_files_, kLineBreak) + kLineBreak;
    // The installer's package always carries the list; an append that
    // fails leaves the package as it came.
    ignore_result(base::AppendToFile(files_list, addition.data(),
                                     static_cast<int>(addition.size())));
    // Placed by this fetch; a later fetch unpacks a fresh list.
    partner_files_.clear();
    PackageReady();
    return;
  }
  additional_file_record_ = std::make_unique<StatsWriter>(
      fetch_record_->AddListEntry("addtional_files"));
  base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("NextAdditionalFile"),
      base::Bind(&PackageFetcherWorker::DownloadAdditionalFile,
                 weak_factory_.GetWeakPtr()));
}

}  // namespace installer
