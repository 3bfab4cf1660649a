// The additional files that the download service lists, fetched through a
// whole PackageFetcher against a loopback download service: the package
// (the fake package program carrying a small 7z package with a file list)
// and the components are served beside the service's reply.

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/macros.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "base/values.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"
#include "desktop/windows/installer/package_fetcher/test/fake_package_maker.h"
#include "desktop/windows/installer/package_fetcher/test/fetcher_test_fixture.h"
#include "desktop/windows/installer/wininet/test/fake_ui_delegates.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

const char kParseFailure[] =
    "Failed parsing additional file part of JSON reply";

std::string ReadFile(const base::FilePath& path) {
  std::string data;
  EXPECT_TRUE(base::ReadFileToString(path, &data)) << path.value();
  return data;
}

// One file the service lists, served at /files/<route>.
struct Component {
  std::string route;
  std::string body;
  // The "components" entry, where "$URL" stands for the file's URL and
  // "$SUM" for the SHA-256 of |body|.
  std::string entry;
  // More members of the served reply (", \"hold\": true").
  std::string reply_options;
};

std::string PartnerEntry(const std::string& file_name) {
  return "{\"location\": \"$URL\", \"type\": \"partner_content\", "
         "\"archive\": false, \"checksum\": \"$SUM\", \"filename\": \"" +
         file_name + "\"}";
}

Component Partner(const std::string& route, const std::string& file_name) {
  return {route, "content of " + route, PartnerEntry(file_name)};
}

class AdditionalFilesTest : public PackageFetcherTestBase {
 protected:
  AdditionalFilesTest() : PackageFetcherTestBase(&ui_) {}

  // A suite self-extractor: the fake package program answering |config|.
  Component Suite(const std::string& route, const FakePackageConfig& config) {
    const base::FilePath path = temp_.GetPath().Append(L"suite.exe");
    EXPECT_TRUE(MakeFakePackage(path, config));
    return {route, ReadFile(path),
            "{\"location\": \"$URL\", \"type\": \"suite\", \"archive\": true, "
            "\"checksum\": \"$SUM\"}"};
  }

  // Serves the package carrying |archive| (a fixture), the service's reply
  // listing |components| and their files, and fetches once with the
  // install assistant on. Returns the outcome (0 when none came in time).
  uint32_t Fetch(const wchar_t* archive,
                 const std::vector<Component>& components) {
    const base::FilePath package_path = temp_.GetPath().Append(L"package.exe");
    EXPECT_TRUE(MakeFakePackage(package_path, FakePackageConfig(),
                                ReadFixture(archive)));
    const std::string package = ReadFile(package_path);
    // The port is known once the server runs, and the reply holds the
    // URLs: the server starts first with the files, then the service
    // reply is served by a second one.
    std::string routes =
        "\"/package.exe\": [{\"body\": " + JsonBytes(package) + "}]";
    for (const Component& component : components) {
      routes += ", \"/files/" + component.route +
                "\": [{\"body\": " + JsonBytes(component.body) +
                component.reply_options + "}]";
    }
    files_server_ = std::make_unique<LoopbackServer>();
    EXPECT_TRUE(files_server_->Start("{\"routes\": {" + routes +
                                     "}, \"time_limit\": 600}"));
    std::string list;
    for (const Component& component : components) {
      std::string entry = component.entry;
      base::ReplaceSubstringsAfterOffset(
          &entry, 0, "$URL",
          base::WideToUTF8(files_server_->Url("/files/" + component.route)));
      base::ReplaceSubstringsAfterOffset(&entry, 0, "$SUM",
                                         Sha256(component.body));
      list += (list.empty() ? "" : ", ") + entry;
    }
    const std::string reply =
        "{\"installer\": \"" +
        base::WideToUTF8(files_server_->Url("/package.exe")) +
        "\", \"installer_checksum\": \"" + Sha256(package) +
        "\", \"components\": [" + list + "]}";
    service_server_ = std::make_unique<LoopbackServer>();
    EXPECT_TRUE(service_server_->Start(
        "{\"routes\": {\"/service\": [{\"body\": " + JsonBytes(reply) +
        "}]}, \"time_limit\": 600}"));
    switches_.Set("internal-package-server", service_server_->Url("/service"));
    MakeFetcher(Fixtures().Append(L"plain.exe"), /*install_assistant=*/true);
    return PackageFetcherTestBase::Fetch();
  }

