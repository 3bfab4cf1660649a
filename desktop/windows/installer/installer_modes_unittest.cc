/*
 * Exercises the installer's small modes against real files, events and processes: the help text,
 * the naming and claiming of log files, the SSE2 check, the folder-permission mode and the
 * uninstall batch. For the permission mode the fixture puts switches on the process command line,
 * creates the two named events the mode opens, and hands the folder's access list to a store that
 * records writes as text. A test then calls RunSetFolderPermission(), on a second thread where the
 * mode has to wait for a signal from the test, and reads the recorded writes afterwards.
 */
#include "desktop/windows/installer/installer_modes.h"

#include <windows.h>

#include <sddl.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/test_source_root.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/service/security_store.h"
#include "desktop/windows/installer/service/security_util.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// The golden file is the help text as the product's users see it; a change
// of a single character there is a change of the product.
TEST(InstallerModesTest, HelpTextMatchesGoldenFile) {
  const base::FilePath golden = base::GetTestSourceRoot()
                                    .Append(L"test")
                                    .Append(L"data")
                                    .Append(L"help")
                                    .Append(L"installer_help.txt");
  std::string expected;
  // A missing golden file ends the test here with its path, instead of showing as a long
  // difference against an empty string.
  ASSERT_TRUE(base::ReadFileToString(golden, &expected)) << golden.value();
  // PrintHelp() passes the same LoadTxtResource() list, so the string compared is the one that
  // goes to the console, language line included.
  EXPECT_EQ(expected, FormatHelpText(LoadTxtResource()));
}

TEST(InstallerModesTest, HelpTextWithoutLanguagesKeepsItsLines) {
  const std::string text = FormatHelpText({});
  // An empty list joins to nothing, so the newline after the heading meets the two that open the
  // features section: three in a row.
  EXPECT_NE(std::string::npos,
            text.find("Languages available for the language option:\n\n\n"
                      "Features available through command-line switches:\n"));
}

TEST(InstallerModesTest, FormatWithProductName) {
  // The last row has no "%s": printf ignores the surplus argument, and help rows such as "True."
  // rely on that.
  const struct {
    const char* format;
    bool lower_case;
    const char* expected;
  } kCases[] = {
      {"%s Installer", false, "Zorvi Installer"},
      {"%s_installer", true, "zorvi_installer"},
      {"True for %s Stable.", false, "True for Zorvi Stable."},
      {"No name here.", false, "No name here."},
  };
  for (const auto& test_case : kCases) {
    EXPECT_EQ(test_case.expected,
              FormatWithProductName(test_case.format, test_case.lower_case))
        << test_case.format;
  }
}

TEST(InstallerModesTest, InstallerTempFolderName) {
  EXPECT_EQ(L"Zorvi Installer", GetInstallerTempFolderName());
}

// Month, day, hour, minute and second have one digit each, so a lost zero in the padding shows:
// the expected stamp is 20260307050409. The fields left at zero are not read by
// MakeInstallerLogPath().
base::Time::Exploded MakeExploded() {
  base::Time::Exploded now = {};
  now.year = 2026;
  now.month = 3;
  now.day_of_month = 7;
  now.hour = 5;
  now.minute = 4;
  now.second = 9;
  return now;
}

TEST(InstallerModesTest, LogPathInInstallerFolderOfTemp) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath folder = temp.GetPath().Append(L"Zorvi Installer");
  EXPECT_EQ(folder.Append(L"zorvi_installer_20260307050409.log").value(),
            MakeInstallerLogPath(temp.GetPath(), MakeExploded()).value());
  // Computing the path has created the folder as a side effect; the log file itself is made later,
  // by ClaimInstallerLogFile().
  EXPECT_TRUE(base::DirectoryExists(folder));
  // An existing folder is used as it is.
  EXPECT_EQ(folder.Append(L"zorvi_installer_20260307050409.log").value(),
            MakeInstallerLogPath(temp.GetPath(), MakeExploded()).value());
}

