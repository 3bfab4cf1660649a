#include "desktop/windows/installer/silent_installer_controller.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/features/feature_registry.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/memory/weak_ptr.h"
#include "base/path_service.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_path_override.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "base/values.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer_features.h"
#include "desktop/windows/installer/installer_stats.h"
#include "desktop/windows/installer/installer_stats_sender.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/payload_reader.h"
#include "desktop/windows/installer/test/fake_front_end.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/installer/test/stats_collector.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// What the fakes saw, owned by the test so that it outlives the controller.
struct Record {
  // How often the fakes of the world saw |call|.
  int Count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }

  std::vector<std::string> calls;
  int runner_starts = 0;
  int package_ready_calls = 0;
  base::FilePath runner_package_folder;
  base::FilePath started_install_folder;
};

// How the fake back end ends.
enum class BackEnd {
  // OnSuccess once it has been started and told that the package is ready.
  kSucceedsWithPackage,
  // Start fails after reporting the failure through OnError.
  kCannotStart,
  // Starts, then reports an engine error.
  kFails,
  // Once it has been started and told that the package is ready, plays the
  // environment's script.
  kScripted,
};

// What a scripted back end says, each report as a task of its own.
enum class Report {
  kSuccess,
  kError,
  // Its process is seen to end with exit code 0, or with another one.
  kExitZero,
  kExitNonZero,
  // Lets the statistics' held reply go once the controller has acted on
  // the exit reported before: the exit's delayed work runs while the report
  // is still being sent.
  kReleaseReportAfterTheExit,
};

class FakeRunner : public FrontEndRunner {
 public:
  FakeRunner(const base::FilePath& package_folder,
             BackEnd back_end,
             std::vector<Report> script,
             base::Closure release_report,
             Record* record)
      : back_end_(back_end),
        script_(std::move(script)),
        release_report_(std::move(release_report)),
        record_(record),
        weak_factory_(this) {
    record_->runner_package_folder = package_folder;
  }

  void AddObserver(InstallerObserver* observer) override {
    observer_ = observer;
  }
  void RemoveObserver(InstallerObserver* observer) override {
    observer_ = nullptr;
  }
  bool Start(Settings* settings) override {
    ++record_->runner_starts;
    record_->started_install_folder = settings->install_folder();
    started_ = true;
    switch (back_end_) {
      case BackEnd::kCannotStart:
        observer_->OnError(37059, base::string16(), "Cannot start");
        return false;
      case BackEnd::kFails:
        Post(&FakeRunner::ReportError);
        break;
      case BackEnd::kSucceedsWithPackage:
      case BackEnd::kScripted:
        ReportOnceReady();
        break;
    }
    return true;
  }
  void OnPackageReady() override {
    ++record_->package_ready_calls;
    package_ready_ = true;
    ReportOnceReady();
  }
  void Stop() override {}

 private:
  void ReportOnceReady() {
    if (!started_ || !package_ready_)
      return;
    if (back_end_ == BackEnd::kSucceedsWithPackage) {
      Post(&FakeRunner::ReportSuccess);
    } else if (back_end_ == BackEnd::kScripted) {
      for (Report report : script_) {
        base::ThreadTaskRunnerHandle::Get()->PostTask(
            FROM_HERE,
            base::Bind(&FakeRunner::Play, weak_factory_.GetWeakPtr(), report));
      }
    }
  }
  void Play(Report report) {
    if (!observer_)
      return;
    switch (report) {
      case Report::kSuccess:
        observer_->OnSuccess();
        break;
      case Report::kError:
        ReportError();
        break;
      case Report::kExitZero:
        observer_->OnInstallerTerminated(/*success=*/true);
        break;
      case Report::kExitNonZero:
        observer_->OnInstallerTerminated(/*success=*/false);
        break;
      case Report::kReleaseReportAfterTheExit:
        // Delayed tasks of one delay run in the order they were posted:
        // this one comes after the controller's.
        base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
            FROM_HERE, release_report_,
            SilentInstallerController::kTerminateDelay);
        break;
    }
  }
  // The messages of the back end arrive as posted tasks.
  void Post(void (FakeRunner::*method)()) {
    base::ThreadTaskRunnerHandle::Get()->PostTask(
        FROM_HERE, base::Bind(method, weak_factory_.GetWeakPtr()));
  }
  void ReportSuccess() {
    if (observer_)
      observer_->OnSuccess();
  }
  void ReportError() {
    if (observer_)
      observer_->OnError(37057, base::string16(), "Disk full");
  }

  BackEnd back_end_;
  const std::vector<Report> script_;
  const base::Closure release_report_;
  Record* record_;
  InstallerObserver* observer_ = nullptr;
  bool started_ = false;
  bool package_ready_ = false;
  base::WeakPtrFactory<FakeRunner> weak_factory_;
};

