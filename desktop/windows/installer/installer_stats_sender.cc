#include "desktop/windows/installer/installer_stats_sender.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"
#include "desktop/windows/installer/wininet/download_observer.h"
#include "desktop/windows/installer/wininet/response_writer.h"

namespace installer {

namespace {

const char kFeedbackPath[] = "netinstaller/feedback";

// The local collector's port; only ScopedLocalStatsCollectorPortForTesting
// changes it.
uint16_t g_local_collector_port = InstallerStats::kLocalCollectorPort;

}  // namespace

std::wstring GetStatsUrl(const base::CommandLine& command_line) {
  if (command_line.HasSwitch(kLocalStatsServerSwitch)) {
    // A port as the value wins: a test's collector reaches the installer
    // process it starts that way.
    unsigned port = 0;
    if (!base::StringToUint(
            command_line.GetSwitchValueASCII(kLocalStatsServerSwitch), &port) ||
        port == 0 || port > 0xFFFF) {
      port = g_local_collector_port;
    }
    // The loopback address rather than "localhost", which may resolve to the
    // IPv6 loopback first, where a collector bound to 127.0.0.1 is not.
    return L"http://127.0.0.1:" + base::UintToString16(port) + L"/";
  }
  return base::UTF8ToWide(Branding::GetInstance()->GetUrl("autoupdate") +
                          kFeedbackPath);
}

std::vector<std::wstring> GetStatsAllowedHosts(
    const std::string& branding_domain) {
  const std::wstring maker_suffix = L"." + base::UTF8ToWide(kMakerDomain);
  std::vector<std::wstring> allowed = {maker_suffix, L"localhost",
                                       L"127.0.0.1"};
  const std::wstring domain = base::UTF8ToWide(branding_domain);
  if (domain != maker_suffix)
    allowed.push_back(domain);
  return allowed;
}

ScopedLocalStatsCollectorPortForTesting::
    ScopedLocalStatsCollectorPortForTesting(uint16_t port)
    : previous_(g_local_collector_port) {
  g_local_collector_port = port;
}

ScopedLocalStatsCollectorPortForTesting::
    ~ScopedLocalStatsCollectorPortForTesting() {
  g_local_collector_port = previous_;
}

InstallerStats::InstallerStats(PackageFetcherUIDelegate* ui_delegate,
                               base::TimeDelta retry_delay)
    : writer_(&root_, &lock_, base::TimeTicks::Now()),
      retry_delay_(retry_delay),
      downloader_(ui_delegate, nullptr, retry_delay) {
  // The timer and the downloader go with this object, the downloader first.
  downloader_.SetOnReplyBody(
      base::Bind(&InstallerStats::OnReplyBody, base::Unretained(this)));
  writer_.RecordTime("installer_start_time");
  writer_.SetTime("installation_start_time");
  writer_.SetString("version", GetFullVersion());
  writer_.SetString("stream", GetStreamName());
  writer_.SetString("product", GetProductName());
  writer_.SetString("os.name", "windows");
  const base::win::OSInfo* os = base::win::OSInfo::GetInstance();
  const base::win::OSInfo::VersionNumber version = os->version_number();
  writer_.SetInteger("os.version.major", version.major);
  writer_.SetInteger("os.version.minor", version.minor);
  writer_.SetInteger("os.version.build", version.build);
  const base::win::OSInfo::ServicePack service_pack = os->service_pack();
  writer_.SetInteger("os.service_pack.major", service_pack.major);
  writer_.SetInteger("os.service_pack.minor", service_pack.minor);
  writer_.SetString(
      "command_line_args",
      base::WideToUTF8(
          base::CommandLine::ForCurrentProcess()->GetArgumentsString()));
}

InstallerStats::~InstallerStats() {}

void InstallerStats::WriteDownloadSummary() {
  int chunks = 0;
  std::vector<std::string> addresses;
  {
    base::AutoLock hold(lock_);
    const base::ListValue* fetches = nullptr;
    if (!root_.GetListWithoutPathExpansion("fetches", &fetches))
      return;
    for (size_t i = 0; i < fetches->GetSize(); ++i) {
      const base::DictionaryValue* fetch = nullptr;
      const base::ListValue* fetch_chunks = nullptr;
      if (!fetches->GetDictionary(i, &fetch) ||
          !fetch->GetListWithoutPathExpansion("download_chunks",
                                              &fetch_chunks)) {
        continue;
      }
      chunks += static_cast<int>(fetch_chunks->GetSize());
      for (size_t j = 0; j < fetch_chunks->GetSize(); ++j) {
        const base::DictionaryValue* chunk = nullptr;
        std::string address;
        if (fetch_chunks->GetDictionary(j, &chunk) &&
            chunk->GetStringWithoutPathExpansion("ip", &address)) {
          addresses.push_back(address);
        }
      }
    }
  }
  // Written through the writer, which takes the lock again.
  writer_.SetInteger("wininet_retries", chunks);
  writer_.SetString("download_ips", base::JoinString(addresses, "; "));
}

bool InstallerStats::Send(const base::Closure& done, bool wait_for_network) {
  WriteDownloadSummary();
  writer_.RecordTime("stats_sending_time");

  downloader_.SetAllowedDomains(
      GetStatsAllowedHosts(Branding::GetInstance()->GetDomain()));
  int max_retries = WinInetDownloader::kDefaultMaxRetries;
  if (!wait_for_network) {
    VLOG(1) << "Don't wait for network when sending stats";
    max_retries = kMaxRetriesWithoutNetwork;
  }
  downloader_.SetMaxRetries(max_retries);
  downloader_.SetMaxRetriesOnceUnanswered(kMaxRetriesWithoutNetwork);

  std::string json;
  bool written = false;
  {
    base::AutoLock hold(lock_);
    // Unsigned values above the int range are held as doubles
    // (StatsWriter::SetUnsigned); the service reads them as integers, so
    // they must not go out as "2147483648.0". No other doubles are recorded.
    written = base::JSONWriter::WriteWithOptions(
        root_, base::JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION, &json);
  }
  if (!written) {
    LOG(ERROR) << "Failed to write stats as JSON";
    done.Run();
    return false;
  }

  // The downloader takes its limits when it starts: these.
  limits_ = GetDownloadTimeouts();
  start_ = base::TimeTicks::Now();
  // No content type: the request carries no headers of the installer's own.
  if (!downloader_.Start(
          GetStatsUrl(*base::CommandLine::ForCurrentProcess()), json,
          base::Bind(&InstallerStats::OnUploadEnded, base::Unretained(this)),
          std::make_unique<ResponseWriter>(),
          std::make_unique<DownloadObserver>())) {
    done.Run();
    LOG(ERROR) << "Failed to send the stats request";
    return false;
  }
  done_ = done;
  StartTimeLimit(start_ +
                 GetLongestStatsUpload(limits_, max_retries, retry_delay_));
  return true;
}

void InstallerStats::StartTimeLimit(base::TimeTicks deadline) {
  deadline_ = deadline;
  // The timer goes with this object, and the downloader, which it stops,
  // before it.
  time_limit_.Start(
      FROM_HERE, std::max(base::TimeDelta(), deadline - base::TimeTicks::Now()),
      base::Bind(&InstallerStats::OnUploadTimeLimit, base::Unretained(this)));
}

void InstallerStats::OnReplyBody() {
  if (done_.is_null())
    return;
  // Never later than the bound from the start: without the network that is
  // the sooner one, and the clean-up batch file is made for it.
  const base::TimeTicks deadline =
      base::TimeTicks::Now() +
      GetLongestStatsUpload(limits_, kMaxRetriesWithoutNetwork, retry_delay_);
  if (deadline < deadline_)
    StartTimeLimit(deadline);
}

void InstallerStats::OnUploadEnded() {
  time_limit_.Stop();
  if (done_.is_null())
    return;
  base::Closure done = done_;
  done_.Reset();
  done.Run();
}

void InstallerStats::OnUploadTimeLimit() {
  LOG(WARNING) << "The statistics upload has not ended within "
               << (deadline_ - start_).InSeconds() << " s; stopping it";
  // Runs no closure of its own.
  downloader_.Stop();
  OnUploadEnded();
}

}  // namespace installer