TEST(InstallerModesTest, LogPathIsBareNameWithoutFolder) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  // A file where the folder should be.
  const base::FilePath file = temp.GetPath().Append(L"Zorvi Installer");
  ASSERT_EQ(1, base::WriteFile(file, "x", 1));
  EXPECT_EQ(L"zorvi_installer_20260307050409.log",
            MakeInstallerLogPath(temp.GetPath(), MakeExploded()).value());
  // An empty folder stands for an unknown one: the check in MakeInstallerLogPath() stops before it
  // tries any work directory.
  EXPECT_EQ(L"zorvi_installer_20260307050409.log",
            MakeInstallerLogPath(base::FilePath(), MakeExploded()).value());
}

TEST(InstallerModesTest, LogFileOfThisRunLiesInTemp) {
  const base::FilePath path = InitInstallerLogging();
  base::FilePath temp;
  ASSERT_TRUE(base::GetTempDir(&temp));
  EXPECT_EQ(temp.Append(L"Zorvi Installer").value(), path.DirName().value());
  // The file is this run's, made empty.
  int64_t size = -1;
  // The size starts at -1 so that a call that leaves it unset cannot pass for an empty file.
  EXPECT_TRUE(base::GetFileSize(path, &size));
  EXPECT_EQ(0, size);
  // This log lies in the real temporary folder, not in a scoped one, so the test has to remove it
  // itself.
  EXPECT_TRUE(base::DeleteFile(path, /*recursive=*/false));
  const base::string16 name = path.BaseName().value();
  // "zorvi_installer_" + 14 digits (+ "_" and a number when another process
  // took the name in the same second) + ".log".
  ASSERT_LE(16u + 14u + 4u, name.size()) << name;
  EXPECT_EQ(0u, name.find(L"zorvi_installer_"));
  EXPECT_EQ(std::wstring::npos,
            name.substr(16, 14).find_first_not_of(L"0123456789"));
  // 30 is the prefix of 16 plus the 14 digits, and 4 is ".log". A name ending in "_1.log" has 36
  // characters, which leaves 2 for |rest|. The length check above keeps the unsigned subtraction
  // from wrapping.
  const base::string16 rest = name.substr(30, name.size() - 30 - 4);
  if (!rest.empty()) {
    // At least "_" and one digit: the digit search below finds nothing wrong in an empty string,
    // so a lone "_" would pass it.
    ASSERT_LE(2u, rest.size()) << name;
    EXPECT_EQ(L'_', rest[0]) << name;
    EXPECT_EQ(std::wstring::npos,
              rest.substr(1).find_first_not_of(L"0123456789"))
        << name;
  }
  EXPECT_EQ(L".log", name.substr(name.size() - 4));
}

// Processes started within one second compute one log name: each gets a
// file of its own, and a file that is there already is left as it was.
TEST(InstallerModesTest, LogFilesOfOneSecondAreApart) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath path =
      temp.GetPath().Append(L"zorvi_installer_20260307050409.log");
  // Takes the unsuffixed name, so that the claims below have to start at "_1".
  ASSERT_EQ(5, base::WriteFile(path, "other", 5));

  EXPECT_EQ(temp.GetPath().Append(L"zorvi_installer_20260307050409_1.log"),
            ClaimInstallerLogFile(path));
  // The first claim left "_1" on disk, so the same call now moves one further.
  EXPECT_EQ(temp.GetPath().Append(L"zorvi_installer_20260307050409_2.log"),
            ClaimInstallerLogFile(path));
  std::string text;
  ASSERT_TRUE(base::ReadFileToString(path, &text));
  EXPECT_EQ("other", text);

  // Claimed at once by many: every name once.
  const int kClaims = 12;
  // Sized before the threads start: each thread writes its own element, so the vector never
  // reallocates under them and needs no lock.
  std::vector<base::FilePath> claimed(kClaims);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClaims; ++i) {
    // |i| is captured by value, since the loop changes it while the threads are running.
    threads.emplace_back(
        [&claimed, &path, i] { claimed[i] = ClaimInstallerLogFile(path); });
  }
  for (std::thread& thread : threads)
    thread.join();
  std::set<base::string16> names;
  for (const base::FilePath& name : claimed) {
    EXPECT_EQ(temp.GetPath(), name.DirName());
    names.insert(name.BaseName().value());
  }
  // The set drops duplicates, so twelve names mean that no two threads got the same file.
  EXPECT_EQ(static_cast<size_t>(kClaims), names.size());
  // ClaimInstallerLogFile() returns the unchanged path when it gives up; finding that name here
  // would mean a failed claim.
  EXPECT_EQ(0u, names.count(path.BaseName().value()));

  // A folder that takes no files: the name as it is, for the logging's own
  // fall-back.
  const base::FilePath missing =
      temp.GetPath().Append(L"missing").Append(L"zorvi_installer_1.log");
  // The missing parent folder gives an error other than a taken name, so the search ends at the
  // first try and no suffix is added.
  EXPECT_EQ(missing, ClaimInstallerLogFile(missing));
  EXPECT_FALSE(base::PathExists(missing));
}

