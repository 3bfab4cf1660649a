/*
 * Runs Status::ValidatePath() on real folders, files, shortcuts and install logs made below a
 * temporary folder, then compares the accessors and the logged lines with what the disk holds.
 * StatusTest lays out an empty folder_, points the shortcut paths at test folders and installs a
 * fake that answers the access question; ExistingInstallationTest adds an installation on top.
 * ScopedLogCapture gathers the log lines, whose order shows which steps a Status took and where it
 * stopped. The fake, the path overrides and the log handler act on the whole process, so they are
 * set before a Status is computed and undone when the test ends. Two tests at the end do without
 * the fixture and put their questions to the system itself.
 */
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/install_folder.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <utility>
#include <vector>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_path_override.h"
#include "base/test/scoped_temp_dir.h"
#include "base/threading/simple_thread.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/shortcut.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/installer_features.h"
#include "desktop/windows/installer/service/current_user.h"
#include "desktop/windows/installer/service/privileges.h"
#include "desktop/windows/installer/service/security_util.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// Collects the lines logged while it exists, verbose ones included: the
// Status's own verbose lines (the reasons it gives) apart from the
// warnings and errors of every file.
class ScopedLogCapture {
 public:
  // The old level is read in the initializer list, before the body lowers it. current_ is set
  // before the handler is installed, because Handler() uses it without a null check. Severities
  // below INFO are the verbose ones, so a minimum of -1 lets the first verbose level through.
  ScopedLogCapture() : old_min_level_(logging::GetMinLogLevel()) {
    current_ = this;
    logging::SetMinLogLevel(-1);
    logging::SetLogMessageHandler(&Handler);
  }
  // Undoes the constructor with the handler first, so that no line can reach Handler() once
  // current_ is null. A capture puts back no earlier handler, so two of them must not overlap: the
  // end of the inner one would also end the outer one.
  ~ScopedLogCapture() {
    logging::SetLogMessageHandler(nullptr);
    logging::SetMinLogLevel(old_min_level_);
    current_ = nullptr;
  }

  // The verbose lines of status.cc, in order.
  std::vector<std::string> reasons;
  // Lines of INFO and above, from anywhere.
  std::vector<std::string> infos;
  // Lines of WARNING and above, from anywhere.
  std::vector<std::string> problems;

 private:
  // Static because the logging library takes a plain function pointer; the instance is reached
  // through current_. A line of WARNING or above lands in both infos and problems, so an exact
  // check of infos also rules out unexpected warnings.
  static bool Handler(int severity,
                      const char* file,
                      int line,
                      size_t message_start,
                      const std::string& str) {
    // What stands before message_start is the logger's prefix with the place in the source, which
    // would make comparisons depend on where a line is logged.
    std::string text = str.substr(message_start);
    // Takes off the newline that ends a log message. Blanks at the end go too, which matters to a
    // test that expects a text ending in one.
    base::TrimWhitespaceASCII(text, base::TRIM_TRAILING, &text);
    if (severity < logging::LOG_INFO) {
      // Verbose lines from other files are dropped, so that the tests can compare the whole list
      // of reasons without knowing what the helpers of Status log.
      if (base::EndsWith(file, "status.cc", base::CompareCase::SENSITIVE))
        current_->reasons.push_back(text);
    } else {
      current_->infos.push_back(text);
      if (severity >= logging::LOG_WARNING)
        current_->problems.push_back(text);
    }
    // True tells the logging library that the line is dealt with, so it is not written to the
    // usual log as well.
    return true;
  }

  // The capture that receives lines now, or null outside the life of one. It is not guarded by a
  // lock.
  static ScopedLogCapture* current_;
  const int old_min_level_;

  DISALLOW_COPY_AND_ASSIGN(ScopedLogCapture);
};

ScopedLogCapture* ScopedLogCapture::current_ = nullptr;

// Answers the access question as the test says, and records it.
class FakeAccessQueries : public PrivilegeQueries {
 public:
  // A fixed answer keeps the outcome independent of the account that runs the tests.
  bool IsUserAdmin(bool check_linked_token) override { return false; }
  bool HasAccess(const base::string16& object_name,
                 SE_OBJECT_TYPE object_type,
                 ACCESS_MASK desired_access) override {
    // The type is checked here, in the fake, so each test that triggers a query covers it without
    // storing it in asked.
    EXPECT_EQ(SE_FILE_OBJECT, object_type);
    asked.push_back(std::make_pair(object_name, desired_access));
    return grant;
  }

  // Read at the time of the query: a test changes it before it calls ValidatePath(), not after.
  bool grant = true;
  // Grows over the life of the fixture, across several Status objects. A test that counts the
  // queries of one Status in a loop has to clear it first.
  std::vector<std::pair<base::string16, ACCESS_MASK>> asked;
};

// The mask expected for a folder that exists. For one still to be made the query goes to its
// parent instead, with FILE_ADD_SUBDIRECTORY.
const ACCESS_MASK kFolderAccess = 0x1201BF;

class StatusTest : public testing::Test {
 protected:
  // Keeps a pointer to queries_, which is therefore declared before scoped_queries_: members are
  // built in that order and destroyed in the reverse one, so the fake is there for as long as it
  // is installed.
  StatusTest() : scoped_queries_(&queries_) {}

  void SetUp() override {
    // The install log is XML read through COM, and shortcuts are resolved
    // through it: the Settings run a Status in an apartment of its own.
    ASSERT_TRUE(com_.Succeeded());
    // A failed ASSERT returns from the function it stands in and no further. A derived SetUp() has
    // to look at HasFatalFailure() before it builds on these folders.
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    root_ = temp_dir_.GetPath();
    folder_ = root_.Append(L"Zorvi");
    ASSERT_TRUE(base::CreateDirectory(folder_));
    // Shortcut folders of the test's own, never the user's.
    start_menu_ = root_.Append(L"Start Menu");
    pins_ = root_.Append(L"TaskBar");
    ASSERT_TRUE(base::CreateDirectory(start_menu_));
    ASSERT_TRUE(base::CreateDirectory(pins_));
    start_menu_override_.reset(
        new base::ScopedPathOverride(base::DIR_START_MENU, start_menu_));
    pins_override_.reset(
        new base::ScopedPathOverride(base::DIR_TASKBAR_PINS, pins_));
  }

