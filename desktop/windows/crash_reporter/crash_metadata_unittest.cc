/*
 * Checks the key lookups, the registry and both kinds of metadata against crash keys built in
 * memory. Keys produces the fixed-size entries, ScopedEmail sets the email variable for one scope,
 * and Value turns a missing upload key into a visible marker. Build facts such as version and
 * build number are compared with what the installer functions return, so those expectations follow
 * the build. For dumps, DumpMetadataTest first asks the system for the times of the test's own
 * process and then passes that process to the code as the crashed one.
 */
#include "desktop/windows/crash_reporter/crash_metadata.h"

#include <windows.h>

#include <wchar.h>

#include <string>
#include <utility>
#include <vector>

#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/branding.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The branding's product name, upper-cased, is the variable's stem.
const wchar_t kEmailVariable[] = L"ZORVI_CRASH_EMAIL";

// Crash keys as the reporter copies them out of a client: fixed-size
// entries, a value longer than an entry split over several.
class Keys {
 public:
  Keys& Add(const std::wstring& name, const std::wstring& value) {
    // Zero-filled, so a shorter name or value is terminated. One that fills its field has no
    // terminator, and a longer one is cut at the field size; Add does not split values itself.
    CustomInfoEntry entry = {};
    wmemcpy(entry.name, name.data(),
            std::min(name.size(), CustomInfoEntry::kNameMaxLength));
    wmemcpy(entry.value, value.data(),
            std::min(value.size(), CustomInfoEntry::kValueMaxLength));
    entries_.push_back(entry);
    return *this;
  }
  // The result points into entries_, so it is valid only while this object lives and until the
  // next Add, which may move the vector's storage.
  CustomClientInfo info() const { return {entries_.data(), entries_.size()}; }

 private:
  std::vector<CustomInfoEntry> entries_;
};

// Sets the variable for the whole test process and removes it at the end of the scope. An earlier
// value is not restored.
class ScopedEmail {
 public:
  explicit ScopedEmail(const wchar_t* value) {
    EXPECT_TRUE(::SetEnvironmentVariableW(kEmailVariable, value));
  }
  ~ScopedEmail() { ::SetEnvironmentVariableW(kEmailVariable, nullptr); }
};

// The marker keeps an absent key apart from one that is present with an empty value.
std::wstring Value(const UploadMetadata& metadata, const std::string& key) {
  auto it = metadata.find(key);
  return it == metadata.end() ? L"<absent>" : it->second;
}