// The feature number last asked for. It is a global because IsProcessorSupported() takes a plain
// function pointer, which cannot carry state.
DWORD g_asked_feature;

BOOL WINAPI FeatureAbsent(DWORD feature) {
  g_asked_feature = feature;
  return FALSE;
}

BOOL WINAPI FeaturePresent(DWORD feature) {
  g_asked_feature = feature;
  return TRUE;
}

TEST(InstallerModesTest, ProcessorNeedsSse2) {
  g_asked_feature = 0;
  EXPECT_FALSE(IsProcessorSupported(&FeatureAbsent));
  EXPECT_EQ(static_cast<DWORD>(PF_XMMI64_INSTRUCTIONS_AVAILABLE),
            g_asked_feature);
  EXPECT_TRUE(IsProcessorSupported(&FeaturePresent));
  // Holds wherever the tests get this far: the static ProcessorCheck linked in with the tested
  // code ends the process before main() on a processor without SSE2.
  EXPECT_TRUE(IsProcessorSupported(&::IsProcessorFeaturePresent));
}

// A stand-in that records its command line where ZORVI_SAMPLE_RUN_LOG says
// and ends with 0.
base::FilePath RecordingProgram() {
  return base::GetTestBinDir().Append(L"sample_package\\launcher.exe");
}

// Copies the program |from| to |to|, replacing what is there.
bool CopyProgram(const base::FilePath& from, const base::FilePath& to) {
  return ::CopyFileW(from.value().c_str(), to.value().c_str(),
                     /*bFailIfExists=*/FALSE) != FALSE;
}

// The access list of one folder kept as text: what the mode reads is the
// text, what it writes replaces the text and is recorded. The file system
// under test may not keep access lists as written.
class RecordingSecurityStore : public SecurityStore {
 public:
  RecordingSecurityStore(const base::FilePath& folder, const wchar_t* sddl)
      : folder_(folder.value()), text_(sddl), scoped_(this) {}

  // Returns a fresh descriptor built from the current text. The conversion allocates it with
  // LocalAlloc, so the caller frees it with LocalFree, just as the mode does for a descriptor from
  // the system.
  DWORD ReadSecurity(const base::string16& object_name,
                     SE_OBJECT_TYPE object_type,
                     SECURITY_INFORMATION information,
                     PSECURITY_DESCRIPTOR* descriptor) override {
    // The comparison is exact, case included: the same folder spelled differently goes to the
    // system's store and is not recorded.
    if (object_name != folder_) {
      return GetSystemSecurityStore()->ReadSecurity(object_name, object_type,
                                                    information, descriptor);
    }
    return ::ConvertStringSecurityDescriptorToSecurityDescriptorW(
               text_.c_str(), SDDL_REVISION_1, descriptor, nullptr)
               ? ERROR_SUCCESS
               : ::GetLastError();
  }