class FakeEnvironment : public test::FakeFrontEndEnvironment {
 public:
  FakeEnvironment(Record* record,
                  BackEnd back_end,
                  std::vector<PackageFetcherStatus> statuses)
      : FakeFrontEndEnvironment(&record->calls),
        record_(record),
        back_end_(back_end) {
    fetcher_statuses = std::move(statuses);
  }

  // For BackEnd::kScripted.
  std::vector<Report> script;
  base::Closure release_report;

 protected:
  std::unique_ptr<FrontEndRunner> MakeRunner(
      const base::FilePath& package_folder) override {
    return std::make_unique<FakeRunner>(package_folder, back_end_, script,
                                        release_report, record_);
  }

 private:
  Record* record_;
  BackEnd back_end_;
};

// The Settings' machine of their own tests, and a loopback collector that
// stands in for the local statistics server.
class SilentInstallerControllerTest : public test::SettingsTest {
 protected:
  // A new collector for each run.
  void StartCollector(test::StatsCollector::Reply reply =
                          test::StatsCollector::Reply::kAtOnce) {
    collector_.reset();
    collector_ = std::make_unique<test::StatsCollector>();
    ASSERT_TRUE(collector_->Start(reply));
  }

  // The process command line: a per-user silent run reporting to the
  // collector, with |switches| added.
  void SetSilentSwitches(
      std::vector<std::pair<std::string, base::string16>> switches) {
    switches.push_back({"silent", L""});
    switches.push_back({kLocalStatsServerSwitch, L""});
    SetSwitches(switches);
  }

  // A row of a table of runs on the embedded payload starts afresh: a new
  // collector, a per-user silent run that sends its statistics, new
  // settings and an empty record.
  std::unique_ptr<Settings> StartStatsRow() {
    StartCollector();
    SetSilentSwitches({{"allusers", L"0"}, {"enable-installer-stats", L"1"}});
    std::unique_ptr<Settings> settings = MakeSettings(base::FilePath());
    record_ = Record();
    return settings;
  }

  // Runs |controller| to its end; a run that does not end within a minute
  // is ended as a failure.
  bool RunController(SilentInstallerController* controller,
                     Settings* settings,
                     PayloadReader* payload) {
    base::OneShotTimer watchdog;
    watchdog.Start(FROM_HERE, base::TimeDelta::FromSeconds(60),
                   base::Bind(
                       [](SilentInstallerController* controller) {
                         ADD_FAILURE() << "The silent run did not end";
                         controller->OnError(0, base::string16(), "watchdog");
                       },
                       controller));
    return controller->Run(settings, payload, temp());
  }

  static std::string GetString(const base::DictionaryValue& document,
                               const std::string& key) {
    std::string value;
    EXPECT_TRUE(document.GetString(key, &value)) << key;
    return value;
  }

  static int GetInteger(const base::DictionaryValue& document,
                        const std::string& key) {
    int value = -1;
    EXPECT_TRUE(document.GetInteger(key, &value)) << key;
    return value;
  }

  Record record_;
  std::unique_ptr<test::StatsCollector> collector_;
};