  // Ends the overrides in the reverse order of their making, while the folders they point to still
  // exist.
  void TearDown() override {
    pins_override_.reset();
    start_menu_override_.reset();
  }

  // Makes missing parent folders first, so callers can name a nested file straight away, and
  // replaces a file that is there. The bytes go out as given, which is why the ini texts spell out
  // \r\n. An empty text is fine: 0 bytes are expected and 0 written.
  void WriteText(const base::FilePath& path, const std::string& text) {
    ASSERT_TRUE(base::CreateDirectory(path.DirName()));
    ASSERT_EQ(
        static_cast<int>(text.size()),
        base::WriteFile(path, text.data(), static_cast<int>(text.size())));
  }

  void SaveLog(const InstallLog& log, const base::FilePath& path) {
    ASSERT_TRUE(InstallLog::Save(log, path));
  }

  // Replaces a link of the same name, so a test can turn a recorded shortcut to another target
  // without touching the log. Returning the path lets the caller store it in a log field in the
  // same statement. The check is an EXPECT because ASSERT needs a function that returns void.
  base::FilePath MakeShortcut(const base::FilePath& shortcut,
                              const base::FilePath& target) {
    base::win::ShortcutProperties properties;
    properties.set_target(target);
    EXPECT_TRUE(base::win::CreateOrUpdateShortcutLink(
        shortcut, properties, base::win::SHORTCUT_CREATE_ALWAYS));
    return shortcut;
  }

  // A drive letter that names no drive now.
  base::string16 MissingDrive() {
    // Bit 0 of the mask stands for A, so Z is bit 25. The search goes down from Z and ends at D,
    // and the result has no backslash, such as "Z:"; callers add what follows.
    DWORD drives = ::GetLogicalDrives();
    for (wchar_t letter = L'Z'; letter >= L'D'; --letter) {
      if (!(drives & (1u << (letter - L'A'))))
        return base::string16(1, letter) + L":";
    }
    // Letters D to Z are all taken. The caller has to check for this, since an empty drive would
    // turn its paths into relative ones.
    return base::string16();
  }

  // Declared first and so destroyed last, after the members that may still depend on COM. It
  // covers the thread that runs the test and no other.
  base::win::ScopedCOMInitializer com_;
  FakeAccessQueries queries_;
  ScopedPrivilegeQueriesForTesting scoped_queries_;
  base::ScopedTempDir temp_dir_;
  base::FilePath root_;
  base::FilePath folder_;
  base::FilePath start_menu_;
  base::FilePath pins_;
  std::unique_ptr<base::ScopedPathOverride> start_menu_override_;
  std::unique_ptr<base::ScopedPathOverride> pins_override_;
};