  DWORD WriteSecurity(const base::string16& object_name,
                      SE_OBJECT_TYPE object_type,
                      SECURITY_INFORMATION information,
                      PSID owner,
                      PACL dacl) override {
    if (object_name != folder_) {
      return GetSystemSecurityStore()->WriteSecurity(object_name, object_type,
                                                     information, owner, dacl);
    }
    // The descriptor only points to |dacl| and does not copy it, so it is turned into text before
    // this call returns. For the recorded folder |owner| is not kept.
    SECURITY_DESCRIPTOR descriptor;
    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE);
    // Protection is a control flag of the descriptor, not part of the list. Carried over, it
    // appears in the text as "D:P", so a protected list would not compare equal to kFolderAcl.
    if (information & PROTECTED_DACL_SECURITY_INFORMATION) {
      ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED,
                                     SE_DACL_PROTECTED);
    }
    wchar_t* text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            &descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
            nullptr)) {
      return ::GetLastError();
    }
    // The next read starts from this text, as it would from a real folder after a write.
    text_ = text;
    ::LocalFree(text);
    writes.push_back(text_);
    return ERROR_SUCCESS;
  }

  // One entry for each write to the folder, in order. After a temporary grant, entry 0 is the
  // widened list and entry 1 the restored one. The mode may fill it from another thread: read it
  // after the granted event or after the join.
  std::vector<base::string16> writes;

 private:
  const base::string16 folder_;
  base::string16 text_;
  // Declared last, so it is given this store when the strings above are already built, and is
  // destroyed before they are.
  ScopedSecurityStoreForTesting scoped_;
};

// The folder's access list before the grant.
const wchar_t kFolderAcl[] = L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// The current user's name and SID as text.
base::string16 UserName() {
  wchar_t name[257];
  DWORD size = arraysize(name);
  EXPECT_TRUE(::GetUserNameW(name, &size));
  return name;
}

// The mode is given the account name, but the text of an access list shows an ordinary user by
// SID; ExpectGrant() needs this form.
base::string16 UserSid() {
  HANDLE raw_token = nullptr;
  EXPECT_TRUE(
      ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token));
  base::win::ScopedHandle token(raw_token);
  // Holds the TOKEN_USER and, behind it, the SID that its User.Sid points to, so it has to live
  // until the SID has been converted.
  BYTE buffer[512];
  DWORD size = 0;
  EXPECT_TRUE(::GetTokenInformation(token.Get(), TokenUser, buffer,
                                    sizeof(buffer), &size));
  wchar_t* text = nullptr;
  EXPECT_TRUE(::ConvertSidToStringSidW(
      reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
  const base::string16 sid(text);
  ::LocalFree(text);
  return sid;
}

// The folder-permission mode in this process, as the elevated helper runs
// it: the requesting side's events are the test's.
class FolderPermissionModeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    // Not created here: creating the folder is the mode's work, and a missing folder afterwards
    // proves that the mode stopped before it.
    folder_ = temp_.GetPath().Append(L"install");
    store_ = std::make_unique<RecordingSecurityStore>(folder_, kFolderAcl);
    // The mode opens its events and never creates them: without both it returns before it touches
    // the folder. The names derive from the unique folder, which keeps tests apart. The event is
    // auto-reset, so one successful wait uses up the signal.
    granted_.Set(::CreateEventW(
        nullptr, FALSE, FALSE,
        MakeKernelObjectName(folder_, kGiveInstallPermissionEvent, false)
            .c_str()));
    undo_.Set(::CreateEventW(
        nullptr, FALSE, FALSE,
        MakeKernelObjectName(folder_, kGiveInstallPermissionUndoEvent, false)
            .c_str()));
    ASSERT_TRUE(granted_.IsValid() && undo_.IsValid());
  }

  // The process command line: the folder, then |switches|.
  void SetSwitches(
      const std::vector<std::pair<std::string, base::string16>>& switches) {
    base::CommandLine command_line(base::FilePath(L"installer.exe"));
    command_line.AppendSwitchPath(kSetFolderPermissionSwitch, folder_);
    for (const auto& entry : switches)
      command_line.AppendSwitchNative(entry.first, entry.second);
    // The old override has to end before the new one begins. A bare assignment would build the new
    // object first and destroy the old one after it, which could undo the new command line. This
    // matters where one test sets switches several times.
    command_line_.reset();
    command_line_ =
        std::make_unique<test::ScopedCommandLineForTesting>(command_line);
  }

  // Asks without waiting, so it is meant for use after the mode has returned. A true answer resets
  // the event, and a second call would give false.
  bool Granted() {
    return ::WaitForSingleObject(granted_.Get(), 0) == WAIT_OBJECT_0;
  }

  // The grant as the mode writes it: the user's inheritable entry merged
  // into the old list.
  void ExpectGrant(const base::string16& written) {
    // The trustee is the last field of an entry, as in "(A;OICI;FA;;;SY)", so this finds an entry
    // for the user whatever its rights are.
    EXPECT_NE(base::string16::npos, written.find(L";;;" + UserSid() + L")"))
        << written;
    // The old SYSTEM entry must survive: the grant is merged into the list and does not replace
    // it.
    EXPECT_NE(base::string16::npos, written.find(L"(A;OICI;FA;;;SY)"))
        << written;
    EXPECT_NE(written, kFolderAcl);
  }

  // Members are destroyed in reverse order, so the command line, the events and the store are gone
  // before the temporary folder is deleted.
  base::ScopedTempDir temp_;
  base::FilePath folder_;
  std::unique_ptr<RecordingSecurityStore> store_;
  base::win::ScopedHandle granted_;
  base::win::ScopedHandle undo_;
  std::unique_ptr<test::ScopedCommandLineForTesting> command_line_;
};

