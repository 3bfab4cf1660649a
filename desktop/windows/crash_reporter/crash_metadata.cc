/*
 * Turns a client's crash keys, the installer's build facts, process times and the environment into
 * two outputs: a key-to-value map for uploads and a CrashReportHeader for the text report. The
 * builders for a client's upload write what comes from the environment and the client first, then
 * run shared steps that fill product and channel values through SetIfAbsent, so those steps have
 * to come last. The report builders append rows to a vector, so the order of calls is the order of
 * rows. Machine facts and key tables sit in one lazily created registry, which the builders only
 * read.
 */
#include "desktop/windows/crash_reporter/crash_metadata.h"

#include <wchar.h>

#include "base/lazy_instance.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/branding.h"

namespace crash_reporter {

namespace {

// Holds the registry's address once it exists: GetInstance fills it through the lazy helper,
// Delete takes it out again.
base::internal::LazyInstanceState g_registry_state;

// Environment values are read into a buffer of this many characters; a
// longer value does not fit and is left out.
const DWORD kEnvironmentBufferLength = 192;

// 100-nanosecond intervals between 1601-01-01 (FILETIME) and 1970-01-01.
const uint64_t kUnixEpochInFileTime = 116444736000000000ULL;
const uint64_t kFileTimeUnitsPerSecond = 10000000ULL;
const uint64_t kFileTimeUnitsPerMillisecond = 10000ULL;

// Milliseconds carry three digits more than seconds; 14 digits and more are
// not an uptime any process reaches.
const size_t kMillisecondDigits = 3;
const size_t kMaxUptimeDigits = 14;

// A build id holds the date part of the request time (YYYYMMDD) and the
// buildset number, zero-padded to six digits.
const size_t kBuildIdDateLength = 8;
const size_t kBuildIdBuildsetDigits = 6;

// A name that fills its whole field has no terminator, so the length is bounded by the field size
// instead of being searched for without limit. Such a name comes back with exactly kNameMaxLength
// characters, which IsReportableName relies on to reject it.
std::wstring EntryName(const CustomInfoEntry& entry) {
  return std::wstring(entry.name,
                      wcsnlen(entry.name, CustomInfoEntry::kNameMaxLength));
}

std::wstring EntryValue(const CustomInfoEntry& entry) {
  return std::wstring(entry.value,
                      wcsnlen(entry.value, CustomInfoEntry::kValueMaxLength));
}

// The comparison stops at a terminator or at the end of the field, so an entry whose name fills
// the field can still be matched. It is case-sensitive, and a mere prefix does not match:
// "process" differs from "process_type" at the terminator.
[[nodiscard]] bool NameIs(const CustomInfoEntry& entry, const wchar_t* name) {
  return wcsncmp(entry.name, name, CustomInfoEntry::kNameMaxLength) == 0;
}

void SetIfAbsent(const std::string& key,
                 const std::wstring& value,
                 UploadMetadata* metadata) {
  // emplace leaves an existing key alone. An empty string counts as present too: a client that
  // sent an empty "version" keeps the empty "Version".
  metadata->emplace(key, value);
}

// Reads the variables on each call, since the registry stores only their names. A value found here
// replaces one already in the map.
void ApplyEnvironmentMap(const CrashMetadataRegistry::EnvironmentMap& map,
                         UploadMetadata* metadata) {
  for (const auto& row : map) {
    wchar_t buffer[kEnvironmentBufferLength];
    DWORD length = ::GetEnvironmentVariableW(row.first.c_str(), buffer,
                                             kEnvironmentBufferLength);
    // On success the call returns the length without the terminator; for a value that does not fit
    // it returns the size needed, which is above the limit. The longest value taken is therefore
    // 191 characters. Zero stands for a missing or an empty variable, and neither adds a key.
    if (length > 0 && length < kEnvironmentBufferLength)
      (*metadata)[row.second] = std::wstring(buffer, length);
  }
}

// For example "20200101_120000" and "42" give "20200101" + "0000" + "42", that is
// "20200101000042". A buildset of six or more digits is appended whole, so the id can grow beyond
// 14 characters. A request time shorter than eight characters is used as it is.
std::wstring MakeBuildId(const std::wstring& request_time,
                         const std::wstring& buildset) {
  std::wstring id = request_time.substr(0, kBuildIdDateLength);
  // The test also keeps the unsigned subtraction below from wrapping around for long buildsets.
  if (buildset.size() < kBuildIdBuildsetDigits)
    id.append(kBuildIdBuildsetDigits - buildset.size(), L'0');
  return id + buildset;
}

std::wstring OwnBuildId() {
  return MakeBuildId(base::UTF8ToWide(installer::GetBuildTimestamp()),
                     std::to_wstring(installer::GetBuildsetNumber()));
}

// Every value goes through SetIfAbsent, so a "Version" or "UBN" translated from the client's keys
// has to be in the map before this runs.
void AddProductStep(UploadMetadata* metadata) {
  SetIfAbsent("ProductName", L"ZorviDesktop", metadata);
  SetIfAbsent("Version", base::UTF8ToWide(installer::GetFullVersion()),
              metadata);
  SetIfAbsent("UBN", std::to_wstring(installer::GetBuildNumber()), metadata);
}

// The step for dump uploads; the client's text report calls AddProductStep directly and so gets
// neither "symbols-package" nor "BuildID". It reads "ProcessType" from the map, so the caller has
// to store that key first.
void AddChannelStep(UploadMetadata* metadata) {
  AddProductStep(metadata);
  std::wstring channel;
  switch (installer::kReleaseChannel) {
    case installer::CHANNEL_DEVELOPER:
      channel = L"nightly";
      break;
    case installer::CHANNEL_STABLE:
      channel = L"release";
      break;
    default:
      channel = base::UTF8ToWide(installer::GetStreamName());
      break;
  }
  SetIfAbsent("ReleaseChannel", channel, metadata);
  auto process_type = metadata->find("ProcessType");
  bool tests = process_type != metadata->end() &&
               process_type->second == L"browser_tests";
  SetIfAbsent("symbols-package", tests ? L"tests-syms" : L"browser-syms",
              metadata);
  // Takes effect when the caller has stored no "BuildID"; AddDumpMetadata has already built one
  // from the client's keys by this point.
  SetIfAbsent("BuildID", OwnBuildId(), metadata);
}

uint64_t FileTimeToUint64(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) |
         time.dwLowDateTime;
}

std::wstring FileTimeToUnixSeconds(uint64_t file_time) {
  // The subtraction is unsigned, so a time at or before 1970 is turned into 0 rather than wrapping
  // to a huge number. Fractions of a second are dropped.
  uint64_t seconds =
      file_time > kUnixEpochInFileTime
          ? (file_time - kUnixEpochInFileTime) / kFileTimeUnitsPerSecond
          : 0;
  return std::to_wstring(seconds);
}

// The creation time of |process|'s executable file; false when any step
// fails.
[[nodiscard]] bool GetExecutableCreationTime(HANDLE process,
                                             uint64_t* creation_time) {
  wchar_t path[MAX_PATH];
  // In: the buffer size in characters. Out: the length of the path. A path that does not fit makes
  // the call fail, and "InstallTime" is then left out.
  DWORD length = MAX_PATH;
  if (!::QueryFullProcessImageNameW(process, 0, path, &length))
    return false;
  // All three sharing modes are granted because the executable of a running process is already
  // open elsewhere; the handle closes itself on every return below.
  base::win::ScopedHandle file(
      ::CreateFileW(path, GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid())
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.Get(), &info))
    return false;
  *creation_time = FileTimeToUint64(info.ftCreationTime);
  return true;
}