// Each refused path must leave the other results at their negative or empty values and give two
// texts: a short reason in the log and the fuller refusal() for the user.
TEST_F(StatusTest, RefusedPaths) {
  base::FilePath file = root_.Append(L"file.txt");
  WriteText(file, "x");
  // Asserted before the table is built, as the last rows are made from it.
  const base::string16 missing_drive = MissingDrive();
  ASSERT_FALSE(missing_drive.empty());

  const std::string kRelative =
      "is relative: a folder begins with a drive (\"C:\\\") or a network "
      "share (\"\\\\server\\share\\\")";
  const std::string kInvalid =
      "is no valid folder path: a name in it holds a control character or "
      "one of ?\"<>*|:, begins with a blank, ends with a blank or a dot, or "
      "names a device";
  const std::string kQuote =
      "holds a double quote: a quoted folder that ends in a backslash keeps "
      "its closing quote, and the rest of the command line with it; leave "
      "the last backslash out";
  // The rows around the length limit count the drive as well: 3 characters for "C:\" plus 245 make
  // 248, the first length refused, and 3 plus 250 make the 253 that the message names. The row
  // with a quote at its end is longer still, yet must report the quote, so that check has to come
  // before the one for length.
  struct Case {
    base::string16 path;
    const char* reason;
    std::string refusal;
  } const kCases[] = {
      {L"", "Path is empty", "is empty"},
      {L"Zorvi", "Path is relative", kRelative},
      {L"Programs\\Zorvi", "Path is relative", kRelative},
      {L"\\Zorvi", "Path is relative", kRelative},
      {L"C:Zorvi", "Path is relative", kRelative},
      // Switches given where a folder was expected.
      {L"--silent", "Path is relative", kRelative},
      {L"/S", "Path is relative", kRelative},
      {L"-installfolder=C:\\Zorvi", "Path is not a valid Win32 path", kInvalid},
      {L"C:\\Zorvi|x", "Path is not a valid Win32 path", kInvalid},
      {L"C:\\Zorvi\\con", "Path is not a valid Win32 path", kInvalid},
      {L"C:\\Zorvi \\x", "Path is not a valid Win32 path", kInvalid},
      // What "C:\Program Files\Zorvi\" --silent" gives on a command line.
      {L"C:\\Program Files\\Zorvi\" --silent", "Path is not a valid Win32 path",
       kQuote},
      // The quote is named first, also in a path that is too long.
      {L"C:\\" + base::string16(250, L'a') + L"\"",
       "Path is not a valid Win32 path", kQuote},
      {L"C:\\" + base::string16(250, L'a'), "Path is not a valid Win32 path",
       "is too long: 253 characters, where a folder has fewer than 248"},
      {L"C:\\" + base::string16(245, L'a'), "Path is not a valid Win32 path",
       "is too long: 248 characters, where a folder has fewer than 248"},
      {file.value(), "Path is a file path", "is a file"},
      {file.Append(L"child").value(), "Path is child of a file (invalid)",
       "lies below a file"},
      {file.Append(L"child\\grandchild").value(),
       "Path is child of a file (invalid)", "lies below a file"},
      {missing_drive + L"\\Zorvi",
       "Path is a root folder that's not valid (probably invalid drive "
       "letter)",
       "is on a drive that does not exist"},
      {missing_drive + L"\\",
       "Path is a root folder that's not valid "
       "(probably invalid drive letter)",
       "is on a drive that does not exist"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    ScopedLogCapture log;
    Status status(/*replace_brimel=*/false);
    status.ValidatePath(base::FilePath(c.path));
    EXPECT_FALSE(status.valid_install_path());
    EXPECT_FALSE(status.existing_installation());
    EXPECT_FALSE(status.has_write_access());
    EXPECT_TRUE(status.valid_parent().empty());
    EXPECT_EQ(c.path, status.path().value());
    EXPECT_EQ(c.refusal, status.refusal());
    // Two lines and no more: the path, then the reason, after which nothing else is tried. The
    // ASSERT also guards the two index accesses below.
    ASSERT_EQ(2u, log.reasons.size());
    // The capture trims the end of a line, so the expected text is trimmed alike. For the empty
    // path "Initializing status: " becomes "Initializing status:".
    std::string first = "Initializing status: " + base::WideToUTF8(c.path);
    base::TrimWhitespaceASCII(first, base::TRIM_TRAILING, &first);
    EXPECT_EQ(first, log.reasons[0]);
    EXPECT_EQ(c.reason, log.reasons[1]);
    EXPECT_TRUE(log.problems.empty());
    // Never cleared in this loop, so it would also show a query made for an earlier row. A refused
    // path must not get as far as the access check.
    EXPECT_TRUE(queries_.asked.empty());
  }
}

// The plain case of a valid target. It fixes the values a Status has when the folder holds nothing
// to read.
TEST_F(StatusTest, EmptyFolder) {
  ScopedLogCapture log;
  Status status(/*replace_brimel=*/false);
  status.ValidatePath(folder_);
  EXPECT_TRUE(status.valid_install_path());
  EXPECT_TRUE(status.refusal().empty());
  EXPECT_EQ(folder_, status.valid_parent());
  EXPECT_FALSE(status.existing_installation());
  EXPECT_FALSE(status.existing_installation_traces());
  EXPECT_FALSE(status.brimel_installation());
  EXPECT_TRUE(status.has_write_access());
  // kNotRecorded is kept apart from 0, which is what a setting recorded as false gives.
  EXPECT_EQ(Status::kNotRecorded, status.single_profile());
  EXPECT_EQ(Status::kNotRecorded, status.enable_stats());
  EXPECT_EQ(Status::kNotRecorded, status.import_browser_data());
  EXPECT_EQ(Status::kNotRecorded, status.old_product_type());
  EXPECT_TRUE(status.language().empty());
  EXPECT_TRUE(status.profile_path().empty());
  EXPECT_FALSE(status.temporary_shortcut_folder_exists());

  // The access question is put once, for the folder itself as it already exists, and with the
  // wider mask.
  ASSERT_EQ(1u, queries_.asked.size());
  EXPECT_EQ(folder_.value(), queries_.asked[0].first);
  EXPECT_EQ(kFolderAccess, queries_.asked[0].second);

  // The full sequence is compared. Even in an empty folder the settings of the old engine are
  // looked for, as the folder is no existing installation, and that happens after the access
  // check.
  const std::vector<std::string> kExpected = {
      "Initializing status: " + folder_.AsUTF8Unsafe(),
      "Path is a folder",
      "Path is not an existing installation",
      "Determining write access",
      "Reading old product type",
      "Reading old brimel prefs",
  };
  EXPECT_EQ(kExpected, log.reasons);
  EXPECT_TRUE(log.problems.empty());
}

// For a path that does not exist, valid_parent() is the nearest folder above it that does. For
// "a\b\c" below folder_ three levels are missing and the answer is folder_; for "missing\Zorvi" it
// is root_.
TEST_F(StatusTest, FolderStillToBeMade) {
  struct Case {
    base::FilePath path;
    base::FilePath valid_parent;
  } const kCases[] = {
      {folder_.Append(L"new"), folder_},
      {folder_.Append(L"a\\b\\c"), folder_},
      {root_.Append(L"missing\\Zorvi"), root_},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path.value());
    // The queries of the row before would otherwise still be in the list and break the count of
    // one.
    queries_.asked.clear();
    // A refusal of access must show in has_write_access() alone: the path stays valid.
    queries_.grant = false;
    ScopedLogCapture log;
    Status status(/*replace_brimel=*/false);
    status.ValidatePath(c.path);
    EXPECT_TRUE(status.valid_install_path());
    EXPECT_EQ(c.valid_parent, status.valid_parent());
    EXPECT_FALSE(status.existing_installation());
    EXPECT_FALSE(status.has_write_access());
    // Only a sub-folder has to be made in the existing parent.
    ASSERT_EQ(1u, queries_.asked.size());
    EXPECT_EQ(c.valid_parent.value(), queries_.asked[0].first);
    EXPECT_EQ(static_cast<ACCESS_MASK>(FILE_ADD_SUBDIRECTORY),
              queries_.asked[0].second);
    // A lower bound, since the lines after the third are of no interest here; it guards the index
    // accesses below.
    ASSERT_LE(3u, log.reasons.size());
    EXPECT_EQ("Path is valid", log.reasons[1]);
    EXPECT_EQ("Determining write access", log.reasons[2]);
    // Validation looks at the disk but makes none of the missing folders.
    EXPECT_FALSE(base::PathExists(c.path));
  }
}

TEST_F(StatusTest, LauncherWithoutStatusFileLeavesTraces) {
  // The content is a stub: the launcher counts by its presence under this name, without a status
  // file beside it.
  WriteText(folder_.Append(kLauncherFileName), "MZ");
  Status status(/*replace_brimel=*/false);
  status.ValidatePath(folder_);
  EXPECT_TRUE(status.valid_install_path());
  EXPECT_TRUE(status.existing_installation_traces());
  EXPECT_FALSE(status.existing_installation());
}

