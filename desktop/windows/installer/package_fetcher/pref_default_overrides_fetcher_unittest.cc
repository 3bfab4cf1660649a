#include "desktop/windows/installer/package_fetcher/pref_default_overrides_fetcher.h"

#include <memory>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/features/command_line_feature_reader.h"
#include "base/features/feature_registry.h"
#include "base/files/file_util.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"
#include "desktop/windows/installer/package_fetcher/test/fake_package_maker.h"
#include "desktop/windows/installer/package_fetcher/test/fetcher_test_fixture.h"
#include "desktop/windows/installer/wininet/test/fake_ui_delegates.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "desktop/windows/installer/wininet/wininet_downloader.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

const char kFeature[] = "installer-pref-default-overrides-support";
const char kServerSwitch[] = "local-pref-default-overrides-server";

// Each test sees only the feature state and server switch it sets; the
// process's registry and command line are given back afterwards.
class PrefDefaultOverridesFetcherTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    saved_features_ = *base::FeatureRegistry::GetInstance();
    *base::FeatureRegistry::GetInstance() = base::FeatureRegistry();
    base::FeatureRegistry::GetInstance()->Register(kFeature,
                                                   /*enabled_by_default=*/false,
                                                   /*overridable=*/true);
    SetFeature(true);
    fetcher_ = std::make_unique<PrefDefaultOverridesFetcher>(
        temp_dir_.GetPath(), &ui_);
  }

  void TearDown() override {
    fetcher_.reset();
    *base::FeatureRegistry::GetInstance() = saved_features_;
  }

  void SetFeature(bool on) {
    base::CommandLine switches(base::CommandLine::NO_PROGRAM);
    switches.AppendSwitchNative(base::MakeFeatureSwitch(kFeature),
                                on ? L"on" : L"off");
    base::FeatureRegistry::GetInstance()->ApplyReader(
        base::CommandLineFeatureReader(&switches));
  }

  // Points the fetcher at |url|: the switch with a value.
  void SetServer(const std::wstring& url) { switches_.Set(kServerSwitch, url); }

  void StartServer(const std::string& routes) {
    ASSERT_TRUE(server_.Start("{\"routes\": " + routes + "}"));
  }

  // Fetches with |tracking_data| and waits for |done|; returns how often it
  // ran (it must run exactly once).
  int Fetch(const std::string& tracking_data) {
    base::RunLoop run_loop;
    int done = 0;
    fetcher_->Fetch(tracking_data, base::Bind(
                                       [](int* done, base::RunLoop* run_loop) {
                                         ++*done;
                                         run_loop->Quit();
                                       },
                                       &done, &run_loop));
    if (!done)
      run_loop.Run();
    base::RunLoop().RunUntilIdle();
    return done;
  }

  base::MessageLoop loop_;
  base::ScopedTempDir temp_dir_;
  RefusingUIDelegate ui_;
  LoopbackServer server_;
  ScopedSwitches switches_;
  base::FeatureRegistry saved_features_;
  std::unique_ptr<PrefDefaultOverridesFetcher> fetcher_;
};

TEST_F(PrefDefaultOverridesFetcherTest, TargetIsInTheFolder) {
  EXPECT_EQ(temp_dir_.GetPath().Append(L"pref_default_overrides"),
            fetcher_->target_path());
}

TEST_F(PrefDefaultOverridesFetcherTest, FeatureOffAsksNothing) {
  SetFeature(false);
  StartServer(R"({"/prefs": [{"body": "{}"}]})");
  SetServer(server_.Url("/prefs"));
  int done = 0;
  fetcher_->Fetch("tracking", base::Bind([](int* done) { ++*done; }, &done));
  // At once, before any message loop runs.
  EXPECT_EQ(1, done);
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(1, done);
  EXPECT_FALSE(base::PathExists(fetcher_->target_path()));
  EXPECT_TRUE(server_.Stop().empty());
}

// The tracking data is POSTed; without any the request is a GET. Either way
// the answer is stored unread.
TEST_F(PrefDefaultOverridesFetcherTest, StoresTheAnswer) {
  struct Case {
    const char* tracking_data;
    const char* method;
  } cases[] = {
      {"{\"partner\": \"p1\"}", "POST"},
      {"", "GET"},
  };
  const std::string answer = "{\"prefs\": {\"a\": 1}}\r\n\x01\xff";
  StartServer(
      R"({"/prefs": [{"body": "{\"prefs\": {\"a\": 1}}\r\n\u0001\u00ff"}]})");
  SetServer(server_.Url("/prefs?product=x"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    base::ScopedLogCapture log(logging::LOG_INFO);
    EXPECT_EQ(1, Fetch(c.tracking_data));
    std::string stored;
    ASSERT_TRUE(base::ReadFileToString(fetcher_->target_path(), &stored));
    EXPECT_EQ(answer, stored);
    EXPECT_TRUE(log.Contains("Fetching default prefs overrides to " +
                             base::WideToUTF8(fetcher_->target_path().value()) +
                             " with tracking data " + c.tracking_data));
    EXPECT_TRUE(log.Contains("Default prefs overrides fetched successfully"));
  }
  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(2u, requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(cases[i].method, requests[i].method);
    EXPECT_EQ(cases[i].tracking_data, requests[i].body);
    EXPECT_EQ("/prefs?product=x", requests[i].target);
  }
}