// Repeats the conversion with its own literals, so a wrong constant in the code under test would
// show. It expects a time after 1970, as the subtraction is unsigned.
uint64_t UnixSeconds(const FILETIME& time) {
  uint64_t value =
      (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (value - 116444736000000000ULL) / 10000000ULL;
}

TEST(CrashMetadataTest, LookupsTakeTheFirstEntryAndJoinInOrder) {
  // As long as the name field itself, so the stored entry has no terminator and the lookup has to
  // stop at the field's end.
  const std::wstring full_name(CustomInfoEntry::kNameMaxLength, L'n');
  Keys keys;
  keys.Add(L"active_url", L"https://www.exam")
      .Add(L"process_type", L"installer")
      .Add(L"active_url", L"ple.com/")
      .Add(full_name, L"full");
  CustomClientInfo info = keys.info();

  // Comparing addresses shows that the lookup returns the entry itself, not a copy.
  EXPECT_EQ(&info.entries[1], FindCrashKey(info, L"process_type"));
  EXPECT_EQ(&info.entries[3], FindCrashKey(info, full_name.c_str()));
  // A prefix of an existing name must not match.
  EXPECT_EQ(nullptr, FindCrashKey(info, L"process"));
  std::wstring value;
  ASSERT_TRUE(GetCrashKeyValue(info, L"active_url", &value));
  EXPECT_EQ(L"https://www.exam", value);
  // The two pieces are joined although another key stands between them; the lookup above returned
  // only the first.
  ASSERT_TRUE(GetJoinedCrashKeyValue(info, L"active_url", &value));
  EXPECT_EQ(L"https://www.example.com/", value);
  EXPECT_FALSE(GetCrashKeyValue(info, L"ptime", &value));
  // The temporary Keys lives until the end of the full expression, so the entries are still there
  // during the call. The key exists, but its joined value is empty, which counts as not found.
  EXPECT_FALSE(GetJoinedCrashKeyValue(Keys().Add(L"active_url", L"").info(),
                                      L"active_url", &value));
  EXPECT_FALSE(IsBrowserProcess(info));
  EXPECT_TRUE(IsBrowserProcess(Keys().Add(L"process_type", L"browser").info()));
}

TEST(CrashMetadataTest, Origin) {
  // The cases cover the automated test key winning over a later or earlier "origin", its empty
  // value being passed over, an unknown origin, a difference in case alone, and no keys at all.
  const struct {
    std::vector<std::pair<std::wstring, std::wstring>> keys;
    const wchar_t* origin;
  } kCases[] = {
      {{{L"origin", L"Vell"}, {L"zvauto_test", L"1"}}, L"ZvAuto"},
      {{{L"zvauto_test", L""}, {L"origin", L"Vell"}}, L"Vell"},
      {{{L"origin", L"Other"}}, L""},
      {{{L"origin", L"vell"}}, L""},
      {{}, L""},
  };
  for (const auto& test_case : kCases) {
    Keys keys;
    for (const auto& key : test_case.keys)
      keys.Add(key.first, key.second);
    EXPECT_EQ(test_case.origin, GetCrashOrigin(keys.info()))
        << test_case.keys.size();
  }
}

TEST(CrashMetadataTest, RegistryDescribesTheMachine) {
  const CrashMetadataRegistry* registry = CrashMetadataRegistry::GetInstance();
  // The second call must return the same object, not a new one.
  EXPECT_EQ(registry, CrashMetadataRegistry::GetInstance());

  // The first member is the structure's size, which the call needs; the rest is zeroed.
  OSVERSIONINFOW version = {sizeof(version)};
  ASSERT_TRUE(::GetVersionExW(&version));
  EXPECT_EQ(std::to_wstring(version.dwMajorVersion) + L"." +
                std::to_wstring(version.dwMinorVersion) + L"." +
                std::to_wstring(version.dwBuildNumber),
            registry->os_version());
  // A 64-bit build runs on x64 (architecture 9) only.
  EXPECT_EQ(L"0x9", registry->cpu_architecture());
  for (const std::wstring& hex :
       {registry->cpu_level(), registry->cpu_revision()}) {
    ASSERT_GT(hex.size(), 2u);
    EXPECT_EQ(L"0x", hex.substr(0, 2));
    // The search starts after the "0x" and finds any character that is not a lowercase hexadecimal
    // digit.
    EXPECT_EQ(std::wstring::npos, hex.find_first_not_of(L"0123456789abcdef", 2))
        << hex;
  }

  EXPECT_EQ("URL", registry->key_translation().at(L"active_url"));
  EXPECT_EQ("UBN", registry->key_translation().at(L"build"));
  EXPECT_EQ("ab_tests", registry->key_translation().at(L"ab_tests"));
  // Eleven names that stay the same and four that are renamed. A key added to either table changes
  // this sum.
  EXPECT_EQ(11u + 4u, registry->key_translation().size());
  EXPECT_EQ((CrashMetadataRegistry::EnvironmentMap{{kEmailVariable, "Email"}}),
            registry->dump_environment());
  EXPECT_EQ((CrashMetadataRegistry::EnvironmentMap{{kEmailVariable, "email"}}),
            registry->report_environment());
}

TEST(CrashMetadataTest, ReportMetadataOfAClient) {
  // Three pieces of 63 characters and the final 11 give 3 * 63 + 11 = 200 characters, checked
  // below before the rows are compared.
  const std::wstring piece(63, L'z');
  Keys keys;
  keys.Add(L"version", L"1.2.3.4")
      .Add(L"build", L"77")
      .Add(L"ptime", L"1234")
      .Add(L"active_url", L"https://example.com/")
      .Add(L"buildset", L"1")
      .Add(L"zvauto_test", piece)
      .Add(L"is_wow64", L"0")
      .Add(L"bad name", L"x")
      .Add(std::wstring(CustomInfoEntry::kNameMaxLength, L'a'), L"x")
      .Add(L"zvauto_test", piece)
      .Add(L"ab_tests", L"t1")
      .Add(L"process_type", L"installer")
      .Add(L"empty", L"")
      .Add(L"zvauto_test", piece)
      .Add(L"zvauto_test", L"01234567890")
      .Add(L"enabled_extensions", L"e1");
  // Starts with empty fields, so a version or build number found in it afterwards comes from the
  // keys or from the installer's values.
  CrashReportHeader report;
  CollectCrashMetadata(keys.info(), &report);
  // The last number is 2^33, which does not fit in 32 bits, so a narrowing on the way would change
  // the row.
  AddMemoryMetadata(4096, 8192, 1ULL << 33, &report);

  const CrashMetadataRegistry* registry = CrashMetadataRegistry::GetInstance();
  const std::string zvauto =
      base::WideToUTF8(piece + piece + piece) + "01234567890";
  ASSERT_EQ(200u, zvauto.size());
  // Missing on purpose: the version and build, which have their own fields, the left-out keys, the
  // name with a space, the name that fills its field, and the key with an empty value.
  // "enabled_extensions" precedes "ab_tests" although it was added later, because joined keys
  // follow the fixed table.
  Pairs expected = {
      {"is_wow64", "0"},
      {"process_type", "installer"},
      {"zvauto_test", zvauto},
      {"enabled_extensions", "e1"},
      {"ab_tests", "t1"},
      {"os_version", base::WideToUTF8(registry->os_version())},
      {"os_service_pack_version",
       base::WideToUTF8(registry->os_service_pack_version())},
      {"cpu_architecture", "0x9"},
      {"cpu_level", base::WideToUTF8(registry->cpu_level())},
      {"cpu_revision", base::WideToUTF8(registry->cpu_revision())},
      {"mem_working_set_size", "4096"},
      {"mem_peak_working_set_size", "8192"},
      {"mem_private_usage", "8589934592"},
  };
  EXPECT_EQ(expected, report.metadata);
  EXPECT_EQ("1.2.3.4", report.version);
  EXPECT_EQ("77", report.build_number);
  EXPECT_EQ(installer::Branding::GetInstance()->GetCrashLogProductSuffix(),
            report.product_suffix);
  EXPECT_EQ(L"ZvAuto", GetCrashOrigin(keys.info()));
}

TEST(CrashMetadataTest, ReportMetadataOfTheReporter) {
  CrashReportHeader report;
  AddReporterMetadata(&report);
  // The machine's description is not part of this report; the one row is all there is.
  EXPECT_EQ((Pairs{{"process_type", "crash_reporter"}}), report.metadata);
  EXPECT_EQ(installer::GetFullVersion(), report.version);
  EXPECT_EQ(std::to_string(installer::GetBuildNumber()), report.build_number);
}

TEST(CrashMetadataTest, ReportUploadCrashUptimeOriginAndUrl) {
  // The uptimes lie on both sides of the limits: 3 digits are too few and 4 give "1", 13 digits
  // are the most accepted and 14 are dropped. The last case is also the browser process, whose url
  // is withheld.
  const struct {
    const wchar_t* ptime;
    const wchar_t* process_type;
    const wchar_t* crash_uptime;
    const wchar_t* url;
  } kCases[] = {
      {L"123", L"installer", L"<absent>", L"https://example.com/a"},
      {L"1234", L"installer", L"1", L"https://example.com/a"},
      {L"1234567890123", L"installer", L"1234567890", L"https://example.com/a"},
      {L"12345678901234", L"browser", L"<absent>", L"<absent>"},
  };
  // Works even if the registry was created by an earlier test, since it keeps the variable's name
  // and the value is read for each upload.
  ScopedEmail email(L"user@example.com");
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.ptime);
    // New keys and a new map for each case, so nothing carries over from the one before.
    Keys keys;
    keys.Add(L"ptime", test_case.ptime)
        .Add(L"process_type", test_case.process_type)
        .Add(L"active_url", L"https://example.com/")
        .Add(L"active_url", L"a")
        .Add(L"origin", L"Vell");
    UploadMetadata metadata;
    AddReportMetadata(keys.info(), &metadata);
    EXPECT_EQ(test_case.crash_uptime, Value(metadata, "CrashUptime"));
    EXPECT_EQ(test_case.url, Value(metadata, "url"));
    EXPECT_EQ(L"Vell", Value(metadata, "origin"));
    EXPECT_EQ(L"user@example.com", Value(metadata, "email"));
    // Upload keys are case-sensitive: "email" belongs to reports and "Email" to dumps.
    EXPECT_EQ(L"<absent>", Value(metadata, "Email"));
    EXPECT_EQ(L"ZorviDesktop", Value(metadata, "ProductName"));
    EXPECT_EQ(base::UTF8ToWide(installer::GetFullVersion()),
              Value(metadata, "Version"));
    EXPECT_EQ(std::to_wstring(installer::GetBuildNumber()),
              Value(metadata, "UBN"));
    EXPECT_EQ(L"beta", Value(metadata, "ReleaseChannel"));
    // The build id is added by the channel step for dumps, which this upload does not run.
    EXPECT_EQ(L"<absent>", Value(metadata, "BuildID"));
  }

  UploadMetadata reporter;
  AddReporterReportMetadata(&reporter);
  // Comparing the whole map shows that the reporter's own text report carries nothing beyond the
  // environment's value.
  EXPECT_EQ((UploadMetadata{{"email", L"user@example.com"}}), reporter);
  // The empty id adds no key; only the second call does.
  AddStacktraceId(L"", &reporter);
  AddStacktraceId(L"abc", &reporter);
  EXPECT_EQ(L"abc", Value(reporter, "stacktraceId"));
}