  // The records of "addtional_files" of the fetch.
  const base::ListValue* FileRecords() {
    const base::DictionaryValue* fetch = LastFetch();
    const base::ListValue* records = nullptr;
    if (!fetch || !fetch->GetList("addtional_files", &records))
      return nullptr;
    return records;
  }

  // "download_succeeded" of each record, -1 where it is missing.
  std::vector<int> Succeeded() {
    std::vector<int> succeeded;
    const base::ListValue* records = FileRecords();
    for (size_t i = 0; records && i < records->GetSize(); ++i) {
      const base::DictionaryValue* record = nullptr;
      int value = -1;
      if (records->GetDictionary(i, &record))
        record->GetInteger("download_succeeded", &value);
      succeeded.push_back(value);
    }
    return succeeded;
  }

  std::string FilesList() {
    return ReadFile(fetcher_->package_path().Append(L"files_list"));
  }

  base::FilePath SuiteFolder() { return fetcher_->components_path(); }

  // Every file and folder below the package folder with its content
  // ("<folder>" for a folder).
  std::map<base::FilePath::StringType, std::string> PackagePicture() {
    std::map<base::FilePath::StringType, std::string> picture;
    const base::FilePath package = fetcher_->package_path();
    base::FileEnumerator entries(
        package, /*recursive=*/true,
        base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
    for (base::FilePath path = entries.Next(); !path.empty();
         path = entries.Next()) {
      base::FilePath relative;
      EXPECT_TRUE(package.AppendRelativePath(path, &relative));
      picture[relative.value()] =
          entries.GetInfo().IsDirectory() ? "<folder>" : ReadFile(path);
    }
    return picture;
  }

  // Once the download of an additional file is under way (its temporary
  // file is open, so its entry has been read), writes |name| into the
  // package folder and lets the held reply of the file go on; looks every
  // 10 ms while the loop runs.
  void PlaceWhileDownloading(const std::wstring& name,
                             const std::string& content) {
    if (!fetcher_ ||
        !base::PathExists(folder_.Append(L"additional_file.tmp"))) {
      base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
          FROM_HERE,
          base::Bind(&AdditionalFilesTest::PlaceWhileDownloading,
                     base::Unretained(this), name, content),
          base::TimeDelta::FromMilliseconds(10));
      return;
    }
    EXPECT_EQ(
        static_cast<int>(content.size()),
        base::WriteFile(fetcher_->package_path().Append(name), content.data(),
                        static_cast<int>(content.size())));
    EXPECT_TRUE(files_server_->Release());
  }

  RefusingUIDelegate ui_;
  std::unique_ptr<LoopbackServer> files_server_;
  std::unique_ptr<LoopbackServer> service_server_;
};

