#include "desktop/windows/installer/package_fetcher/pref_default_overrides_fetcher.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/features/feature_registry.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"
#include "desktop/windows/installer/wininet/download_observer.h"
#include "desktop/windows/installer/wininet/response_writer.h"

namespace installer {

namespace {

// The installer's feature table registers this name; it lies above this
// library, which therefore names the feature itself.
const char kPrefDefaultOverridesFeature[] =
    "installer-pref-default-overrides-support";

// The local development server: its root, on the loopback address rather
// than "localhost", which may resolve to the IPv6 loopback first.
const wchar_t kLocalServerUrl[] = L"http://127.0.0.1:3001";

const char kServicePath[] = "api/prefs/?product=$1&version=$2";

}  // namespace

PrefDefaultOverridesFetcher::PrefDefaultOverridesFetcher(
    const base::FilePath& folder,
    PackageFetcherUIDelegate* ui_delegate)
    : target_path_(folder.Append(L"pref_default_overrides")),
      downloader_(ui_delegate, nullptr) {}

PrefDefaultOverridesFetcher::~PrefDefaultOverridesFetcher() {
  // The install step takes whatever file it finds: the part of an answer
  // that a request cut short has written must not be taken for the whole.
  if (!done_.is_null()) {
    // Closes the writer's handle before the delete.
    downloader_.Stop();
    base::DeleteFile(target_path_, /*recursive=*/false);
  }
}

// static
bool PrefDefaultOverridesFetcher::IsEnabled() {
  return base::IsFeatureEnabled(kPrefDefaultOverridesFeature);
}

void PrefDefaultOverridesFetcher::Fetch(const std::string& tracking_data,
                                        const base::Closure& done) {
  if (!IsEnabled()) {
    done.Run();
    return;
  }
  LOG(INFO) << "Fetching default prefs overrides to " << target_path_.value()
            << " with tracking data " << tracking_data;

  const std::wstring maker_suffix = L"." + base::UTF8ToWide(kMakerDomain);
  std::vector<std::wstring> allowed = {
      maker_suffix, L"." + base::UTF8ToWide(kMakerDevelopmentDomain),
      L"localhost", L"127.0.0.1"};
  const std::wstring branding_domain =
      base::UTF8ToWide(Branding::GetInstance()->GetDomain());
  if (branding_domain != maker_suffix)
    allowed.push_back(branding_domain);
  downloader_.SetAllowedDomains(std::move(allowed));
  // One retry at most: the installer waits for this request.
  downloader_.SetMaxRetries(0);

  auto writer = std::make_unique<FileResponseWriter>();
  // A file that cannot be opened fails the request's writes, and the
  // failed request deletes what is there.
  ignore_result(writer->Open(target_path_));
  if (!downloader_.Start(GetServerUrl(), tracking_data,
                         base::Bind(&PrefDefaultOverridesFetcher::OnFetched,
                                    base::Unretained(this)),
                         std::move(writer),
                         std::make_unique<DownloadObserver>())) {
    LOG(ERROR) << "Failed sending request for default prefs overrides";
    // The writer was opened with CREATE_ALWAYS, so an empty file is left;
    // the downloader has closed the writer's unshared handle by now, which
    // lets the delete go through.
    base::DeleteFile(target_path_, /*recursive=*/false);
    done.Run();
    return;
  }
  done_ = done;
}

std::wstring PrefDefaultOverridesFetcher::GetServerUrl() {
  const base::CommandLine* command_line =
      base::CommandLine::ForCurrentProcess();
  if (command_line &&
      command_line->HasSwitch(kLocalPrefDefaultOverridesServerSwitch)) {
    std::wstring value = command_line->GetSwitchValueNative(
        kLocalPrefDefaultOverridesServerSwitch);
    return value.empty() ? kLocalServerUrl : value;
  }
  // No escaping: the product name and the dotted version need none.
  const std::string path = base::ReplaceStringPlaceholders(
      kServicePath, {GetProductName(), GetVersionString()}, nullptr);
  return base::UTF8ToWide(Branding::GetInstance()->GetUrl("autoupdate") + path);
}

void PrefDefaultOverridesFetcher::OnFetched() {
  if (downloader_.state() == COMPLETED) {
    LOG(INFO) << "Default prefs overrides fetched successfully";
  } else {
    base::DeleteFile(target_path_, /*recursive=*/false);
    LOG(ERROR) << "Failed fetching default prefs overrides";
  }
  base::Closure done = std::move(done_);
  done_.Reset();
  done.Run();
}

}  // namespace installer
