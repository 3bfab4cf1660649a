/*
 * Drives a fetcher through whole fetches against loopback HTTP servers and fixture executables,
 * then checks the statuses reported, the statistics stored and the files on disk. A typical case
 * scripts the servers, creates the fetcher over an executable that may carry a payload, and calls
 * Fetch(), which returns the final status. The package server has to start before the service's
 * replies are scripted, because its URL is written into them. Other cases call the worker's
 * version and signature checks, the fake package or the delegate proxy directly, without a fetch.
 */
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"

#include <windows.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/location.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/run_loop.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task_runner.h"
#include "base/test/scoped_path_override.h"
#include "base/test/test_source_root.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "base/values.h"
#include "base/version.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer_stats.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_worker.h"
#include "desktop/windows/installer/package_fetcher/test/fake_package_maker.h"
#include "desktop/windows/installer/package_fetcher/test/fetcher_test_fixture.h"
#include "desktop/windows/installer/wininet/test/fake_ui_delegates.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// The relative paths of the files under |folder|, sorted.
std::vector<base::FilePath::StringType> ListFiles(
    const base::FilePath& folder) {
  std::vector<base::FilePath::StringType> files;
  base::FileEnumerator enumerator(folder, /*recursive=*/true,
                                  base::FileEnumerator::FILES);
  for (base::FilePath path = enumerator.Next(); !path.empty();
       path = enumerator.Next()) {
    // Cuts the folder and one separator: under "C:\p" (4 characters), "C:\p\docs\guide.txt" is cut
    // at 5 and gives "docs\guide.txt". |folder| must therefore come without a trailing separator.
    files.push_back(path.value().substr(folder.value().size() + 1));
  }
  // The enumerator promises no order; sorting lets callers compare two listings with ==.
  std::sort(files.begin(), files.end());
  return files;
}