TEST_F(AdditionalFilesTest, PartnerFilesAreAddedToTheFileList) {
  const Component a = Partner("a", "a.txt");
  const Component b = Partner("b", "b.txt");
  base::ScopedLogCapture log(logging::LOG_INFO);
  ASSERT_EQ(PACKAGE_READY, Fetch(L"listed.7z", {a, b}));
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5}), delegate_.statuses);
  EXPECT_TRUE(log.Contains("We have additional content"));
  const base::FilePath package = fetcher_->package_path();
  EXPECT_EQ(a.body, ReadFile(package.Append(L"a.txt")));
  EXPECT_EQ(b.body, ReadFile(package.Append(L"b.txt")));
  EXPECT_EQ("setup.exe\r\na.txt\r\nb.txt\r\n", FilesList());
  EXPECT_FALSE(base::PathExists(folder_.Append(L"additional_file.tmp")));

  EXPECT_EQ((std::vector<int>{1, 1}), Succeeded());
  const base::DictionaryValue* record = nullptr;
  ASSERT_TRUE(FileRecords()->GetDictionary(1, &record));
  std::string url;
  EXPECT_TRUE(record->GetString("download_url", &url));
  EXPECT_EQ(base::WideToUTF8(files_server_->Url("/files/b")), url);
  const base::ListValue* tries = nullptr;
  ASSERT_TRUE(record->GetList("download_tries", &tries));
  ASSERT_EQ(1u, tries->GetSize());
  const base::DictionaryValue* attempt = nullptr;
  ASSERT_TRUE(tries->GetDictionary(0, &attempt));
  int value = -1;
  EXPECT_TRUE(attempt->GetInteger("try_number", &value));
  EXPECT_EQ(0, value);
  EXPECT_TRUE(attempt->GetInteger("http_status", &value));
  EXPECT_EQ(200, value);
  EXPECT_TRUE(attempt->HasKey("wininet_error"));
  // Times are written as "<key>.time" and "<key>.elapsed" paths.
  for (const char* key : {"download_start_time", "download_end_time"}) {
    std::string time;
    EXPECT_TRUE(attempt->GetString(std::string(key) + ".time", &time)) << key;
    EXPECT_TRUE(attempt->GetInteger(std::string(key) + ".elapsed", &value))
        << key;
  }
}

// Entries that are skipped: the package is still ready, and the file list
// gets the names of the partner files placed (none: an empty line).
TEST_F(AdditionalFilesTest, EntriesThatAreSkipped) {
  FakePackageConfig exits_1;
  exits_1.exit_code = 1;
  FakePackageConfig older;
  older.version = "2393.64";
  struct Case {
    const char* name;
    std::vector<Component> components;
    std::vector<int> succeeded;
    std::string files_list;
    const char* log_line;
    // Whether the suite's self-extractor is left in the suite folder.
    bool sfx_stays;
  } cases[] = {
      {"entry without filename",
       {{"x", "x",
         "{\"location\": \"$URL\", \"type\": \"partner_content\", "
         "\"archive\": false, \"checksum\": \"$SUM\"}"},
        Partner("a", "a.txt")},
       {-1, 1},
       "setup.exe\r\na.txt\r\n",
       kParseFailure,
       false},
      // A checksum that no file can match is refused before any download.
      {"checksum in uppercase",
       {{"x", "x",
         "{\"location\": \"$URL\", \"type\": \"partner_content\", "
         "\"archive\": false, \"checksum\": \"" +
             base::ToUpperASCII(Sha256("x")) + "\", \"filename\": \"x.txt\"}"},
        Partner("a", "a.txt")},
       {-1, 1},
       "setup.exe\r\na.txt\r\n",
       kParseFailure,
       false},
      {"suite extractor exits with 1",
       {Suite("suite", exits_1)},
       {0},
       "setup.exe\r\n\r\n",
       "Failed extracting SFX archive",
       true},
      {"suite installer older than the installer",
       {Suite("suite", older)},
       {0},
       "setup.exe\r\n\r\n",
       "Component version didn't pass check",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_.statuses.clear();
    root_.Clear();
    base::ScopedLogCapture log(logging::LOG_INFO);
    ASSERT_EQ(PACKAGE_READY, Fetch(L"listed.7z", c.components));
    EXPECT_EQ(c.succeeded, Succeeded());
    EXPECT_EQ(c.files_list, FilesList());
    EXPECT_TRUE(log.Contains(c.log_line));
    EXPECT_EQ(c.sfx_stays,
              base::PathExists(SuiteFolder().Append(L"suite_sfx.exe")));
    fetcher_.reset();
  }
}

TEST_F(AdditionalFilesTest, ChecksumThatNeverMatchesIsTriedFourTimes) {
  Component bad = Partner("bad", "bad.txt");
  base::ReplaceSubstringsAfterOffset(&bad.entry, 0, "$SUM",
                                     Sha256("other content"));
  ASSERT_EQ(PACKAGE_READY, Fetch(L"listed.7z", {bad}));
  const base::DictionaryValue* record = nullptr;
  ASSERT_TRUE(FileRecords()->GetDictionary(0, &record));
  const base::ListValue* tries = nullptr;
  ASSERT_TRUE(record->GetList("download_tries", &tries));
  std::vector<int> numbers;
  for (size_t i = 0; i < tries->GetSize(); ++i) {
    const base::DictionaryValue* attempt = nullptr;
    int number = -1;
    ASSERT_TRUE(tries->GetDictionary(i, &attempt));
    EXPECT_TRUE(attempt->GetInteger("try_number", &number));
    numbers.push_back(number);
  }
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), numbers);
  EXPECT_EQ((std::vector<int>{0}), Succeeded());
  EXPECT_FALSE(base::PathExists(fetcher_->package_path().Append(L"bad.txt")));
  EXPECT_FALSE(base::PathExists(folder_.Append(L"additional_file.tmp")));
  size_t downloads = 0;
  for (const LoopbackRequest& request : files_server_->Stop())
    downloads += request.target == "/files/bad";
  EXPECT_EQ(4u, downloads);
}