// Four ways for a status file to be unusable: empty, cut off inside a tag, not XML, and XML with
// another root element. They must all end like a folder with a launcher and no status file, with a
// single warning or error logged.
TEST_F(StatusTest, StatusFileThatDoesNotLoad) {
  const char* const kFiles[] = {"", "<install_log", "not xml at all",
                                "<other_root/>"};
  for (const char* text : kFiles) {
    SCOPED_TRACE(text);
    // Replaces the file of the row before, so the rows share folder_ without affecting one
    // another.
    WriteText(folder_.Append(kInstallationStatusFileName), text);
    WriteText(folder_.Append(kLauncherFileName), "MZ");
    ScopedLogCapture log;
    Status status(/*replace_brimel=*/false);
    status.ValidatePath(folder_);
    EXPECT_TRUE(status.valid_install_path());
    EXPECT_FALSE(status.existing_installation());
    EXPECT_TRUE(status.existing_installation_traces());
    EXPECT_EQ(1u, log.problems.size());
  }
}

// What DeriveInstallationFlags() makes of the flags a log records.
TEST_F(StatusTest, InstallationFlagsFollowWhatTheLogHolds) {
  // What the log records besides the two flags. One entry of one kind is enough to show its
  // effect.
  enum Holds { NOTHING, MACHINE_KEY, USER_KEY, SHORTCUT };
  // The rows pin down two rules. copy_only survives only where the log holds nothing, and then
  // all_users is cleared: (true, true, NOTHING) gives (true, false). A machine key turns all_users
  // on, so (true, false, MACHINE_KEY) gives (false, true), while a user key or a shortcut leaves
  // it as recorded: (true, true, USER_KEY) gives (false, true).
  struct Case {
    bool copy_only;
    bool all_users;
    Holds holds;
    bool expected_copy_only;
    bool expected_all_users;
  } const kCases[] = {
      {true, true, NOTHING, true, false},
      {true, false, NOTHING, true, false},
      {true, false, MACHINE_KEY, false, true},
      {true, false, USER_KEY, false, false},
      {true, true, USER_KEY, false, true},
      {true, false, SHORTCUT, false, false},
      {false, false, NOTHING, false, false},
      {false, true, NOTHING, false, true},
      {false, false, MACHINE_KEY, false, true},
  };
  for (const Case& c : kCases) {
    // Names the row in a failure by its inputs, with the enum value printed as a number.
    SCOPED_TRACE(testing::Message() << c.copy_only << c.all_users << c.holds);
    InstallLog log;
    log.copy_only = c.copy_only;
    log.all_users = c.all_users;
    InstallLog::RegistryKey key;
    key.clean = 1;
    key.path = "Software\\Zorvi";
    if (c.holds == MACHINE_KEY)
      log.hklm_registry.push_back(key);
    if (c.holds == USER_KEY)
      log.hkcu_registry.push_back(key);
    // No such link is made on disk. That the log names one is enough to clear copy_only.
    if (c.holds == SHORTCUT)
      log.quick_launch_shortcut = root_.Append(L"Zorvi.lnk");
    // Saved over the log of the row before; the InstallLog itself is new in each round, so no
    // entries pile up.
    SaveLog(log, folder_.Append(kInstallationStatusFileName));

    Status status(/*replace_brimel=*/false);
    status.ValidatePath(folder_);
    // An ASSERT, as the flags of log() mean nothing for this test unless the log was loaded.
    ASSERT_TRUE(status.existing_installation());
    EXPECT_EQ(c.expected_copy_only, status.log().copy_only);
    EXPECT_EQ(c.expected_all_users, status.log().all_users);
  }
}

class ExistingInstallationTest : public StatusTest {
 protected:
  // The base class makes folder_ and starts COM, both needed by MakeInstallation(), so it has to
  // run first. The check after it stops here if that failed, because a fatal failure in a called
  // function does not end its caller.
  void SetUp() override {
    StatusTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    MakeInstallation(folder_);
  }

  // An installation of this browser in |folder|, with a per-user profile
  // outside it.
  void MakeInstallation(const base::FilePath& folder) {
    // Overwrites launcher_ and the other path members, so after a second call in a test they
    // describe the later folder. The shortcuts are then turned to that folder's files as well, as
    // both calls use the same links.
    launcher_ = folder.Append(kLauncherFileName);
    version_exe_ = folder.Append(L"42.0.2393.65").Append(L"zorvi.exe");
    WriteText(launcher_, "MZ launcher");
    WriteText(version_exe_, "MZ browser");
    WriteText(folder.Append(L"server_tracking_data"), "tracking\nblob");

    // The profile says "pt-BR" while the prefs written below say "de", so the language a Status
    // reports shows which of the two it took.
    profile_ = root_.Append(L"Profiles").Append(L"Zorvi");
    WriteText(profile_.Append(L"Local State"),
              "{\"intl\": {\"app_locale\": \"pt-BR\"}}");
    // In JSON a backslash starts an escape, so those of the path are doubled: C:\a is written as
    // C:\\a. Without this the file would not parse or would name another folder.
    base::string16 profile_json = profile_.value();
    base::ReplaceSubstringsAfterOffset(&profile_json, 0, L"\\", L"\\\\");
    // The booleans are written out, false ones too, so that a value read as 0 can be told from one
    // that was not recorded. The two experiments end in different numbers, and the tests expect
    // the first enabled and the second not.
    WriteText(folder.Append(kInstallerPrefsFileName),
              "{\"single_profile\": false, \"import_browser_data\": true, "
              "\"enable_stats\": false, \"language\": \"de\", "
              "\"welcome-url\": \"http://www.example.com/welcome\", "
              "\"profile_path\": \"" +
                  base::WideToUTF8(profile_json) +
                  "\", "
                  "\"all-installer-experiments\": "
                  "[\"installer-experiment-test@1\", "
                  "\"installer-support-x64-download@2\"]}");

    shortcuts_ = root_.Append(L"Shortcuts");
    ASSERT_TRUE(base::CreateDirectory(shortcuts_));
    // Together with the user key added below, these flags come through the derivation of the flags
    // unchanged, as an installation for one user.
    log_.copy_only = false;
    log_.all_users = false;
    log_.version = "42.0.2393.65";
    log_.subfolder = base::FilePath(L"42.0.2393.65");
    log_.path = folder;
    // To the launcher: found, and left as it is.
    log_.desktop_shortcut =
        MakeShortcut(shortcuts_.Append(L"Desktop Zorvi.lnk"), launcher_);
    // To the version's own executable: found, and made anew.
    log_.start_menu_shortcut =
        MakeShortcut(shortcuts_.Append(L"Start Zorvi.lnk"), version_exe_);
    // Gone.
    log_.quick_launch_shortcut = shortcuts_.Append(L"Quick Zorvi.lnk");
    InstallLog::RegistryKey key;
    key.clean = 1;
    key.path = "Software\\Zorvi";
    log_.hkcu_registry.push_back(key);
    // Saved last, once the paths of the shortcuts and the registry key are in log_. A later change
    // to log_ reaches a Status only if it is saved again.
    SaveLog(log_, folder.Append(kInstallationStatusFileName));
  }

