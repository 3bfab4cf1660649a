#include "desktop/windows/installer/installer_stats.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/macros.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"
#include "base/task_runner.h"
#include "base/test/scoped_log_capture.h"
#include "base/threading/simple_thread.h"
#include "base/timer/timer.h"
#include "base/values.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer_stats_sender.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/installer/wininet/download_observer.h"
#include "desktop/windows/installer/wininet/test/fake_ui_delegates.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

class StatsWriterTest : public testing::Test {
 protected:
  StatsWriter writer() {
    return StatsWriter(&root_, &lock_, base::TimeTicks::Now());
  }

  base::Lock lock_;
  base::DictionaryValue root_;
};

// Whether |text| has the shape "YYYY-MM-DD hh:mm:ss.mmm".
bool LooksLikeStatsTime(const std::string& text) {
  const std::string shape = "dddd-dd-dd dd:dd:dd.ddd";
  if (text.size() != shape.size())
    return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !isdigit(static_cast<unsigned char>(text[i]))
                        : text[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

TEST_F(StatsWriterTest, IncrementCountsFromZero) {
  StatsWriter stats = writer();
  stats.Increment("changed_language");
  stats.Increment("changed_language");
  int value = 0;
  ASSERT_TRUE(root_.GetInteger("changed_language", &value));
  EXPECT_EQ(2, value);

  // A value of another kind counts as absent and is replaced.
  stats.SetString("ui.page", "welcome");
  stats.Increment("ui.page");
  ASSERT_TRUE(root_.GetInteger("ui.page", &value));
  EXPECT_EQ(1, value);
}

TEST_F(StatsWriterTest, DottedKeysMakeNestedDictionaries) {
  StatsWriter stats = writer();
  stats.SetInteger("os.version.major", 10);
  stats.SetString("os.name", "windows");
  stats.SetBoolean("os.x64", true);
  const base::DictionaryValue* os = nullptr;
  ASSERT_TRUE(root_.GetDictionaryWithoutPathExpansion("os", &os));
  const base::DictionaryValue* version = nullptr;
  ASSERT_TRUE(os->GetDictionaryWithoutPathExpansion("version", &version));
  int major = 0;
  EXPECT_TRUE(version->GetIntegerWithoutPathExpansion("major", &major));
  EXPECT_EQ(10, major);
  std::string name;
  EXPECT_TRUE(os->GetStringWithoutPathExpansion("name", &name));
  EXPECT_EQ("windows", name);
  bool x64 = false;
  EXPECT_TRUE(os->GetBooleanWithoutPathExpansion("x64", &x64));
  EXPECT_TRUE(x64);

  stats.Remove("os.version");
  EXPECT_FALSE(
      root_.Get("os.version", static_cast<const base::Value**>(nullptr)));
  EXPECT_TRUE(root_.GetString("os.name", &name));
  // Removing what is not there changes nothing.
  stats.Remove("missing.key");
  EXPECT_EQ(1u, root_.size());
}

TEST_F(StatsWriterTest, RecordTimeWritesTimeAndElapsedBelowTheKey) {
  StatsWriter stats = writer();
  stats.RecordTime("x");
  const base::DictionaryValue* x = nullptr;
  ASSERT_TRUE(root_.GetDictionaryWithoutPathExpansion("x", &x));
  EXPECT_EQ(2u, x->size());
  std::string time;
  ASSERT_TRUE(x->GetStringWithoutPathExpansion("time", &time));
  EXPECT_TRUE(LooksLikeStatsTime(time)) << time;
  int elapsed = -1;
  ASSERT_TRUE(x->GetIntegerWithoutPathExpansion("elapsed", &elapsed));
  EXPECT_GE(elapsed, 0);
  // Never a key with a dot in its name.
  EXPECT_FALSE(root_.GetStringWithoutPathExpansion("x.time", &time));

  stats.SetTime("installation_start_time");
  ASSERT_TRUE(root_.GetString("installation_start_time", &time));
  EXPECT_TRUE(LooksLikeStatsTime(time)) << time;
}

TEST_F(StatsWriterTest, ElapsedCountsFromTheSharedStart) {
  // A start far in the past shows in every writer made from this one.
  StatsWriter stats(&root_, &lock_,
                    base::TimeTicks::Now() - base::TimeDelta::FromSeconds(5));
  StatsWriter entry = stats.AddListEntry("pages");
  entry.RecordTime("shown");
  int elapsed = 0;
  const base::ListValue* pages = nullptr;
  ASSERT_TRUE(root_.GetList("pages", &pages));
  const base::DictionaryValue* page = nullptr;
  ASSERT_TRUE(pages->GetDictionary(0, &page));
  ASSERT_TRUE(page->GetInteger("shown.elapsed", &elapsed));
  EXPECT_GE(elapsed, 5000);
}

TEST_F(StatsWriterTest, AddListEntryAppendsDictionaries) {
  StatsWriter stats = writer();
  // A value of another kind at the key is replaced by a new list.
  stats.SetInteger("fetches", 7);
  StatsWriter first = stats.AddListEntry("fetches");
  first.SetInteger("try_number", 1);
  StatsWriter second = stats.AddListEntry("fetches");
  second.SetInteger("try_number", 2);
  StatsWriter chunk = second.AddListEntry("download_chunks");
  chunk.SetString("ip", "127.0.0.1");

  const base::ListValue* fetches = nullptr;
  ASSERT_TRUE(root_.GetList("fetches", &fetches));
  ASSERT_EQ(2u, fetches->GetSize());
  for (int i = 0; i < 2; ++i) {
    const base::DictionaryValue* fetch = nullptr;
    ASSERT_TRUE(fetches->GetDictionary(i, &fetch));
    int try_number = 0;
    EXPECT_TRUE(fetch->GetInteger("try_number", &try_number));
    EXPECT_EQ(i + 1, try_number);
  }
  const base::DictionaryValue* fetch = nullptr;
  ASSERT_TRUE(fetches->GetDictionary(1, &fetch));
  const base::ListValue* chunks = nullptr;
  ASSERT_TRUE(fetch->GetList("download_chunks", &chunks));
  std::string ip;
  const base::DictionaryValue* first_chunk = nullptr;
  ASSERT_TRUE(chunks->GetDictionary(0, &first_chunk));
  EXPECT_TRUE(first_chunk->GetString("ip", &ip));
  EXPECT_EQ("127.0.0.1", ip);
}

TEST(FormatStatsTimeTest, WritesTheUtcCalendarTime) {
  struct {
    base::Time::Exploded utc;
    const char* text;
  } cases[] = {
      {{2016, 11, 0, 5, 13, 4, 5, 123}, "2016-11-05 13:04:05.123"},
      {{2016, 1, 0, 1, 0, 0, 0, 0}, "2016-01-01 00:00:00.000"},
      // 01:30 local time in a zone at UTC+2 is 23:30 of the day before.
      {{2016, 2, 0, 29, 23, 30, 0, 7}, "2016-02-29 23:30:00.007"},
      // The year keeps all its digits.
      {{12016, 12, 0, 31, 23, 59, 59, 999}, "12016-12-31 23:59:59.999"},
  };
  for (const auto& c : cases) {
    base::Time time;
    ASSERT_TRUE(base::Time::FromUTCExploded(c.utc, &time)) << c.text;
    EXPECT_EQ(c.text, FormatStatsTime(time));
  }
}

// Writers on several threads, counting one key and adding list entries: the
// lock held for each whole operation loses nothing.
class CountingThread : public base::SimpleThread {
 public:
  CountingThread(StatsWriter writer, int rounds)
      : base::SimpleThread("StatsWriterTest"),
        writer_(writer),
        rounds_(rounds) {}

  void Run() override {
    for (int i = 0; i < rounds_; ++i) {
      writer_.Increment("counter");
      StatsWriter entry = writer_.AddListEntry("entries");
      entry.SetInteger("round", i);
      entry.Increment("round");
    }
  }

 private:
  StatsWriter writer_;
  const int rounds_;
};

TEST_F(StatsWriterTest, WritersOnSeveralThreadsLoseNothing) {
  const int kThreads = 4;
  const int kRounds = 500;
  std::vector<std::unique_ptr<CountingThread>> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.push_back(std::make_unique<CountingThread>(writer(), kRounds));
  for (auto& thread : threads)
    thread->Start();
  for (auto& thread : threads)
    thread->Join();

  int counter = 0;
  ASSERT_TRUE(root_.GetInteger("counter", &counter));
  EXPECT_EQ(kThreads * kRounds, counter);
  const base::ListValue* entries = nullptr;
  ASSERT_TRUE(root_.GetList("entries", &entries));
  ASSERT_EQ(static_cast<size_t>(kThreads * kRounds), entries->GetSize());
  long long sum = 0;
  for (size_t i = 0; i < entries->GetSize(); ++i) {
    const base::DictionaryValue* entry = nullptr;
    ASSERT_TRUE(entries->GetDictionary(i, &entry));
    int round = 0;
    ASSERT_TRUE(entry->GetInteger("round", &round));
    sum += round;
  }
  // Each thread stored 1 .. kRounds (its round plus one).
  EXPECT_EQ(kThreads * (kRounds * (kRounds + 1LL) / 2), sum);
}

// The uploads go to the loopback server standing in for the local collector;
// the process command line and the collector's port are the test's.
class InstallerStatsTest : public testing::Test {
 protected:
  InstallerStatsTest() : old_min_log_level_(logging::GetMinLogLevel()) {
    // Verbose lines too: the sender says at level 1 that it will not wait.
    logging::SetMinLogLevel(-1);
  }
  ~InstallerStatsTest() override {
    logging::SetMinLogLevel(old_min_log_level_);
  }

  // |replies| is the JSON list of the collector's replies to "/".
  void StartCollector(const std::string& replies) {
    ASSERT_TRUE(server_.Start(R"({"routes": {"/": )" + replies +
                              R"(}, "max_requests": 100, "time_limit": 60})"));
    port_override_ = std::make_unique<ScopedLocalStatsCollectorPortForTesting>(
        server_.port());
  }

  void SetCommandLine(const std::wstring& text) {
    command_line_.reset();
    command_line_ = std::make_unique<test::ScopedCommandLineForTesting>(
        base::CommandLine::FromString(text));
  }

  std::unique_ptr<InstallerStats> MakeStats() {
    // No waits between retries: the tests count retries, not seconds.
    return std::make_unique<InstallerStats>(&ui_, base::TimeDelta());
  }

  // Sends |stats| and runs until its closure has run; |runs| counts the
  // closure's runs, also any that were still queued afterwards.
  bool SendAndWait(InstallerStats* stats, bool wait_for_network, int* runs) {
    *runs = 0;
    base::RunLoop run_loop;
    const bool started = stats->Send(base::Bind(
                                         [](int* runs, base::RunLoop* loop) {
                                           ++*runs;
                                           loop->Quit();
                                         },
                                         runs, &run_loop),
                                     wait_for_network);
    run_loop.Run();
    base::RunLoop().RunUntilIdle();
    return started;
  }

  // The JSON body of |request| as a dictionary; it must be compact JSON.
  static std::unique_ptr<base::DictionaryValue> ParseBody(
      const LoopbackRequest& request) {
    std::unique_ptr<base::Value> value = base::JSONReader::Read(request.body);
    base::DictionaryValue* dictionary = nullptr;
    if (!value || !value->GetAsDictionary(&dictionary)) {
      ADD_FAILURE() << "Not a JSON object: " << request.body;
      return std::make_unique<base::DictionaryValue>();
    }
    // Whole numbers past the int range read back as doubles; the upload
    // writes them as integers.
    std::string compact;
    EXPECT_TRUE(base::JSONWriter::WriteWithOptions(
        *dictionary, base::JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION,
        &compact));
    EXPECT_EQ(compact, request.body);
    value.release();
    return std::unique_ptr<base::DictionaryValue>(dictionary);
  }

  base::MessageLoop loop_;
  RefusingUIDelegate ui_;
  LoopbackServer server_;
  std::unique_ptr<test::ScopedCommandLineForTesting> command_line_;
  std::unique_ptr<ScopedLocalStatsCollectorPortForTesting> port_override_;
  const int old_min_log_level_;
};

TEST_F(InstallerStatsTest, PostsTheTreeOnceAsCompactJson) {
  SetCommandLine(
      L"C:\\setup\\installer.exe --silent \"--tracking=a b\" "
      L"--local-stats-server loose 50%");
  StartCollector(R"([{"body": "thanks"}])");
  std::unique_ptr<InstallerStats> stats = MakeStats();
  stats->writer()->SetString("payload_type", "full_package");
  stats->writer()->SetInteger("installation_success", 1);
  int runs = 0;
  EXPECT_TRUE(SendAndWait(stats.get(), /*wait_for_network=*/true, &runs));
  EXPECT_EQ(1, runs);

  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(1u, requests.size());
  const LoopbackRequest& request = requests[0];
  EXPECT_EQ("POST", request.method);
  EXPECT_EQ("/", request.target);
  EXPECT_FALSE(request.FindHeader("Content-Type"));
  const std::string* user_agent = request.FindHeader("User-Agent");
  ASSERT_TRUE(user_agent);
  EXPECT_EQ("Zorvi NetInstaller/" + GetVersionString(), *user_agent);

  std::unique_ptr<base::DictionaryValue> tree = ParseBody(request);
  std::string text;
  int number = -1;
  EXPECT_TRUE(tree->GetString("payload_type", &text));
  EXPECT_EQ("full_package", text);
  EXPECT_TRUE(tree->GetInteger("installation_success", &number));
  EXPECT_EQ(1, number);
  for (const char* key :
       {"installer_start_time.time", "installation_start_time",
        "stats_sending_time.time"}) {
    ASSERT_TRUE(tree->GetString(key, &text)) << key;
    EXPECT_TRUE(LooksLikeStatsTime(text)) << key << ": " << text;
  }
  for (const char* key :
       {"installer_start_time.elapsed", "stats_sending_time.elapsed"}) {
    number = -1;
    EXPECT_TRUE(tree->GetInteger(key, &number)) << key;
    EXPECT_GE(number, 0) << key;
  }
  const struct {
    const char* key;
    std::string value;
  } strings[] = {
      {"version", GetFullVersion()},
      {"stream", GetStreamName()},
      {"product", GetProductName()},
      {"os.name", "windows"},
      // Without the program, quoted so that it splits back the same;
      // placeholders ("%") are not quoted.
      {"command_line_args",
       "--silent --tracking=\"a b\" --local-stats-server loose 50%"},
  };
  for (const auto& expected : strings) {
    EXPECT_TRUE(tree->GetString(expected.key, &text)) << expected.key;
    EXPECT_EQ(expected.value, text) << expected.key;
  }
  const base::win::OSInfo* os = base::win::OSInfo::GetInstance();
  const struct {
    const char* key;
    int value;
  } integers[] = {
      {"os.version.major", os->version_number().major},
      {"os.version.minor", os->version_number().minor},
      {"os.version.build", os->version_number().build},
      {"os.service_pack.major", os->service_pack().major},
      {"os.service_pack.minor", os->service_pack().minor},
  };
  for (const auto& expected : integers) {
    EXPECT_TRUE(tree->GetInteger(expected.key, &number)) << expected.key;
    EXPECT_EQ(expected.value, number) << expected.key;
  }
  // Without download records there is no download summary.
  EXPECT_FALSE(tree->HasKey("wininet_retries"));
  EXPECT_FALSE(tree->HasKey("download_ips"));
}

TEST_F(InstallerStatsTest, GoesToTheLocalCollectorOrTheFeedbackUrl) {
  const std::wstring feedback = base::UTF8ToWide(
      Branding::GetInstance()->GetUrl("autoupdate") + "netinstaller/feedback");
  EXPECT_EQ(L"http://127.0.0.1:18081/autoupdate/netinstaller/feedback",
            feedback);
  const struct {
    const wchar_t* command_line;
    std::wstring url;
  } cases[] = {
      {L"installer.exe --silent", feedback},
      {L"installer.exe --local-stats-server", L"http://127.0.0.1:3000/"},
      // A value that is no port is not used.
      {L"installer.exe --local-stats-server=http://stats.example.com:8080/x",
       L"http://127.0.0.1:3000/"},
      {L"installer.exe --local-stats-server=0", L"http://127.0.0.1:3000/"},
      {L"installer.exe --local-stats-server=65536", L"http://127.0.0.1:3000/"},
      // A port is: the collector of a test that starts the installer.
      {L"installer.exe --local-stats-server=4567", L"http://127.0.0.1:4567/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.url, GetStatsUrl(base::CommandLine::FromString(c.command_line)))
        << c.command_line;
  }
  ScopedLocalStatsCollectorPortForTesting port(4321);
  EXPECT_EQ(L"http://127.0.0.1:4321/",
            GetStatsUrl(base::CommandLine::FromString(
                L"installer.exe --local-stats-server")));
}

TEST(InstallerStatsHostsTest, AllowsTheMakerTheLoopbackAndTheBrandingDomain) {
  const std::wstring maker = L"." + base::UTF8ToWide(kMakerDomain);
  struct {
    const char* branding_domain;
    std::vector<std::wstring> hosts;
  } cases[] = {
      {"stats.example.net",
       {maker, L"localhost", L"127.0.0.1", L"stats.example.net"}},
      // The branding's domain is not listed twice.
      {".zorvi.example.com", {maker, L"localhost", L"127.0.0.1"}},
  };
  ASSERT_EQ(std::wstring(L".zorvi.example.com"), maker);
  for (const auto& c : cases) {
    const std::vector<std::wstring> allowed =
        GetStatsAllowedHosts(c.branding_domain);
    EXPECT_EQ(c.hosts, allowed) << c.branding_domain;
    EXPECT_TRUE(IsHostAllowed(L"feedback.zorvi.example.com", allowed));
    EXPECT_TRUE(IsHostAllowed(L"127.0.0.1", allowed));
    EXPECT_FALSE(IsHostAllowed(L"elsewhere.example.org", allowed));
  }
}

TEST_F(InstallerStatsTest, TheClosureRunsOnceWhenTheUploadFails) {
  SetCommandLine(L"installer.exe --local-stats-server");
  StartCollector(R"([{"status": 404, "reason": "Not Found"}])");
  {
    std::unique_ptr<InstallerStats> stats = MakeStats();
    int runs = 0;
    EXPECT_TRUE(SendAndWait(stats.get(), /*wait_for_network=*/true, &runs));
    EXPECT_EQ(1, runs);
  }
  const uint16_t refused_port = server_.port();
  EXPECT_EQ(1u, server_.Stop().size());

  // Nothing listens on the port any more: the connection is refused, which
  // the downloader retries, at most twice more than once when not waiting.
  ScopedLocalStatsCollectorPortForTesting port(refused_port);
  base::ScopedLogCapture log(logging::LOG_VERBOSE);
  std::unique_ptr<InstallerStats> stats = MakeStats();
  int runs = 0;
  EXPECT_TRUE(SendAndWait(stats.get(), /*wait_for_network=*/false, &runs));
  EXPECT_EQ(1, runs);
  EXPECT_TRUE(log.Contains("Don't wait for network when sending stats"));
  EXPECT_TRUE(log.Contains("Download failed"));
}

TEST_F(InstallerStatsTest, NotWaitingForTheNetworkLowersTheRetries) {
  SetCommandLine(L"installer.exe --local-stats-server");
  // Unavailable nine times, then accepted.
  StartCollector(R"([{"status": 503, "times": 9}, {"body": "ok"}])");
  const struct {
    bool wait_for_network;
    size_t requests;
    const char* outcome;
  } cases[] = {
      // The first request and the downloader's retries, one more than the
      // lowered maximum of 2, all unavailable.
      {false, 4, "Download failed"},
      // The default maximum goes on past that: five more unavailable, then
      // accepted.
      {true, 6, "Download completed"},
  };
  size_t expected = 0;
  for (const auto& c : cases) {
    base::ScopedLogCapture log(logging::LOG_INFO);
    std::unique_ptr<InstallerStats> stats = MakeStats();
    int runs = 0;
    EXPECT_TRUE(SendAndWait(stats.get(), c.wait_for_network, &runs));
    EXPECT_EQ(1, runs);
    EXPECT_TRUE(log.Contains(c.outcome)) << c.outcome;
    expected += c.requests;
  }
  EXPECT_EQ(expected, server_.Stop().size());
}

// A collector whose reply's body keeps coming, faster than the downloader's
// minimum speed and for longer than the test: the report reached it with
// the request, and the upload ends at its longest time all the same, its
// closure run once, whether it waits for the network or not: the bound of
// the retries without the network, counted from the reply's head, which
// comes at once. A front end holds its files no longer than that. Both
// uploads at once, so that the test waits that long once.
TEST_F(InstallerStatsTest, AReplyWithoutEndEndsTheUploadAtItsLongestTime) {
  SetCommandLine(L"installer.exe --local-stats-server");
  // 640 bytes a second, five times the minimum below.
  StartCollector(R"([{"body_size": 100000000, "chunk": 64, "pause_ms": 100}])");
  DownloadTimeouts limits;
  limits.connect = base::TimeDelta::FromSeconds(2);
  limits.send = base::TimeDelta::FromSeconds(2);
  limits.receive = base::TimeDelta::FromSeconds(2);
  limits.head = base::TimeDelta::FromSeconds(2);
  limits.low_speed_window = base::TimeDelta::FromSeconds(2);
  limits.low_speed_bytes = 256;
  ScopedDownloadTimeoutsForTesting scoped_limits(limits);
  const base::TimeDelta longest = GetLongestStatsUpload(
      limits, InstallerStats::kMaxRetriesWithoutNetwork, base::TimeDelta());

  struct Upload {
    bool wait_for_network;
    std::unique_ptr<InstallerStats> stats;
    int runs = 0;
    base::TimeDelta took;
  } uploads[] = {{false, MakeStats()}, {true, MakeStats()}};
  struct Progress {
    base::TimeTicks start;
    size_t left;
    base::RunLoop run_loop;
  } progress;
  progress.left = arraysize(uploads);
  base::ScopedLogCapture log(logging::LOG_WARNING);
  // Ends the test's wait should an upload not end.
  base::OneShotTimer watchdog;
  watchdog.Start(FROM_HERE, longest + base::TimeDelta::FromSeconds(60),
                 progress.run_loop.QuitClosure());
  progress.start = base::TimeTicks::Now();
  for (Upload& upload : uploads) {
    EXPECT_TRUE(upload.stats->Send(base::Bind(
                                       [](Upload* upload, Progress* progress) {
                                         ++upload->runs;
                                         upload->took = base::TimeTicks::Now() -
                                                        progress->start;
                                         if (--progress->left == 0)
                                           progress->run_loop.Quit();
                                       },
                                       &upload, &progress),
                                   upload.wait_for_network));
  }
  progress.run_loop.Run();
  base::RunLoop().RunUntilIdle();
  for (const Upload& upload : uploads) {
    SCOPED_TRACE(upload.wait_for_network ? "waiting for the network"
                                         : "not waiting");
    EXPECT_EQ(1, upload.runs);
    EXPECT_GE(upload.took, longest);
    // The server would end the body at its own time limit, a minute.
    EXPECT_LT(upload.took, longest + base::TimeDelta::FromSeconds(30));
  }
  const std::vector<std::string> lines = log.lines();
  const std::string kStopped = "The statistics upload has not ended within";
  EXPECT_EQ(2, std::count_if(lines.begin(), lines.end(),
                             [&kStopped](const std::string& line) {
                               return line.find(kStopped) != std::string::npos;
                             }));
  EXPECT_EQ(arraysize(uploads), server_.Stop().size());
}

// Waiting for the network, tries that cannot connect (the collector's port
// refuses them, as an offline machine's fail) go on past the retries of an
// upload that does not wait; once a try reaches a collector that takes the
// report and never answers, it and the retries of an upload that does not
// wait are all that follow, so that such a collector holds a front end no
// longer than then.
TEST_F(InstallerStatsTest,
       ACollectorThatNeverAnswersGetsTheRetriesOfNoNetwork) {
  SetCommandLine(L"installer.exe --local-stats-server");
  ASSERT_TRUE(server_.Start(R"({"routes": {"/": [{"silent": true}]},)"
                            R"( "listen_later": true, "max_requests": 100,)"
                            R"( "time_limit": 120})"));
  ScopedLocalStatsCollectorPortForTesting port(server_.port());
  DownloadTimeouts limits;
  limits.connect = base::TimeDelta::FromSeconds(2);
  limits.send = base::TimeDelta::FromSeconds(2);
  limits.receive = base::TimeDelta::FromSeconds(2);
  limits.head = base::TimeDelta::FromSeconds(2);
  ScopedDownloadTimeoutsForTesting scoped_limits(limits);
  // Refused tries fail at once: the pause keeps the long maximum from
  // running out before the test sees them and opens the port.
  const base::TimeDelta retry_delay = base::TimeDelta::FromMilliseconds(200);
  InstallerStats stats(&ui_, retry_delay);
  const base::TimeDelta longest = GetLongestStatsUpload(
      limits, InstallerStats::kMaxRetriesWithoutNetwork, retry_delay);
  // More refused retries in a row than the upload without the network has.
  const std::string refused_retries =
      "Retrying " +
      base::IntToString(InstallerStats::kMaxRetriesWithoutNetwork + 2) +
      " of " + base::IntToString(WinInetDownloader::kDefaultMaxRetries);

  struct Progress {
    LoopbackServer* server;
    base::ScopedLogCapture* log;
    const std::string* refused_retries;
    base::TimeTicks listened;
    base::TimeTicks ended;
    int runs = 0;
    base::RunLoop run_loop;
  } progress;
  base::ScopedLogCapture log(logging::LOG_INFO);
  progress.server = &server_;
  progress.log = &log;
  progress.refused_retries = &refused_retries;
  // Opens the port once the refused tries have gone that far.
  base::RepeatingTimer poll;
  poll.Start(FROM_HERE, base::TimeDelta::FromMilliseconds(20),
             base::Bind(
                 [](Progress* progress) {
                   if (!progress->listened.is_null() ||
                       !progress->log->Contains(*progress->refused_retries)) {
                     return;
                   }
                   progress->listened = base::TimeTicks::Now();
                   EXPECT_TRUE(progress->server->Listen());
                 },
                 &progress));
  // Ends the test's wait should the upload not end: the refused tries take
  // about a second, the unanswered ones |longest|.
  base::OneShotTimer watchdog;
  watchdog.Start(FROM_HERE, longest + base::TimeDelta::FromSeconds(120),
                 progress.run_loop.QuitClosure());
  EXPECT_TRUE(stats.Send(base::Bind(
                             [](Progress* progress) {
                               ++progress->runs;
                               progress->ended = base::TimeTicks::Now();
                               progress->run_loop.Quit();
                             },
                             &progress),
                         /*wait_for_network=*/true));
  progress.run_loop.Run();
  poll.Stop();
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(1, progress.runs);
  ASSERT_FALSE(progress.listened.is_null())
      << "the refused tries ended before " << refused_retries;
  EXPECT_TRUE(log.Contains("Download failed"));
  EXPECT_LT(progress.ended - progress.listened,
            retry_delay + longest + base::TimeDelta::FromSeconds(30));
  // The first try that reached it and the retries without the network.
  EXPECT_EQ(static_cast<size_t>(InstallerStats::kMaxRetriesWithoutNetwork + 2),
            server_.Stop().size());
}

TEST_F(InstallerStatsTest, SummarizesTheDownloadRecords) {
  SetCommandLine(L"installer.exe --local-stats-server");
  StartCollector(R"([{"body": "ok"}])");
  // Per fetch, per chunk: the chunk's address or null. A fetch of no
  // chunks has no "download_chunks" list.
  struct {
    std::vector<std::vector<const char*>> fetches;
    int retries;  // -1: no summary
    const char* ips;
  } cases[] = {
      {{}, -1, ""},
      {{{}}, 0, ""},
      {{{nullptr}}, 1, ""},
      {{{"1.2.3.4", nullptr, "1.2.3.4"}, {nullptr, "5.6.7.8"}},
       5,
       "1.2.3.4; 1.2.3.4; 5.6.7.8"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<InstallerStats> stats = MakeStats();
    for (const auto& chunks : c.fetches) {
      StatsWriter fetch = stats->writer()->AddListEntry("fetches");
      fetch.SetInteger("try_number", 1);
      for (const char* address : chunks) {
        StatsWriter chunk = fetch.AddListEntry("download_chunks");
        chunk.SetInteger("chunk_number", 0);
        if (address)
          chunk.SetString("ip", address);
      }
    }
    int runs = 0;
    EXPECT_TRUE(SendAndWait(stats.get(), /*wait_for_network=*/true, &runs));
  }
  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(arraysize(cases), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    std::unique_ptr<base::DictionaryValue> tree = ParseBody(requests[i]);
    int retries = -1;
    std::string ips;
    if (cases[i].retries < 0) {
      EXPECT_FALSE(tree->HasKey("wininet_retries"));
      EXPECT_FALSE(tree->HasKey("download_ips"));
      continue;
    }
    EXPECT_TRUE(tree->GetInteger("wininet_retries", &retries));
    EXPECT_EQ(cases[i].retries, retries);
    EXPECT_TRUE(tree->GetString("download_ips", &ips));
    EXPECT_EQ(cases[i].ips, ips);
  }
}

// The service reads the chunk offsets as unsigned 32-bit integers: past
// 2 GiB they go out as the same whole numbers, neither negative nor as
// doubles ("2147483648.0").
TEST_F(InstallerStatsTest, OffsetsPastTwoGigabytesGoOutAsUnsignedIntegers) {
  SetCommandLine(L"installer.exe --local-stats-server");
  StartCollector(R"([{"body": "ok"}])");
  std::unique_ptr<InstallerStats> stats = MakeStats();
  const struct {
    uint32_t offset;
    const char* text;
  } cases[] = {
      {0x7FFFFFFFu, "2147483647"},
      {0x80000000u, "2147483648"},
      {0xFFFFFFFFu, "4294967295"},
  };
  {
    StatsWriter fetch = stats->writer()->AddListEntry("fetches");
    DownloadEventRecorder recorder(&fetch, "download_chunks");
    for (const auto& c : cases) {
      recorder.OnChunkStart(c.offset);
      recorder.OnChunkEnd(c.offset);
    }
  }
  int runs = 0;
  EXPECT_TRUE(SendAndWait(stats.get(), /*wait_for_network=*/true, &runs));

  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(1u, requests.size());
  const std::string& body = requests[0].body;
  std::unique_ptr<base::DictionaryValue> tree = ParseBody(requests[0]);
  const base::ListValue* fetches = nullptr;
  const base::DictionaryValue* fetch = nullptr;
  const base::ListValue* chunks = nullptr;
  ASSERT_TRUE(tree->GetList("fetches", &fetches));
  ASSERT_TRUE(fetches->GetDictionary(0, &fetch));
  ASSERT_TRUE(fetch->GetList("download_chunks", &chunks));
  ASSERT_EQ(arraysize(cases), chunks->GetSize());
  for (size_t i = 0; i < arraysize(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    // Keys go out in order, so another key follows each of these.
    for (const char* key : {"chunk_start", "chunk_end"}) {
      EXPECT_NE(std::string::npos, body.find("\"" + std::string(key) +
                                             "\":" + cases[i].text + ","))
          << key << " in " << body;
    }
    const base::DictionaryValue* chunk = nullptr;
    ASSERT_TRUE(chunks->GetDictionary(i, &chunk));
    double value = -1;
    EXPECT_TRUE(chunk->GetDouble("chunk_start", &value));
    EXPECT_EQ(static_cast<double>(cases[i].offset), value);
    EXPECT_TRUE(chunk->GetDouble("chunk_end", &value));
    EXPECT_EQ(static_cast<double>(cases[i].offset), value);
  }
}

// Records a download on its own thread while the tree is being sent.
class DownloadRecordingThread : public base::SimpleThread {
 public:
  DownloadRecordingThread(StatsWriter writer, int rounds)
      : base::SimpleThread("InstallerStatsTest"),
        writer_(writer),
        rounds_(rounds) {}

  void Run() override {
    for (int i = 0; i < rounds_; ++i) {
      StatsWriter fetch = writer_.AddListEntry("fetches");
      StatsWriter chunk = fetch.AddListEntry("download_chunks");
      chunk.SetString("ip", "127.0.0.1");
      writer_.Increment("fetcher_restarts");
    }
  }

 private:
  StatsWriter writer_;
  const int rounds_;
};

TEST_F(InstallerStatsTest, SendsAConsistentTreeWhileOtherThreadsWrite) {
  SetCommandLine(L"installer.exe --local-stats-server");
  StartCollector(R"([{"body": "ok"}])");
  std::unique_ptr<InstallerStats> stats = MakeStats();
  std::vector<std::unique_ptr<DownloadRecordingThread>> threads;
  for (int i = 0; i < 3; ++i) {
    threads.push_back(
        std::make_unique<DownloadRecordingThread>(*stats->writer(), 300));
  }
  for (auto& thread : threads)
    thread->Start();
  int runs = 0;
  EXPECT_TRUE(SendAndWait(stats.get(), /*wait_for_network=*/true, &runs));
  EXPECT_EQ(1, runs);
  for (auto& thread : threads)
    thread->Join();

  std::vector<LoopbackRequest> requests = server_.Stop();
  ASSERT_EQ(1u, requests.size());
  std::unique_ptr<base::DictionaryValue> tree = ParseBody(requests[0]);
  // The summary was taken before the tree was written, and records only
  // grow: it counts no more chunks than the tree holds.
  const base::ListValue* fetches = nullptr;
  int retries = 0;
  if (!tree->GetList("fetches", &fetches)) {
    EXPECT_FALSE(tree->HasKey("wininet_retries"));
    return;
  }
  size_t chunks = 0;
  for (size_t i = 0; i < fetches->GetSize(); ++i) {
    const base::DictionaryValue* fetch = nullptr;
    ASSERT_TRUE(fetches->GetDictionary(i, &fetch));
    const base::ListValue* list = nullptr;
    if (fetch->GetList("download_chunks", &list))
      chunks += list->GetSize();
  }
  ASSERT_TRUE(tree->GetInteger("wininet_retries", &retries));
  EXPECT_LE(static_cast<size_t>(retries), chunks);
  EXPECT_LE(chunks, fetches->GetSize());
}

}  // namespace
}  // namespace installer