TEST_F(PrefDefaultOverridesFetcherTest, NotFoundLeavesNoFile) {
  StartServer(R"({})");
  SetServer(server_.Url("/prefs"));
  base::ScopedLogCapture log(logging::LOG_ERROR);
  EXPECT_EQ(1, Fetch("tracking"));
  EXPECT_FALSE(base::PathExists(fetcher_->target_path()));
  EXPECT_TRUE(log.Contains("Failed fetching default prefs overrides"));
  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("/prefs", requests[0].target);
}

// A request that cannot even start leaves no empty file behind either.
TEST_F(PrefDefaultOverridesFetcherTest, StartFailureLeavesNoFile) {
  const wchar_t* const urls[] = {
      // Not a URL at all.
      L"not a url",
      // A host outside the allowed list.
      L"http://prefs.example.net/api/prefs/",
  };
  for (const wchar_t* url : urls) {
    SCOPED_TRACE(url);
    SetServer(url);
    base::ScopedLogCapture log(logging::LOG_ERROR);
    int done = 0;
    fetcher_->Fetch("tracking", base::Bind([](int* done) { ++*done; }, &done));
    EXPECT_EQ(1, done);
    EXPECT_TRUE(
        log.Contains("Failed sending request for default prefs "
                     "overrides"));
    EXPECT_FALSE(base::PathExists(fetcher_->target_path()));
  }
}

// A fetcher that goes while its request still runs (its run has ended)
// leaves no file: neither the empty one the request opened nor the part of
// an answer that came, which the install would take for the whole.
TEST_F(PrefDefaultOverridesFetcherTest, FetcherGoneMidRequestLeavesNoFile) {
  const struct {
    const char* name;
    const char* reply;
    // Whether the test waits for some of the body on the disk first.
    bool wait_for_body;
  } cases[] = {
      {"nothing answered", R"({"silent": true})", false},
      {"part of the body", R"({"body_size": 4096, "stall_after": 1024})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    ASSERT_TRUE(server.Start(std::string(R"({"routes": {"/prefs": [)") +
                             c.reply + "]}}"));
    SetServer(server.Url("/prefs"));
    fetcher_ = std::make_unique<PrefDefaultOverridesFetcher>(
        temp_dir_.GetPath(), &ui_);
    int done = 0;
    fetcher_->Fetch("tracking", base::Bind([](int* done) { ++*done; }, &done));
    ASSERT_TRUE(base::PathExists(fetcher_->target_path()));
    if (c.wait_for_body) {
      // The bytes come at once; a reply that stays silent longer than the
      // receive time-out would have ended the try.
      const base::TimeTicks deadline =
          base::TimeTicks::Now() + GetDownloadTimeouts().receive;
      int64_t size = 0;
      while (
          (!base::GetFileSize(fetcher_->target_path(), &size) || size == 0) &&
          base::TimeTicks::Now() < deadline) {
        base::PlatformThread::Sleep(base::TimeDelta::FromMilliseconds(20));
      }
      ASSERT_LT(0, size);
    }
    const base::FilePath target = fetcher_->target_path();
    fetcher_.reset();
    EXPECT_FALSE(base::PathExists(target));
    base::RunLoop().RunUntilIdle();
    EXPECT_EQ(0, done);
  }
}

TEST_F(PrefDefaultOverridesFetcherTest, ServerUrl) {
  const std::wstring service =
      base::UTF8ToWide(Branding::GetInstance()->GetUrl("autoupdate") +
                       "api/prefs/?product=" + GetProductName() +
                       "&version=" + GetVersionString());
  ASSERT_NE(std::string::npos, service.find(L"product=Zorvi&version="));
  struct Case {
    bool has_switch;
    const wchar_t* value;
    std::wstring url;
  } cases[] = {
      {false, L"", service},
      // The local development server's root.
      {true, L"", L"http://127.0.0.1:3001"},
      // A value is taken unchanged.
      {true, L"http://127.0.0.1:8123/p?q=%2B",
       L"http://127.0.0.1:8123/p?q=%2B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    switches_.Restore();
    if (c.has_switch)
      SetServer(c.value);
    EXPECT_EQ(c.url, PrefDefaultOverridesFetcher::GetServerUrl());
  }
}

}  // namespace
}  // namespace installer