// The keys of |dictionary|, sorted.
std::vector<std::string> Keys(const base::DictionaryValue& dictionary) {
  std::vector<std::string> keys;
  // Walks the top level only: a nested dictionary such as "start_time", with its own "time" and
  // "elapsed", counts as one key.
  for (base::DictionaryValue::Iterator it(dictionary); !it.IsAtEnd();
       it.Advance()) {
    keys.push_back(it.key());
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Overwrites an existing |to|. A failed ASSERT returns from this helper only, so the calling test
// runs on after the failure is recorded.
void CopyTo(const base::FilePath& from, const base::FilePath& to) {
  ASSERT_TRUE(::CopyFileW(from.value().c_str(), to.value().c_str(),
                          /*bFailIfExists=*/FALSE))
      << from.value();
}

class PackageFetcherTest : public PackageFetcherTestBase {
 protected:
  // The base is constructed before |ui_|, so its constructor may keep this pointer but must not
  // call through it.
  PackageFetcherTest() : PackageFetcherTestBase(&ui_) {}

  std::string LastFetchString(const std::string& key) {
    std::string value;
    const base::DictionaryValue* fetch = LastFetch();
    if (!fetch || !fetch->GetString(key, &value))
      return "<none>";
    return value;
  }

  // The archive lies beside the download under the same stem: zorvi_installer_<stamp>.exe gives
  // zorvi_installer_<stamp>.7z.
  base::FilePath ArchivePath() const {
    return fetcher_->download_path().RemoveExtension().AddExtension(L"7z");
  }

  // Serves |package| at /package.exe and the service's |reply| (where
  // "$PACKAGE" stands for the package's URL) at /service; the fetcher asks
  // the service at /service?channel=test.
  void ServePackage(const std::string& package, const std::string& reply) {
    // The order matters: ServeReplies() reads the package server's URL to fill in "$PACKAGE".
    StartPackageServer(package);
    ServeReplies({reply});
  }

  void StartPackageServer(const std::string& package) {
    // A server left from an earlier call is destroyed here, so a test that loops over cases gets a
    // new one, with its own list of requests, each time round.
    package_server_ = std::make_unique<LoopbackServer>();
    ASSERT_TRUE(package_server_->Start(
        "{\"routes\": {\"/package.exe\": [{\"body\": " + JsonBytes(package) +
        "}]}, \"max_requests\": 400, \"time_limit\": 600}"));
  }

  // The service answers |replies| in turn (the last one repeats).
  void ServeReplies(const std::vector<std::string>& replies) {
    std::string script = "{\"routes\": {\"/service\": [";
    // Without a package server the placeholder still becomes a well-formed URL. The embedded
    // package's test takes this branch, and its reply "{}" does not use the URL.
    const std::string package_url =
        package_server_ ? base::WideToUTF8(package_server_->Url("/package.exe"))
                        : std::string("http://127.0.0.1:9/package.exe");
    for (size_t i = 0; i < replies.size(); ++i) {
      std::string reply = replies[i];
      base::ReplaceSubstringsAfterOffset(&reply, 0, "$PACKAGE", package_url);
      // Each reply becomes one object of the route's list, with a comma before all but the first:
      // replies A and B give [{"body": A}, {"body": B}].
      script +=
          (i ? ", " : "") + std::string("{\"body\": ") + JsonBytes(reply) + "}";
    }
    script += "]}, \"max_requests\": 400, \"time_limit\": 600}";
    service_server_ = std::make_unique<LoopbackServer>();
    ASSERT_TRUE(service_server_->Start(script));
    // Set on every call, so the switch names the server just started and not the one it replaced.
    switches_.Set("internal-package-server",
                  service_server_->Url("/service?channel=test"));
  }

  // A reply naming the package with the checksum of |package|.
  static std::string Reply(const std::string& package,
                           const std::string& extra = std::string()) {
    // |extra| lands inside the object right after the checksum, so it must begin with a comma and
    // hold complete members, as in `, "url_welcome": "..."`. "$PACKAGE" stays a placeholder until
    // ServeReplies() replaces it.
    return "{\"installer\": \"$PACKAGE\", \"installer_checksum\": \"" +
           Sha256(package) + "\"" + extra + "}";
  }

  // A fake setup executable answering |config|, carrying small.7z.
  std::string FakeInstaller(const FakePackageConfig& config) {
    // Every call writes to the same path, which is why the bytes are returned and not the path: a
    // test can hold several packages at once. The checks are EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    const base::FilePath path = temp_.GetPath().Append(L"fake_installer.exe");
    EXPECT_TRUE(MakeFakePackage(path, config, ReadFixture(L"small.7z")));
    std::string data;
    EXPECT_TRUE(base::ReadFileToString(path, &data));
    return data;
  }

  RunningUIDelegate ui_;
  // Null until StartPackageServer() runs; ServeReplies() tests for that.
  std::unique_ptr<LoopbackServer> package_server_;
  std::unique_ptr<LoopbackServer> service_server_;
};

// The clock is read before and after the fetcher is made, so its stamp must lie between the two
// readings.
TEST_F(PackageFetcherTest, PathsCarryTheLocalTimeStamp) {
  base::Time::Exploded before;
  base::Time::Now().LocalExplode(&before);
  MakeFetcher(Fixtures().Append(L"plain.exe"), /*install_assistant=*/true);
  base::Time::Exploded after;
  base::Time::Now().LocalExplode(&after);
  const std::wstring name = fetcher_->download_path().BaseName().value();
  // Equal length also shows that the name has no "_1" suffix, which a fetcher gets when the plain
  // name is already claimed.
  ASSERT_EQ(std::wstring(L"zorvi_installer_YYYYMMDDhhmmss.exe").size(),
            name.size());
  EXPECT_TRUE(base::StartsWith(name, L"zorvi_installer_",
                               base::CompareCase::SENSITIVE));
  // "zorvi_installer_" takes characters 0 to 15 and the stamp the next 14. Only its first 10,
  // YYYYMMDDhh, are compared below; minutes and seconds may differ from both readings.
  const std::wstring stamp = name.substr(16, 14);
  // The local date and hour, unless the clock passed an hour meanwhile.
  const std::wstring hour_before =
      base::StringPrintf(L"%04d%02d%02d%02d", before.year, before.month,
                         before.day_of_month, before.hour);
  const std::wstring hour_after =
      base::StringPrintf(L"%04d%02d%02d%02d", after.year, after.month,
                         after.day_of_month, after.hour);
  EXPECT_TRUE(stamp.compare(0, 10, hour_before) == 0 ||
              stamp.compare(0, 10, hour_after) == 0)
      << stamp;
  // The suite carries the same stamp as the package, so the files of one fetch belong together by
  // name. The two folders are the executables' paths without the extension.
  EXPECT_EQ(L"suite_" + stamp + L".exe",
            fetcher_->suite_path().BaseName().value());
  EXPECT_EQ(folder_, fetcher_->download_path().DirName());
  EXPECT_EQ(fetcher_->download_path().RemoveExtension(),
            fetcher_->package_path());
  EXPECT_EQ(fetcher_->suite_path().RemoveExtension(),
            fetcher_->components_path());

  fetcher_.reset();
  // Without the install assistant there is no suite to fetch, and both of its paths stay empty.
  MakeFetcher(Fixtures().Append(L"plain.exe"), /*install_assistant=*/false);
  EXPECT_TRUE(fetcher_->suite_path().empty());
  EXPECT_TRUE(fetcher_->components_path().empty());
}

// Two installers started in the same second must not share a package: the
// one that ends first would delete it under the other's back end.
TEST_F(PackageFetcherTest, FetchersOfOneSecondTakeNamesOfTheirOwn) {
  MakeFetcher(Fixtures().Append(L"plain.exe"), /*install_assistant=*/true);
  // The claim is a ".lock" file with the package's stem. It has to exist from construction on,
  // before any fetch, for a second fetcher to see the name as taken.
  const base::FilePath first_claim =
      fetcher_->download_path().RemoveExtension().AddExtension(L"lock");
  EXPECT_TRUE(base::PathExists(first_claim));
  // Built directly because the fixture holds a single |fetcher_|, and both fetchers have to be
  // alive at the same time.
  std::unique_ptr<PackageFetcher> second = std::make_unique<PackageFetcher>(
      folder_, &stats_, &ui_, &delegate_, payload_.get(), /*architecture=*/1,
      /*install_assistant=*/true);
  EXPECT_NE(fetcher_->package_path(), second->package_path());
  EXPECT_NE(fetcher_->components_path(), second->components_path());
  // "zorvi_installer_YYYYMMDDhhmmss": the first fetcher's second.
  const std::wstring first = fetcher_->download_path().BaseName().value();
  // 30 characters are the 16 of "zorvi_installer_" and the 14 of the stamp, without the extension.
  const std::wstring stem = first.substr(0, 30);
  // If the clock moved to the next second between the two constructions, the stamps differ by
  // themselves and no suffix is expected; the inequalities above hold either way.
  if (second->download_path().BaseName().value().compare(0, 30, stem) == 0) {
    EXPECT_EQ(stem + L"_1.exe", second->download_path().BaseName().value());
    // Position 15 is the underscore before the stamp, so this reads "suite_YYYYMMDDhhmmss_1.exe":
    // both names of a fetcher get the same suffix.
    EXPECT_EQ(L"suite" + stem.substr(15) + L"_1.exe",
              second->suite_path().BaseName().value());
  }
  // The claim goes with its fetcher.
  fetcher_.reset();
  EXPECT_FALSE(base::PathExists(first_claim));
  second.reset();
}

// An installer that carries its package goes straight from the start (0) to unpacking (3) and
// ready (5), without asking for a URL (1) or downloading (2).
TEST_F(PackageFetcherTest, EmbeddedPackageYieldsAReadyPackageFolder) {
  // The service would record any request; none may come.
  ServeReplies({"{}"});
  MakeFetcher(Fixtures().Append(L"package_installer.exe"),
              /*install_assistant=*/true);
  ASSERT_EQ(PACKAGE_READY, Fetch());
  EXPECT_EQ((std::vector<uint32_t>{0, 3, 5}), delegate_.statuses);

  EXPECT_EQ(ListFiles(base::GetTestBinDir().Append(L"sample_package")),
            ListFiles(fetcher_->package_path()));
  // The archive is only an intermediate: it is gone once the package is unpacked, and no tracking
  // data is written on this path.
  EXPECT_FALSE(base::PathExists(ArchivePath()));
  EXPECT_FALSE(base::PathExists(
      fetcher_->package_path().Append(L"server_tracking_data")));
  // Progress in entries: the total, then each entry's index.
  ASSERT_EQ(1u, delegate_.totals.size());
  // One report per entry: an archive of n entries gives the total n once and then n current
  // values.
  EXPECT_EQ(delegate_.totals[0], delegate_.currents.size());
  EXPECT_EQ("package_ready", LastFetchString("result"));
  EXPECT_TRUE(service_server_->Stop().empty());

  // The worker's end removes the package and the components folder.
  const base::FilePath package = fetcher_->package_path();
  const base::FilePath components = fetcher_->components_path();
  // Nothing was fetched into the components folder here, so the test creates it, with a subfolder
  // to show that the removal is recursive.
  ASSERT_TRUE(base::CreateDirectory(components.Append(L"sub")));
  fetcher_.reset();
  EXPECT_FALSE(base::PathExists(package));
  EXPECT_FALSE(base::PathExists(components));
  // Only what belongs to the fetch is removed; the folder around it and the other files there
  // stay.
  EXPECT_TRUE(base::PathExists(folder_.Append(L"zorvi.dll")));
}

// Released, the package loses at once every file but those in use (a back
// end's program still running from it); the fetcher's end takes the rest.
TEST_F(PackageFetcherTest, ReleasedPackageGoesButForTheFilesInUse) {
  MakeFetcher(Fixtures().Append(L"package_installer.exe"));
  ASSERT_EQ(PACKAGE_READY, Fetch());
  const base::FilePath package = fetcher_->package_path();
  const std::vector<base::FilePath::StringType> files = ListFiles(package);
  // At least three files, so that keeping one in use leaves two or more that have to go.
  ASSERT_LT(2u, files.size());
  // The first file in the listing, so that the ones after it must still go.
  const base::FilePath::StringType in_use = files.front();
  // The handle shares reading but not deletion, so deleting this file fails with a sharing
  // violation for as long as |held| is open.
  base::win::ScopedHandle held(::CreateFileW(
      package.Append(in_use).value().c_str(), GENERIC_READ, FILE_SHARE_READ,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held.IsValid());

  fetcher_->ReleasePackage();
  // The deletion runs on the worker's thread; it is over long before this.
  const base::TimeTicks deadline =
      base::TimeTicks::Now() + base::TimeDelta::FromSeconds(60);
  // Polls until only the held file is left. At the deadline the loop just ends, and the comparison
  // below reports the files that remained.
  while (ListFiles(package).size() > 1 && base::TimeTicks::Now() < deadline)
    ::Sleep(10);
  EXPECT_EQ(std::vector<base::FilePath::StringType>{in_use},
            ListFiles(package));

  // Closed before the fetcher ends; otherwise the last file could not be deleted and the folder
  // would remain.
  held.Close();
  fetcher_.reset();
  EXPECT_FALSE(base::PathExists(package));
}

// The write of the embedded package was not checked: an archive path that
// cannot be written went on to unpack a missing archive.
TEST_F(PackageFetcherTest, EmbeddedPackageThatCannotBeWrittenFailsUnpacking) {
  MakeFetcher(Fixtures().Append(L"package_installer.exe"));
  // A folder in the archive's place makes it impossible to create a file of that name. Unpacking
  // has been reported (3) by the time the write fails, hence 0, 3, 8, and the package folder is
  // never created.
  ASSERT_TRUE(base::CreateDirectory(ArchivePath()));
  ASSERT_EQ(UNPACKING_FAILED, Fetch());
  EXPECT_EQ((std::vector<uint32_t>{0, 3, 8}), delegate_.statuses);
  EXPECT_EQ("Could not write out 7z archive from full package",
            LastFetchString("failure_reason"));
  EXPECT_EQ("unpacking_failed", LastFetchString("result"));
  EXPECT_FALSE(base::PathExists(fetcher_->package_path()));
}

TEST_F(PackageFetcherTest, DownloadPathThatCannotBeCleanedFailsTheStart) {
  MakeFetcher(Fixtures().Append(L"package_installer.exe"));
  // Not removed without recursion: a folder with a file in it.
  const base::FilePath blocker = fetcher_->download_path().Append(L"file");
  ASSERT_TRUE(base::CreateDirectory(fetcher_->download_path()));
  ASSERT_EQ(1, base::WriteFile(blocker, "x", 1));
  ASSERT_EQ(INITIALIZATION_FAILED, Fetch());
  // The cleaning comes before any work on the package: the start fails with neither 1 nor 3
  // reported, the file in the way is kept and no archive is written.
  EXPECT_EQ((std::vector<uint32_t>{0, 6}), delegate_.statuses);
  EXPECT_EQ("Unable to obtain or clean the download/extraction path",
            LastFetchString("failure_reason"));
  EXPECT_EQ("initialization_failed", LastFetchString("result"));
  EXPECT_TRUE(base::PathExists(blocker));
  EXPECT_FALSE(base::PathExists(ArchivePath()));
}

// The whole download path in its successful form: the payload is posted to the service, the reply
// names the package, and the package is downloaded, checked and unpacked.
TEST_F(PackageFetcherTest, DownloadRoadSendsTrackingDataAndUnpacks) {
  const std::string package = FakeInstaller(FakePackageConfig());
  ServePackage(package, Reply(package,
                              ", \"url_welcome\": "
                              "\"http://welcome.example.com/a?b=1\""));
  MakeFetcher(Fixtures().Append(L"unsigned_tracking.exe"));
  ASSERT_EQ(PACKAGE_READY, Fetch());
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 5}), delegate_.statuses);

  const base::FilePath package_folder = fetcher_->package_path();
  std::string tracking;
  ASSERT_TRUE(base::ReadFileToString(
      package_folder.Append(L"server_tracking_data"), &tracking));
  EXPECT_EQ(ReadFixture(L"tracking.txt"), tracking);

  // Written before the package is reported ready.
  const base::FilePath prefs_path =
      package_folder.Append(L"installer_prefs_include.json");
  std::string prefs_text;
  ASSERT_TRUE(base::ReadFileToString(prefs_path, &prefs_text));
  std::unique_ptr<base::Value> prefs = base::JSONReader::Read(prefs_text);
  const base::DictionaryValue* prefs_dictionary = nullptr;
  ASSERT_TRUE(prefs && prefs->GetAsDictionary(&prefs_dictionary));
  std::string welcome;
  // The reply's "url_welcome" reaches the back end under another name, "welcome-url", in the
  // preferences file inside the package folder.
  EXPECT_TRUE(
      prefs_dictionary->GetStringWithoutPathExpansion("welcome-url", &welcome));
  EXPECT_EQ("http://welcome.example.com/a?b=1", welcome);
  // Two of these come from small.7z, the archive in the fake installer; the fetcher adds the
  // preferences and the tracking data beside them.
  EXPECT_EQ((std::vector<std::wstring>{L"docs\\guide.txt",
                                       L"installer_prefs_include.json",
                                       L"readme.txt", L"server_tracking_data"}),
            ListFiles(package_folder));

  // The switch's value is the whole URL; the tracking data is the body.
  const std::vector<LoopbackRequest> requests = service_server_->Stop();
  // ASSERT, since the lines below index the list. A count of one also shows that nothing was asked
  // twice.
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("POST", requests[0].method);
  EXPECT_EQ("/service?channel=test", requests[0].target);
  EXPECT_EQ(ReadFixture(L"tracking.txt"), requests[0].body);
  const std::vector<LoopbackRequest> downloads = package_server_->Stop();
  ASSERT_EQ(1u, downloads.size());
  EXPECT_EQ("GET", downloads[0].method);

  // The statistics of the fetch, by the names the statistics server reads.
  std::string url;
  EXPECT_TRUE(root_.GetString("download_url", &url));
  EXPECT_EQ(base::WideToUTF8(package_server_->Url("/package.exe")), url);
  // Exactly the keys of the fetcher's table, and nothing else.
  EXPECT_EQ((std::vector<std::string>{
                "download_url", "fetches", "installation_start_download_time",
                "installation_start_unpacking_time",
                "installation_unpack_complete_time", "package_ready_time"}),
            Keys(root_));
  const base::DictionaryValue* fetch = LastFetch();
  ASSERT_TRUE(fetch);
  // Starts at -1 so that a value left unset cannot pass for the first try's 0.
  int number = -1;
  EXPECT_TRUE(fetch->GetInteger("try_number", &number));
  EXPECT_EQ(0, number);
  // Each time is a small dictionary, and Get() follows the dots: "start_time.time" is the member
  // "time" of "start_time".
  for (const char* key :
       {"start_time", "fetch_download_url_start_time", "download_start_time",
        "download_end_time", "extract_start_time", "unpack_start_time",
        "unpack_end_time", "package_ready_time"}) {
    const base::Value* value = nullptr;
    EXPECT_TRUE(fetch->Get(std::string(key) + ".time", &value)) << key;
    EXPECT_TRUE(fetch->Get(std::string(key) + ".elapsed", &value)) << key;
  }
  // The full list of keys after a success; "failure_reason" is absent because it is stored only
  // when a fetch fails.
  EXPECT_EQ(
      (std::vector<std::string>{
          "download_chunks", "download_end_time", "download_start_time",
          "download_url", "extract_start_time",
          "fetch_download_url_http_status", "fetch_download_url_start_time",
          "fetch_download_url_wininet_error", "internal_version",
          "package_ready_time", "result", "start_time", "stream", "try_number",
          "unpack_end_time", "unpack_start_time"}),
      Keys(*fetch));
  int http_status = 0;
  EXPECT_TRUE(
      fetch->GetInteger("fetch_download_url_http_status", &http_status));
  EXPECT_EQ(200, http_status);
  EXPECT_TRUE(fetch->HasKey("fetch_download_url_wininet_error"));
  const base::ListValue* chunks = nullptr;
  EXPECT_TRUE(fetch->GetList("download_chunks", &chunks));
  // The package's URL is stored twice, at the root and in the record of this fetch.
  EXPECT_EQ(url, LastFetchString("download_url"));
  // These two are the downloaded package's own answers; the default fake package gives the same
  // version and stream as the running installer, which is why it passes the check.
  EXPECT_EQ(GetInternalVersion(), LastFetchString("internal_version"));
  EXPECT_EQ(GetStreamName(), LastFetchString("stream"));
  EXPECT_EQ("package_ready", LastFetchString("result"));
}

