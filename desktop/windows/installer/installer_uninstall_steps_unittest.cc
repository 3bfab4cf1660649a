#include "desktop/windows/installer/installer_uninstall_steps.h"
#include "desktop/windows/installer/install_folder.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/message_loop/message_loop.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/file_links.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_path_override.h"
#include "base/test/scoped_temp_dir.h"
#include "base/time/time.h"
#include "base/values.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "base/win/shortcut.h"
#include "components/prefs/json_pref_store.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/installer_stats_sender.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/registry_table.h"
#include "desktop/windows/installer/service/current_user.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/task_scheduler.h"
#include "desktop/windows/installer/service/task_scheduler_v2.h"
#include "desktop/windows/installer/service/test/fake_task_service.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/silent_installer_controller.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/installer/wininet/test/fake_ui_delegates.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "desktop/windows/installer/wininet/wininet_downloader.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

const int kUninstallErrorId = 37058;

std::vector<std::string> Lines(const std::string& text) {
  return base::SplitString(text, "\n", base::KEEP_WHITESPACE,
                           base::SPLIT_WANT_NONEMPTY);
}

// Runs |batch| with the command interpreter, hidden, in the batch file's
// folder; false when it does not start or has not ended within a minute.
[[nodiscard]] bool RunBatchFile(const base::FilePath& batch) {
  base::FilePath system;
  if (!base::PathService::Get(base::DIR_SYSTEM, &system))
    return false;
  base::CommandLine command_line(system.Append(L"cmd.exe"));
  command_line.AppendArg("/c");
  command_line.AppendArgPath(batch);
  base::LaunchOptions options;
  options.start_hidden = true;
  options.current_directory = batch.DirName();
  base::Process process = base::LaunchProcess(command_line, options);
  int exit_code = -1;
  return process.IsValid() && process.WaitForExitWithTimeout(
                                  base::TimeDelta::FromSeconds(60), &exit_code);
}

// The wait block of the batch file for one process.
std::vector<std::string> WaitBlock(const std::string& variable,
                                   const std::string& pid) {
  return {"IF %" + variable + "%==TRUE (",
          "TASKLIST /FI \"PID eq " + pid + "\" | FIND /c /i \".exe\"",
          "IF ERRORLEVEL 1 SET " + variable + "=FALSE", ")"};
}

// The lines of |text| up to its self-deletion; the subroutines follow.
std::vector<std::string> MainLines(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  const auto end = std::find(lines.begin(), lines.end(), "del %0");
  EXPECT_NE(lines.end(), end) << text;
  return std::vector<std::string>(lines.begin(),
                                  end == lines.end() ? end : end + 1);
}

TEST(CleanupBatchTest, WaitsForEveryGivenProcess) {
  const struct {
    CleanupBatchProcesses processes;
    std::vector<std::string> variables;
    std::vector<std::string> pids;
  } kCases[] = {
      {{1234, 0, 0, 0}, {"PID1_RUNNING"}, {"1234"}},
      {{1234, 77, 0, 0}, {"PID1_RUNNING", "PID2_RUNNING"}, {"1234", "77"}},
      {{1234, 0, 99, 0}, {"PID1_RUNNING", "PID3_RUNNING"}, {"1234", "99"}},
      {{1234, 0, 0, 55}, {"PID1_RUNNING", "PID4_RUNNING"}, {"1234", "55"}},
      {{1234, 77, 99, 55},
       {"PID1_RUNNING", "PID2_RUNNING", "PID3_RUNNING", "PID4_RUNNING"},
       {"1234", "77", "99", "55"}},
  };
  for (const auto& test_case : kCases) {
    std::vector<std::string> expected = {"@ECHO OFF"};
    for (const std::string& variable : test_case.variables)
      expected.push_back("SET " + variable + "=TRUE");
    for (const char* line : {"SET TIME=", "SET CLEANUP_WAITED=0", "CALL :clock",
                             "SET CLEANUP_START=%CLEANUP_NOW%", ":again"}) {
      expected.push_back(line);
    }
    for (size_t i = 0; i < test_case.variables.size(); ++i) {
      for (const std::string& line :
           WaitBlock(test_case.variables[i], test_case.pids[i])) {
        expected.push_back(line);
      }
    }
    expected.push_back("CALL :pause");
    expected.push_back("IF %CLEANUP_WAITED% GEQ 8 GOTO :delete");
    for (const std::string& variable : test_case.variables)
      expected.push_back("IF %" + variable + "%==TRUE GOTO :again");
    // The retries' own clock.
    for (const char* line :
         {":delete", "SET CLEANUP_WAITED=0", "CALL :clock",
          "SET CLEANUP_START=%CLEANUP_NOW%", ":retry",
          "IF %CLEANUP_WAITED% GEQ 9 GOTO :deleted", "GOTO :deleted",
          ":retry_later", "CALL :pause", "GOTO :retry", ":deleted", "del %0"}) {
      expected.push_back(line);
    }
    EXPECT_EQ(expected,
              MainLines(MakeCleanupBatch(test_case.processes, {}, {},
                                         {base::TimeDelta::FromSeconds(8),
                                          base::TimeDelta::FromSeconds(9)})))
        << test_case.pids.size();
  }
}

TEST(CleanupBatchTest, RemovesFoldersDeepestFirstAndNeverARoot) {
  const std::set<base::FilePath> folders = {
      base::FilePath(L"X:\\"), base::FilePath(L"X:\\A"),
      base::FilePath(L"X:\\A\\B"), base::FilePath(L"X:\\A\\C")};
  const std::vector<std::string> lines = MainLines(MakeCleanupBatch(
      {1, 0, 0, 0}, {base::FilePath(L"X:\\A\\B\\file.dll")}, folders,
      {base::TimeDelta::FromSeconds(7), base::TimeDelta::FromSeconds(9)}));
  // Each file deleted, then again after a pause while it is there, until
  // the retries' bound.
  const std::vector<std::string> expected = {
      ":retry",
      "del \"X:\\A\\B\\file.dll\"",
      "IF %CLEANUP_WAITED% GEQ 9 GOTO :deleted",
      "IF EXIST \"X:\\A\\B\\file.dll\" GOTO :retry_later",
      "GOTO :deleted",
      ":retry_later",
      "CALL :pause",
      "GOTO :retry",
      ":deleted",
      "rmdir \"X:\\A\\C\"",
      "rmdir \"X:\\A\\B\"",
      "rmdir \"X:\\A\"",
      "del %0"};
  ASSERT_LE(expected.size(), lines.size());
  EXPECT_EQ(expected, std::vector<std::string>(lines.end() - expected.size(),
                                               lines.end()));
}

// The console code page cannot hold every name: such a path is written by
// its short name, or left out when it has none.
TEST(CleanupBatchTest, PathsAreInTheConsoleCodePageWithPercentsDoubled) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath unrepresentable =
      temp.GetPath().Append(L"\x65e5\x672c\x8a9e.dll");
  ASSERT_EQ(1, base::WriteFile(unrepresentable, "x", 1));
  const struct {
    base::FilePath path;
    bool written;
    const char* percent_free;
  } kCases[] = {
      {base::FilePath(L"C:\\100%\\%PATH%.dll"), true, "C:\\100\\PATH.dll"},
      {base::FilePath(L"C:\\caf\x00e9\\a.dll"), true, nullptr},
      {unrepresentable, true, nullptr},
      {temp.GetPath().Append(L"\x65e5\x672c-missing.dll"), false, nullptr},
  };
  for (const auto& test_case : kCases) {
    std::string text;
    ASSERT_EQ(test_case.written, ToBatchFilePath(test_case.path, &text))
        << test_case.path.value();
    if (!test_case.written)
      continue;
    // What cmd.exe reads back: the OEM text, each "%%" one "%".
    base::ReplaceSubstringsAfterOffset(&text, 0, "%%", "%");
    wchar_t wide[MAX_PATH] = {};
    const int length =
        ::MultiByteToWideChar(CP_OEMCP, 0, text.data(),
                              static_cast<int>(text.size()), wide, MAX_PATH);
    const base::FilePath read_back(base::string16(wide, length));
    if (test_case.path == unrepresentable) {
      EXPECT_NE(test_case.path, read_back);
      // Only the name that does not fit goes by its short name.
      EXPECT_EQ(temp.GetPath(), read_back.DirName());
      // The same file under its short name.
      base::FilePath long_name;
      wchar_t buffer[MAX_PATH];
      const DWORD size =
          ::GetLongPathNameW(read_back.value().c_str(), buffer, MAX_PATH);
      ASSERT_GT(size, 0u) << text;
      long_name = base::FilePath(base::string16(buffer, size));
      EXPECT_TRUE(base::FilePath::CompareEqualIgnoreCase(test_case.path.value(),
                                                         long_name.value()));
    } else {
      EXPECT_EQ(test_case.path, read_back);
    }
    std::string unescaped;
    ASSERT_TRUE(ToBatchFilePath(test_case.path, &unescaped));
    if (test_case.percent_free) {
      base::ReplaceSubstringsAfterOffset(&unescaped, 0, "%%", "");
      EXPECT_EQ(test_case.percent_free, unescaped);
    }
  }
}