TEST_F(AdditionalFilesTest, SuiteIsUnpackedAndChecked) {
  ASSERT_EQ(PACKAGE_READY,
            Fetch(L"listed.7z", {Suite("suite", FakePackageConfig())}));
  EXPECT_EQ((std::vector<int>{1}), Succeeded());
  EXPECT_TRUE(base::PathExists(SuiteFolder().Append(L"suite_installer.exe")));
  EXPECT_FALSE(base::PathExists(SuiteFolder().Append(L"suite_sfx.exe")));
  // An archive entry places no partner file: only the line break.
  EXPECT_EQ("setup.exe\r\n\r\n", FilesList());
  const base::DictionaryValue* record = nullptr;
  ASSERT_TRUE(FileRecords()->GetDictionary(0, &record));
  std::string version;
  EXPECT_TRUE(record->GetString("internal_version", &version));
  EXPECT_EQ(FakePackageConfig().version, version);
}

// A file name from the service is one plain name: anything that could reach
// outside the package folder or split a line of the file list is refused.
TEST_F(AdditionalFilesTest, FileNamesMustBePlainNames) {
  const char* const names[] = {
      "..\\\\escaped.txt",
      "../escaped.txt",
      "sub\\\\a.txt",
      "sub/a.txt",
      "..",
      ".",
      "c:escaped.txt",
      "a.txt:stream",
      "two\\r\\nlines",
      "tab\\there",
      "",
  };
  std::vector<Component> components;
  for (size_t i = 0; i < arraysize(names); ++i) {
    components.push_back(
        {"n" + std::to_string(i), "bad", PartnerEntry(names[i])});
  }
  components.push_back(Partner("ok", "ok.txt"));
  base::ScopedLogCapture log(logging::LOG_ERROR);
  ASSERT_EQ(PACKAGE_READY, Fetch(L"listed.7z", components));
  EXPECT_EQ("setup.exe\r\nok.txt\r\n", FilesList());
  size_t parse_failures = 0;
  for (const std::string& line : log.lines())
    parse_failures += line.find(kParseFailure) != std::string::npos;
  EXPECT_EQ(arraysize(names), parse_failures);
  // Nothing was downloaded for the refused names, so nothing was placed.
  for (const LoopbackRequest& request : files_server_->Stop()) {
    EXPECT_FALSE(base::StartsWith(request.target, "/files/n",
                                  base::CompareCase::SENSITIVE))
        << request.target;
  }
  EXPECT_FALSE(base::PathExists(folder_.Append(L"escaped.txt")));
  EXPECT_FALSE(base::PathExists(temp_.GetPath().Append(L"escaped.txt")));
}