// "StartupTime" and "CrashTime" from the process's creation time and the
// "ptime" uptime, whichever are known; "InstallTime" from the process's
// executable file.
void AddTimesStep(HANDLE process,
                  const CustomClientInfo* info,
                  UploadMetadata* metadata) {
  std::wstring ptime;
  uint64_t uptime_ms = 0;
  // A missing or malformed "ptime" leaves has_uptime false, and whatever uptime_ms then holds is
  // ignored in both branches below. |info| is null for the reporter's own dump.
  bool has_uptime = info && GetCrashKeyValue(*info, L"ptime", &ptime) &&
                    base::StringToUint64(ptime, &uptime_ms);
  // Brings milliseconds to FILETIME units, so that it can be added to and subtracted from the
  // times below: 5000 ms become 50,000,000 units, or 5 seconds.
  uint64_t uptime = uptime_ms * kFileTimeUnitsPerMillisecond;

  FILETIME now_time;
  ::GetSystemTimeAsFileTime(&now_time);
  uint64_t now = FileTimeToUint64(now_time);

  FILETIME creation, exit, kernel, user;
  uint64_t start;
  uint64_t crash;
  // With a process, its creation time is the fixed point and the crash lies one uptime later;
  // without an uptime the crash is taken to be now.
  if (process && ::GetProcessTimes(process, &creation, &exit, &kernel, &user)) {
    start = FileTimeToUint64(creation);
    crash = has_uptime ? start + uptime : now;
  } else {
    crash = now;
    // Without a process, now is the fixed point and the start is counted back from it. An uptime
    // that reaches back beyond the FILETIME epoch would wrap around, so the start is then now as
    // well.
    start = has_uptime && uptime < now ? now - uptime : now;
  }
  (*metadata)["StartupTime"] = FileTimeToUnixSeconds(start);
  (*metadata)["CrashTime"] = FileTimeToUnixSeconds(crash);

  uint64_t install_time;
  // Unlike the two times above there is no substitute value: when the executable cannot be
  // examined, the key stays absent.
  if (process && GetExecutableCreationTime(process, &install_time))
    (*metadata)["InstallTime"] = FileTimeToUnixSeconds(install_time);
}