// The deleting part of the batch file, run by cmd.exe: names with "%",
// with characters of the console code page and with characters beyond it
// are all deleted, the folders emptied with them too. (The waiting part
// ends at once where FIND has no "/c", and is checked as text above.)
TEST(CleanupBatchTest, DeletePartRemovesAwkwardNames) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath folder = temp.GetPath().Append(L"Zorvi %TEMP% 100%");
  const base::FilePath inner = folder.Append(L"caf\x00e9");
  ASSERT_TRUE(base::CreateDirectory(inner));
  const std::vector<base::FilePath> files = {
      folder.Append(L"%PATH%.dll"), folder.Append(L"50% off.dll"),
      inner.Append(L"r\x00e9sum\x00e9.dll"),
      inner.Append(L"\x65e5\x672c\x8a9e.dll")};
  for (const base::FilePath& file : files)
    ASSERT_EQ(1, base::WriteFile(file, "x", 1)) << file.value();
  const std::string text =
      MakeCleanupBatch({}, files, {folder, inner}, kCleanupBatchBounds);

  // Only the lines from the first "del" of a file on, without the
  // self-deletion.
  std::string delete_part = "@echo off\r\n";
  for (const std::string& line : Lines(text)) {
    if ((base::StartsWith(line, "del \"", base::CompareCase::SENSITIVE) ||
         base::StartsWith(line, "rmdir \"", base::CompareCase::SENSITIVE))) {
      delete_part += line + "\r\n";
    }
  }
  ASSERT_EQ(6u, Lines(delete_part).size() - 1) << text;
  const base::FilePath batch = temp.GetPath().Append(L"delete.bat");
  ASSERT_EQ(static_cast<int>(delete_part.size()),
            base::WriteFile(batch, delete_part.data(),
                            static_cast<int>(delete_part.size())));
  ASSERT_TRUE(RunBatchFile(batch));
  for (const base::FilePath& file : files)
    EXPECT_FALSE(base::PathExists(file)) << file.value();
  EXPECT_FALSE(base::PathExists(folder)) << delete_part;
}

// After the batch file, the install folder goes, then the company's folder
// above it; never a drive root, a shell folder or a folder above one.
TEST(CleanupFoldersTest, InstallFolderThenItsCompanyFolder) {
  const std::vector<base::FilePath> shell_folders = {
      base::FilePath(L"C:\\Users\\bob"),
      base::FilePath(L"C:\\Users\\bob\\AppData\\Local"),
      base::FilePath(L"C:\\Users\\bob\\AppData\\Local\\Programs"),
      base::FilePath(L"C:\\Users\\bob\\Desktop"),
      base::FilePath(L"C:\\Program Files")};
  const struct {
    const wchar_t* install_folder;
    std::vector<const wchar_t*> removed;
  } kCases[] = {
      {L"C:\\Users\\bob\\AppData\\Local\\Zorvi\\Application",
       {L"C:\\Users\\bob\\AppData\\Local\\Zorvi\\Application",
        L"C:\\Users\\bob\\AppData\\Local\\Zorvi"}},
      {L"D:\\Zorvi Software\\App\\",
       {L"D:\\Zorvi Software\\App", L"D:\\Zorvi Software"}},
      // A parent of another name is the user's own place.
      {L"D:\\Tools\\Zorvi\\", {L"D:\\Tools\\Zorvi"}},
      {L"D:\\Zorvi2\\Application", {L"D:\\Zorvi2\\Application"}},
      // Directly in a shell folder, or in a drive's root: that stays.
      {L"C:\\Users\\bob\\AppData\\Local\\Programs\\Zorvi beta",
       {L"C:\\Users\\bob\\AppData\\Local\\Programs\\Zorvi beta"}},
      {L"C:\\Program Files\\Zorvi beta", {L"C:\\Program Files\\Zorvi beta"}},
      {L"c:\\users\\BOB\\appdata\\local\\Zorvi",
       {L"c:\\users\\BOB\\appdata\\local\\Zorvi"}},
      {L"D:\\Zorvi", {L"D:\\Zorvi"}},
      // A shell folder, a folder above one, a root or no folder at all.
      {L"C:\\Users\\bob\\Desktop", {}},
      {L"C:\\Users\\bob", {}},
      {L"C:\\Users", {}},
      {L"D:\\", {}},
      {L"Zorvi\\Application", {}},
      {L"C:\\Users\\bob\\AppData\\Local\\Zorvi\\..\\..", {}},
      {L"", {}},
  };
  for (const auto& test_case : kCases) {
    std::vector<base::FilePath> expected;
    for (const wchar_t* folder : test_case.removed)
      expected.push_back(base::FilePath(folder));
    EXPECT_EQ(expected, GetFoldersRemovedAfterCleanup(
                            base::FilePath(test_case.install_folder),
                            shell_folders, {L"Zorvi", L"Zorvi Software"}))
        << test_case.install_folder;
  }
}

// The command that runs the batch file, run by cmd.exe as the uninstall
// starts it: once the batch file has deleted itself, the emptied install
// folder goes, and the company's folder when nothing else is in it.
TEST(CleanupBatchTest, CommandRemovesTheEmptiedFoldersAfterTheBatchFile) {
  base::FilePath system;
  ASSERT_TRUE(base::PathService::Get(base::DIR_SYSTEM, &system));
  const struct {
    const char* name;
    bool other_product;
    bool kept_in_install_folder;
    bool install_folder_goes;
    bool company_folder_goes;
  } kCases[] = {
      {"all emptied", false, false, true, true},
      {"another product beside it", true, false, true, false},
      {"a file the batch file does not delete", false, true, false, false},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    base::ScopedTempDir temp;
    ASSERT_TRUE(temp.CreateUniqueTempDir());
    const base::FilePath company = temp.GetPath().Append(L"Zorvi Software");
    const base::FilePath install_folder = company.Append(L"Application");
    const base::FilePath in_use = install_folder.Append(L"1.0\\zorvi.dll");
    const base::FilePath other = company.Append(L"Other\\other.exe");
    const base::FilePath kept = install_folder.Append(L"profile\\Preferences");
    ASSERT_TRUE(base::CreateDirectory(in_use.DirName()));
    ASSERT_EQ(1, base::WriteFile(in_use, "x", 1));
    for (const auto& extra :
         {std::make_pair(test_case.other_product, other),
          std::make_pair(test_case.kept_in_install_folder, kept)}) {
      if (!extra.first)
        continue;
      ASSERT_TRUE(base::CreateDirectory(extra.second.DirName()));
      ASSERT_EQ(1, base::WriteFile(extra.second, "x", 1));
    }
    const std::string text =
        MakeCleanupBatch({}, {in_use}, {in_use.DirName()}, kCleanupBatchBounds);
    const base::FilePath batch = install_folder.Append(L"k.bat");
    ASSERT_EQ(
        static_cast<int>(text.size()),
        base::WriteFile(batch, text.data(), static_cast<int>(text.size())));
    const std::vector<base::FilePath> folders = GetFoldersRemovedAfterCleanup(
        install_folder, {temp.GetPath()}, {L"Zorvi Software"});
    ASSERT_EQ(std::vector<base::FilePath>({install_folder, company}), folders);

    base::LaunchOptions options;
    options.start_hidden = true;
    options.current_directory = system;
    base::Process process = base::LaunchProcess(
        MakeCleanupCommandLine(system.Append(L"cmd.exe"), batch, folders),
        options);
    ASSERT_TRUE(process.IsValid());
    // The batch file waits for no process here: one pause of a second.
    int exit_code = -1;
    ASSERT_TRUE(process.WaitForExitWithTimeout(base::TimeDelta::FromSeconds(60),
                                               &exit_code));
    EXPECT_FALSE(base::PathExists(batch));
    EXPECT_FALSE(base::PathExists(in_use));
    EXPECT_NE(test_case.install_folder_goes, base::PathExists(install_folder));
    EXPECT_NE(test_case.company_folder_goes, base::PathExists(company));
    EXPECT_EQ(test_case.other_product, base::PathExists(other));
    EXPECT_EQ(test_case.kept_in_install_folder, base::PathExists(kept));
  }
}