TEST_F(SilentInstallerControllerTest, FollowsTheFetchersStatuses) {
  const struct {
    const char* name;
    std::vector<PackageFetcherStatus> statuses;
    bool success;
    int package_ready_calls;
  } cases[] = {
      {"a downloaded package",
       {FETCH_STARTED, REQUESTING_DOWNLOAD_URL, DOWNLOADING_PACKAGE,
        UNPACKING_PACKAGE, PACKAGE_READY},
       true,
       1},
      {"an embedded package",
       {FETCH_STARTED, UNPACKING_PACKAGE, PACKAGE_READY},
       true,
       1},
      {"the download fails",
       {FETCH_STARTED, REQUESTING_DOWNLOAD_URL, DOWNLOAD_FAILED},
       false,
       0},
      {"the unpacking fails",
       {FETCH_STARTED, UNPACKING_PACKAGE, UNPACKING_FAILED},
       false,
       0},
      {"the download folder cannot be made", {INITIALIZATION_FAILED}, false, 0},
  };
  base::FilePath own_exe;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &own_exe));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Settings> settings = StartStatsRow();
    PayloadReader payload(own_exe);
    bool success;
    {
      SilentInstallerController controller(std::make_unique<FakeEnvironment>(
          &record_, BackEnd::kSucceedsWithPackage, c.statuses));
      success = RunController(&controller, settings.get(), &payload);
    }
    EXPECT_EQ(c.success, success);
    EXPECT_EQ(1, record_.Count("fetcher start"));
    EXPECT_EQ(base::FilePath(test::kFakePackageFolder),
              record_.runner_package_folder);
    EXPECT_EQ(c.package_ready_calls, record_.package_ready_calls);
    if (c.success) {
      EXPECT_EQ(1, record_.runner_starts);
    }

    std::vector<std::unique_ptr<base::DictionaryValue>> documents =
        collector_->Stop();
    ASSERT_EQ(1u, documents.size());
    const base::DictionaryValue& document = *documents[0];
    EXPECT_EQ(c.success ? 1 : 0, GetInteger(document, "installation_success"));
    EXPECT_EQ(PayloadTypeToString(payload.type()),
              GetString(document, "payload_type"));
    if (!c.success) {
      EXPECT_EQ("Fetcher error", GetString(document, "failure_reason"));
    }
  }
}

// The package goes as soon as the installation has succeeded, while the
// report is sent and the back end ends; after a failure the back end may
// still be undoing its work, and the package stays until the fetcher goes.
TEST_F(SilentInstallerControllerTest, ReleasesThePackageOnlyAfterASuccess) {
  const struct {
    const char* name;
    BackEnd back_end;
    std::vector<PackageFetcherStatus> statuses;
    int releases;
  } cases[] = {
      {"the installation succeeds",
       BackEnd::kSucceedsWithPackage,
       {FETCH_STARTED, UNPACKING_PACKAGE, PACKAGE_READY},
       1},
      {"the back end reports an error",
       BackEnd::kFails,
       {FETCH_STARTED, UNPACKING_PACKAGE, PACKAGE_READY},
       0},
      {"the back end cannot start",
       BackEnd::kCannotStart,
       {FETCH_STARTED, UNPACKING_PACKAGE, PACKAGE_READY},
       0},
      {"the unpacking fails",
       BackEnd::kSucceedsWithPackage,
       {FETCH_STARTED, UNPACKING_PACKAGE, UNPACKING_FAILED},
       0},
  };
  base::FilePath own_exe;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &own_exe));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Settings> settings = StartStatsRow();
    PayloadReader payload(own_exe);
    {
      SilentInstallerController controller(
          std::make_unique<FakeEnvironment>(&record_, c.back_end, c.statuses));
      ignore_result(RunController(&controller, settings.get(), &payload));
    }
    EXPECT_EQ(c.releases, record_.Count("fetcher release"));
    EXPECT_EQ(1u, collector_->Stop().size());
  }
}

TEST_F(SilentInstallerControllerTest, RefusesEveryDialogWithoutShowingIt) {
  SetSilentSwitches({{"allusers", L"0"}});
  SilentInstallerController controller(
      std::make_unique<FakeEnvironment>(&record_, BackEnd::kSucceedsWithPackage,
                                        std::vector<PackageFetcherStatus>()));
  bool shown = false;
  int reply = -1;
  base::ScopedLogCapture log(logging::LOG_ERROR);
  base::RunLoop run_loop;
  controller.RunUICallbackAndPostReply(
      base::Bind(
          [](bool* shown, HWND) {
            *shown = true;
            return 1;
          },
          &shown),
      base::ThreadTaskRunnerHandle::Get(),
      base::Bind(
          [](int* reply, base::RunLoop* run_loop, int result) {
            *reply = result;
            run_loop->Quit();
          },
          &reply, &run_loop));
  // The reply is posted, never run inside the call.
  EXPECT_EQ(-1, reply);
  run_loop.Run();
  EXPECT_EQ(0, reply);
  EXPECT_FALSE(shown);
  EXPECT_TRUE(log.Contains(
      "Cannot display UI requested by fetcher when running silently"));
}