// Neither extra file appears in the package folder: there is no payload to store as tracking data,
// and the reply has no "url_welcome" to turn into preferences.
TEST_F(PackageFetcherTest, WithoutPayloadTheServiceIsAskedWithGet) {
  const std::string package = FakeInstaller(FakePackageConfig());
  ServePackage(package, Reply(package));
  MakeFetcher(Fixtures().Append(L"plain.exe"));
  ASSERT_EQ(PACKAGE_READY, Fetch());
  EXPECT_FALSE(base::PathExists(
      fetcher_->package_path().Append(L"server_tracking_data")));
  EXPECT_FALSE(base::PathExists(
      fetcher_->package_path().Append(L"installer_prefs_include.json")));
  const std::vector<LoopbackRequest> requests = service_server_->Stop();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("GET", requests[0].method);
  EXPECT_EQ("", requests[0].body);
}

// Every way the download road can fail after the service answered: the
// status, the reason stored, and what is left on disk.
TEST_F(PackageFetcherTest, FailuresOfTheDownloadRoad) {
  // The running version is 2393.65, so 2393.64 is just too old and 2394.0 is accepted as newer.
  FakePackageConfig older;
  older.version = "2393.64";
  FakePackageConfig newer;
  newer.version = "2394.0";
  FakePackageConfig other_stream;
  other_stream.stream = "stable";
  FakePackageConfig not_a_version;
  not_a_version.version = "new";

  const std::string good = FakeInstaller(FakePackageConfig());
  std::string wrong_digit = Sha256(good);
  // Changes one digit but keeps the checksum 64 lowercase hex digits: "0" becomes "1", anything
  // else "0". It passes the check of its form and fails only against the downloaded bytes.
  wrong_digit[40] = wrong_digit[40] == '0' ? '1' : '0';
  const std::string upper = base::ToUpperASCII(Sha256(good));
  // The first of these has a payload that is no 7z archive at all; the second has one that is
  // found as an archive but fails while being unpacked. The two end with different statuses.
  const std::string no_archive =
      AppendPayloadTrailer(ReadFixture(L"plain.exe"), "tracking data");
  const std::string broken_archive = AppendPayloadTrailer(
      ReadFixture(L"plain.exe"), ReadFixture(L"broken.7z"));
  // Closes the URL's string and opens the checksum's, so a row can put its own text on either
  // side.
  const char kChecksum[] = "\", \"installer_checksum\": \"";

  struct Case {
    const char* name;
    std::string package;
    // Empty: the checksum of the package is given.
    std::string reply;
    uint32_t status;
    // Null for the row that succeeds; the loop tells the two kinds of row apart by it.
    const char* reason;
    // Whether the package server was asked and a download file was left. This is true for the
    // missing package as well: its request, for /package.exe.missing, reaches the server before it
    // fails.
    bool downloaded;
  } cases[] = {
      {"not JSON", good, "installer=$PACKAGE", DOWNLOAD_FAILED,
       "Failed parsing json reply", false},
      {"trailing comma", good,
       "{\"installer\": \"$PACKAGE\", \"installer_checksum\": \"" +
           Sha256(good) + "\",}",
       DOWNLOAD_FAILED, "Failed parsing json reply", false},
      {"a list", good, "[\"$PACKAGE\"]", DOWNLOAD_FAILED,
       "Failed parsing json reply", false},
      {"installer not a string", good,
       "{\"installer\": 1, \"installer_checksum\": \"" + Sha256(good) + "\"}",
       DOWNLOAD_FAILED, "Failed parsing json reply", false},
      {"checksum not a string", good,
       "{\"installer\": \"$PACKAGE\", \"installer_checksum\": 7}",
       DOWNLOAD_FAILED, "Failed parsing json reply", false},
      {"no checksum", good, "{\"installer\": \"$PACKAGE\"}", DOWNLOAD_FAILED,
       "Failed parsing json reply", false},
      // The checksum's form is checked before anything is downloaded.
      {"checksum in uppercase", good,
       "{\"installer\": \"$PACKAGE" + std::string(kChecksum) + upper + "\"}",
       DOWNLOAD_FAILED, "Failed parsing json reply", false},
      {"checksum a digit short", good,
       "{\"installer\": \"$PACKAGE" + std::string(kChecksum) +
           Sha256(good).substr(1) + "\"}",
       DOWNLOAD_FAILED, "Failed parsing json reply", false},
      {"not an HTTP URL", good,
       "{\"installer\": \"file:///C:/windows/notepad.exe" +
           std::string(kChecksum) + Sha256(good) + "\"}",
       DOWNLOAD_FAILED, "Failed parsing json reply", false},
      {"a digit wrong", good,
       "{\"installer\": \"$PACKAGE" + std::string(kChecksum) + wrong_digit +
           "\"}",
       DOWNLOAD_FAILED, "Checksum incorrect for the downloaded package", true},
      {"package missing", good,
       "{\"installer\": \"$PACKAGE.missing" + std::string(kChecksum) +
           Sha256(good) + "\"}",
       DOWNLOAD_FAILED, "Failed downloading the Zorvi package", true},
      {"older version", FakeInstaller(older), "", DOWNLOAD_FAILED,
       "Downloaded package failed version check", true},
      {"not a version", FakeInstaller(not_a_version), "", DOWNLOAD_FAILED,
       "Downloaded package failed version check", true},
      {"other stream", FakeInstaller(other_stream), "", DOWNLOAD_FAILED,
       "Downloaded package failed version check", true},
      {"no 7z payload", no_archive, "", DOWNLOAD_FAILED,
       "Could not find 7z payload in full package", true},
      {"broken archive", broken_archive, "", UNPACKING_FAILED,
       "Archive unpacking failed", true},
      {"newer version", FakeInstaller(newer), "", PACKAGE_READY, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The delegate outlives the fetchers of the loop, so statuses of the row before would
    // otherwise stay in front.
    delegate_.statuses.clear();
    ServePackage(c.package, c.reply.empty() ? Reply(c.package) : c.reply);
    MakeFetcher(Fixtures().Append(L"plain.exe"));
    EXPECT_EQ(c.status, Fetch());
    if (c.reason) {
      // Past the checks the package is being unpacked (3).
      std::vector<uint32_t> expected = {0, 1, 2};
      // Two rows get as far as unpacking. A package without a 7z payload gives 0, 1, 2, 3, 7,
      // since the archive is looked for after 3 is reported; a broken archive gives 0, 1, 2, 3, 8.
      // The other failures stop at 0, 1, 2, 7.
      if (c.status == UNPACKING_FAILED ||
          std::string(c.reason) ==
              "Could not find 7z payload in full package") {
        expected.push_back(UNPACKING_PACKAGE);
      }
      expected.push_back(c.status);
      EXPECT_EQ(expected, delegate_.statuses);
      EXPECT_EQ(c.reason, LastFetchString("failure_reason"));
      EXPECT_EQ(PackageFetcherStatusToString(
                    static_cast<PackageFetcherStatus>(c.status)),
                LastFetchString("result"));
      // The package folder exists only when unpacking began.
      EXPECT_EQ(c.status == UNPACKING_FAILED,
                base::PathExists(fetcher_->package_path()));
    } else {
      EXPECT_EQ("package_ready", LastFetchString("result"));
      EXPECT_TRUE(base::PathExists(fetcher_->package_path()));
    }
    EXPECT_EQ(c.downloaded, base::PathExists(fetcher_->download_path()));
    // Stop() returns the requests received, so an empty list means that the reply was refused
    // before anything was downloaded.
    EXPECT_EQ(c.downloaded, !package_server_->Stop().empty());
    service_server_->Stop();
    // The worker's end removes everything of the fetch.
    const base::FilePath download = fetcher_->download_path();
    // The path was copied above because the fetcher that holds it ends here. A failed fetch keeps
    // its files until then.
    fetcher_.reset();
    EXPECT_FALSE(base::PathExists(download));
    EXPECT_FALSE(base::PathExists(download.RemoveExtension()));
    EXPECT_FALSE(
        base::PathExists(download.RemoveExtension().AddExtension(L"7z")));
  }
}

TEST_F(PackageFetcherTest, URLRequestRefusedOutsideTheAllowedHosts) {
  switches_.Set("internal-package-server",
                L"http://packages.example.net/netinstaller/beta");
  MakeFetcher(Fixtures().Append(L"plain.exe"));
  EXPECT_EQ(DOWNLOAD_FAILED, Fetch());
  // Refused before the service answers, so 2 is not reported; a reply that arrives but cannot be
  // used gives 0, 1, 2, 7 instead.
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 7}), delegate_.statuses);
  EXPECT_EQ("Failed fetching the download URL",
            LastFetchString("failure_reason"));
}