// The clean-up batch file as the uninstall starts it, with a listed file
// that a process the wait missed still holds. Once the file is released
// the batch file deletes it, and the emptied folders go; a file that stays
// held ends the batch file at its retries' bound, by the clock, even where
// its pauses take no time at all.
TEST(CleanupBatchTest, RetriesAHeldFileUntilReleasedOrTheBound) {
  const struct {
    const char* name;
    // How long the file is held; zero: until the batch file has ended.
    base::TimeDelta held;
    // The retries' bound, and the wait's: the wait ends at its first pass
    // here, with no process to wait for.
    base::TimeDelta bound;
    // What stands for the batch file's one-second pause.
    const char* pause;
  } kCases[] = {
      {"released after 5 s", base::TimeDelta::FromSeconds(5),
       kCleanupBatchBounds.retries, "ping -n 2 127.0.0.1"},
      {"never released", base::TimeDelta(), base::TimeDelta::FromSeconds(5),
       "ping -n 2 127.0.0.1"},
      {"never released, no pause", base::TimeDelta(),
       base::TimeDelta::FromSeconds(5), "rem"},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    base::ScopedTempDir temp;
    ASSERT_TRUE(temp.CreateUniqueTempDir());
    // Blanks, "%", a character of the console code page and characters
    // beyond it, which the batch file names by the short name.
    const base::FilePath company = temp.GetPath().Append(L"Zorvi Software");
    const base::FilePath install_folder = company.Append(L"Application");
    const base::FilePath version =
        install_folder.Append(L"1.0 %TEMP% caf\x00e9");
    const base::FilePath held = version.Append(L"\x65e5\x672c held.dll");
    const base::FilePath free = version.Append(L"50% free.dll");
    ASSERT_TRUE(base::CreateDirectory(version));
    for (const base::FilePath& file : {held, free})
      ASSERT_EQ(1, base::WriteFile(file, "x", 1)) << file.value();
    // No sharing of deletion: "del" fails while this handle is open.
    base::win::ScopedHandle holder(
        ::CreateFileW(held.value().c_str(), GENERIC_READ, FILE_SHARE_READ,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder.IsValid());
    std::string text = MakeCleanupBatch({}, {held, free}, {version},
                                        {test_case.bound, test_case.bound});
    const size_t pause = text.find("ping -n 2 127.0.0.1\n");
    ASSERT_NE(std::string::npos, pause);
    ASSERT_EQ(std::string::npos, text.find("ping", pause + 1));
    base::ReplaceSubstringsAfterOffset(&text, 0, "ping -n 2 127.0.0.1\n",
                                       std::string(test_case.pause) + "\n");
    const base::FilePath batch = install_folder.Append(L"k.bat");
    ASSERT_EQ(
        static_cast<int>(text.size()),
        base::WriteFile(batch, text.data(), static_cast<int>(text.size())));

    const base::TimeTicks start = base::TimeTicks::Now();
    base::Process process = StartCleanupBatch(
        batch, GetFoldersRemovedAfterCleanup(install_folder, {temp.GetPath()},
                                             {L"Zorvi Software"}));
    ASSERT_TRUE(process.IsValid());
    int exit_code = -1;
    if (!test_case.held.is_zero()) {
      // Still deleting again when the file is let go.
      EXPECT_FALSE(process.WaitForExitWithTimeout(test_case.held, &exit_code));
      holder.Close();
    }
    ASSERT_TRUE(process.WaitForExitWithTimeout(
        test_case.bound + test_case.bound + base::TimeDelta::FromSeconds(60),
        &exit_code));
    const base::TimeDelta ran = base::TimeTicks::Now() - start;
    EXPECT_FALSE(base::PathExists(batch));
    EXPECT_FALSE(base::PathExists(free));
    if (test_case.held.is_zero()) {
      // The clock counts whole seconds.
      EXPECT_GT(ran, test_case.bound - base::TimeDelta::FromSeconds(1));
      EXPECT_TRUE(base::PathExists(held));
      EXPECT_TRUE(base::PathExists(version));
      holder.Close();
    } else {
      EXPECT_FALSE(base::PathExists(held));
      EXPECT_FALSE(base::PathExists(version));
      EXPECT_FALSE(base::PathExists(install_folder));
      EXPECT_FALSE(base::PathExists(company));
    }
  }
}

// The batch file waits as long as the front end of an uninstall may live
// after its back end, which is as long as its statistics upload may take:
// against a collector that accepts and never answers, each try ends at its
// receive time-out; against one that answers a byte at a time, at its
// reply head's deadline; a pause between each two. Its retries have as long
// again, for an interpreter whose wait ends at once.
TEST(CleanupBatchTest, WaitsAsLongAsAFrontEndMayOutliveItsBackEnd) {
  const DownloadTimeouts limits;
  // The first try, and one retry more than the maximum.
  const int tries = InstallerStats::kMaxRetriesWithoutNetwork + 2;
  const base::TimeDelta pauses = WinInetDownloader::kRetryDelay * (tries - 1);
  const base::TimeDelta unanswered = limits.receive * tries + pauses;
  const base::TimeDelta slow_heads = limits.head * tries + pauses;
  EXPECT_LE(unanswered, slow_heads);
  EXPECT_EQ(slow_heads, GetLongestStatsUpload(
                            limits, InstallerStats::kMaxRetriesWithoutNetwork,
                            WinInetDownloader::kRetryDelay));
  EXPECT_GE(kCleanupBatchBounds.wait,
            SilentInstallerController::kTerminateDelay + slow_heads);
  EXPECT_GE(kCleanupBatchBounds.retries, kCleanupBatchBounds.wait);

  // As the uninstall writes the batch file.
  const std::vector<std::string> lines = Lines(
      MakeCleanupBatch({1, 2, 0, 0}, {base::FilePath(L"X:\\A\\zorvi.dll")}, {},
                       kCleanupBatchBounds));
  for (const std::string& bound :
       {"IF %CLEANUP_WAITED% GEQ " +
            base::Int64ToString(kCleanupBatchBounds.wait.InSeconds()) +
            " GOTO :delete",
        "IF %CLEANUP_WAITED% GEQ " +
            base::Int64ToString(kCleanupBatchBounds.retries.InSeconds()) +
            " GOTO :deleted"}) {
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), bound)) << bound;
  }
}

// The switches of the front end that OutlivesAFrontEndWhoseReportIsNever-
// Answered starts, a child of this test program: the file it holds while
// it runs, and the event it signals once it holds it.
const char kFrontEndHeldFileSwitch[] = "front-end-held-file";
const char kFrontEndReadySwitch[] = "front-end-ready";

// The front end's limits: short enough that its unanswered report costs
// the test seconds, long enough for a loaded machine's loopback.
DownloadTimeouts FrontEndUploadLimits() {
  DownloadTimeouts limits;
  limits.connect = base::TimeDelta::FromSeconds(2);
  limits.send = base::TimeDelta::FromSeconds(2);
  limits.receive = base::TimeDelta::FromSeconds(2);
  limits.head = base::TimeDelta::FromSeconds(3);
  return limits;
}
constexpr base::TimeDelta kFrontEndRetryDelay =
    base::TimeDelta::FromMilliseconds(500);