// The own process stands in for the crashed client: its creation time and
// its executable's are known to the test.
class DumpMetadataTest : public testing::Test {
 protected:
  // A failed assertion here ends the setup and keeps the test body from running with unset times.
  void SetUp() override {
    FILETIME exit, kernel, user;
    ASSERT_TRUE(::GetProcessTimes(::GetCurrentProcess(), &creation_, &exit,
                                  &kernel, &user));
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(::GetModuleFileNameW(nullptr, path, MAX_PATH));
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Reads the creation time by path, a different route from the code under test, which goes
    // through the process and an open file handle.
    ASSERT_TRUE(::GetFileAttributesExW(path, GetFileExInfoStandard, &data));
    install_ = data.ftCreationTime;
  }

  FILETIME creation_;
  FILETIME install_;
};

TEST_F(DumpMetadataTest, ClientDump) {
  ScopedEmail email(L"user@example.com");
  Keys keys;
  keys.Add(L"version", L"1.2.3.4")
      .Add(L"ptime", L"5000")
      .Add(L"process_type", L"browser_tests")
      .Add(L"active_url", L"https://example.com/")
      .Add(L"active_url", L"a")
      .Add(L"gpu_vendor_id", L"0x10de")
      .Add(L"buildset", L"42")
      .Add(L"build_request_time", L"20200101_120000")
      .Add(L"zvauto_test", L"1")
      .Add(L"unknown_key", L"u");
  UploadMetadata metadata;
  // The pseudo handle of the own process is enough for the time and path queries, and needs no
  // closing.
  AddDumpMetadata(::GetCurrentProcess(), keys.info(), &metadata);

  // The 5000 ms of uptime are whole seconds, so adding 5 to the rounded start time is exact. "42"
  // is padded to six digits behind the date. "beta" has to come from the stream name, as the other
  // two channels give "nightly" and "release".
  UploadMetadata expected = {
      {"Email", L"user@example.com"},
      {"Version", L"1.2.3.4"},
      {"ProcessType", L"browser_tests"},
      {"URL", L"https://example.com/a"},
      {"gpu_vendor_id", L"0x10de"},
      {"Origin", L"ZvAuto"},
      {"BuildID", L"20200101000042"},
      {"StartupTime", std::to_wstring(UnixSeconds(creation_))},
      {"CrashTime", std::to_wstring(UnixSeconds(creation_) + 5)},
      {"InstallTime", std::to_wstring(UnixSeconds(install_))},
      {"ProductName", L"ZorviDesktop"},
      {"UBN", std::to_wstring(installer::GetBuildNumber())},
      {"ReleaseChannel", L"beta"},
      {"symbols-package", L"tests-syms"},
  };
  // The whole map is compared, so "unknown_key" or any other extra key would make this fail.
  EXPECT_EQ(expected, metadata);
}

