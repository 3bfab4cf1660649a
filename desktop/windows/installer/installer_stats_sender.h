// The statistics of one front-end run: the tree that every part of the front
// end writes into through StatsWriter views (installer_stats.h), with the
// facts known at start, and its one upload at the end as compact JSON.
//
//   InstallerStats stats(ui_delegate);      // the controller
//   settings->WriteStats(std::string(), stats.writer());
//   ...
//   ignore_result(stats.Send(run_loop.QuitClosure(),
//                            /*wait_for_network=*/package_downloaded));
//   run_loop.Run();                         // the closure runs exactly once
//
// Whether to send at all is the controller's decision; Send always tries.

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_STATS_SENDER_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_STATS_SENDER_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/callback.h"
#include "base/macros.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "base/values.h"
#include "desktop/windows/installer/installer_stats.h"
#include "desktop/windows/installer/wininet/wininet_downloader.h"

namespace base {
class CommandLine;
}

namespace installer {

class PackageFetcherUIDelegate;

// Where the statistics go for |command_line|: with kLocalStatsServerSwitch
// (installer_switches.h; a port number as its value replaces the
// collector's port) the local collector, "http://127.0.0.1:3000/" (the port
// the switch's value or a scoped override may change), else the branding's
// "autoupdate" URL followed directly by "netinstaller/feedback".
std::wstring GetStatsUrl(const base::CommandLine& command_line);

// The hosts the upload may talk to: the maker's domain and its subdomains,
// the loopback host by name and by address, and |branding_domain| when it
// is not the maker's domain.
std::vector<std::wstring> GetStatsAllowedHosts(
    const std::string& branding_domain);

// Points the local collector at |port| of 127.0.0.1 for the life of the
// object, so that tests can receive the upload on a port of their own while
// another test run owns the fixed one. Not thread-safe against concurrent
// overrides.
class ScopedLocalStatsCollectorPortForTesting {
 public:
  explicit ScopedLocalStatsCollectorPortForTesting(uint16_t port);
  ~ScopedLocalStatsCollectorPortForTesting();

 private:
  const uint16_t previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedLocalStatsCollectorPortForTesting);
};

// The longest an upload of the statistics lasts when the downloader's
// limits are |limits| and it retries at most |max_retries| times,
// |retry_delay| apart: the downloader's first try and its retries (one more
// than the maximum, as it retries while its count is not above it), each
// as long as it may wait for its reply's head, and the pauses between them.
// InstallerStats::Send() ends the upload there: a try whose head came has
// delivered the report, and a reply's body, which nobody reads, might keep
// coming at the downloader's minimum speed for ever. With
// kMaxRetriesWithoutNetwork it is also the longest an upload that waits for
// the network lasts from the start of the first try that reached the
// collector and got no whole reply, or from a reply's head: the retries from
// there on are cut to that maximum, and Send() ends the upload that long
// after a reply's body began.
constexpr base::TimeDelta GetLongestStatsUpload(const DownloadTimeouts& limits,
                                                int max_retries,
                                                base::TimeDelta retry_delay) {
  // TimeDelta's arithmetic is not constexpr; its internal value is.
  return base::TimeDelta::FromInternalValue(
      limits.head.ToInternalValue() * (max_retries + 2) +
      retry_delay.ToInternalValue() * (max_retries + 1));
}

class InstallerStats {
 public:
  static const uint16_t kLocalCollectorPort = 3000;
  // The upload's retry maximum when the caller will not wait for the
  // network: with the downloader's delay between retries an offline machine
  // holds the installer for seconds rather than the default's hour. Also
  // the maximum from a try that reached the collector and got no whole
  // reply, whether the caller waits for the network or not: only tries that
  // cannot reach it (an offline machine's, which fail at once) earn the
  // long wait, not a collector that takes the report and never answers.
  static const int kMaxRetriesWithoutNetwork = 2;

  // Records the facts known at start. |ui_delegate| (required, it must
  // outlive this object) shows the upload's dialogs. Tests shorten
  // |retry_delay|.
  explicit InstallerStats(
      PackageFetcherUIDelegate* ui_delegate,
      base::TimeDelta retry_delay = WinInetDownloader::kRetryDelay);
  // Ends an upload still running without running its closure.
  ~InstallerStats();

  // The root writer; valid as long as this object.
  StatsWriter* writer() { return &writer_; }

  // Adds the download summary and the sending time, then posts the tree as
  // compact JSON. |done| runs exactly once on this thread: when the request
  // has ended, successfully or not, or at once when it could not start
  // (then false), and at the latest GetLongestStatsUpload() of the
  // downloader's limits, retries and retry delay after the call, when the
  // upload is stopped; once a reply's body has begun, at the latest that of
  // kMaxRetriesWithoutNetwork after it, if that comes sooner. Without
  // |wait_for_network| the retries are cut to kMaxRetriesWithoutNetwork;
  // with it, only from the first try that reached the collector and got no
  // whole reply. Call once; this thread must run a message loop.
  [[nodiscard]] bool Send(const base::Closure& done, bool wait_for_network);

 private:
  // The downloader's end, or the upload's bound: runs |done_| once.
  void OnUploadEnded();
  void OnUploadTimeLimit();
  // A reply's body began: the report has gone, and the upload ends within
  // the bound of kMaxRetriesWithoutNetwork from now, if that is sooner.
  void OnReplyBody();
  // Ends the upload at |deadline|.
  void StartTimeLimit(base::TimeTicks deadline);

  // Root "wininet_retries": the download chunks of every fetch; root
  // "download_ips": their addresses joined with "; ". Nothing without a
  // "fetches" list.
  void WriteDownloadSummary();

  base::Lock lock_;
  base::DictionaryValue root_;
  StatsWriter writer_;
  const base::TimeDelta retry_delay_;
  // The closure of Send() until it has run.
  base::Closure done_;
  // The limits the downloader took when the upload started, the start, and
  // when the upload is stopped should it not have ended.
  DownloadTimeouts limits_;
  base::TimeTicks start_;
  base::TimeTicks deadline_;
  base::OneShotTimer time_limit_;
  // Declared last: destroyed first, so that no upload outlives the tree.
  WinInetDownloader downloader_;

  DISALLOW_COPY_AND_ASSIGN(InstallerStats);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_STATS_SENDER_H_