// Only in the child: the end of an uninstall's front end. It holds the
// file, as a front end holds its own executable and library, sends its
// report as an uninstall's front end does, not waiting for the network,
// and ends once that is over.
TEST(CleanupBatchFrontEnd, SendsItsReportThenEnds) {
  ignore_result(base::CommandLine::Init());
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  if (!command_line.HasSwitch(kFrontEndReadySwitch)) {
    GTEST_SKIP()
        << "Not a test of its own: the front end that "
           "CleanupBatchTest.OutlivesAFrontEndWhoseReportIsNeverAnswered"
           " starts as its child";
  }
  base::win::ScopedHandle held(::CreateFileW(
      command_line.GetSwitchValueNative(kFrontEndHeldFileSwitch).c_str(),
      GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held.IsValid());
  base::win::ScopedHandle ready(::OpenEventW(
      EVENT_MODIFY_STATE, FALSE,
      command_line.GetSwitchValueNative(kFrontEndReadySwitch).c_str()));
  ASSERT_TRUE(ready.IsValid());
  base::MessageLoop loop;
  ScopedDownloadTimeoutsForTesting limits(FrontEndUploadLimits());
  RefusingUIDelegate ui;
  InstallerStats stats(&ui, kFrontEndRetryDelay);
  ASSERT_TRUE(::SetEvent(ready.Get()));
  base::RunLoop run_loop;
  ignore_result(stats.Send(run_loop.QuitClosure(),
                           /*wait_for_network=*/false));
  run_loop.Run();
}

// The clean-up batch file as the uninstall starts it, while the front end
// still holds a listed file and sends its report to a collector that
// accepts and never answers, every try of it. With the bounds made for the
// front end's limits, the batch file outlives it, whether its wait for the
// front end works or ends at once: the file goes once the front end has
// ended, and the emptied folders with it.
TEST(CleanupBatchTest, OutlivesAFrontEndWhoseReportIsNeverAnswered) {
  LoopbackServer collector;
  ASSERT_TRUE(collector.Start(R"({"routes": {"/": [{"silent": true}]},)"
                              R"( "max_requests": 20, "time_limit": 120})"));
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath company = temp.GetPath().Append(
      base::UTF8ToWide(Branding::GetInstance()->GetCompanyName()));
  const base::FilePath install_folder = company.Append(L"Application");
  const base::FilePath version = install_folder.Append(L"1.0");
  const base::FilePath held = version.Append(L"installer.exe");
  const base::FilePath free = version.Append(L"zorvi.dll");
  ASSERT_TRUE(base::CreateDirectory(version));
  for (const base::FilePath& file : {held, free})
    ASSERT_EQ(1, base::WriteFile(file, "x", 1)) << file.value();

  const base::string16 ready_name =
      L"Local\\ZorviCleanupBatchTest-" +
      base::UintToString16(::GetCurrentProcessId());
  base::win::ScopedHandle ready(
      ::CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str()));
  ASSERT_TRUE(ready.IsValid());
  wchar_t self[MAX_PATH];
  ASSERT_NE(0u, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
  base::CommandLine front_end_command((base::FilePath(self)));
  front_end_command.AppendSwitchASCII(
      "gtest_filter", "CleanupBatchFrontEnd.SendsItsReportThenEnds");
  front_end_command.AppendSwitchPath(kFrontEndHeldFileSwitch, held);
  front_end_command.AppendSwitchNative(kFrontEndReadySwitch, ready_name);
  front_end_command.AppendSwitchASCII(kLocalStatsServerSwitch,
                                      base::UintToString(collector.port()));
  // The child's output would mix with this test's.
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  base::win::ScopedHandle null_device(::CreateFileW(
      L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
      &inheritable, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(null_device.IsValid());
  base::HandlesToInheritVector handles = {null_device.Get()};
  base::LaunchOptions options;
  options.start_hidden = true;
  options.handles_to_inherit = &handles;
  options.stdin_handle = null_device.Get();
  options.stdout_handle = null_device.Get();
  options.stderr_handle = null_device.Get();
  base::Process front_end;
  {
    // The child runs its one test whatever shard this one is.
    test::ScopedEnvironmentVariable shards(L"GTEST_TOTAL_SHARDS", L"1");
    test::ScopedEnvironmentVariable index(L"GTEST_SHARD_INDEX", L"0");
    front_end = base::LaunchProcess(front_end_command, options);
  }
  ASSERT_TRUE(front_end.IsValid());
  // Ends the front end should the test stop before it has ended.
  struct Ender {
    ~Ender() {
      if (!process->WaitForExitWithTimeout(base::TimeDelta(), nullptr)) {
        ::TerminateProcess(process->Handle(), 1);
        process->WaitForExit(nullptr);
      }
    }
    const base::Process* process;
  } ender{&front_end};
  const HANDLE started[] = {ready.Get(), front_end.Handle()};
  ASSERT_EQ(WAIT_OBJECT_0,
            ::WaitForMultipleObjects(2, started, FALSE, 60 * 1000));

  // The report as the front end sends it may take this long; the batch
  // file is made for it, and for a front end that then ends at once.
  const base::TimeDelta longest_upload = GetLongestStatsUpload(
      FrontEndUploadLimits(), InstallerStats::kMaxRetriesWithoutNetwork,
      kFrontEndRetryDelay);
  const CleanupBatchBounds bounds =
      GetCleanupBatchBounds(longest_upload, base::TimeDelta::FromSeconds(2));
  CleanupBatchProcesses processes;
  processes.front_end = front_end.Pid();
  const std::string text =
      MakeCleanupBatch(processes, {held, free}, {version}, bounds);
  ASSERT_EQ(static_cast<int>(text.size()),
            base::WriteFile(install_folder.Append(L"k.bat"), text.data(),
                            static_cast<int>(text.size())));
  base::Process batch = StartInstallFolderCleanupBatch(install_folder);
  ASSERT_TRUE(batch.IsValid());

  int exit_code = -1;
  ASSERT_TRUE(front_end.WaitForExitWithTimeout(
      longest_upload + base::TimeDelta::FromSeconds(60), &exit_code));
  EXPECT_EQ(0, exit_code);
  ASSERT_TRUE(batch.WaitForExitWithTimeout(
      bounds.wait + bounds.retries + base::TimeDelta::FromSeconds(60),
      &exit_code));
  for (const base::FilePath& path :
       {held, free, version, install_folder, company}) {
    EXPECT_FALSE(base::PathExists(path)) << path.value();
  }
  // Every try of the report went unanswered.
  EXPECT_EQ(static_cast<size_t>(InstallerStats::kMaxRetriesWithoutNetwork + 2),
            collector.Stop().size());
}

// The batch file's clock reads the time of day in seconds, modulo 12
// hours, from "%TIME%" in the layouts of any locale's separators, and from
// the TIME command where "%TIME%" has no seconds.
TEST(CleanupBatchTest, ClockReadsTheTimeInEveryLayout) {
  const std::string batch = MakeCleanupBatch({}, {}, {}, kCleanupBatchBounds);
  const size_t subroutines = batch.find("GOTO :EOF\n");
  ASSERT_NE(std::string::npos, subroutines);
  const struct {
    const char* time;
    // -1: any time of day, from the TIME command.
    int seconds;
  } kCases[] = {
      {"13:44:29.12", 6269}, {" 9:05:09.12", 32709}, {"09:05:09,12", 32709},
      {"13.44.29,12", 6269}, {"0:00:00.00", 0},      {"23:59:59.99", 43199},
      {"1:44 PM", -1},       {"13:44", -1},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.time);
    base::ScopedTempDir temp;
    ASSERT_TRUE(temp.CreateUniqueTempDir());
    // A variable of that name stands for the clock.
    const std::string text =
        std::string("@ECHO OFF\nSET TIME=") + test_case.time +
        "\nCALL :clock\necho [%CLEANUP_NOW%]> clock.txt\n" +
        batch.substr(subroutines);
    const base::FilePath file = temp.GetPath().Append(L"clock.bat");
    ASSERT_EQ(
        static_cast<int>(text.size()),
        base::WriteFile(file, text.data(), static_cast<int>(text.size())));
    ASSERT_TRUE(RunBatchFile(file));
    std::string read;
    ASSERT_TRUE(
        base::ReadFileToString(temp.GetPath().Append(L"clock.txt"), &read));
    base::TrimWhitespaceASCII(read, base::TRIM_ALL, &read);
    ASSERT_TRUE(base::StartsWith(read, "[", base::CompareCase::SENSITIVE) &&
                base::EndsWith(read, "]", base::CompareCase::SENSITIVE))
        << read;
    int seconds = -1;
    ASSERT_TRUE(base::StringToInt(read.substr(1, read.size() - 2), &seconds))
        << read;
    if (test_case.seconds >= 0) {
      EXPECT_EQ(test_case.seconds, seconds);
    } else {
      EXPECT_GE(seconds, 0);
      EXPECT_LT(seconds, 12 * 3600);
    }
  }
}

// A folder whose path the command line would expand is not named on it.
TEST(CleanupBatchTest, CommandLeavesOutFoldersWithPercents) {
  const base::string16 command = MakeCleanupCommandLine(
      base::FilePath(L"C:\\Windows\\System32\\cmd.exe"),
      base::FilePath(L"D:\\Zorvi\\App\\k.bat"),
      {base::FilePath(L"D:\\Zorvi\\App"), base::FilePath(L"D:\\Zorvi"),
       base::FilePath(L"D:\\%WINDIR%")});
  EXPECT_EQ(
      LR"("C:\Windows\System32\cmd.exe" /d /s /c ""D:\Zorvi\App\k.bat")"
      LR"( & rmdir "D:\Zorvi\App" & rmdir "D:\Zorvi"")",
      command);
}

TEST(ProfileDeletionTest, OnlyOneProfileFolder) {
  const std::vector<base::FilePath> known = {
      base::FilePath(L"C:\\Users\\bob"),
      base::FilePath(L"C:\\Users\\bob\\AppData\\Roaming"),
      base::FilePath(L"C:\\Users\\bob\\AppData\\Local"),
      base::FilePath(L"C:\\Program Files")};
  const base::FilePath no_user;
  const base::FilePath user(L"D:\\Profiles\\bob");
  const struct {
    const wchar_t* folder;
    const base::FilePath& user_folder;
    bool deletable;
  } kCases[] = {
      {L"C:\\Users\\bob\\AppData\\Roaming\\Zorvi\\Stable", no_user, true},
      {L"C:\\Users\\bob\\AppData\\Local\\Zorvi\\Stable", no_user, true},
      {L"E:\\Browser Profile", no_user, true},
      {L"C:\\", no_user, false},
      {L"C:", no_user, false},
      {L"D:\\", user, false},
      {L"", no_user, false},
      {L"Zorvi\\Stable", no_user, false},
      {L"C:\\Users\\bob\\AppData\\Roaming", no_user, false},
      {L"c:\\users\\BOB\\appdata\\roaming\\", no_user, false},
      {L"C:\\Users\\bob\\AppData", no_user, false},
      {L"C:\\Users", no_user, false},
      {L"C:\\Users\\bob\\AppData\\Roaming\\..\\..", no_user, false},
      // Every user's profiles, and another user's.
      {L"D:\\Profiles", user, false},
      {L"D:\\Profiles\\alice", user, false},
      {L"D:\\Profiles\\bob", user, true},
      {L"D:\\Profiles\\bob\\Data", user, true},
  };
  for (const auto& test_case : kCases) {
    EXPECT_EQ(test_case.deletable,
              IsDeletableProfileFolder(base::FilePath(test_case.folder), known,
                                       test_case.user_folder))
        << test_case.folder;
  }
}