// One fetcher is started twice, and both tries are kept: the second adds its own record to
// "fetches" and leaves the first unchanged.
TEST_F(PackageFetcherTest, StartingAgainAfterAFailureCountsTheTry) {
  const std::string package = FakeInstaller(FakePackageConfig());
  StartPackageServer(package);
  // The first answer is no JSON, the second names the package.
  ServeReplies({"no reply", Reply(package)});
  MakeFetcher(Fixtures().Append(L"plain.exe"));
  ASSERT_EQ(DOWNLOAD_FAILED, Fetch());
  int restarts = 0;
  EXPECT_TRUE(root_.GetInteger("fetcher_restarts", &restarts));
  // The restart is already counted here, before the second Fetch(), and the count is still 1 after
  // that one succeeds.
  EXPECT_EQ(1, restarts);
  ASSERT_EQ(PACKAGE_READY, Fetch());
  // Not cleared between the tries, so the list holds the four statuses of the failure followed by
  // the five of the success.
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 7, 0, 1, 2, 3, 5}),
            delegate_.statuses);

  const base::ListValue* fetches = nullptr;
  ASSERT_TRUE(root_.GetList("fetches", &fetches));
  ASSERT_EQ(2u, fetches->GetSize());
  const base::DictionaryValue* first = nullptr;
  ASSERT_TRUE(fetches->GetDictionary(0, &first));
  int number = -1;
  EXPECT_TRUE(first->GetInteger("try_number", &number));
  EXPECT_EQ(0, number);
  std::string text;
  EXPECT_TRUE(first->GetString("result", &text));
  EXPECT_EQ("download_failed", text);
  EXPECT_TRUE(first->GetString("failure_reason", &text));
  EXPECT_EQ("Failed parsing json reply", text);
  const base::DictionaryValue* second = LastFetch();
  EXPECT_TRUE(second->GetInteger("try_number", &number));
  EXPECT_EQ(1, number);
  // The second record starts empty; the reason of the first failure is not carried over.
  EXPECT_FALSE(second->HasKey("failure_reason"));
  EXPECT_TRUE(root_.GetInteger("fetcher_restarts", &restarts));
  EXPECT_EQ(1, restarts);
}