TEST_F(FolderPermissionModeTest, WithoutUserChangesNothing) {
  SetSwitches({});
  RunSetFolderPermission();
  EXPECT_TRUE(store_->writes.empty());
  EXPECT_FALSE(Granted());
  // The mode creates the folder before it reads the access list, so its absence shows that the
  // missing user switch ended the run first.
  EXPECT_FALSE(base::PathExists(folder_));
}

TEST_F(FolderPermissionModeTest, PermanentGrantStays) {
  SetSwitches({{kPermissionsForUserSwitch, UserName()},
               {kPermanentPermissionsSwitch, L""}});
  // Runs on this thread, because a permanent grant returns right after its signal and waits for
  // nothing.
  RunSetFolderPermission();
  EXPECT_TRUE(base::DirectoryExists(folder_));
  // Exactly one write: a second one would be the old list coming back.
  ASSERT_EQ(1u, store_->writes.size());
  ExpectGrant(store_->writes[0]);
  EXPECT_TRUE(Granted());
}

// The grant lasts until the undo event (and the pause after it); then the
// old list is back as it was.
TEST_F(FolderPermissionModeTest, TemporaryGrantIsTakenBackAfterUndo) {
  SetSwitches({{kPermissionsForUserSwitch, UserName()}});
  // The mode blocks until the undo event, so it needs a thread of its own. With no requester id on
  // the command line, that event is the one thing it waits for.
  std::thread mode(&RunSetFolderPermission);
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(granted_.Get(), INFINITE));
  // Can be read while the mode still runs: it writes the list before it signals, and now sleeps on
  // the undo event.
  ASSERT_EQ(1u, store_->writes.size());
  ExpectGrant(store_->writes[0]);
  ASSERT_TRUE(::SetEvent(undo_.Get()));
  // Takes at least the grace period of 10000 ms that follows the undo signal.
  mode.join();
  ASSERT_EQ(2u, store_->writes.size());
  EXPECT_EQ(kFolderAcl, store_->writes[1]);
}