  // Holds what was written to disk. Tests take the paths of the recorded shortcuts from here.
  InstallLog log_;
  base::FilePath launcher_;
  base::FilePath version_exe_;
  base::FilePath profile_;
  base::FilePath shortcuts_;
};

// Follows the settings from each source to its accessor: the install log, the tracking file, the
// prefs and the profile's Local State.
TEST_F(ExistingInstallationTest, ReadsTheInstallation) {
  ScopedLogCapture log;
  Status status(/*replace_brimel=*/false);
  status.ValidatePath(folder_);

  EXPECT_TRUE(status.valid_install_path());
  EXPECT_TRUE(status.existing_installation());
  EXPECT_FALSE(status.brimel_installation());
  EXPECT_FALSE(status.existing_installation_traces());
  EXPECT_TRUE(status.has_write_access());
  EXPECT_EQ("42.0.2393.65", status.log().version);
  EXPECT_FALSE(status.log().all_users);
  EXPECT_FALSE(status.is_http_handler());

  EXPECT_EQ("tracking\nblob", status.tracking_data());
  // The three settings come back as integers: false in the prefs is 0, true is 1.
  EXPECT_EQ(0, status.single_profile());
  EXPECT_EQ(1, status.import_browser_data());
  EXPECT_EQ(0, status.enable_stats());
  EXPECT_EQ("http://www.example.com/welcome", status.welcome_url());
  // The browser's own locale wins over the one the installer stored.
  EXPECT_EQ(L"pt-BR", status.language());
  EXPECT_EQ(profile_, status.profile_path());
  // The settings of the old engine are not looked at for an installation of this browser.
  EXPECT_EQ(Status::kNotRecorded, status.old_product_type());

  EXPECT_TRUE(status.features().IsEnabled(kFeatureExperimentTest));
  EXPECT_FALSE(status.features().IsEnabled(kFeatureSupportX64Download));
  EXPECT_TRUE(status.features().IsEnabled(kFeaturePrefDefaultOverridesSupport));
  // The experiments belong to the features of this Status. Reading them must leave the registry
  // shared by the process as it was, or one folder's experiments would leak into the rest of the
  // program.
  EXPECT_FALSE(
      base::FeatureRegistry::GetInstance()->IsEnabled(kFeatureExperimentTest));

  // Compared letter for letter and in order, so a change to a logged text or to the sequence of
  // steps needs the same change here. The prefs come before the profile, whose path they hold, and
  // the language comes last, as it is read from that profile.
  const std::vector<std::string> kExpected = {
      "Initializing status: " + folder_.AsUTF8Unsafe(),
      "Path is a folder",
      "Path is a existing installation",
      "Testing shortcuts",
      "Determining write access",
      "Determining whether we handled http",
      "Reading exisitng tracking data",
      "Reading existing prefs",
      "Reading existing experiments status",
      "Finding current user profile",
      "Obtaining current user language",
  };
  EXPECT_EQ(kExpected, log.reasons);
  EXPECT_EQ(std::vector<std::string>{"Test experiment was enabled in install "
                                     "folder."},
            log.infos);
}

// Computes a Status the way the Settings do: on a thread of its own, in a
// multi-threaded apartment, handing the result over whole.
class StatusThread : public base::SimpleThread {
 public:
  // status_ starts as an unvalidated Status and is replaced by assignment in Run().
  explicit StatusThread(const base::FilePath& folder)
      : base::SimpleThread("Status"), folder_(folder), status_(false) {}

  // COM is set up per thread, so the fixture's own apartment does not help here. The local Status
  // is declared after com and is destroyed before it; the copy in status_ stays usable once the
  // apartment is gone. If COM fails, Run() returns early and status_ keeps its initial value,
  // which the test's expectations then catch.
  void Run() override {
    base::win::ScopedCOMInitializer com(base::win::ScopedCOMInitializer::kMTA);
    ASSERT_TRUE(com.Succeeded());
    Status status(/*replace_brimel=*/false);
    status.ValidatePath(folder_);
    status_ = status;
  }

  // To be read only after Join(): Run() writes status_ without a lock.
  const Status& status() const { return status_; }

 private:
  const base::FilePath folder_;
  Status status_;
};

TEST_F(ExistingInstallationTest, OnAWorkerThread) {
  StatusThread thread(folder_);
  thread.Start();
  // Waits for Run() to end, which makes the read of status_ below free of a race.
  thread.Join();
  const Status& status = thread.status();
  EXPECT_TRUE(status.existing_installation());
  EXPECT_EQ("42.0.2393.65", status.log().version);
  EXPECT_EQ(L"pt-BR", status.language());
  EXPECT_TRUE(status.desktop_shortcut_exists());
  EXPECT_TRUE(status.features().IsEnabled(kFeatureExperimentTest));
}