// With a signed running installer the download must carry the maker's
// valid signature.
TEST_F(PackageFetcherTest, SignedInstallerChecksTheSigner) {
  // Makes the signed file pass for the running executable until the test ends. That decides
  // whether signatures are checked; the file given to MakeFetcher() below only supplies the
  // payload.
  base::ScopedPathOverride signed_exe(
      base::FILE_EXE, Fixtures().Append(L"package_installer_maker.exe"));
  ASSERT_TRUE(PackageFetcherWorker::ShouldCheckSignatures());
  struct Case {
    const wchar_t* package;
    uint32_t status;
  } cases[] = {
      {L"package_installer_maker.exe", PACKAGE_READY},
      {L"package_installer_another.exe", DOWNLOAD_FAILED},
      {L"package_installer_tampered.exe", DOWNLOAD_FAILED},
      {L"package_installer.exe", DOWNLOAD_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    delegate_.statuses.clear();
    // The reply carries the right checksum for every row, so a rejected package has passed that
    // check and fails on its signature alone.
    const std::string package = ReadFixture(c.package);
    ServePackage(package, Reply(package));
    MakeFetcher(Fixtures().Append(L"plain.exe"));
    EXPECT_EQ(c.status, Fetch());
    if (c.status == DOWNLOAD_FAILED) {
      EXPECT_EQ("Signature incorrect for the downloaded package",
                LastFetchString("failure_reason"));
    } else {
      EXPECT_EQ(ListFiles(base::GetTestBinDir().Append(L"sample_package")),
                ListFiles(fetcher_->package_path()));
    }
    fetcher_.reset();
  }
}

TEST_F(PackageFetcherTest, UnsignedInstallerSkipsTheSignerCheck) {
  base::ScopedPathOverride unsigned_exe(base::FILE_EXE,
                                        Fixtures().Append(L"plain.exe"));
  EXPECT_FALSE(PackageFetcherWorker::ShouldCheckSignatures());
  // The same package that fails in the test above under a signed installer; here it is accepted by
  // its checksum and version.
  const std::string package = ReadFixture(L"package_installer_another.exe");
  ServePackage(package, Reply(package));
  MakeFetcher(Fixtures().Append(L"plain.exe"));
  EXPECT_EQ(PACKAGE_READY, Fetch());
}

TEST_F(PackageFetcherTest, CheckVersionRecordsTheAnswers) {
  struct Case {
    const char* version;
    const char* stream;
    bool check_stream;
    bool passes;
  } cases[] = {
      {"2393.65", "beta", true, true},  {"2393.65.1", "beta", true, true},
      {"2393.64", "beta", true, false}, {"", "beta", true, false},
      {"2393.65", "Beta", true, false}, {"2393.65", "stable", false, true},
  };
  // The rows below are written around these two values. If either changes, the test stops here
  // instead of reporting every row as wrong.
  ASSERT_EQ("2393.65", GetInternalVersion());
  ASSERT_EQ("beta", GetStreamName());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.stream);
    FakePackageConfig config;
    config.version = c.version;
    config.stream = c.stream;
    const base::FilePath path = temp_.GetPath().Append(L"versioned.exe");
    ASSERT_TRUE(MakeFakePackage(path, config));
    // A fresh record per row, so that an answer from the row before cannot satisfy the lookups
    // below.
    base::DictionaryValue record_root;
    StatsWriter record(&record_root, &lock_, base::TimeTicks::Now());
    EXPECT_EQ(c.passes, PackageFetcherWorker::CheckVersion(path, c.check_stream,
                                                           &record));
    std::string text;
    // The version is recorded whatever the outcome, even when it is too old or empty.
    EXPECT_TRUE(record_root.GetString("internal_version", &text));
    EXPECT_EQ(c.version, text);
    // The stream is asked only after the version passed, and when wanted.
    const bool asked = c.check_stream && base::Version(c.version).IsValid() &&
                       std::string(c.version) >= "2393.65";
    // When the stream was not asked for, its key must be missing from the record, and the lookup
    // has to fail.
    EXPECT_EQ(asked, record_root.GetString("stream", &text));
    if (asked) {
      EXPECT_EQ(c.stream, text);
    }
  }
}