// Report names: letters, digits and ".-_", shorter than a full name field
// (a full field has no terminator and may be garbage).
[[nodiscard]] bool IsReportableName(const std::wstring& name) {
  if (name.empty() || name.size() >= CustomInfoEntry::kNameMaxLength)
    return false;
  for (wchar_t c : name) {
    if (!base::IsAsciiAlpha(c) && !base::IsAsciiDigit(c) && c != L'.' &&
        c != L'-' && c != L'_') {
      return false;
    }
  }
  return true;
}

// Keys the report leaves out: the uptime and the url go to the upload, the
// others are bulky or say nothing a reader of the report needs.
const wchar_t* const kKeysLeftOutOfReport[] = {
    L"ptime",    L"active_url",         L"crash_guid",
    L"modules",  L"handle_info_items",  L"invalid_handle",
    L"buildset", L"build_request_time",
};

// Keys whose values are split over several entries, joined for the report
// in this order.
const wchar_t* const kJoinedReportKeys[] = {
    L"zvauto_test",
    L"enabled_extensions",
    L"disabled_extensions",
    L"blacklisted_extensions",
    L"terminated_extensions",
    L"third_party_installs",
    L"ab_tests",
};

// Fills only the fields that are still empty, so it has to run after the client's own version and
// build have been stored.
void FillReportProduct(CrashReportHeader* report) {
  if (report->version.empty())
    report->version = installer::GetFullVersion();
  if (report->build_number.empty())
    report->build_number = std::to_string(installer::GetBuildNumber());
  if (report->product_suffix.empty()) {
    report->product_suffix =
        installer::Branding::GetInstance()->GetCrashLogProductSuffix();
  }
}

}  // namespace

// The result points into info.entries and is valid only as long as that array is.
const CustomInfoEntry* FindCrashKey(const CustomClientInfo& info,
                                    const wchar_t* name) {
  for (size_t i = 0; i < info.count; ++i) {
    if (NameIs(info.entries[i], name))
      return &info.entries[i];
  }
  return nullptr;
}

bool GetCrashKeyValue(const CustomClientInfo& info,
                      const wchar_t* name,
                      std::wstring* value) {
  // An entry with an empty value still counts as found and gives true; |value| is left untouched
  // when there is no entry.
  const CustomInfoEntry* entry = FindCrashKey(info, name);
  if (!entry)
    return false;
  *value = EntryValue(*entry);
  return true;
}