TEST_F(DumpMetadataTest, ReporterDump) {
  UploadMetadata metadata;
  // The own process plays the parent here, so its creation time and executable are what the upload
  // should show.
  AddReporterDumpMetadata(::GetCurrentProcessId(), &metadata);
  EXPECT_EQ(L"crash_reporter", Value(metadata, "ProcessType"));
  // Holds as long as the variable is not set in the environment the tests run in; no ScopedEmail
  // is alive here.
  EXPECT_EQ(L"<absent>", Value(metadata, "Email"));
  EXPECT_EQ(std::to_wstring(UnixSeconds(creation_)),
            Value(metadata, "StartupTime"));
  EXPECT_EQ(std::to_wstring(UnixSeconds(install_)),
            Value(metadata, "InstallTime"));
  EXPECT_EQ(L"browser-syms", Value(metadata, "symbols-package"));
  // Written without padding, so it equals the built id when the buildset number has at least six
  // digits.
  EXPECT_EQ(base::UTF8ToWide(installer::GetBuildTimestamp().substr(0, 8)) +
                std::to_wstring(installer::GetBuildsetNumber()),
            Value(metadata, "BuildID"));
  // The moment of the call is not known to the test, so only the presence of the key is checked.
  EXPECT_NE(L"<absent>", Value(metadata, "CrashTime"));

  // Without a process the times come from now and the uptime.
  UploadMetadata no_process;
  AddDumpMetadata(nullptr, Keys().Add(L"ptime", L"3600000").info(),
                  &no_process);
  uint64_t crash = std::stoull(Value(no_process, "CrashTime"));
  // 3,600,000 ms are 3600 seconds. Both times derive from one reading of the clock, so the
  // difference is exact and does not depend on how long the test takes.
  EXPECT_EQ(crash - 3600, std::stoull(Value(no_process, "StartupTime")));
  EXPECT_EQ(L"<absent>", Value(no_process, "InstallTime"));
}

}  // namespace
}  // namespace crash_reporter
