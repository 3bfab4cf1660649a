// Asks the maker's preferences service for the preference default
// overrides of this product and version, and saves the answer unread as
// "pref_default_overrides" in a folder, from where the install step takes
// it. Only with the feature "installer-pref-default-overrides-support".
//
//   PrefDefaultOverridesFetcher fetcher(package_folder, ui_delegate);
//   fetcher.Fetch(tracking_data, done);
//   // |done| runs once on this thread (which runs a message loop): at once
//   // when nothing is asked, else when the request has ended. A failed
//   // request, or one the fetcher's end cuts short, leaves no file behind.

#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PREF_DEFAULT_OVERRIDES_FETCHER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PREF_DEFAULT_OVERRIDES_FETCHER_H_

#include <string>

#include "base/callback.h"
#include "base/files/file_path.h"
#include "base/macros.h"
#include "desktop/windows/installer/wininet/wininet_downloader.h"

namespace installer {

class PackageFetcherUIDelegate;

class PrefDefaultOverridesFetcher {
 public:
  // The target is |folder| + "pref_default_overrides"; |ui_delegate| serves
  // the downloader's proxy dialog.
  PrefDefaultOverridesFetcher(const base::FilePath& folder,
                              PackageFetcherUIDelegate* ui_delegate);
  // Closes the downloader's session; |done| no longer runs. The target of a
  // request that has not ended goes.
  ~PrefDefaultOverridesFetcher();

  // Whether Fetch asks the service at all: the feature is on. When not,
  // Fetch runs its |done| inside the call.
  static bool IsEnabled();

  // POSTs |tracking_data| (a GET when it is empty) to the service and
  // writes the answer to the target.
  void Fetch(const std::string& tracking_data, const base::Closure& done);

  const base::FilePath& target_path() const { return target_path_; }

  // The service's URL: the value of "local-pref-default-overrides-server",
  // the local development server when the switch has no value, else the
  // branding's "autoupdate" URL + "api/prefs/?product=..&version=..".
  static std::wstring GetServerUrl();

 private:
  void OnFetched();

  base::FilePath target_path_;
  WinInetDownloader downloader_;
  base::Closure done_;

  DISALLOW_COPY_AND_ASSIGN(PrefDefaultOverridesFetcher);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PREF_DEFAULT_OVERRIDES_FETCHER_H_