bool GetJoinedCrashKeyValue(const CustomClientInfo& info,
                            const wchar_t* name,
                            std::wstring* value) {
  // Collected in a local string so that |value| keeps its old content on failure. A missing key
  // and one whose pieces are all empty cannot be told apart by the caller.
  std::wstring joined;
  for (size_t i = 0; i < info.count; ++i) {
    if (NameIs(info.entries[i], name))
      joined += EntryValue(info.entries[i]);
  }
  if (joined.empty())
    return false;
  *value = joined;
  return true;
}

bool IsBrowserProcess(const CustomClientInfo& info) {
  std::wstring process_type;
  return GetCrashKeyValue(info, L"process_type", &process_type) &&
         process_type == L"browser";
}

std::wstring GetCrashOrigin(const CustomClientInfo& info) {
  std::wstring value;
  // The automated test key wins over "origin" when both are present. With an empty value it does
  // not count, and "origin" is looked at next.
  if (GetCrashKeyValue(info, L"zvauto_test", &value) && !value.empty())
    return L"ZvAuto";
  if (GetCrashKeyValue(info, L"origin", &value) && value == L"Vell")
    return L"Vell";
  return std::wstring();
}

// static
CrashMetadataRegistry* CrashMetadataRegistry::GetInstance() {
  // The helper creates the object once, even when several threads ask at the same time, and
  // arranges for Delete to run at exit.
  return static_cast<CrashMetadataRegistry*>(
      base::internal::GetOrCreateLazyPointer(
          &g_registry_state, &CrashMetadataRegistry::Create, nullptr,
          &CrashMetadataRegistry::Delete, nullptr));
}

// static
void* CrashMetadataRegistry::Create(void* /*unused*/) {
  return new CrashMetadataRegistry();
}

// static
void CrashMetadataRegistry::Delete(void* /*unused*/) {
  // The argument is null, as GetInstance registers it, so the object is found through the global
  // state. Exchanging in 0 leaves no pointer to the deleted object behind.
  delete reinterpret_cast<CrashMetadataRegistry*>(g_registry_state.exchange(0));
}

CrashMetadataRegistry::CrashMetadataRegistry() {
  OSVERSIONINFOEXW version = {};
  // The system tells the structure variants apart by this size, so it must be set before the call.
  // If the call fails, both version strings stay empty.
  version.dwOSVersionInfoSize = sizeof(version);
  if (::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) {
    os_version_ =
        base::StringPrintf(L"%lu.%lu.%lu", version.dwMajorVersion,
                           version.dwMinorVersion, version.dwBuildNumber);
    if (version.wServicePackMajor != 0) {
      os_service_pack_version_ = base::StringPrintf(
          L"%u.%u", version.wServicePackMajor, version.wServicePackMinor);
    }
  }

  // The native variant describes the real processor even when a 32-bit process runs under
  // emulation on 64-bit Windows.
  SYSTEM_INFO system = {};
  ::GetNativeSystemInfo(&system);
  cpu_architecture_ =
      base::StringPrintf(L"0x%x", system.wProcessorArchitecture);
  cpu_level_ = base::StringPrintf(L"0x%x", system.wProcessorLevel);
  cpu_revision_ = base::StringPrintf(L"0x%x", system.wProcessorRevision);

  // This table decides which client keys reach a dump upload: a key without a row is dropped. The
  // assignment replaces the whole map, so it must come before the loop that adds the unchanged
  // names.
  key_translation_ = {
      {L"version", "Version"},
      {L"build", "UBN"},
      {L"process_type", "ProcessType"},
      {L"active_url", "URL"},
  };
  const char* const kSameNames[] = {
      "gpu_vendor_id",
      "gpu_device_id",
      "gpu_driver_version",
      "gpu_pixel_shader_version",
      "gpu_vertex_shader_version",
      "enabled_extensions",
      "disabled_extensions",
      "blacklisted_extensions",
      "terminated_extensions",
      "third_party_installs",
      "ab_tests",
  };
  for (const char* name : kSameNames)
    key_translation_[base::ASCIIToUTF16(name)] = name;

  // Both maps use the same variable and differ in the case of the upload key. A product name
  // "Zorvi" would give "ZORVI_CRASH_EMAIL".
  std::wstring email_variable = base::ASCIIToUTF16(
      base::ToUpperASCII(installer::GetProductName()) + "_CRASH_EMAIL");
  dump_environment_[email_variable] = "Email";
  report_environment_[email_variable] = "email";
}