// A requester that ends without signalling the undo event (killed, or
// crashed) leaves no widened list behind.
TEST_F(FolderPermissionModeTest, GrantIsTakenBackWhenTheRequesterEnds) {
  PROCESS_INFORMATION info = {};
  STARTUPINFOW startup = {sizeof(startup)};
  // CreateProcessW may write into its command line, hence a mutable string and not a literal. The
  // quotes keep a path with spaces in one piece.
  base::string16 command_line = L"\"" + RecordingProgram().value() + L"\"";
  // Suspended, it runs until the test ends it.
  ASSERT_TRUE(::CreateProcessW(nullptr, &command_line[0], nullptr, nullptr,
                               FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                               &startup, &info));
  ::CloseHandle(info.hThread);
  // Takes over the process handle. While it is open, Windows does not give the id to another
  // process, so the mode opens the right one.
  base::Process requester(info.hProcess);
  SetSwitches({{kPermissionsForUserSwitch, UserName()},
               {kPermissionRequesterPidSwitch,
                base::UintToString16(info.dwProcessId)}});
  std::thread mode(&RunSetFolderPermission);
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(granted_.Get(), INFINITE));
  // The undo event stays unsignalled: the wait ends on its second handle, the requester, and the
  // grace period is skipped.
  ASSERT_TRUE(::TerminateProcess(requester.Handle(), 1));
  mode.join();
  ASSERT_EQ(2u, store_->writes.size());
  ExpectGrant(store_->writes[0]);
  EXPECT_EQ(kFolderAcl, store_->writes[1]);
}

// With "wait-for-package" the mode starts the package's installer in this
// mode once the package is ready, and nothing when the job is interrupted
// or its front end ends first.
TEST_F(FolderPermissionModeTest, PackageHandOver) {
  const base::FilePath package = temp_.GetPath().Append(L"package");
  ASSERT_TRUE(base::CreateDirectory(package));
  // The mode looks for "installer.exe" directly in the folder named by "wait-for-package", so the
  // recording program stands in under that name.
  ASSERT_TRUE(
      CopyProgram(RecordingProgram(), package.Append(L"installer.exe")));
  const base::FilePath runs = temp_.GetPath().Append(L"runs.txt");
  // Inherited by the processes started from here on, which is how the program launched by the mode
  // finds its record.
  test::ScopedEnvironmentVariable run_log(L"ZORVI_SAMPLE_RUN_LOG",
                                          runs.value());
  // A front end that has already ended. The handle in |ended| keeps its id valid, so the mode can
  // still open the process and finds it signalled at once.
  base::Process ended =
      base::LaunchProcess(base::CommandLine(package.Append(L"installer.exe")),
                          base::LaunchOptions());
  ASSERT_TRUE(ended.WaitForExit(nullptr));
  // The run just made may have left its own record; from here on the file holds only what the mode
  // starts.
  ASSERT_TRUE(base::DeleteFile(runs, false));

  enum Signal { READY, INTERRUPTED, FRONT_END_ENDED, NO_INITIAL_PID };
  for (Signal signal : {READY, INTERRUPTED, FRONT_END_ENDED, NO_INITIAL_PID}) {
    SCOPED_TRACE(signal);
    // Also set for NO_INITIAL_PID, so that nothing but the missing switch can stop that hand-over.
    // The handle closes at the end of each pass: CreateEventW ignores the initial state when an
    // event of that name still exists.
    base::win::ScopedHandle ready(::CreateEventW(
        nullptr, TRUE, signal == READY || signal == NO_INITIAL_PID,
        GetPackageReadyEventName(folder_).c_str()));
    base::win::ScopedHandle interrupted(
        ::CreateEventW(nullptr, TRUE, signal == INTERRUPTED,
                       GetInstallationInterruptedEventName(folder_).c_str()));
    ASSERT_TRUE(ready.IsValid() && interrupted.IsValid());
    // The user need not exist and the ids need not be running, because this branch only passes
    // them on. The two ids differ so that a mix-up would show.
    std::vector<std::pair<std::string, base::string16>> switches = {
        {kPermissionsForUserSwitch, L"someone"},
        {kPermanentPermissionsSwitch, L""},
        {crash_reporter::kCrashReporterPidSwitch, L"17"},
        {kPermissionRequesterPidSwitch, L"19"},
        {"wait-for-package", package.value()}};
    if (signal != NO_INITIAL_PID) {
      // In the other cases the test's own process plays the front end: it is alive during the
      // wait, so the events alone decide.
      switches.push_back({kInitialPidSwitch,
                          base::UintToString16(signal == FRONT_END_ENDED
                                                   ? ended.Pid()
                                                   : ::GetCurrentProcessId())});
    }
    SetSwitches(switches);
    // Cannot block here: one of the awaited handles is already signalled, or the mode returns for
    // want of the switch. After READY it waits for the launched program, so the record is complete
    // on return.
    RunSetFolderPermission();

    std::string text;
    // The result is left unchecked: without a launch there is no file, and |text| stays empty as
    // the cases other than READY expect.
    base::ReadFileToString(runs, &text);
    base::DeleteFile(runs, false);
    // The grant is left to the package's installer, so this process writes no access list, not
    // even after READY.
    EXPECT_TRUE(store_->writes.empty());
    if (signal != READY) {
      EXPECT_EQ("", text);
      continue;
    }
    const std::string folder = base::WideToUTF8(folder_.value());
    for (const std::string& expected :
         {std::string("installer.exe\" "),
          " --set-folder-permission=\"" + folder + "\"",
          std::string(" --permissions-for-user=someone"),
          std::string(" --permanent-permissions"),
          std::string(" --crash-reporter-pid=17"),
          std::string(" --permission-requester-pid=19")}) {
      EXPECT_NE(std::string::npos, text.find(expected)) << expected << text;
    }
    EXPECT_EQ(std::string::npos, text.find("initial-pid")) << text;
    // Passed on, this switch would send the package's installer into the waiting branch again
    // instead of the grant.
    EXPECT_EQ(std::string::npos, text.find("wait-for-package")) << text;
  }
}

