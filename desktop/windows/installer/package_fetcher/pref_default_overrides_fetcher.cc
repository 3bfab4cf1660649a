#include "desktop/windows/installer/package_fetcher/pref_default_overrides_fetcher.h"

namespace installer {

// Placeholder until the overrides fetcher is built: nothing is asked.

PrefDefaultOverridesFetcher::PrefDefaultOverridesFetcher(
    const base::FilePath& folder,
    PackageFetcherUIDelegate* ui_delegate)
    : target_path_(folder.Append(L"pref_default_overrides")),
      downloader_(ui_delegate, nullptr) {}

PrefDefaultOverridesFetcher::~PrefDefaultOverridesFetcher() {}

void PrefDefaultOverridesFetcher::Fetch(const std::string& tracking_data,
                                        const base::Closure& done) {
  done.Run();
}

std::wstring PrefDefaultOverridesFetcher::GetServerUrl() {
  return std::wstring();
}

void PrefDefaultOverridesFetcher::OnFetched() {}

}  // namespace installer