TEST_F(ExistingInstallationTest, Shortcuts) {
  // Made before the Status, which looks at the pins during ValidatePath().
  base::FilePath pin = MakeShortcut(pins_.Append(L"Zorvi.lnk"), launcher_);
  ASSERT_TRUE(base::CreateDirectory(start_menu_.Append(L"Zorvi Software")));

  Status status(/*replace_brimel=*/false);
  status.ValidatePath(folder_);
  ASSERT_TRUE(status.existing_installation());

  // The three recorded links cover the three outcomes. The one to the launcher exists and is left
  // alone, the one to the versioned executable exists and is to be made anew, and the one that is
  // gone is neither: a missing link does not ask to be recreated.
  EXPECT_TRUE(status.desktop_shortcut_exists());
  EXPECT_FALSE(status.recreate_desktop_shortcut());
  EXPECT_TRUE(status.start_menu_shortcut_exists());
  EXPECT_TRUE(status.recreate_start_menu_shortcut());
  EXPECT_FALSE(status.quick_launch_shortcut_exists());
  EXPECT_FALSE(status.recreate_quick_launch_shortcut());

  // Before Windows 7 the taskbar has no pins, so the path stays empty even though the link exists
  // in the overridden folder.
  if (base::win::GetVersion() < base::win::VERSION_WIN7) {
    EXPECT_TRUE(status.pinned_shortcut_path().empty());
  } else {
    EXPECT_EQ(pin, status.pinned_shortcut_path());
  }
  // Pinned to the launcher, which is how it should be.
  EXPECT_FALSE(status.recreate_pinned_shortcut());

  EXPECT_TRUE(status.temporary_shortcut_folder_exists());
  EXPECT_EQ(start_menu_.Append(L"Zorvi Software"),
            status.temporary_shortcut_folder());
}

TEST_F(ExistingInstallationTest, ShortcutsToTheBrowserAreMadeAnew) {
  if (base::win::GetVersion() < base::win::VERSION_WIN7)
    GTEST_SKIP() << "Taskbar pins exist from Windows 7 on";
  // This executable lies directly in the folder, not in the version's sub-folder, and links to it
  // must be renewed as well.
  base::FilePath browser_exe = folder_.Append(L"zorvi.exe");
  WriteText(browser_exe, "MZ old browser");
  base::FilePath pin = MakeShortcut(pins_.Append(L"Zorvi.lnk"), browser_exe);
  // Turns the link away from the versioned executable, so that the Windows version alone decides
  // whether it is recreated. The log needs no new save, since it holds the paths of the links and
  // not their targets.
  MakeShortcut(log_.start_menu_shortcut, launcher_);
  // The fixture leaves this link missing; here it comes into being under the path the log already
  // records.
  MakeShortcut(log_.quick_launch_shortcut, browser_exe);

  Status status(/*replace_brimel=*/false);
  status.ValidatePath(folder_);
  ASSERT_TRUE(status.existing_installation());
  EXPECT_EQ(pin, status.pinned_shortcut_path());
  EXPECT_TRUE(status.recreate_pinned_shortcut());
  EXPECT_TRUE(status.quick_launch_shortcut_exists());
  EXPECT_TRUE(status.recreate_quick_launch_shortcut());
  EXPECT_TRUE(status.start_menu_shortcut_exists());
  // The start screen of Windows 8 and later needs the shortcut made anew
  // even where it points at the launcher.
  EXPECT_EQ(base::win::GetVersion() >= base::win::VERSION_WIN8,
            status.recreate_start_menu_shortcut());
  // The fixture makes the Start Menu folder but no "Zorvi Software" in it, unlike the test before.
  EXPECT_FALSE(status.temporary_shortcut_folder_exists());
}

TEST_F(ExistingInstallationTest, FolderNamedOutsideTheCodePage) {
  // Cyrillic and Chinese: no single ANSI code page holds both.
  base::FilePath folder =
      root_.Append(L"\x0417\x043E\x0440\x0432\x0438 \x6D4F\x89C8\x5668");
  ASSERT_TRUE(base::CreateDirectory(folder));
  // Sets up a second installation, beside the one in folder_, and moves the path members to it.
  MakeInstallation(folder);

  Status status(/*replace_brimel=*/false);
  status.ValidatePath(folder);
  EXPECT_TRUE(status.valid_install_path());
  EXPECT_TRUE(status.existing_installation());
  EXPECT_EQ(folder, status.valid_parent());
  EXPECT_EQ("tracking\nblob", status.tracking_data());
  EXPECT_EQ(L"pt-BR", status.language());
  // The name must reach the access check unchanged, with no character lost in a conversion on the
  // way.
  ASSERT_EQ(1u, queries_.asked.size());
  EXPECT_EQ(folder.value(), queries_.asked[0].first);

  Status missing(/*replace_brimel=*/false);
  // A missing sub-folder with such a name, so that the search upwards for an existing parent
  // handles it too.
  missing.ValidatePath(folder.Append(L"\x65B0"));
  EXPECT_TRUE(missing.valid_install_path());
  EXPECT_EQ(folder, missing.valid_parent());

  // The old engine's settings are read through the wide profile calls.
  base::FilePath old_engine = folder.Append(L"\x65E7");
  // Also creates the folder. It holds neither a log nor a launcher, so the old settings are read
  // from it as from a folder without an installation.
  WriteText(old_engine.Append(L"zorviprefs_default.ini"),
            "[System]\r\nZorvi Product=2\r\n");
  Status old_status(/*replace_brimel=*/false);
  old_status.ValidatePath(old_engine);
  EXPECT_EQ(2, old_status.old_product_type());
}

TEST_F(ExistingInstallationTest, ShortcutsInAFolderOutsideTheCodePage) {
  base::FilePath folder = root_.Append(L"\x0417\x043E\x0440\x0432\x0438");
  ASSERT_TRUE(base::CreateDirectory(folder));
  MakeInstallation(folder);
  base::FilePath resolved;
  // Finds out first whether the system can store such a target. If it cannot, the expectations
  // below would judge the shell links and not the Status, so the test is skipped.
  ASSERT_TRUE(base::win::ResolveShortcut(log_.desktop_shortcut, &resolved));
  if (resolved != launcher_) {
    GTEST_SKIP() << "Shell links keep no target outside the ANSI code page "
                    "here (Wine): "
                 << resolved.value();
  }
  Status status(/*replace_brimel=*/false);
  status.ValidatePath(folder);
  EXPECT_TRUE(status.desktop_shortcut_exists());
  EXPECT_TRUE(status.start_menu_shortcut_exists());
  EXPECT_TRUE(status.recreate_start_menu_shortcut());
}