// The real setup executable answers with the same text as the fake one.
TEST_F(PackageFetcherTest, SetupExecutableAnswersLikeTheFake) {
  const base::FilePath setup = folder_.Append(L"setup.exe");
  CopyTo(Fixtures().Append(L"plain.exe"), setup);
  base::DictionaryValue record_root;
  StatsWriter record(&record_root, &lock_, base::TimeTicks::Now());
  // The installer's own version is enough: the check wants at least the running version, not a
  // newer one.
  EXPECT_TRUE(PackageFetcherWorker::CheckVersion(setup, true, &record));
  std::string text;
  EXPECT_TRUE(record_root.GetString("internal_version", &text));
  EXPECT_EQ(GetInternalVersion(), text);
  EXPECT_TRUE(record_root.GetString("stream", &text));
  EXPECT_EQ(GetStreamName(), text);
}

TEST_F(PackageFetcherTest, FakePackageSelfExtracts) {
  FakePackageConfig config;
  // Neither the usual 0 nor the -1 that |exit_code| starts with, so a match proves that the
  // configured code was returned.
  config.exit_code = 3;
  const base::FilePath sfx = temp_.GetPath().Append(L"suite_sfx.exe");
  ASSERT_TRUE(MakeFakePackage(sfx, config));
  base::CommandLine command_line(sfx);
  std::string output;
  int exit_code = -1;
  base::Process process =
      base::LaunchProcess(command_line, base::LaunchOptions());
  ASSERT_TRUE(process.IsValid());
  // The extracted file is looked at only after the process has ended, when it is completely
  // written.
  ASSERT_TRUE(process.WaitForExit(&exit_code));
  EXPECT_EQ(3, exit_code);
  std::string copy;
  std::string original;
  ASSERT_TRUE(base::ReadFileToString(
      temp_.GetPath().Append(L"suite_installer.exe"), &copy));
  ASSERT_TRUE(base::ReadFileToString(sfx, &original));
  // What it extracts is a byte-for-byte copy of itself, under the name suite_installer.exe in the
  // same folder.
  EXPECT_EQ(original, copy);
}