CrashMetadataRegistry::~CrashMetadataRegistry() {}

void AddDumpMetadata(HANDLE process,
                     const CustomClientInfo& info,
                     UploadMetadata* metadata) {
  const CrashMetadataRegistry* registry = CrashMetadataRegistry::GetInstance();
  ApplyEnvironmentMap(registry->dump_environment(), metadata);

  for (size_t i = 0; i < info.count; ++i) {
    auto key = registry->key_translation().find(EntryName(info.entries[i]));
    // Appending joins values that were split over several entries, in entry order. It also means
    // that |metadata| must not already hold these keys: a second call with the same map would
    // double "Version" and the others.
    if (key != registry->key_translation().end())
      (*metadata)[key->second] += EntryValue(info.entries[i]);
  }

  std::wstring origin = GetCrashOrigin(info);
  if (!origin.empty())
    (*metadata)["Origin"] = origin;

  std::wstring buildset;
  // The two halves of the build id fall back separately, so a client that sent only one of them
  // gets the other from this reporter's own build.
  if (!GetCrashKeyValue(info, L"buildset", &buildset))
    buildset = std::to_wstring(installer::GetBuildsetNumber());
  std::wstring request_time;
  if (!GetCrashKeyValue(info, L"build_request_time", &request_time))
    request_time = base::UTF8ToWide(installer::GetBuildTimestamp());
  (*metadata)["BuildID"] = MakeBuildId(request_time, buildset);

  AddTimesStep(process, &info, metadata);
  // Last, because it looks up "ProcessType" and must find the client's "Version", "UBN" and
  // "BuildID" already in place.
  AddChannelStep(metadata);
}

void AddReportMetadata(const CustomClientInfo& info, UploadMetadata* metadata) {
  ApplyEnvironmentMap(
      CrashMetadataRegistry::GetInstance()->report_environment(), metadata);

  std::wstring ptime;
  // Cuts off the last three digits to turn milliseconds into whole seconds: "1234" becomes "1".
  // Three digits or fewer would leave nothing and 14 or more are refused, so the key is then
  // absent. The text is not checked for being a number.
  if (GetCrashKeyValue(info, L"ptime", &ptime) &&
      ptime.size() > kMillisecondDigits && ptime.size() < kMaxUptimeDigits) {
    (*metadata)["CrashUptime"] =
        ptime.substr(0, ptime.size() - kMillisecondDigits);
  }

  std::wstring origin = GetCrashOrigin(info);
  if (!origin.empty())
    (*metadata)["origin"] = origin;

  std::wstring url;
  // The url is joined from all its pieces and is sent only for processes other than the browser
  // process; a missing "process_type" counts as other.
  if (!IsBrowserProcess(info) &&
      GetJoinedCrashKeyValue(info, L"active_url", &url)) {
    (*metadata)["url"] = url;
  }

  AddProductStep(metadata);
  // The stream name is used as it is here, without the mapping to "nightly" and "release" that
  // AddChannelStep makes for dumps.
  SetIfAbsent("ReleaseChannel", base::UTF8ToWide(installer::GetStreamName()),
              metadata);
}

void AddStacktraceId(const std::wstring& id, UploadMetadata* metadata) {
  if (!id.empty())
    (*metadata)["stacktraceId"] = id;
}

void AddReporterDumpMetadata(DWORD parent_pid, UploadMetadata* metadata) {
  ApplyEnvironmentMap(CrashMetadataRegistry::GetInstance()->dump_environment(),
                      metadata);
  (*metadata)["ProcessType"] = L"crash_reporter";
  // If the parent cannot be opened the handle is null, and AddTimesStep then uses the current time
  // for both times and adds no "InstallTime".
  base::win::ScopedHandle parent(
      ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, parent_pid));
  // Start and install time are those of the parent. Without client keys there is no uptime, so
  // "CrashTime" is the current time.
  AddTimesStep(parent.Get(), nullptr, metadata);
  AddChannelStep(metadata);
}