// The installation must still be recognised whatever the prefs hold, since the log alone decides
// that. The first row breaks off in mid-JSON, the second parses but is no dictionary, and in the
// third the values have the wrong types, which are reported together in one line.
TEST_F(ExistingInstallationTest, PrefsThatCannotBeRead) {
  struct Case {
    const char* prefs;
    // Whether the prefs were read (as an empty store) or, a file that does
    // not parse being moved aside, the folder counts as one without them.
    bool read;
    // Part of the one warning expected, not the whole text.
    const char* problem;
  } const kCases[] = {
      {"{\"language\": ", false, "installer_prefs.json"},
      {"[\"installer-experiment-test@1\"]", true, "installer_prefs.json"},
      {"{\"single_profile\": 1, \"import_browser_data\": \"yes\", "
       "\"enable_stats\": null, \"language\": 7, \"welcome-url\": [], "
       "\"all-installer-experiments\": \"installer-experiment-test@1\"}",
       true,
       "single_profile, import_browser_data, enable_stats, language, "
       "welcome-url, all-installer-experiments"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.prefs);
    // Removes what the first row leaves behind; otherwise the check below for the moved file would
    // find it in the later rows.
    base::DeleteFile(folder_.Append(L"installer_prefs.bad"),
                     /*recursive=*/false);
    // Also replaces the prefs the fixture wrote, and with them the profile path. In the rounds
    // after the first the file may have been moved away and is made again.
    WriteText(folder_.Append(kInstallerPrefsFileName), c.prefs);
    ScopedLogCapture log;
    Status status(/*replace_brimel=*/false);
    status.ValidatePath(folder_);
    EXPECT_TRUE(status.existing_installation());
    EXPECT_EQ(Status::kNotRecorded, status.single_profile());
    EXPECT_EQ(Status::kNotRecorded, status.import_browser_data());
    EXPECT_EQ(Status::kNotRecorded, status.enable_stats());
    EXPECT_TRUE(status.welcome_url().empty());
    EXPECT_FALSE(status.features().IsEnabled(kFeatureExperimentTest));
    ASSERT_EQ(1u, log.problems.size());
    EXPECT_NE(std::string::npos, log.problems[0].find(c.problem))
        << log.problems[0];
    // A file that does not parse is renamed, while one that parses but has unusable content stays
    // in place.
    EXPECT_EQ(c.read,
              base::PathExists(folder_.Append(kInstallerPrefsFileName)));
    EXPECT_EQ(!c.read,
              base::PathExists(folder_.Append(L"installer_prefs.bad")));
    // The last logged line tells which way was taken: on to the user's profile after the prefs
    // were read, or back to the old engine's settings when they were not.
    if (c.read) {
      // The profile is found the usual way, without a profile path.
      EXPECT_EQ("Obtaining current user language", log.reasons.back());
      EXPECT_FALSE(status.profile_path().empty());
    } else {
      EXPECT_EQ("Reading old brimel prefs", log.reasons.back());
      EXPECT_TRUE(status.profile_path().empty());
    }
    // Holds on both ways: the stored language is unusable in all rows, and the profile with
    // "pt-BR" is no longer named by the prefs.
    EXPECT_TRUE(status.language().empty());
  }
}

// The same folder is read with both values of replace_brimel. The old engine is recognised each
// time, but counts as an existing installation only if it is to be replaced.
TEST_F(StatusTest, OldEngineInstallation) {
  InstallLog log;
  log.version = "12.18";
  SaveLog(log, folder_.Append(kOldEngineLogFileName));
  // Two values are derived rather than copied. "Multi User=0" turns into a single_profile of 1,
  // and the language is the last name of the directory: "...\locale\de\" gives "de", with the
  // trailing backslash ignored.
  WriteText(folder_.Append(L"zorviprefs_default.ini"),
            "[System]\r\nZorvi Product=2\r\nMulti User=0\r\n"
            "[User Prefs]\r\nLanguage Files Directory=C:\\Program "
            "Files\\Zorvi\\locale\\de\\\r\n");
  // Only an installation of this browser keeps these.
  WriteText(folder_.Append(kInstallerPrefsFileName), "{\"language\": \"fr\"}");

  for (bool replace_brimel : {false, true}) {
    SCOPED_TRACE(replace_brimel);
    Status status(replace_brimel);
    status.ValidatePath(folder_);
    EXPECT_TRUE(status.valid_install_path());
    EXPECT_TRUE(status.brimel_installation());
    EXPECT_EQ(replace_brimel, status.existing_installation());
    EXPECT_FALSE(status.existing_installation_traces());
    EXPECT_EQ("12.18", status.log().version);
    EXPECT_EQ(2, status.old_product_type());
    EXPECT_EQ(1, status.single_profile());
    // Taken from the old ini file; the "fr" of the prefs file must not show up even when the
    // folder counts as an existing installation.
    EXPECT_EQ(L"de", status.language());
    EXPECT_TRUE(status.profile_path().empty());
  }
}