TEST(ReinstallCommandTest, SplitsProgramAndParameters) {
  const struct {
    const wchar_t* command;
    const wchar_t* program;
    const wchar_t* parameters;
  } kCases[] = {
      {L"\"C:\\Program Files\\b\\b.exe\" -reinstall -x",
       L"C:\\Program Files\\b\\b.exe", L"-reinstall -x"},
      {L"\"C:\\b\\b.exe\"", L"C:\\b\\b.exe", L""},
      {L"C:\\b\\b.exe -reinstall", L"C:\\b\\b.exe", L"-reinstall"},
      {L"C:\\b\\b.exe", L"C:\\b\\b.exe", L""},
      {L"", L"", L""},
  };
  for (const auto& test_case : kCases) {
    base::string16 program;
    base::string16 parameters;
    SplitReinstallCommand(test_case.command, &program, &parameters);
    EXPECT_EQ(test_case.program, program) << test_case.command;
    EXPECT_EQ(test_case.parameters, parameters) << test_case.command;
  }
}

TEST(UninstallSurveyTest, CarriesVersionUserAndWelcomeQuery) {
  const struct {
    const char* uuid;
    const char* welcome;
    const char* expected;
  } kCases[] = {
      {"", "", "https://survey.example.com/u?version=1.2&uuid="},
      {"abc", "https://www.example.com/welcome?campaign=x&y=1",
       "https://survey.example.com/u?version=1.2&uuid=abc&campaign=x&y=1"},
      {"abc", "https://www.example.com/welcome",
       "https://survey.example.com/u?version=1.2&uuid=abc"},
      // Not one query: nothing taken over.
      {"abc", "https://www.example.com/?a?b",
       "https://survey.example.com/u?version=1.2&uuid=abc"},
  };
  for (const auto& test_case : kCases) {
    EXPECT_EQ(test_case.expected,
              MakeUninstallSurveyUrl("https://survey.example.com/u", "1.2",
                                     test_case.uuid, test_case.welcome));
  }
}

class RecordingObserver : public InstallerObserver {
 public:
  void OnStep() override { ++steps; }
  void OnError(int code,
               const base::string16&,
               const std::string& detail) override {
    errors.push_back(std::to_string(code) + " " + detail);
  }
  void OnSuccess() override { ++successes; }

  int steps = 0;
  int successes = 0;
  std::vector<std::string> errors;
};

// One uninstall step run on its own over an installation in a folder of the
// test: its versioned subfolder, its launcher, the user's shell folders the
// test's own.
class UninstallStepsTest : public test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    folder_ = temp().Append(L"Zorvi");
    start_menu_ = temp().Append(L"Programs");
    roaming_ = temp().Append(L"Roaming");
    local_ = temp().Append(L"Local");
    for (const base::FilePath& path : {start_menu_, roaming_, local_})
      ASSERT_TRUE(base::CreateDirectory(path));
    overrides_.emplace_back(
        new base::ScopedPathOverride(base::DIR_START_MENU, start_menu_));
    overrides_.emplace_back(
        new base::ScopedPathOverride(base::DIR_APP_DATA, roaming_));
    overrides_.emplace_back(
        new base::ScopedPathOverride(base::DIR_LOCAL_APP_DATA, local_));
    log_.subfolder = base::FilePath(L"1.0");
    log_.app_id = "1234";
    log_.path = folder_;
    log_.all_users = false;
    installer_.reset(new Installer);
    installer_->AddObserver(&observer_);
  }

  void TearDown() override {
    installer_.reset();
    settings_.reset();
    overrides_.clear();
    SettingsTest::TearDown();
  }

  // Writes the installation with |log_| and makes uninstall Settings for
  // it, as the installed copy's installer makes them.
  void Prepare(const std::vector<std::pair<std::string, base::string16>>&
                   switches = {}) {
    MakeInstallation(folder_, log_);
    ASSERT_TRUE(base::CreateDirectory(folder_.Append(log_.subfolder)));
    // Silent: the uninstall survey would open the system's browser.
    std::vector<std::pair<std::string, base::string16>> all = {{"silent", L""}};
    all.insert(all.end(), switches.begin(), switches.end());
    SetSwitches(all);
    base::ScopedPathOverride exe(base::DIR_EXE, folder_.Append(log_.subfolder));
    settings_ = MakeSettings(folder_, /*uninstall=*/true, /*silent=*/true);
    ASSERT_EQ(folder_, settings_->install_folder());
  }

  bool RunStep(InstallerStep step) {
    installer_->PrepareStepForTesting(settings_.get(), base::FilePath());
    const int before = observer_.steps;
    installer_->RunStepForTesting(step);
    return observer_.steps == before + 1;
  }

  void WriteFile(const base::FilePath& path) {
    ASSERT_TRUE(base::CreateDirectory(path.DirName()));
    ASSERT_EQ(1, base::WriteFile(path, "x", 1)) << path.value();
  }

  void MakeShortcut(const base::FilePath& path, const base::FilePath& target) {
    base::win::ShortcutProperties properties;
    properties.set_target(target);
    ASSERT_TRUE(base::win::CreateOrUpdateShortcutLink(
        path, properties, base::win::SHORTCUT_CREATE_ALWAYS));
  }

  base::FilePath folder_;
  base::FilePath start_menu_;
  base::FilePath roaming_;
  base::FilePath local_;
  InstallLog log_;
  RecordingObserver observer_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<Installer> installer_;

 private:
  std::vector<std::unique_ptr<base::ScopedPathOverride>> overrides_;
};

// The company's folder in the start menu holds its other products'
// shortcuts too: only this installation's go, and the folder only with the
// last of them.
TEST_F(UninstallStepsTest, CompanyFolderKeepsOtherProductsShortcuts) {
  const base::FilePath company = start_menu_.Append(
      base::UTF8ToWide(Branding::GetInstance()->GetCompanyName()));
  for (bool other_product : {true, false}) {
    SCOPED_TRACE(other_product ? "with another product" : "alone");
    ASSERT_TRUE(base::DeleteFile(company, /*recursive=*/true));
    ASSERT_TRUE(base::CreateDirectory(company));
    MakeInstallation(folder_, log_);
    const base::FilePath ours = company.Append(L"Browser.lnk");
    const base::FilePath other = company.Append(L"Other.lnk");
    MakeShortcut(ours, folder_.Append(L"launcher.exe"));
    if (other_product)
      MakeShortcut(other, temp().Append(L"Other\\other.exe"));
    Prepare();
    ASSERT_TRUE(settings_->status().temporary_shortcut_folder_exists());

    EXPECT_TRUE(RunStep(InstallerStep::kRemoveShortcuts));
    // The deletions become final when the job's operations are committed.
    installer_->OnInstallationSucceeded();
    installer_.reset(new Installer);
    installer_->AddObserver(&observer_);
    EXPECT_FALSE(base::PathExists(ours));
    EXPECT_EQ(other_product, base::PathExists(other));
    EXPECT_EQ(other_product, base::DirectoryExists(company));
  }
}