TEST_F(PackageFetcherTest, ProxyDropsReportsAfterDetaching) {
  // The test's own thread plays the owner's thread, so reports wait in its queue until the loop is
  // run; this lets the test place the detach between posting and running.
  scoped_refptr<PackageFetcherDelegateProxy> proxy(
      new PackageFetcherDelegateProxy(base::ThreadTaskRunnerHandle::Get(),
                                      &delegate_, &ui_));
  proxy->SetTotalProgress(10);
  proxy->SetCurrentProgress(4);
  proxy->NotifyStatusChanged(DOWNLOADING_PACKAGE);
  int replies = 0;
  proxy->RunUICallbackAndPostReply(
      base::Bind([](HWND window) { return 5; }),
      base::ThreadTaskRunnerHandle::Get(),
      base::Bind([](int* replies, int result) { *replies += result; },
                 &replies));
  // Nothing reaches the owner before its loop runs.
  EXPECT_TRUE(delegate_.statuses.empty());
  // Runs tasks posted by other tasks too, so the reply, which is posted only after the UI callback
  // has run, arrives within this one call.
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ((std::vector<uint32_t>{10}), delegate_.totals);
  EXPECT_EQ((std::vector<uint32_t>{4}), delegate_.currents);
  EXPECT_EQ((std::vector<uint32_t>{2}), delegate_.statuses);
  // Replies are added up, so 5 means that the result arrived exactly once; a second one would make
  // it 10.
  EXPECT_EQ(5, replies);

  // Posted before the detach, run after it: dropped.
  proxy->NotifyStatusChanged(PACKAGE_READY);
  proxy->SetCurrentProgress(5);
  proxy->DetachDelegates();
  proxy->NotifyStatusChanged(DOWNLOAD_FAILED);
  proxy->RunUICallbackAndPostReply(
      base::Bind([](HWND window) { return 5; }),
      base::ThreadTaskRunnerHandle::Get(),
      base::Bind([](int* replies, int result) { *replies += result; },
                 &replies));
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ((std::vector<uint32_t>{2}), delegate_.statuses);
  EXPECT_EQ((std::vector<uint32_t>{4}), delegate_.currents);
  // Still 5: the UI callback's result did not get through after the detach. A reply of 0 would not
  // show in this sum.
  EXPECT_EQ(5, replies);
}