// The folder-permission helper of an uninstall starts the batch file of
// the folder as the uninstall's back end does: in the system folder, which
// no removal of the install folder meets, and with the emptied install
// folder, and the company's folder above it, removed after it.
TEST(UninstallBatTest, RunsTheBatchFileOfTheFolder) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath company = temp.GetPath().Append(
      base::UTF8ToWide(Branding::GetInstance()->GetCompanyName()));
  const base::FilePath install_folder = company.Append(L"Application");
  ASSERT_TRUE(base::CreateDirectory(install_folder));
  // Without a "k.bat" in the folder nothing is started, and the returned process is invalid.
  EXPECT_FALSE(RunUninstallBat(install_folder).IsValid());

  const base::FilePath runs = temp.GetPath().Append(L"runs.txt");
  test::ScopedEnvironmentVariable run_log(L"ZORVI_SAMPLE_RUN_LOG",
                                          runs.value());
  const base::FilePath folder_record = temp.GetPath().Append(L"folder.txt");
  // Three commands: run the recording program with a marker argument, write the current folder to
  // a file, and delete the batch file itself, so that the install folder is empty when its removal
  // comes.
  const std::string batch =
      "@\"" + base::WideToUTF8(RecordingProgram().value()) +
      "\" from-batch\r\n" + "@echo %CD%> \"" +
      base::WideToUTF8(folder_record.value()) + "\"\r\n" + "@del %0\r\n";
  ASSERT_EQ(static_cast<int>(batch.size()),
            base::WriteFile(install_folder.Append(L"k.bat"), batch.data(),
                            static_cast<int>(batch.size())));
  base::Process process = RunUninstallBat(install_folder);
  ASSERT_TRUE(process.IsValid());
  // RunUninstallBat() does not wait, so the test does; the records and the folders are checked
  // only once the interpreter has ended.
  ASSERT_TRUE(process.WaitForExit(nullptr));
  std::string text;
  ASSERT_TRUE(base::ReadFileToString(runs, &text));
  EXPECT_NE(std::string::npos, text.find("from-batch")) << text;
  std::string folder;
  ASSERT_TRUE(base::ReadFileToString(folder_record, &folder));
  // "echo" ends its output with a line break, which would spoil the comparison of paths.
  base::TrimWhitespaceASCII(folder, base::TRIM_ALL, &folder);
  base::FilePath system;
  ASSERT_TRUE(base::PathService::Get(base::DIR_SYSTEM, &system));
  EXPECT_TRUE(base::FilePath::CompareEqualIgnoreCase(system.value(),
                                                     base::UTF8ToWide(folder)))
      << folder;
  EXPECT_FALSE(base::PathExists(install_folder));
  EXPECT_FALSE(base::PathExists(company));
}

}  // namespace
}  // namespace installer