TEST_F(UninstallStepsTest, StatusFileThatCannotGoFailsWith37058) {
  Prepare();
  // Held open without sharing deletion, the file cannot be renamed away.
  base::win::ScopedHandle held(::CreateFileW(
      folder_.Append(kInstallationStatusFileName).value().c_str(), GENERIC_READ,
      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held.IsValid());
  EXPECT_FALSE(RunStep(InstallerStep::kFinalizeUninstallation));
  EXPECT_EQ(std::vector<std::string>{std::to_string(kUninstallErrorId) +
                                     " Failed to remove installation status "
                                     "file"},
            observer_.errors);
  held.Close();
  EXPECT_TRUE(base::PathExists(folder_.Append(kInstallationStatusFileName)));
}

// The "http" handler goes back to the system's browser: by the "open with"
// dialog on Windows 8, by the association registration elsewhere; never
// for a copy-only installation or one that did not handle "http".
TEST_F(UninstallStepsTest, FinalizationResetsTheDefaultBrowser) {
  const std::vector<base::string16> associations = {L"set .htm", L"set .html",
                                                    L"set http", L"set https"};
  const struct {
    base::win::Version version;
    bool http_handler;
    bool copy_only;
    bool all_users;
    std::vector<base::string16> calls;
  } kCases[] = {
      {base::win::VERSION_WIN7, true, false, false, associations},
      {base::win::VERSION_WIN8, true, false, false, {L"open with http"}},
      {base::win::VERSION_WIN10, true, false, false, associations},
      {base::win::VERSION_WIN7, false, false, false, {}},
      {base::win::VERSION_WIN7, true, true, false, {}},
      // For all users the system browser's reinstall command comes first;
      // without one nothing is reset.
      {base::win::VERSION_WIN7, true, false, true, {}},
  };
  const base::string16 http_command_key =
      L"Software\\Classes\\http\\shell\\open\\command";
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(testing::Message()
                 << test_case.version << " " << test_case.http_handler << " "
                 << test_case.copy_only);
    test::ScopedRegistryValueForTesting handler(HKEY_LOCAL_MACHINE,
                                                http_command_key, L"");
    if (test_case.http_handler) {
      ASSERT_TRUE(handler.Set(L"\"" + folder_.Append(L"launcher.exe").value() +
                              L"\" -- \"%1\""));
    } else {
      ASSERT_TRUE(handler.Delete());
    }
    test::RecordingDefaultProgramsShell shell;
    shell.version = test_case.version;
    ScopedDefaultProgramsShellForTesting shell_override(&shell);
    log_.copy_only = test_case.copy_only;
    log_.all_users = test_case.all_users;
    Prepare();
    ASSERT_EQ(test_case.http_handler, settings_->status().is_http_handler());
    ASSERT_EQ(test_case.copy_only, settings_->GetFlag(COPY_ONLY));
    ASSERT_EQ(test_case.all_users, settings_->GetFlag(ALL_USERS_FLAG));
    EXPECT_TRUE(RunStep(InstallerStep::kFinalizeUninstallation));
    EXPECT_TRUE(observer_.errors.empty());
    EXPECT_EQ(test_case.calls, shell.calls);
    // The system's browser by its registered name; the dialog asks for the
    // "http" handler anew (URL protocol, force registration, register).
    for (const base::string16& app_name : shell.app_names)
      EXPECT_EQ(L"Internet Explorer", app_name);
    for (int flags : shell.open_with_flags)
      EXPECT_EQ(0x4A, flags);
    EXPECT_FALSE(base::PathExists(folder_.Append(kInstallationStatusFileName)));
    installer_.reset(new Installer);
    installer_->AddObserver(&observer_);
    settings_.reset();
  }
}

// Each component's uninstaller is started from the folder the log records
// for it ("suite" falls back to the assistant's); one recorded outside the
// installation is never run.
TEST_F(UninstallStepsTest, UninstallsComponentsInsideTheInstallation) {
  base::FilePath system;
  ASSERT_TRUE(base::PathService::Get(base::DIR_SYSTEM, &system));
  // A program that ignores the switches and exits at once.
  const base::FilePath assistant =
      folder_.Append(L"suite").Append(L"assistant_installer.exe");
  const base::FilePath outside = temp().Append(L"outside");
  for (const base::FilePath& program :
       {assistant, outside.Append(L"evil_installer.exe")}) {
    ASSERT_TRUE(base::CreateDirectory(program.DirName()));
    ASSERT_TRUE(::CopyFileW(system.Append(L"whoami.exe").value().c_str(),
                            program.value().c_str(),
                            /*bFailIfExists=*/FALSE));
  }
  log_.components = {InstallLog::Component("suite", assistant.DirName()),
                     InstallLog::Component("evil", outside)};
  Prepare();
  base::ScopedLogCapture log(logging::LOG_INFO);
  EXPECT_TRUE(RunStep(InstallerStep::kUninstallComponents));
  EXPECT_TRUE(log.Contains("Uninstalling component suite"));
  EXPECT_FALSE(log.Contains("Uninstalling component evil"));
  EXPECT_TRUE(log.Contains("Not uninstalling component evil"));
  EXPECT_FALSE(log.Contains("Cannot start"));
}

// "installer_prefs.json" goes once every store on it has let go, having
// read what the uninstall needs: a change a store still held never writes
// it back, the profile is still found, and a failure after the step gets
// the file back as it was.
TEST_F(UninstallStepsTest, InstallerPrefsGoOnceTheirStoresLetGo) {
  const base::FilePath prefs_file = folder_.Append(kInstallerPrefsFileName);
  const base::FilePath profile = temp().Append(L"Profile");
  base::string16 escaped = profile.value();
  base::ReplaceSubstringsAfterOffset(&escaped, 0, L"\\", L"\\\\");
  const std::string prefs =
      "{\"profile_path\": \"" + base::WideToUTF8(escaped) + "\"}";
  for (bool fails_after : {false, true}) {
    SCOPED_TRACE(fails_after ? "fails after" : "succeeds");
    MakeInstallation(folder_, log_);
    ASSERT_EQ(static_cast<int>(prefs.size()),
              base::WriteFile(prefs_file, prefs.data(),
                              static_cast<int>(prefs.size())));
    Prepare();
    installer_->PrepareStepForTesting(settings_.get(), base::FilePath());
    Installation* installation =
        installer_->JobForTesting()->GetUninstalledInstallation();
    if (!fails_after) {
      // Held for the writer's timer.
      installation->GetPrefStore()->SetValue(
          "language", std::make_unique<base::StringValue>("de"),
          PersistentPrefStore::DEFAULT_PREF_WRITE_FLAGS);
    }
    const int steps = observer_.steps;
    installer_->RunStepForTesting(InstallerStep::kRemoveInstallerPrefs);
    EXPECT_EQ(steps + 1, observer_.steps);
    EXPECT_FALSE(base::PathExists(prefs_file));
    EXPECT_EQ(nullptr, installation->GetPrefStore().get());
    base::FilePath data_folder;
    ASSERT_TRUE(
        installation->GetDataFolder(&data_folder, /*whole_profile=*/false));
    EXPECT_EQ(profile, data_folder);

    if (fails_after) {
      installer_->Cancel();
      std::string text;
      ASSERT_TRUE(base::ReadFileToString(prefs_file, &text));
      EXPECT_EQ(prefs, text);
    } else {
      // The job ends: the store goes, the deletion becomes final.
      installer_->OnInstallationSucceeded();
      installer_.reset(new Installer);
      installer_->AddObserver(&observer_);
      base::RunLoop().RunUntilIdle();
      EXPECT_FALSE(base::PathExists(prefs_file));
      // Nor its copy set aside.
      base::FileEnumerator copies(
          folder_, /*recursive=*/false, base::FileEnumerator::FILES,
          base::string16(kInstallerPrefsFileName) + L"*");
      EXPECT_TRUE(copies.Next().empty());
    }
    EXPECT_TRUE(observer_.errors.empty());
    installer_.reset(new Installer);
    installer_->AddObserver(&observer_);
    settings_.reset();
  }
}