void AddReporterReportMetadata(UploadMetadata* metadata) {
  ApplyEnvironmentMap(
      CrashMetadataRegistry::GetInstance()->report_environment(), metadata);
}

// Rows come out in three groups: single keys in entry order, joined keys in the order of
// kJoinedReportKeys, then the machine's description. Version and build go into fields of their own
// instead of rows.
void CollectCrashMetadata(const CustomClientInfo& info,
                          CrashReportHeader* report) {
  std::vector<std::pair<const wchar_t*, std::wstring>> joined;
  for (const wchar_t* name : kJoinedReportKeys)
    joined.emplace_back(name, std::wstring());

  for (size_t i = 0; i < info.count; ++i) {
    const CustomInfoEntry& entry = info.entries[i];
    std::wstring name = EntryName(entry);
    if (!IsReportableName(name))
      continue;
    bool left_out = false;
    for (const wchar_t* skipped : kKeysLeftOutOfReport)
      left_out = left_out || name == skipped;
    if (left_out)
      continue;
    std::wstring value = EntryValue(entry);
    bool accumulated = false;
    for (auto& accumulator : joined) {
      if (name == accumulator.first) {
        // Pieces need not be adjacent: each is added to its accumulator wherever it appears, and
        // the row is written after the loop.
        accumulator.second += value;
        accumulated = true;
      }
    }
    if (accumulated)
      continue;
    // The last "version" or "build" entry wins here, while GetCrashKeyValue takes the first. An
    // empty one clears the field, which FillReportProduct then fills. Other repeated names give
    // one row each.
    if (name == L"version") {
      report->version = base::WideToUTF8(value);
    } else if (name == L"build") {
      report->build_number = base::WideToUTF8(value);
    } else if (!value.empty()) {
      report->metadata.emplace_back(base::WideToUTF8(name),
                                    base::WideToUTF8(value));
    }
  }

  for (const auto& accumulator : joined) {
    if (!accumulator.second.empty()) {
      report->metadata.emplace_back(base::WideToUTF8(accumulator.first),
                                    base::WideToUTF8(accumulator.second));
    }
  }

  const CrashMetadataRegistry* registry = CrashMetadataRegistry::GetInstance();
  // These rows are appended even when the value is empty, as the service pack version is on a
  // system without one.
  report->metadata.emplace_back("os_version",
                                base::WideToUTF8(registry->os_version()));
  report->metadata.emplace_back(
      "os_service_pack_version",
      base::WideToUTF8(registry->os_service_pack_version()));
  report->metadata.emplace_back("cpu_architecture",
                                base::WideToUTF8(registry->cpu_architecture()));
  report->metadata.emplace_back("cpu_level",
                                base::WideToUTF8(registry->cpu_level()));
  report->metadata.emplace_back("cpu_revision",
                                base::WideToUTF8(registry->cpu_revision()));

  // Has to follow the loop, or this reporter's version would be found in the fields before the
  // client's.
  FillReportProduct(report);
}

// Writes plain decimal numbers. The rows land after those already present, so calling it after
// CollectCrashMetadata puts them at the end.
void AddMemoryMetadata(uint64_t working_set_size,
                       uint64_t peak_working_set_size,
                       uint64_t private_usage,
                       CrashReportHeader* report) {
  report->metadata.emplace_back("mem_working_set_size",
                                std::to_string(working_set_size));
  report->metadata.emplace_back("mem_peak_working_set_size",
                                std::to_string(peak_working_set_size));
  report->metadata.emplace_back("mem_private_usage",
                                std::to_string(private_usage));
}

void AddReporterMetadata(CrashReportHeader* report) {
  report->metadata.emplace_back("process_type", "crash_reporter");
  FillReportProduct(report);
}

}  // namespace crash_reporter