// Mutated service replies: no crash, and every fetch ends ready or with the
// download failure.
TEST_F(PackageFetcherTest, MutatedRepliesEndReadyOrFailed) {
  const std::string package = FakeInstaller(FakePackageConfig());
  StartPackageServer(package);
  // The components mix an unknown type, a number and a type that is a list, so that the mutations
  // start from a reply that already has odd members.
  const std::string valid = Reply(
      package,
      ", \"url_welcome\": \"http://welcome.example.com/\", \"components\": "
      "[{\"type\": \"other\"}, 3, {\"type\": [1]}]");
  // The package's URL stays whole: a mutated port would make the downloader
  // retry a host that never answers.
  const size_t url_start = valid.find("$PACKAGE");
  const size_t url_end = url_start + strlen("$PACKAGE");
  const std::string alphabet = "{}[]\",:0123456789abcdef \\tnul.-e";
  // A fixed seed gives the same sequence of mutations on every run, so a failure can be repeated.
  std::mt19937 random(20261212);
  std::vector<std::string> replies;
  for (int i = 0; i < 100; ++i) {
    std::string reply = valid;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int edit = 0; edit < edits; ++edit) {
      size_t at = random() % reply.size();
      // Looked up again for every edit, because an insertion or deletion before the placeholder
      // moves it.
      const size_t url_at = reply.find("$PACKAGE");
      if (url_at != std::string::npos && at >= url_at &&
          at < url_at + (url_end - url_start)) {
        // A position inside the placeholder moves to its start. In the unedited reply it covers 15
        // to 22, so 18 becomes 15: erasing and replacing then do nothing, and an insertion lands
        // between the quote and the URL.
        at = url_at;
      }
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          if (at != url_at)
            reply.erase(at, 1);
          break;
        case 1:
          reply.insert(at, 1, c);
          break;
        default:
          if (at != url_at)
            reply[at] = c;
          break;
      }
    }
    replies.push_back(reply);
  }
  // The replies are served in order and each fetch asks once, so reply i belongs to fetch i and
  // the trace below shows the text that was answered.
  ServeReplies(replies);
  // One fetcher runs all the fetches, so it is also started again after successes, not only after
  // failures.
  MakeFetcher(Fixtures().Append(L"plain.exe"));
  int ready = 0;
  for (size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(replies[i]);
    const uint32_t status = Fetch();
    EXPECT_TRUE(status == PACKAGE_READY || status == DOWNLOAD_FAILED) << status;
    ready += status == PACKAGE_READY;
  }
  // Some mutations leave the reply usable.
  EXPECT_GT(ready, 0);
}

}  // namespace
}  // namespace installer