// The first Status is that of the last install path in the registry; a
// non-administrator installing for all users needs elevation there, so the
// controller moves to the default folder unless the Status already is it.
TEST_F(SilentInstallerControllerTest, KeepsAFolderThatOnlyLooksDifferent) {
  privileges_.admin = false;
  SetSilentSwitches({{"allusers", L"1"}, {"enable-installer-stats", L"0"}});
  base::FilePath default_folder;
  {
    std::unique_ptr<Settings> probe = MakeSettings(base::FilePath());
    ASSERT_TRUE(probe->GetFlag(ALL_USERS_FLAG));
    default_folder = probe->DefaultInstallFolder(
        Settings::SOURCE_COMMAND_LINE | Settings::SOURCE_STANDARD_FOLDER);
  }
  ASSERT_FALSE(default_folder.empty());
  const base::FilePath other_folder = temp().Append(L"Elsewhere");
  const base::FilePath with_separator(default_folder.value() + L"\\");
  const struct {
    const char* name;
    base::FilePath registry_folder;
    // The folder the back end is started with: the Status' folder as given,
    // but for separators after it.
    base::FilePath started_folder;
  } cases[] = {
      {"the same text", default_folder, default_folder},
      {"another case",
       base::FilePath(base::ToUpperASCII(default_folder.value())),
       base::FilePath(base::ToUpperASCII(default_folder.value()))},
      {"a trailing separator", with_separator, default_folder},
      {"another folder", other_folder, default_folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool x64 : {false, true}) {
      const base::string16 name = L"Last " + base::UTF8ToWide(GetStreamName()) +
                                  L" Install Path" + (x64 ? L" x64" : L"");
      ASSERT_TRUE(CompanyValue(name)->Set(c.registry_folder.value()));
    }
    record_ = Record();
    // As the entry makes them: the first Status is still being computed
    // when the controller runs.
    Settings settings(/*uninstall=*/false, /*silent=*/true,
                      /*autoupdate=*/false, base::FilePath(),
                      /*replace_old_engine=*/false, /*x64_allowed=*/true);
    ASSERT_TRUE(settings.status_pending());
    bool success;
    {
      SilentInstallerController controller(std::make_unique<FakeEnvironment>(
          &record_, BackEnd::kSucceedsWithPackage,
          std::vector<PackageFetcherStatus>()));
      success = RunController(&controller, &settings, nullptr);
    }
    EXPECT_TRUE(success);
    EXPECT_EQ(1, record_.runner_starts);
    EXPECT_EQ(c.started_folder.value(), record_.started_install_folder.value());
  }
}