// A partner file never takes the name of a file or folder of the package,
// as the system names files (case, trailing dots and spaces, short names),
// nor the name of a file list or a device: each is refused before its
// download, and the package stays as it was checked.
TEST_F(AdditionalFilesTest, NamesTakenInThePackageAreRefused) {
  std::vector<std::string> names = {
      "setup.exe",        "SETUP.EXE.", "setup.exe ",  "Setup.exe . .",
      "files_list",       "Files_List", "FILES_LIST.", "root_files_list",
      "Root_Files_List ", "nul",        "NUL.txt",     "com1",
      "Lpt9.log",         "locales",    "Locales.",    " . ",
  };
  // The short name that the system gives "resources.pak" of the package,
  // when it gives one: the same in a folder that holds that name alone.
  const base::FilePath scratch = temp_.GetPath().Append(L"short");
  ASSERT_TRUE(base::CreateDirectory(scratch));
  const base::FilePath long_name = scratch.Append(L"resources.pak");
  ASSERT_EQ(0, base::WriteFile(long_name, "", 0));
  wchar_t short_path[MAX_PATH] = {};
  const DWORD length =
      ::GetShortPathNameW(long_name.value().c_str(), short_path, MAX_PATH);
  const base::FilePath short_name = base::FilePath(short_path).BaseName();
  if (length > 0 && length < MAX_PATH && short_name != long_name.BaseName())
    names.push_back(base::WideToUTF8(short_name.value()));

  std::vector<Component> components;
  for (size_t i = 0; i < names.size(); ++i) {
    components.push_back(
        {"n" + std::to_string(i), "partner", PartnerEntry(names[i])});
  }
  // Two partner files of one name: the second finds the first in place.
  const Component first = Partner("first", "twice.txt");
  const Component second = Partner("second", "twice.txt");
  const Component ok = Partner("ok", "ok.txt");
  components.push_back(first);
  components.push_back(second);
  components.push_back(ok);
  base::ScopedLogCapture log(logging::LOG_WARNING);
  ASSERT_EQ(PACKAGE_READY, Fetch(L"listed.7z", components));

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(
        log.Contains("Refusing the additional file name \"" + name + "\""));
  }
  size_t parse_failures = 0;
  for (const std::string& line : log.lines())
    parse_failures += line.find(kParseFailure) != std::string::npos;
  EXPECT_EQ(names.size() + 1, parse_failures);
  // The package as it was unpacked, with the two files placed.
  const std::map<base::FilePath::StringType, std::string> expected = {
      {L"setup.exe", "setup"},
      {L"files_list", "setup.exe\r\ntwice.txt\r\nok.txt\r\n"},
      {L"locales", "<folder>"},
      {L"locales\\en.txt", "en"},
      {L"resources.pak", "resources"},
      {L"twice.txt", first.body},
      {L"ok.txt", ok.body},
  };
  EXPECT_EQ(expected, PackagePicture());
  // A refused name is not downloaded.
  for (const LoopbackRequest& request : files_server_->Stop()) {
    EXPECT_TRUE(request.target == "/package.exe" ||
                request.target == "/files/first" ||
                request.target == "/files/ok")
        << request.target;
  }
}

// A file that takes the partner file's name while it downloads is not
// replaced: the move fails, and the download is removed.
TEST_F(AdditionalFilesTest, MoveNeverReplaces) {
  Component late = Partner("late", "late.txt");
  late.reply_options = ", \"hold\": true";
  PlaceWhileDownloading(L"late.txt", "mine");
  base::ScopedLogCapture log(logging::LOG_ERROR);
  ASSERT_EQ(PACKAGE_READY, Fetch(L"listed.7z", {late}));
  EXPECT_TRUE(log.Contains("Failed moving additional file into place"));
  EXPECT_EQ("mine", ReadFile(fetcher_->package_path().Append(L"late.txt")));
  EXPECT_EQ("setup.exe\r\n\r\n", FilesList());
  EXPECT_EQ((std::vector<int>{0}), Succeeded());
  EXPECT_FALSE(base::PathExists(folder_.Append(L"additional_file.tmp")));
}

// A file list without a final line break gets one before the names, so the
// last name of the package and the first partner file stay apart.
TEST_F(AdditionalFilesTest, FileListWithoutFinalLineBreak) {
  ASSERT_EQ(PACKAGE_READY,
            Fetch(L"listed_without_break.7z", {Partner("a", "a.txt")}));
  EXPECT_EQ("setup.exe\r\na.txt\r\n", FilesList());
}

}  // namespace
}  // namespace installer