// A hostile install log and installer prefs: absolute entries, ".."
// entries and subfolders, a profile path of a drive root or of the folder
// above the profiles. Only the installation and the one profile go.
TEST_F(UninstallStepsTest, CleanupDeletesNothingOutsideTheInstallation) {
  const base::FilePath outside = temp().Append(L"outside");
  const base::FilePath victim = outside.Append(L"victim.dll");
  WriteFile(victim);
  log_.files = {base::FilePath(L"zorvi.dll"), base::FilePath(victim.value()),
                base::FilePath(L"..\\..\\outside\\victim.dll"),
                base::FilePath(L"sub\\..\\..\\..\\outside\\victim.dll")};
  log_.root_files = {base::FilePath(L"root.dll"),
                     base::FilePath(L"..\\outside\\victim.dll"),
                     base::FilePath(victim.value())};

  // The profile of this user as the branding names it; the prefs
  // say the profile is some folder that holds much more.
  base::FilePath profile;
  ASSERT_TRUE(InstallationImpl(folder_.value())
                  .GetDataFolder(&profile, /*whole_profile=*/true));
  const base::FilePath application_data =
      roaming_.IsParent(profile) ? roaming_ : local_;
  ASSERT_TRUE(application_data.IsParent(profile)) << profile.value();
  WriteFile(application_data.Append(L"Other\\keep.txt"));
  // A folder of the user's that links in the versioned subfolder and on
  // the way to a profile lead to.
  const base::FilePath users = temp().Append(L"users own");
  const base::FilePath users_profile = users.Append(L"User Data\\Preferences");
  WriteFile(users.Append(L"linked.dll"));
  WriteFile(users_profile);
  const base::FilePath profile_link = temp().Append(L"linked profiles");
  ASSERT_TRUE(base::CreateFolderLink(profile_link, users));
  log_.files.push_back(base::FilePath(L"linked\\linked.dll"));
  const struct {
    const char* name;
    base::string16 profile_path;
  } kCases[] = {
      {"the branding's profile", L""},
      {"drive root", L"C:\\"},
      {"application data", application_data.value()},
      {"above the profiles", temp().value()},
      {"every user", temp().value() + L"\\<USERNAME>"},
      {"through a link", profile_link.Append(L"User Data").value()},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    MakeInstallation(folder_, log_);
    WriteFile(folder_.Append(L"1.0\\zorvi.dll"));
    WriteFile(folder_.Append(L"root.dll"));
    WriteFile(folder_.Append(kServerTrackingDataFileName));
    const base::FilePath subfolder_link = folder_.Append(L"1.0\\linked");
    if (!base::PathExists(subfolder_link)) {
      ASSERT_TRUE(base::CreateFolderLink(subfolder_link, users));
    }
    WriteFile(profile.Append(L"Preferences"));
    const std::string prefs =
        test_case.profile_path.empty()
            ? std::string("{}")
            : "{\"profile_path\": \"" +
                  base::WideToUTF8(base::JoinString(
                      base::SplitString(test_case.profile_path, L"\\",
                                        base::KEEP_WHITESPACE,
                                        base::SPLIT_WANT_ALL),
                      L"\\\\")) +
                  "\"}";
    ASSERT_EQ(static_cast<int>(prefs.size()),
              base::WriteFile(folder_.Append(kInstallerPrefsFileName),
                              prefs.data(), static_cast<int>(prefs.size())));
    FakeTaskService tasks;
    ScopedTaskServiceFactoryForTesting task_override(tasks.GetFactory());
    Prepare({{"deleteuserprofile", L"1"}});
    ASSERT_TRUE(settings_->GetFlag(DELETE_PROFILE));
    base::ScopedLogCapture log_capture(logging::LOG_ERROR);
    installer_->PrepareStepForTesting(settings_.get(), base::FilePath());
    installer_->RunStepForTesting(InstallerStep::kCleanupAfterUninstall);
    EXPECT_EQ(1, observer_.successes);
    observer_.successes = 0;
    installer_.reset(new Installer);
    installer_->AddObserver(&observer_);
    settings_.reset();

    EXPECT_TRUE(base::PathExists(victim));
    EXPECT_TRUE(base::PathExists(application_data.Append(L"Other\\keep.txt")));
    EXPECT_TRUE(base::PathExists(folder_.Append(kInstallationStatusFileName)))
        << "not the cleanup's to delete";
    EXPECT_FALSE(base::PathExists(folder_.Append(L"1.0\\zorvi.dll")));
    EXPECT_FALSE(base::PathExists(folder_.Append(L"root.dll")));
    EXPECT_FALSE(base::PathExists(folder_.Append(kServerTrackingDataFileName)));
    EXPECT_TRUE(log_capture.Contains("of the install log under"));
    EXPECT_EQ(test_case.profile_path.empty(), !base::PathExists(profile));
    EXPECT_TRUE(base::PathExists(users.Append(L"linked.dll")));
    EXPECT_TRUE(base::PathExists(users_profile));
  }
  EXPECT_TRUE(base::RemoveLink(folder_.Append(L"1.0\\linked")));
  EXPECT_TRUE(base::RemoveLink(profile_link));
}

// The profile goes before the clean-up batch file starts: the batch file
// waits for this back end only as long as the processes' own ends take,
// which the deletion of a large profile could exceed.
TEST_F(UninstallStepsTest, CleanupDeletesTheProfileBeforeTheBatchFileStarts) {
  base::FilePath profile;
  ASSERT_TRUE(InstallationImpl(folder_.value())
                  .GetDataFolder(&profile, /*whole_profile=*/true));
  WriteFile(profile.Append(L"Preferences"));
  FakeTaskService tasks;
  ScopedTaskServiceFactoryForTesting task_override(tasks.GetFactory());
  Prepare({{"deleteuserprofile", L"1"}});
  base::ScopedLogCapture log_capture(logging::LOG_INFO);
  installer_->PrepareStepForTesting(settings_.get(), base::FilePath());
  installer_->RunStepForTesting(InstallerStep::kCleanupAfterUninstall);
  EXPECT_EQ(1, observer_.successes);
  EXPECT_FALSE(base::PathExists(profile));
  const std::vector<std::string> lines = log_capture.lines();
  auto line_of = [&lines](const std::string& text) {
    return std::find_if(lines.begin(), lines.end(),
                        [&text](const std::string& line) {
                          return line.find(text) != std::string::npos;
                        });
  };
  const auto deleted = line_of("Deleting user profile.");
  const auto started = line_of("Starting final cleanup batch file.");
  ASSERT_NE(lines.end(), deleted);
  ASSERT_NE(lines.end(), started);
  EXPECT_LT(deleted - lines.begin(), started - lines.begin());
}

// Whether |key| of |root| is there.
bool KeyExists(HKEY root, const base::string16& key) {
  base::win::RegKey opened;
  return opened.Open(root, key.c_str(), KEY_QUERY_VALUE) == ERROR_SUCCESS;
}

// Whether |key| of |root| holds the value |name|.
bool ValueExists(HKEY root,
                 const base::string16& key,
                 const base::string16& name) {
  base::win::RegKey opened;
  return opened.Open(root, key.c_str(), KEY_QUERY_VALUE) == ERROR_SUCCESS &&
         opened.HasValue(name.c_str());
}

InstallLog::RegistryKey Record(const base::string16& key,
                               int clean,
                               const std::vector<base::string16>& values = {}) {
  InstallLog::RegistryKey record;
  record.path = base::WideToUTF8(key);
  record.clean = clean;
  for (const base::string16& name : values)
    record.values.emplace_back("REG_SZ", base::WideToUTF8(name), "");
  return record;
}

// The registry clean-up of an uninstall over the rows that an
// installation's registry step wrote.
class RegistryCleanupTest : public UninstallStepsTest {
 protected:
  void TearDown() override {
    // The writer's job never ends: its rows are taken back, after the
    // uninstall's clean-up has been.
    installer_.reset();
    writer_.reset();
    writer_settings_.reset();
    UninstallStepsTest::TearDown();
  }

  // Writes the registry rows into the installation's root as its registry
  // step does, for all users or for this user; their records in |*log|.
  void WriteRows(bool all_users, InstallLog* log) {
    // A new installation, not an upgrade of the one cleaned up before.
    ASSERT_TRUE(base::DeleteFile(folder_, /*recursive=*/true));
    SetSwitches({{"silent", L""}});
    writer_settings_ = MakeSettings(folder_);
    ASSERT_TRUE(writer_settings_->SetAllUsers(all_users));
    // The job's folder, where it records the entry it writes.
    ASSERT_TRUE(base::CreateDirectory(folder_));
    writer_.reset(new Installer);
    writer_->PrepareStepForTesting(writer_settings_.get(), base::FilePath());
    writer_->RunStepForTesting(InstallerStep::kSetupRegistry);
    ASSERT_TRUE(writer_->running());
    *log = writer_->install_log();
  }

  // The name of the uninstall entry of this version, followed by |suffix|.
  static base::string16 UninstallEntry(const base::string16& suffix) {
    return base::string16(kUninstallKeyBase) + L"\\" +
           base::UTF8ToWide(GetProductName() + " " + GetFullVersion()) + suffix;
  }

  std::unique_ptr<Settings> writer_settings_;
  std::unique_ptr<Installer> writer_;
};