TEST_F(StatusTest, OldEnginePrefs) {
  // An ini file without a usable product, whether missing or 7, gives 0, whereas a folder with no
  // ini file at all gives kNotRecorded. "Multi User" is inverted when present and stays
  // kNotRecorded when absent. The language directory may come without a trailing backslash:
  // "D:\locale\nb" gives "nb".
  struct Case {
    std::string ini;
    int32_t old_product_type;
    int32_t single_profile;
    const wchar_t* language;
  } const kCases[] = {
      {"[System]\r\nZorvi Product=1\r\nMulti User=1\r\n", 1, 0, L""},
      {"[System]\r\nZorvi Product=7\r\n", 0, Status::kNotRecorded, L""},
      {"[System]\r\n", 0, Status::kNotRecorded, L""},
      {"[User Prefs]\r\nLanguage Files Directory=D:\\locale\\nb\r\n", 0,
       Status::kNotRecorded, L"nb"},
      // Cut short by the buffer: not a directory to take a name from.
      {("[User Prefs]\r\nLanguage Files Directory=D:\\" +
        std::string(300, 'x') + "\\nb\r\n"),
       0, Status::kNotRecorded, L""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ini);
    WriteText(folder_.Append(L"zorviprefs_default.ini"), c.ini);
    Status status(/*replace_brimel=*/false);
    status.ValidatePath(folder_);
    EXPECT_FALSE(status.existing_installation());
    EXPECT_EQ(c.old_product_type, status.old_product_type());
    EXPECT_EQ(c.single_profile, status.single_profile());
    EXPECT_EQ(c.language, status.language());
  }
}

// The current user denied writing by the folder's access list, and the
// Status asking the system.
TEST(StatusAccessTest, FolderTheUserMayNotWrite) {
  // Not built on StatusTest, whose fake would answer the access question, so COM and the temporary
  // folder are set up here.
  base::win::ScopedCOMInitializer com;
  base::ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  base::FilePath folder = temp_dir.GetPath().Append(L"Zorvi");
  ASSERT_TRUE(base::CreateDirectory(folder));

  std::vector<uint8_t> sid;
  ASSERT_TRUE(GetCurrentUserSid(&sid));
  wchar_t* sid_text = nullptr;
  ASSERT_TRUE(::ConvertSidToStringSidW(sid.data(), &sid_text));
  // The system allocates the string with LocalAlloc(), so the caller has to free it; the wrapper
  // does so on each way out, failed asserts included.
  ScopedLocalMemory sid_text_memory(sid_text);
  // Writing denied to the user, everything allowed to everyone.
  base::string16 sddl =
      base::string16(L"D:(D;OICI;0x116;;;") + sid_text + L")(A;OICI;FA;;;WD)";
  // In the text above the deny entry stands first. Windows goes through an access list in order,
  // so with the allow entry in front the write access would be granted before the denial is
  // reached. OICI passes both entries on to files and folders below.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  ScopedLocalMemory descriptor_memory(descriptor);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  // Will point into the descriptor, not to memory of its own: it is valid as long as
  // descriptor_memory lives and must not be freed separately.
  PACL dacl = nullptr;
  ASSERT_TRUE(
      ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  // A copy, because SetNamedSecurityInfoW() takes a pointer to non-const characters. Only the
  // access list is set; owner and group are passed as null and stay as they are.
  base::string16 name = folder.value();
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::SetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr));
  // Asks the system whether the list took effect, before anything is expected of Status.
  if (HasAccess(folder.value(), SE_FILE_OBJECT, FILE_GENERIC_WRITE)) {
    GTEST_SKIP() << "The file system keeps no deny entry of an access list "
                    "(Wine on a Unix file system)";
  }

  Status status(/*replace_brimel=*/false);
  status.ValidatePath(folder);
  EXPECT_TRUE(status.valid_install_path());
  EXPECT_FALSE(status.has_write_access());

  // The folder to be made does not exist, so its denied parent is what counts.
  Status child(/*replace_brimel=*/false);
  child.ValidatePath(folder.Append(L"new"));
  EXPECT_TRUE(child.valid_install_path());
  EXPECT_FALSE(child.has_write_access());

  // A counter-check one level up: the denial applies to the folder and what is below it, so a
  // sibling can still be made.
  Status parent(/*replace_brimel=*/false);
  parent.ValidatePath(temp_dir.GetPath().Append(L"other"));
  EXPECT_TRUE(parent.has_write_access());
}

TEST(StatusDriveTest, NonWritableCdRom) {
  // An array and not a pointer to a literal, as the loop writes the drive letter into it.
  wchar_t root[] = L"?:\\";
  bool found = false;
  DWORD drives = ::GetLogicalDrives();
  // Ends at the first CD-ROM drive, with root still holding its letter.
  for (wchar_t letter = L'A'; letter <= L'Z' && !found; ++letter) {
    root[0] = letter;
    // The mask is tested first, so letters without a drive are not asked for their type.
    found = (drives & (1u << (letter - L'A'))) &&
            ::GetDriveTypeW(root) == DRIVE_CDROM;
  }
  if (!found)
    GTEST_SKIP() << "This machine has no CD-ROM drive";
  base::FilePath folder = base::FilePath(root).Append(L"Zorvi");
  // A drive that accepts writes, at its root or in the folder, would not be refused for this
  // reason.
  if (base::PathIsWritable(folder) ||
      base::PathIsWritable(base::FilePath(root))) {
    GTEST_SKIP() << "The CD-ROM drive takes writes";
  }
  ScopedLogCapture log;
  Status status(/*replace_brimel=*/false);
  status.ValidatePath(folder);
  EXPECT_FALSE(status.valid_install_path());
  // As with the other refused paths, the reason is the second line and the last.
  ASSERT_EQ(2u, log.reasons.size());
  EXPECT_EQ("Path is to a non-writable CD-ROM", log.reasons[1]);
}

// Covers both the copy constructor and assignment, the latter being how StatusThread hands over
// its result. assigned starts with replace_brimel off, so finding it on shows that assignment
// replaces the constructor's argument too.
TEST_F(StatusTest, CopiesKeepEverything) {
  Status status(/*replace_brimel=*/true);
  status.ValidatePath(folder_);
  Status copy(status);
  EXPECT_EQ(folder_, copy.path());
  EXPECT_TRUE(copy.valid_install_path());
  EXPECT_TRUE(copy.replace_brimel());
  Status assigned(/*replace_brimel=*/false);
  assigned = status;
  EXPECT_TRUE(assigned.replace_brimel());
  EXPECT_EQ(folder_, assigned.valid_parent());
}

}  // namespace
}  // namespace installer