TEST_F(SilentInstallerControllerTest, SendsTheStatisticsWhenTheyAreWanted) {
  const struct {
    const char* name;
    bool enabled;
    bool autoupdate;
    BackEnd back_end;
    bool sent;
  } cases[] = {
      {"an installation", true, false, BackEnd::kSucceedsWithPackage, true},
      {"a failed installation", true, false, BackEnd::kFails, true},
      {"a back end that cannot start", true, false, BackEnd::kCannotStart,
       true},
      {"an autoupdate", true, true, BackEnd::kSucceedsWithPackage, false},
      {"a failed autoupdate", true, true, BackEnd::kFails, true},
      {"statistics not wanted", false, false, BackEnd::kSucceedsWithPackage,
       false},
      {"statistics not wanted, failed", false, false, BackEnd::kFails, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartCollector();
    SetSilentSwitches({{"allusers", L"0"},
                       {"enable-installer-stats", c.enabled ? L"1" : L"0"}});
    std::unique_ptr<Settings> settings =
        MakeSettings(temp().Append(L"Zorvi"), /*uninstall=*/false,
                     /*silent=*/true, c.autoupdate);
    ASSERT_EQ(c.enabled, settings->GetFlag(ENABLE_INSTALLER_STATS));
    record_ = Record();
    const std::string before = FormatStatsTime(base::Time::Now());
    bool success;
    base::ScopedLogCapture log(logging::LOG_INFO);
    {
      SilentInstallerController controller(std::make_unique<FakeEnvironment>(
          &record_, c.back_end, std::vector<PackageFetcherStatus>()));
      success = RunController(&controller, settings.get(), nullptr);
    }
    const std::string after = FormatStatsTime(base::Time::Now());
    const bool expected_success = c.back_end == BackEnd::kSucceedsWithPackage;
    EXPECT_EQ(expected_success, success);
    EXPECT_EQ(1, record_.runner_starts);
    EXPECT_TRUE(log.Contains(c.sent ? "Sending stats" : "Not sending stats"));

    std::vector<std::unique_ptr<base::DictionaryValue>> documents =
        collector_->Stop();
    ASSERT_EQ(c.sent ? 1u : 0u, documents.size());
    if (c.sent) {
      const base::DictionaryValue& document = *documents[0];
      EXPECT_EQ(expected_success ? 1 : 0,
                GetInteger(document, "installation_success"));
      EXPECT_EQ("current_user", GetString(document, "installation_mode"));
      EXPECT_EQ("installing", GetString(document, "installation_operation"));
      EXPECT_EQ(GetFullVersion(), GetString(document, "version"));
      EXPECT_EQ(GetStreamName(), GetString(document, "stream"));
      EXPECT_EQ("windows", GetString(document, "os.name"));
      // Written in UTC while the run lasted.
      const std::string start = GetString(document, "installation_start_time");
      EXPECT_LE(before, start);
      EXPECT_GE(after, start);
      if (c.back_end == BackEnd::kFails) {
        EXPECT_EQ("Disk full", GetString(document, "failure_reason"));
      } else if (c.back_end == BackEnd::kCannotStart) {
        EXPECT_EQ("Cannot start", GetString(document, "failure_reason"));
      }
    }
    settings.reset();
  }
}

// The back end's messages and the exit of its process may contradict each
// other and come in any order, also while the report is being sent: the
// result is the outcome that the report carries.
TEST_F(SilentInstallerControllerTest, ReturnsTheOutcomeItReported) {
  const struct {
    const char* name;
    std::vector<Report> script;
    bool success;
  } cases[] = {
      {"success, then a non-zero exit",
       {Report::kSuccess, Report::kExitNonZero},
       true},
      {"an error, then exit 0", {Report::kError, Report::kExitZero}, false},
      {"exit 0 alone", {Report::kExitZero}, true},
      {"a non-zero exit alone", {Report::kExitNonZero}, false},
      {"exit 0, then an error before it is acted on",
       {Report::kExitZero, Report::kError},
       false},
      {"success, then a non-zero exit acted on while the report is sent",
       {Report::kSuccess, Report::kExitNonZero,
        Report::kReleaseReportAfterTheExit},
       true},
      {"an error, then exit 0 acted on while the report is sent",
       {Report::kError, Report::kExitZero, Report::kReleaseReportAfterTheExit},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool held = c.script.back() == Report::kReleaseReportAfterTheExit;
    StartCollector(held ? test::StatsCollector::Reply::kHeld
                        : test::StatsCollector::Reply::kAtOnce);
    SetSilentSwitches({{"allusers", L"0"}, {"enable-installer-stats", L"1"}});
    std::unique_ptr<Settings> settings = MakeSettings(temp().Append(L"Zorvi"));
    record_ = Record();
    auto environment = std::make_unique<FakeEnvironment>(
        &record_, BackEnd::kScripted, std::vector<PackageFetcherStatus>());
    environment->script = c.script;
    environment->release_report = base::Bind(
        [](test::StatsCollector* collector) {
          EXPECT_TRUE(collector->Release());
        },
        collector_.get());
    bool success;
    {
      SilentInstallerController controller(std::move(environment));
      success = RunController(&controller, settings.get(), nullptr);
    }
    EXPECT_EQ(c.success, success);
    std::vector<std::unique_ptr<base::DictionaryValue>> documents =
        collector_->Stop();
    ASSERT_EQ(1u, documents.size());
    EXPECT_EQ(c.success ? 1 : 0,
              GetInteger(*documents[0], "installation_success"));
    settings.reset();
  }
}

TEST_F(SilentInstallerControllerTest, RefusesMachinesItCannotRunOn) {
  const struct {
    base::win::Version windows_version;
    bool sse2;
    const char* line;
  } cases[] = {
      {base::win::VERSION_VISTA, true,
       "This version of Zorvi doesn't support windows versions prior to "
       "Windows 7"},
      {base::win::VERSION_WIN7, false, "SSE2 not supported by the computer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    StartCollector();
    SetSilentSwitches({{"allusers", L"0"}, {"enable-installer-stats", L"1"}});
    std::unique_ptr<Settings> settings = MakeSettings(temp().Append(L"Zorvi"));
    record_ = Record();
    auto environment = std::make_unique<FakeEnvironment>(
        &record_, BackEnd::kSucceedsWithPackage,
        std::vector<PackageFetcherStatus>());
    environment->windows_version = c.windows_version;
    environment->sse2 = c.sse2;
    base::ScopedLogCapture log(logging::LOG_ERROR);
    bool success;
    {
      SilentInstallerController controller(std::move(environment));
      success = RunController(&controller, settings.get(), nullptr);
    }
    EXPECT_FALSE(success);
    EXPECT_TRUE(log.Contains(c.line));
    EXPECT_EQ(0, record_.runner_starts);
    EXPECT_EQ(0, record_.package_ready_calls);
    std::vector<std::unique_ptr<base::DictionaryValue>> documents =
        collector_->Stop();
    ASSERT_EQ(1u, documents.size());
    EXPECT_EQ(0, GetInteger(*documents[0], "installation_success"));
    settings.reset();
  }
}

// A run refused on its way to its back end (a machine it cannot run on, a
// back end that cannot start: the folder is another installer's, or the
// operation is undecided) fetches no package and no preference overrides,
// and writes nothing into the package's folder, which may lie in the very
// folder it refuses; a run whose back end starts fetches both. With the
// package beside the executable it is complete before the back end starts;
// an embedded one is unpacked by the fetcher.
TEST_F(SilentInstallerControllerTest, RefusedRunFetchesNothing) {
  *base::FeatureRegistry::GetInstance() = base::FeatureRegistry();
  base::FeatureRegistry::GetInstance()->Register(
      kFeaturePrefDefaultOverridesSupport, /*enabled_by_default=*/true,
      /*overridable=*/true);
  LoopbackServer server;
  ASSERT_TRUE(server.Start(R"({"routes": {"/overrides": [{"body": "{}"}]}})"));
  const struct {
    const char* name;
    bool embedded;
    BackEnd back_end;
    base::win::Version windows_version;
    bool started;
  } cases[] = {
      {"beside the executable, the back end cannot start", false,
       BackEnd::kCannotStart, base::win::VERSION_WIN10, false},
      {"beside the executable, Windows too old", false,
       BackEnd::kSucceedsWithPackage, base::win::VERSION_VISTA, false},
      {"embedded, the back end cannot start", true, BackEnd::kCannotStart,
       base::win::VERSION_WIN10, false},
      {"embedded, Windows too old", true, BackEnd::kSucceedsWithPackage,
       base::win::VERSION_VISTA, false},
      {"beside the executable, the back end starts", false,
       BackEnd::kSucceedsWithPackage, base::win::VERSION_WIN10, true},
      {"embedded, the back end starts", true, BackEnd::kSucceedsWithPackage,
       base::win::VERSION_WIN10, true},
  };
  base::FilePath own_exe;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &own_exe));
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const base::FilePath package_folder =
        temp().Append(L"package" + base::IntToString16(row++));
    ASSERT_TRUE(base::CreateDirectory(package_folder));
    StartCollector();
    SetSilentSwitches(
        {{"allusers", L"0"},
         {"enable-installer-stats", L"1"},
         {kLocalPrefDefaultOverridesServerSwitch, server.Url("/overrides")}});
    std::unique_ptr<Settings> settings = MakeSettings(base::FilePath());
    record_ = Record();
    auto environment = std::make_unique<FakeEnvironment>(
        &record_, c.back_end,
        std::vector<PackageFetcherStatus>(
            {FETCH_STARTED, UNPACKING_PACKAGE, PACKAGE_READY}));
    environment->windows_version = c.windows_version;
    environment->fetcher_package_folder = package_folder;
    // Without a payload the package is the executable's folder.
    base::ScopedPathOverride exe_folder(base::DIR_EXE, package_folder);
    PayloadReader payload(own_exe);
    base::ScopedLogCapture log(logging::LOG_INFO);
    bool success;
    {
      SilentInstallerController controller(std::move(environment));
      success = RunController(&controller, settings.get(),
                              c.embedded ? &payload : nullptr);
    }
    EXPECT_EQ(c.started, success);
    EXPECT_EQ(c.started, log.Contains("Fetching default prefs overrides to " +
                                      base::WideToUTF8(package_folder.value())))
        << "overrides fetched";
    EXPECT_EQ(c.started, base::PathExists(
                             package_folder.Append(L"pref_default_overrides")));
    EXPECT_EQ(c.embedded && c.started ? 1 : 0, record_.Count("fetcher start"));
    EXPECT_EQ(c.started ? 1 : 0, record_.package_ready_calls);
    std::vector<std::unique_ptr<base::DictionaryValue>> documents =
        collector_->Stop();
    ASSERT_EQ(1u, documents.size());
    EXPECT_EQ(c.started ? 1 : 0,
              GetInteger(*documents[0], "installation_success"));
    settings.reset();
  }
  // One request per run that started its back end.
  EXPECT_EQ(2u, server.Stop().size());
}

}  // namespace
}  // namespace installer