// Records of other programs' keys and values planted into the install log,
// for this user and for all users: each survives the uninstall's clean-up,
// while every key and value the installation wrote is gone.
TEST_F(RegistryCleanupTest, OtherProgramsKeysAndValuesSurvive) {
  const base::string16 id = base::UintToString16(::GetCurrentProcessId());
  const base::string16 ours =
      base::UTF8ToWide(GetProductName() + GetStreamName());
  const base::string16 classes = L"Software\\Classes\\";
  const base::string16 clients = L"Software\\Clients\\StartMenuInternet";
  const base::string16 other_program = classes + L"ZvOtherProgram" + id;
  const base::string16 other_vendor = L"Software\\ZvOtherVendor" + id;
  // A record, and where it reaches: the key its tree removal would remove,
  // or the key of its value.
  const struct {
    const char* what;
    InstallLog::RegistryKey record;
    base::string16 reached;
    // Whether the key is the uninstall entry of another installation, whose
    // "InstallLocation" names another folder.
    bool other_installation;
  } kForeign[] = {
      {"another program's class", Record(other_program, 1), other_program,
       false},
      {"its command, reaching up",
       Record(other_program + L"\\shell\\open\\command", 4), other_program,
       false},
      {"the classes of the components", Record(classes + L"CLSID", 1),
       classes + L"CLSID", false},
      {"the class of programs",
       Record(classes + L"exefile\\shell\\open\\command", 4),
       classes + L"exefile", false},
      {"every class, from ours", Record(classes + ours, 2),
       L"Software\\Classes", false},
      {"another browser", Record(clients + L"\\ZvOtherBrowser" + id, 1),
       clients + L"\\ZvOtherBrowser" + id, false},
      {"every browser, from ours",
       Record(clients + L"\\" + ours + L"\\InstallInfo", 3), clients, false},
      {"another program's uninstall entry",
       Record(base::string16(kUninstallKeyBase) + L"\\ZvOtherProduct" + id, 1),
       base::string16(kUninstallKeyBase) + L"\\ZvOtherProduct" + id, false},
      {"another installation of this version", Record(UninstallEntry(L"9"), 1),
       UninstallEntry(L"9"), true},
      {"another vendor", Record(other_vendor, 1), other_vendor, false},
      {"a value of another vendor",
       Record(other_vendor, 0, {L"ZvSetting" + id}), other_vendor, false},
      {"a program run at logon",
       Record(L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
              {L"ZvOtherRun" + id}),
       L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
      {"another registered browser",
       Record(L"Software\\RegisteredApplications", 0,
              {L"ZvOther Browser" + id}),
       L"Software\\RegisteredApplications", false},
      {"another program of a file type",
       Record(classes + L".htm\\OpenWithProgIDs", 0, {L"ZvOtherProgram" + id}),
       classes + L".htm\\OpenWithProgIDs", false},
  };
  for (bool all_users : {false, true}) {
    SCOPED_TRACE(all_users ? "all users" : "this user");
    const HKEY root = all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    InstallLog written;
    WriteRows(all_users, &written);
    const InstallLog::RegistryList& rows =
        all_users ? written.hklm_registry : written.hkcu_registry;
    ASSERT_FALSE(rows.empty());
    ASSERT_TRUE(KeyExists(root, classes + ours));
    ASSERT_TRUE(KeyExists(root, UninstallEntry(L"")));

    // Each planted record's reach holds a value that must stay: the
    // record's own value, or a canary.
    std::vector<std::unique_ptr<test::ScopedRegistryValueForTesting>> kept;
    std::vector<std::pair<base::string16, base::string16>> kept_values;
    log_ = InstallLog();
    log_.subfolder = base::FilePath(L"1.0");
    log_.path = folder_;
    log_.version = GetFullVersion();
    log_.all_users = all_users;
    InstallLog::RegistryList& records =
        all_users ? log_.hklm_registry : log_.hkcu_registry;
    records = rows;
    int index = 0;
    for (const auto& foreign : kForeign) {
      records.push_back(foreign.record);
      const base::string16 name =
          foreign.record.values.empty()
              ? L"ZvCanary" + id + L"_" + base::IntToString16(index++)
              : base::UTF8ToWide(foreign.record.values[0].name);
      kept.emplace_back(
          new test::ScopedRegistryValueForTesting(root, foreign.reached, name));
      ASSERT_TRUE(kept.back()->Set(L"keep")) << foreign.what;
      kept_values.emplace_back(foreign.reached, name);
      if (foreign.other_installation) {
        kept.emplace_back(new test::ScopedRegistryValueForTesting(
            root, foreign.reached, L"InstallLocation"));
        ASSERT_TRUE(kept.back()->Set(temp().Append(L"Other").value()));
      }
    }
    Prepare();
    ASSERT_EQ(all_users, settings_->GetFlag(ALL_USERS_FLAG));

    EXPECT_TRUE(RunStep(InstallerStep::kCleanupRegistry));
    for (size_t i = 0; i < kept_values.size(); ++i) {
      EXPECT_TRUE(
          ValueExists(root, kept_values[i].first, kept_values[i].second))
          << kForeign[i].what;
    }
    for (const InstallLog::RegistryKey& row : rows) {
      const base::string16 key = base::UTF8ToWide(row.path);
      if (row.clean > 0) {
        base::string16 removed = key;
        for (int level = 1; level < row.clean; ++level)
          removed = removed.substr(0, removed.rfind(L'\\'));
        EXPECT_FALSE(KeyExists(root, removed)) << removed;
        continue;
      }
      for (const InstallLog::RegistryValue& value : row.values) {
        EXPECT_FALSE(ValueExists(root, key, base::UTF8ToWide(value.name)))
            << row.path << " - " << value.name;
      }
    }

    // The uninstall never ends: its clean-up is taken back, then the rows,
    // then the planted values.
    installer_.reset(new Installer);
    installer_->AddObserver(&observer_);
    writer_.reset();
    settings_.reset();
    kept.clear();
    EXPECT_FALSE(KeyExists(root, classes + ours));
    for (const base::string16& key : {other_program, other_vendor})
      ::RegDeleteTreeW(root, key.c_str());
  }
}

// The "{Product}" and "{SPProduct}" of the old engine's records name the
// stream of its product type: its keys and values go.
TEST_F(RegistryCleanupTest, OldEngineRecordsNameItsProductType) {
  const base::string16 old_class = L"Software\\Classes\\ZorviNext";
  const base::string16 registered = L"Software\\RegisteredApplications";
  test::ScopedRegistryValueForTesting class_value(HKEY_CURRENT_USER, old_class,
                                                  L"FriendlyTypeName");
  test::ScopedRegistryValueForTesting registered_value(
      HKEY_CURRENT_USER, registered, L"Zorvi Next");
  ASSERT_TRUE(class_value.Set(L"Zorvi Web Document"));
  ASSERT_TRUE(registered_value.Set(L"x"));

  log_.version = "12.1.0.1";
  log_.hkcu_registry = {
      Record(L"Software\\Classes\\Zorvi{Product}", 1),
      Record(registered, 0, {L"Zorvi{SPProduct}"}),
  };
  ASSERT_TRUE(base::CreateDirectory(folder_));
  ASSERT_TRUE(InstallLog::Save(log_, folder_.Append(L"zorvi_install_log.xml")));
  const std::string ini = "[System]\r\nZorvi Product=1\r\n";
  ASSERT_EQ(static_cast<int>(ini.size()),
            base::WriteFile(folder_.Append(L"zorviprefs_default.ini"),
                            ini.data(), static_cast<int>(ini.size())));
  SetSwitches({{"silent", L""}});
  // The old engine's uninstaller runs from the installation's subfolder,
  // below its launcher.
  ASSERT_TRUE(base::CreateDirectory(folder_.Append(log_.subfolder)));
  WriteFile(folder_.Append(L"launcher.exe"));
  base::ScopedPathOverride exe(base::DIR_EXE, folder_.Append(log_.subfolder));
  settings_ = MakeSettings(folder_, /*uninstall=*/true, /*silent=*/true,
                           /*autoupdate=*/false, /*replace_old_engine=*/true);
  ASSERT_EQ(folder_, settings_->install_folder());
  ASSERT_TRUE(settings_->status().brimel_installation());
  ASSERT_EQ(1, settings_->status().old_product_type());

  EXPECT_TRUE(RunStep(InstallerStep::kCleanupRegistry));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, old_class));
  EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, registered, L"Zorvi Next"));
  installer_->OnInstallationSucceeded();
  installer_.reset();
}

// A file type's key that the clean-up emptied goes with its
// "OpenWithProgIDs" subkey; one that still holds another program's value or
// its own type stays. Destroying the uninstall takes all of it back.
TEST_F(RegistryCleanupTest, EmptiedFileTypeKeysGo) {
  const base::string16 ours =
      base::UTF8ToWide(GetProductName() + GetStreamName());
  const base::string16 id = base::UintToString16(::GetCurrentProcessId());
  const base::string16 classes = L"Software\\Classes\\";
  const base::string16 zvdownload = classes + L".zvdownload";
  const base::string16 htm = classes + L".htm";
  const base::string16 pdf = classes + L".pdf";
  for (const base::string16& key : {zvdownload, htm, pdf})
    ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, key)) << key;
  // Whatever the test leaves of the three keys goes, after the values.
  struct DeleteTrees {
    ~DeleteTrees() {
      for (const base::string16& key : keys)
        ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    }
    std::vector<base::string16> keys;
  } delete_trees = {{zvdownload, htm, pdf}};
  test::ScopedRegistryValueForTesting values[] = {
      {HKEY_CURRENT_USER, zvdownload + L"\\OpenWithProgIDs", ours},
      {HKEY_CURRENT_USER, htm + L"\\OpenWithProgIDs", ours},
      {HKEY_CURRENT_USER, htm + L"\\OpenWithProgIDs", L"ZvOtherProgram" + id},
      {HKEY_CURRENT_USER, pdf + L"\\OpenWithProgIDs", ours},
      {HKEY_CURRENT_USER, pdf, L""},
  };
  for (test::ScopedRegistryValueForTesting& value : values)
    ASSERT_TRUE(value.Set(L""));
  for (const base::string16& key : {zvdownload, htm, pdf})
    log_.hkcu_registry.push_back(Record(key + L"\\OpenWithProgIDs", 0, {ours}));
  log_.version = GetFullVersion();
  Prepare();

  EXPECT_TRUE(RunStep(InstallerStep::kCleanupRegistry));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, zvdownload));
  EXPECT_FALSE(
      ValueExists(HKEY_CURRENT_USER, htm + L"\\OpenWithProgIDs", ours));
  EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, htm + L"\\OpenWithProgIDs",
                          L"ZvOtherProgram" + id));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, pdf + L"\\OpenWithProgIDs"));
  EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, pdf, L""));

  installer_.reset();
  for (const base::string16& key : {zvdownload, htm, pdf}) {
    EXPECT_TRUE(
        ValueExists(HKEY_CURRENT_USER, key + L"\\OpenWithProgIDs", ours))
        << key;
  }
  EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, pdf, L""));
}

}  // namespace
}  // namespace installer
