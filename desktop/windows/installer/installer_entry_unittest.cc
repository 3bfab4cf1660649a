#include "desktop/windows/installer/installer_entry.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/macros.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_path_override.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/test_source_root.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/known_folders.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "gtest/gtest.h"

#include <knownfolders.h>
#include <winternl.h>

namespace installer {
namespace {

const wchar_t kFolderName[] = L"Entry Test Folder";

base::FilePath SetupExecutable() {
  return base::GetTestBinDir().Append(L"installer.exe");
}

TEST(RecoverInstallFolderTest, TakesTheLastTokenWhenAbsolute) {
  const struct {
    std::vector<base::string16> argv;
    const wchar_t* expected;
  } kCases[] = {
      {{L"C:\\setup\\installer.exe", L"--autoupdate", L"--installfolder=",
        L"C:\\Program Files\\Zorvi"},
       L"C:\\Program Files\\Zorvi"},
      {{L"C:\\setup\\installer.exe", L"--autoupdate", L"--installfolder=",
        L"Zorvi"},
       L""},
      {{L"C:\\setup\\installer.exe", L"--installfolder=",
        L"\\\\server\\share\\Zorvi"},
       L"\\\\server\\share\\Zorvi"},
      // Without loose tokens the last one is a switch, which is no path.
      {{L"C:\\setup\\installer.exe", L"--autoupdate", L"--installfolder="},
       L""},
      // Or the program itself.
      {{L"C:\\setup\\installer.exe"}, L"C:\\setup\\installer.exe"},
  };
  for (const auto& test_case : kCases) {
    EXPECT_EQ(test_case.expected,
              RecoverInstallFolder(base::CommandLine(test_case.argv)).value())
        << test_case.argv.back();
  }
}

// Each row: the command line's facts -> the folder the run starts from,
// whether the last token gave it, the switches as the run leaves them, and
// whether it is refused. The rows walk the decision in its order, each
// outcome with the rows on either side of its boundaries.
TEST(InstallFolderDecisionTest, Table) {
  const base::FilePath kNone;
  const base::FilePath kFolder(L"D:\\Apps\\Zorvi");
  const base::FilePath kLastToken(L"C:\\Program Files\\Zorvi");
  const std::string kRefusal =
      "The install folder \"\" of --installfolder is empty: --installfolder "
      "names the folder to install into, as in "
      "--installfolder=\"D:\\Apps\\Zorvi\"";
  // The facts of a row but for the folders: the switches it names.
  enum Fact : unsigned {
    kSwitch = 1 << 0,
    kAutoupdate = 1 << 1,
    kUninstall = 1 << 2,
    kSilent = 1 << 3,
    kRunImmediately = 1 << 4,
  };
  const struct {
    const char* name;
    unsigned facts;
    base::FilePath switch_value;
    base::FilePath last_token_folder;
    base::FilePath folder;
    bool from_last_token;
    bool silent;
    bool run_immediately;
    bool refused;
  } kRows[] = {
      // No switch: the Settings choose, whatever the last token is.
      {"no switch, silent", kSilent, kNone, kNone, kNone, false, true, false,
       false},
      {"no switch, silent autoupdate with a folder last", kAutoupdate | kSilent,
       kNone, kLastToken, kNone, false, true, false, false},
      // A value is the folder, in every role.
      {"a folder, silent", kSwitch | kSilent, kFolder, kLastToken, kFolder,
       false, true, false, false},
      {"a folder, silent autoupdate", kSwitch | kAutoupdate | kSilent, kFolder,
       kLastToken, kFolder, false, true, false, false},
      {"a folder, wizard", kSwitch, kFolder, kNone, kFolder, false, false,
       false, false},
      // An empty switch in an autoupdate: the last token, when absolute;
      // a silent one that finds it shows its progress.
      {"empty, silent autoupdate, a folder last",
       kSwitch | kAutoupdate | kSilent, kNone, kLastToken, kLastToken, true,
       false, true, false},
      {"empty, autoupdate in the wizard, a folder last", kSwitch | kAutoupdate,
       kNone, kLastToken, kLastToken, true, false, false, false},
      {"empty, silent autoupdate, nothing last",
       kSwitch | kAutoupdate | kSilent, kNone, kNone, kNone, true, true, false,
       false},
      {"empty, silent uninstalling autoupdate, a folder last",
       kSwitch | kAutoupdate | kUninstall | kSilent, kNone, kLastToken,
       kLastToken, true, false, true, false},
      // An empty switch elsewhere: refused where nobody watches.
      {"empty, silent", kSwitch | kSilent, kNone, kLastToken, kNone, false,
       true, false, true},
      {"empty, run immediately", kSwitch | kRunImmediately, kNone, kNone, kNone,
       false, false, true, true},
      {"empty, wizard", kSwitch, kNone, kLastToken, kNone, false, false, false,
       false},
      {"empty, silent uninstall", kSwitch | kUninstall | kSilent, kNone, kNone,
       kNone, false, true, false, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    InstallFolderFacts facts;
    facts.switch_present = row.facts & kSwitch;
    facts.switch_value = row.switch_value;
    facts.last_token_folder = row.last_token_folder;
    facts.autoupdate = row.facts & kAutoupdate;
    facts.uninstall = row.facts & kUninstall;
    facts.silent = row.facts & kSilent;
    facts.run_immediately = row.facts & kRunImmediately;
    const InstallFolderChoice choice = DecideInstallFolder(facts);
    EXPECT_EQ(row.folder.value(), choice.folder.value());
    EXPECT_EQ(row.from_last_token, choice.from_last_token);
    EXPECT_EQ(row.silent, choice.silent);
    EXPECT_EQ(row.run_immediately, choice.run_immediately);
    EXPECT_EQ(row.refused ? kRefusal : std::string(), choice.refusal);
  }
}

class WorkDirectoryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(base::GetTestBinDir().empty()) << "ZORVI_BIN_DIR is not set";
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
  }

  base::ScopedTempDir temp_;
};

TEST_F(WorkDirectoryTest, WithoutTestExecutableOnlyMakesTheFolder) {
  base::FilePath path = temp_.GetPath();
  ASSERT_TRUE(TryWorkDirectory(kFolderName, base::FilePath(), &path));
  EXPECT_EQ(temp_.GetPath().Append(kFolderName).value(), path.value());
  EXPECT_TRUE(base::DirectoryExists(path));
}

TEST_F(WorkDirectoryTest, StartsACopyOfTheSetupExecutable) {
  base::FilePath path = temp_.GetPath();
  ASSERT_TRUE(TryWorkDirectory(kFolderName, SetupExecutable(), &path));
  EXPECT_EQ(temp_.GetPath().Append(kFolderName).value(), path.value());
  // The copy and its library went after its run: the folder is left empty.
  EXPECT_TRUE(base::DirectoryExists(path));
  EXPECT_TRUE(base::FileEnumerator(path, false,
                                   base::FileEnumerator::FILES |
                                       base::FileEnumerator::DIRECTORIES)
                  .Next()
                  .empty());
}

// A folder passes only when the copy starts and answers there; else it
// goes again.
TEST_F(WorkDirectoryTest, FolderWhereNothingStartsIsRemoved) {
  const base::FilePath not_a_program = temp_.GetPath().Append(L"fake.exe");
  ASSERT_EQ(4, base::WriteFile(not_a_program, "text", 4));
  // The setup executable alone: without its library it cannot answer, and
  // the folder cannot start the package's installer either.
  const base::FilePath alone = temp_.GetPath().Append(L"alone");
  ASSERT_TRUE(base::CreateDirectory(alone));
  const base::FilePath setup_alone = alone.Append(L"installer.exe");
  ASSERT_TRUE(base::internal::CopyFileUnsafe(SetupExecutable(), setup_alone));
  for (const base::FilePath& test_exe : {not_a_program, setup_alone}) {
    base::FilePath path = temp_.GetPath();
    EXPECT_FALSE(TryWorkDirectory(kFolderName, test_exe, &path))
        << test_exe.value();
    EXPECT_EQ(temp_.GetPath().value(), path.value());
    EXPECT_FALSE(base::PathExists(temp_.GetPath().Append(kFolderName)));
  }
}

TEST_F(WorkDirectoryTest, FolderThatCannotBeMadeFails) {
  // A file stands where the folder's parent should be.
  const base::FilePath file = temp_.GetPath().Append(L"file");
  ASSERT_EQ(1, base::WriteFile(file, "x", 1));
  base::FilePath path = file;
  EXPECT_FALSE(TryWorkDirectory(kFolderName, base::FilePath(), &path));
  EXPECT_EQ(file.value(), path.value());
}

TEST_F(WorkDirectoryTest, ChoosesTheTemporaryFolderFirst) {
  base::ScopedPathOverride temp(base::DIR_TEMP, temp_.GetPath());
  base::FilePath path;
  ASSERT_TRUE(ChooseWorkDirectory(kFolderName, SetupExecutable(), &path));
  EXPECT_EQ(temp_.GetPath().Append(kFolderName).value(), path.value());
}

TEST_F(WorkDirectoryTest, FallsBackToDownloads) {
  base::FilePath downloads;
  ASSERT_TRUE(GetKnownFolderPath(FOLDERID_Downloads, kNoCsidl, &downloads,
                                 /*create=*/true));
  const base::FilePath expected = downloads.Append(kFolderName);
  ASSERT_FALSE(base::PathExists(expected));
  const base::FilePath file = temp_.GetPath().Append(L"file");
  ASSERT_EQ(1, base::WriteFile(file, "x", 1));
  base::FilePath path;
  {
    base::ScopedPathOverride temp(base::DIR_TEMP, file);
    ASSERT_TRUE(ChooseWorkDirectory(kFolderName, SetupExecutable(), &path));
  }
  EXPECT_EQ(expected.value(), path.value());
  EXPECT_TRUE(base::DeleteFile(expected, /*recursive=*/true));
}

// One process of a run of the setup executable.
struct RunProcess {
  DWORD pid;
  DWORD parent;
  base::CommandLine command_line;
  // Its place in the order the run's processes ended, from 0.
  size_t end_rank = 0;
};

// Reads the id, parent and command line of |process|, stopped by its
// debugger.
bool ReadStoppedProcess(HANDLE process, RunProcess* record) {
  PROCESS_BASIC_INFORMATION basic = {};
  ULONG size = 0;
  if (!NT_SUCCESS(::NtQueryInformationProcess(process, ProcessBasicInformation,
                                              &basic, sizeof(basic), &size))) {
    return false;
  }
  PEB peb = {};
  RTL_USER_PROCESS_PARAMETERS parameters = {};
  if (!::ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof(peb),
                           nullptr) ||
      !peb.ProcessParameters ||
      !::ReadProcessMemory(process, peb.ProcessParameters, &parameters,
                           sizeof(parameters), nullptr) ||
      parameters.CommandLine.Length == 0) {
    return false;
  }
  base::string16 text(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
  if (!::ReadProcessMemory(process, parameters.CommandLine.Buffer, &text[0],
                           parameters.CommandLine.Length, nullptr)) {
    return false;
  }
  record->pid = static_cast<DWORD>(basic.UniqueProcessId);
  record->parent = static_cast<DWORD>(basic.InheritedFromUniqueProcessId);
  record->command_line = base::CommandLine::FromString(text);
  return true;
}

bool IsSameProgram(const RunProcess& a, const RunProcess& b) {
  return base::EqualsCaseInsensitiveASCII(
      a.command_line.GetProgram().BaseName().value(),
      b.command_line.GetProgram().BaseName().value());
}

// Runs |command| with this thread as the debugger of it and of every
// process it starts, directly or not. Each process stops at its start until
// its command line is read, so that none goes unseen however short its
// life. The processes in the order they started; the first one's exit code
// in |exit_code|.
std::vector<RunProcess> RunDebugged(const base::string16& command,
                                    DWORD* exit_code) {
  std::vector<RunProcess> processes;
  STARTUPINFOW startup_info = {};
  startup_info.cb = sizeof(startup_info);
  PROCESS_INFORMATION process_info = {};
  base::string16 mutable_command = command;
  if (!::CreateProcessW(nullptr, &mutable_command[0], nullptr, nullptr,
                        /*bInheritHandles=*/FALSE, DEBUG_PROCESS, nullptr,
                        nullptr, &startup_info, &process_info)) {
    ADD_FAILURE() << "cannot start " << command;
    return processes;
  }
  base::win::ScopedHandle first_process(process_info.hProcess);
  base::win::ScopedHandle first_thread(process_info.hThread);
  // Handles of the processes whose command line could not be read at their
  // creation yet; they are read at their first breakpoint.
  std::map<DWORD, HANDLE> unread;
  std::set<DWORD> alive;
  std::map<DWORD, size_t> end_ranks;
  do {
    DEBUG_EVENT event = {};
    if (!::WaitForDebugEvent(&event, INFINITE)) {
      ADD_FAILURE() << "WaitForDebugEvent failed: " << ::GetLastError();
      break;
    }
    DWORD status = DBG_CONTINUE;
    bool detach = false;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT: {
        if (event.u.CreateProcessInfo.hFile)
          ::CloseHandle(event.u.CreateProcessInfo.hFile);
        alive.insert(event.dwProcessId);
        RunProcess record = {0, 0,
                             base::CommandLine(base::CommandLine::NO_PROGRAM)};
        if (!ReadStoppedProcess(event.u.CreateProcessInfo.hProcess, &record)) {
          unread[event.dwProcessId] = event.u.CreateProcessInfo.hProcess;
        } else if (!processes.empty() && !IsSameProgram(record, processes[0])) {
          // Wine starts helpers (its desktop, its services) that outlive
          // the run: they run on undebugged.
          detach = true;
        } else {
          processes.push_back(record);
        }
        break;
      }
      case EXIT_PROCESS_DEBUG_EVENT:
        alive.erase(event.dwProcessId);
        end_ranks.emplace(event.dwProcessId, end_ranks.size());
        if (unread.erase(event.dwProcessId))
          ADD_FAILURE() << "no command line for process " << event.dwProcessId;
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile)
          ::CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT:
        if (event.u.Exception.ExceptionRecord.ExceptionCode !=
            EXCEPTION_BREAKPOINT) {
          status = DBG_EXCEPTION_NOT_HANDLED;
        } else if (unread.count(event.dwProcessId)) {
          RunProcess record = {
              0, 0, base::CommandLine(base::CommandLine::NO_PROGRAM)};
          if (ReadStoppedProcess(unread[event.dwProcessId], &record)) {
            processes.push_back(record);
            unread.erase(event.dwProcessId);
          }
        }
        break;
    }
    ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (detach) {
      EXPECT_TRUE(::DebugActiveProcessStop(event.dwProcessId));
      alive.erase(event.dwProcessId);
    }
  } while (!alive.empty());
  *exit_code = STILL_ACTIVE;
  ::GetExitCodeProcess(first_process.Get(), exit_code);
  for (RunProcess& process : processes)
    process.end_rank = end_ranks[process.pid];
  return processes;
}

// Whether |command_line| runs a role that ends before crash handling.
bool IsInformationRole(const base::CommandLine& command_line) {
  return command_line.HasSwitch("version") ||
         command_line.HasSwitch("internal-version") ||
         command_line.HasSwitch("stream");
}

struct LogLine {
  std::string severity;
  std::string message;
};

// Runs the real setup executable (with the library beside it) as the
// installer's processes run, each with a temporary folder of its own, where
// its log file lands.
class SetupExecutableTest : public WorkDirectoryTest {
 protected:
  void SetUp() override {
    // The runs read the user's registry, which every test process of the
    // run shares: a run without --installfolder takes the remembered
    // folder, which an engine test in another process writes while its job
    // runs, and would claim that folder and signal its job's interruption
    // event. Held as long as the test runs, as the engine tests hold it.
    registry_lock_ = std::make_unique<test::ScopedUserRegistryLock>();
    WorkDirectoryTest::SetUp();
    temp_folder_ = temp_.GetPath().Append(L"temp");
    ASSERT_TRUE(base::CreateDirectory(temp_folder_));
    tmp_.reset(
        new test::ScopedEnvironmentVariable(L"TMP", temp_folder_.value()));
    temp_variable_.reset(
        new test::ScopedEnvironmentVariable(L"TEMP", temp_folder_.value()));
    // Every request gets a 404: a silent run without a package fails its
    // download at once instead of retrying an unreachable server.
    ASSERT_TRUE(package_server_.Start(
        R"({"routes": {}, "max_requests": 1000, "time_limit": 900})"));
  }

  // |arguments| for a run that may fetch a package: from the test's server.
  base::string16 WithPackageServer(const base::string16& arguments) const {
    return L"--internal-package-server=http://127.0.0.1:" +
           base::UintToString16(package_server_.port()) + L"/ " + arguments;
  }

  // A copy of the setup executable named |name| and its library in a
  // folder of their own.
  base::FilePath CopySetup(const base::string16& folder_name,
                           const base::string16& name) {
    const base::FilePath folder = temp_.GetPath().Append(folder_name);
    EXPECT_TRUE(base::CreateDirectory(folder));
    EXPECT_TRUE(
        base::internal::CopyFileUnsafe(SetupExecutable(), folder.Append(name)));
    EXPECT_TRUE(base::internal::CopyFileUnsafe(
        base::GetTestBinDir().Append(L"zorvi.dll"),
        folder.Append(L"zorvi.dll")));
    return folder.Append(name);
  }

  // Runs |exe| with |arguments| (a command-line tail); its exit code.
  int Run(const base::FilePath& exe, const base::string16& arguments) {
    const base::string16 command = L"\"" + exe.value() + L"\" " + arguments;
    base::Process process = base::LaunchProcess(command, base::LaunchOptions());
    EXPECT_TRUE(process.IsValid()) << command;
    int exit_code = -1;
    // Each run here ends by itself within seconds. One that does not is
    // most likely an interactive installer that chose another folder than
    // the one whose lock the test holds, and waits for a user for good.
    if (!process.WaitForExitWithTimeout(base::TimeDelta::FromMinutes(3),
                                        &exit_code)) {
      ADD_FAILURE() << command << " still runs after 3 minutes";
      ::TerminateProcess(process.Handle(), 1);
      EXPECT_TRUE(process.WaitForExit(&exit_code));
    }
    test::WaitForChildInstallers(process);
    return exit_code;
  }

  int Run(const base::string16& arguments) {
    return Run(SetupExecutable(), arguments);
  }

  base::FilePath InstallerTempFolder() const {
    return temp_folder_.Append(L"Zorvi Installer");
  }

  // Holds, while the handle is open, the lock that an interactive installer
  // holds in its temporary |folder| while its window is open: an interactive
  // run on that folder then hands over to "the other UI" (this thread) and
  // ends with 1 at once, where it would wait for a user.
  static base::win::ScopedHandle HoldUILock(const base::FilePath& folder) {
    EXPECT_TRUE(base::CreateDirectory(folder));
    base::win::ScopedHandle lock(
        ::CreateFileW(folder.Append(L"installer.lck").value().c_str(),
                      GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                      FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    EXPECT_TRUE(lock.IsValid());
    const DWORD owner = ::GetCurrentThreadId();
    DWORD written = 0;
    EXPECT_TRUE(
        ::WriteFile(lock.Get(), &owner, sizeof(owner), &written, nullptr));
    return lock;
  }

  // Runs |exe| (by default the setup executable in the build) with
  // |arguments|, expecting the exit code of a role that fails, and returns
  // the lines of the run's one log file, without their prefixes. The log
  // file goes, so that the next run's is the only one.
  std::vector<LogLine> RunForLog(const base::string16& arguments) {
    return RunForLog(SetupExecutable(), arguments);
  }

  std::vector<LogLine> RunForLog(const base::FilePath& exe,
                                 const base::string16& arguments) {
    base::win::ScopedHandle ui_lock = HoldUILock(InstallerTempFolder());
    EXPECT_EQ(1, Run(exe, arguments));
    ui_lock.Close();
    std::vector<LogLine> lines = ReadLog();
    EXPECT_TRUE(base::DeleteFile(InstallerTempFolder(), /*recursive=*/true));
    return lines;
  }

  std::vector<LogLine> ReadLog() {
    // A silent run's back end writes a log of its own beside the front
    // end's; the names are time-stamped, so the front end's comes first.
    base::FileEnumerator logs(InstallerTempFolder(), false,
                              base::FileEnumerator::FILES, L"*.log");
    std::vector<base::FilePath> paths;
    for (base::FilePath log = logs.Next(); !log.empty(); log = logs.Next())
      paths.push_back(log);
    EXPECT_FALSE(paths.empty()) << "no log file";
    EXPECT_GE(2u, paths.size()) << "more logs than a front and a back end";
    std::sort(paths.begin(), paths.end());
    std::string contents;
    for (const base::FilePath& log : paths) {
      std::string text;
      EXPECT_TRUE(base::ReadFileToString(log, &text));
      contents += text;
    }
    std::vector<LogLine> lines;
    // Messages may end in blanks ("Install folder from command line: ").
    for (std::string line :
         base::SplitString(contents, "\n", base::KEEP_WHITESPACE,
                           base::SPLIT_WANT_NONEMPTY)) {
      if (line.back() == '\r')
        line.pop_back();
      // "[MMDD/HHMMSS:SEVERITY:file(line)] message"
      const size_t end = line.find("] ");
      const size_t file_colon = line.rfind(':', end);
      const size_t severity_colon = line.rfind(':', file_colon - 1);
      EXPECT_NE(std::string::npos, end) << line;
      if (end == std::string::npos)
        continue;
      lines.push_back(
          {line.substr(severity_colon + 1, file_colon - severity_colon - 1),
           line.substr(end + 2)});
    }
    return lines;
  }

  static std::vector<std::string> Messages(const std::vector<LogLine>& lines) {
    std::vector<std::string> messages;
    for (const LogLine& line : lines)
      messages.push_back(line.message);
    return messages;
  }

  static bool Contains(const std::vector<LogLine>& lines,
                       const std::string& message) {
    const std::vector<std::string> messages = Messages(lines);
    return std::find(messages.begin(), messages.end(), message) !=
           messages.end();
  }

  // The seven flag lines, from "Uninstall:" on.
  static std::vector<std::string> FlagLines(const std::vector<LogLine>& lines) {
    std::vector<std::string> messages = Messages(lines);
    auto first = std::find_if(
        messages.begin(), messages.end(), [](const std::string& message) {
          return base::StartsWith(message,
                                  "Uninstall:", base::CompareCase::SENSITIVE);
        });
    if (messages.end() - first < 7)
      return std::vector<std::string>();
    return std::vector<std::string>(first, first + 7);
  }

  std::unique_ptr<test::ScopedUserRegistryLock> registry_lock_;
  base::FilePath temp_folder_;
  LoopbackServer package_server_;
  std::unique_ptr<test::ScopedEnvironmentVariable> tmp_;
  std::unique_ptr<test::ScopedEnvironmentVariable> temp_variable_;
};

TEST_F(SetupExecutableTest, FrontEndStartWritesTheLogFile) {
  const std::vector<LogLine> lines = RunForLog(L"--language=de");
  ASSERT_LE(2u, lines.size());
  EXPECT_EQ("INFO", lines[0].severity);
  EXPECT_EQ("Zorvi installer starting - version 42.0.2393.65 beta",
            lines[0].message);
  EXPECT_EQ("INFO", lines[1].severity);
  EXPECT_EQ("Command line: \"" + base::WideToUTF8(SetupExecutable().value()) +
                "\" --language=de",
            lines[1].message);
  EXPECT_EQ(
      std::vector<std::string>({"Uninstall:0", "Replace Brimel installation:0",
                                "Silent:0", "Run Immediately0", "Backend0",
                                "Inside package0", "Autoupdate:0"}),
      FlagLines(lines));
  EXPECT_TRUE(Contains(lines, "Failed reading payload"));
  EXPECT_TRUE(
      Contains(lines, "Installer download folder: " +
                          base::WideToUTF8(InstallerTempFolder().value())));
  EXPECT_TRUE(Contains(
      lines,
      "Another instance of the installer UI is running. Switching to it"));
}

TEST_F(SetupExecutableTest, FlagLinesFollowTheSwitches) {
  const struct {
    const wchar_t* arguments;
    std::vector<std::string> flags;
    const char* role_line;
  } kCases[] = {
      // The silent runs send no statistics: with a download announced they
      // would wait for the unreachable collector as long as the downloader
      // retries.
      {L"--backend --runimmediately --autoupdate --replacebrimelinstallation",
       {"Uninstall:0", "Replace Brimel installation:1", "Silent:0",
        "Run Immediately1", "Backend1", "Inside package0", "Autoupdate:1"},
       // The back end needs its front end, which no switch names here.
       "Missing information about initial process"},
      {L"--silent --enable-installer-stats=0",
       {"Uninstall:0", "Replace Brimel installation:0", "Silent:1",
        "Run Immediately0", "Backend0", "Inside package0", "Autoupdate:0"},
       // The test's server has no package: the silent controller ends the
       // run.
       "Controller exiting"},
      // A relative last token recovers nothing; the run stays silent.
      {L"--autoupdate --silent --installfolder= Zorvi "
       L"--enable-installer-stats=0",
       {"Uninstall:0", "Replace Brimel installation:0", "Silent:1",
        "Run Immediately0", "Backend0", "Inside package0", "Autoupdate:1"},
       "Controller exiting"},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.arguments);
    const std::vector<LogLine> lines =
        RunForLog(WithPackageServer(test_case.arguments));
    EXPECT_EQ(test_case.flags, FlagLines(lines));
    EXPECT_TRUE(Contains(lines, test_case.role_line));
  }
}

// With verbose logging the steps show their order, from the message loop
// to the role.
TEST_F(SetupExecutableTest, StepsRunInOrder) {
  const base::FilePath downloads = temp_.GetPath().Append(L"downloads");
  const base::win::ScopedHandle downloads_ui_lock =
      HoldUILock(downloads.Append(L"Zorvi Installer"));
  const struct {
    base::string16 arguments;
    std::vector<std::string> steps;
  } kCases[] = {
      {L"--v=2 --backend",
       {"Using default message loop",
        "Obtained experiment states from command line",
        "Failed reading payload", "Instanciating settings", "Running backend",
        "Missing information about initial process"}},
      {L"--v=2 --silent --server-tracking-blob=abc --enable-installer-stats=0",
       {"Using default message loop",
        "Obtained experiment states from command line",
        "Failed reading payload", "Using tracking data from command line",
        "Instanciating settings",
        "Installer download folder: " +
            base::WideToUTF8(InstallerTempFolder().value()),
        "Running silent controller", "Initializing controller with fetcher.",
        "Controller exiting"}},
      {L"--v=2 --temp-folder=\"" + downloads.value() + L"\"",
       {"Using UI message loop", "Obtained experiment states from command line",
        "Failed reading payload", "Instanciating settings",
        "Using download folder from command line",
        "Installer download folder: " +
            base::WideToUTF8(downloads.Append(L"Zorvi Installer").value()),
        "Running UI controller",
        "Another instance of the installer UI is running. Switching to it"}},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.arguments);
    const std::vector<std::string> messages =
        Messages(RunForLog(WithPackageServer(test_case.arguments)));
    auto next = messages.begin();
    for (const std::string& step : test_case.steps) {
      next = std::find(next, messages.end(), step);
      ASSERT_NE(messages.end(), next) << step;
    }
  }
}

TEST_F(SetupExecutableTest, OldAutoupdateRecoversItsFolder) {
  const std::vector<std::string> messages =
      Messages(RunForLog(L"--autoupdate --silent --installfolder= "
                         L"\"C:\\Program Files\\Zorvi\""));
  // The folder comes last, and the update shows its progress.
  const std::vector<std::string> expected = {
      "Install folder from command line: ",
      "It looks like we are autoupdating from Z12.",
      "Recovered install folder from command line: C:\\Program Files\\Zorvi",
      "Configuring for Z12 autoupdate.",
      "Uninstall:0",
      "Replace Brimel installation:0",
      "Silent:0",
      "Run Immediately1",
      "Backend0",
      "Inside package0",
      "Autoupdate:1",
  };
  auto first = std::find(messages.begin(), messages.end(), expected[0]);
  ASSERT_GE(messages.end() - first, 11);
  EXPECT_EQ(expected, std::vector<std::string>(first, first + 11));
}

TEST_F(SetupExecutableTest, UninstallOutsideAnInstallationFails) {
  const std::vector<LogLine> lines = RunForLog(L"--uninstall");
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("ERROR", lines[2].severity);
  EXPECT_EQ(
      "Requested to uninstall, but we are not in a valid installation folder",
      lines[2].message);
}

TEST_F(SetupExecutableTest, InsidePackageOnlyAsInstallerBesideItsFiles) {
  const struct {
    const wchar_t* name;
    bool files_list;
    bool browser;
    const char* expected;
  } kCases[] = {
      {L"installer.exe", true, true, "Inside package1"},
      {L"setup.exe", true, true, "Inside package0"},
      {L"installer.exe", false, true, "Inside package0"},
      {L"installer.exe", true, false, "Inside package0"},
  };
  int index = 0;
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(index);
    const base::FilePath exe =
        CopySetup(L"package" + std::to_wstring(index++), test_case.name);
    if (test_case.files_list) {
      ASSERT_EQ(1,
                base::WriteFile(exe.DirName().Append(L"files_list"), "x", 1));
    }
    if (test_case.browser) {
      ASSERT_EQ(1, base::WriteFile(exe.DirName().Append(L"zorvi.exe"), "x", 1));
    }
    const std::vector<std::string> flags = FlagLines(RunForLog(exe, L""));
    ASSERT_EQ(7u, flags.size());
    EXPECT_EQ(test_case.expected, flags[5]);
  }
}

// An uninstall keeps the experiment states that the installation recorded;
// every other run takes them from its switches.
TEST_F(SetupExecutableTest, ExperimentStates) {
  const char kExperimentOn[] =
      "{\"installer-experiments\": "
      "[\"installer-experiment-test@1\"]}";
  const struct {
    const wchar_t* arguments;
    const char* prefs;  // installer_prefs.json, or null.
    bool enabled;
  } kCases[] = {
      {L"--uninstall", kExperimentOn, true},
      {L"--uninstall --with-feature:installer-experiment-test=on", nullptr,
       false},
      {L"", kExperimentOn, false},
      {L"--with-feature:installer-experiment-test=on", nullptr, true},
      {L"--uninstall", "{\"installer-experiments\": ", false},
      {L"--uninstall", "{\"installer-experiments\": \"a@1\"}", false},
  };
  int index = 0;
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.arguments);
    const base::FilePath exe =
        CopySetup(L"installation" + std::to_wstring(index++), L"setup.exe");
    ASSERT_EQ(1, base::WriteFile(exe.DirName().Append(L"zorvi.exe"), "x", 1));
    if (test_case.prefs) {
      const int size = static_cast<int>(strlen(test_case.prefs));
      ASSERT_EQ(size,
                base::WriteFile(exe.DirName().Append(L"installer_prefs.json"),
                                test_case.prefs, size));
    }
    EXPECT_EQ(test_case.enabled, Contains(RunForLog(exe, test_case.arguments),
                                          "Test experiment is enabled"));
  }
}

// A working folder that the command line names but that cannot be had
// ends the run with one ERROR line that says why.
TEST_F(SetupExecutableTest, TempFolderThatIsNoFolderFails) {
  const base::FilePath file = temp_.GetPath().Append(L"file");
  ASSERT_EQ(1, base::WriteFile(file, "x", 1));
  const std::string kRelative =
      "is relative: a folder begins with a drive (\"C:\\\") or a network "
      "share (\"\\\\server\\share\\\")";
  // The system's words follow.
  const std::string kCannotHold = "cannot hold a new folder: ";
  const struct {
    base::string16 value;   // As typed on the command line.
    base::string16 folder;  // As the installer reads it.
    std::string refusal;    // Its start.
  } kCases[] = {
      {L"", L"", "is empty"},
      {L"relative", L"relative", kRelative},
      {L"\"C:\\Zorvi\\\"", L"C:\\Zorvi\"",
       "holds a double quote: a quoted folder that ends in a backslash keeps "
       "its closing quote, and the rest of the command line with it; leave "
       "the last backslash out"},
      {L"\"C:\\bad|name\"", L"C:\\bad|name",
       "is no valid folder path: a name in it holds a control character or "
       "one of ?\"<>*|:, begins with a blank, ends with a blank or a dot, or "
       "names a device"},
      // A drive that does not exist.
      {L"Q:\\missing", L"Q:\\missing", kCannotHold},
      {L"\"" + file.value() + L"\"", file.value(), kCannotHold},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.value);
    const std::vector<LogLine> lines =
        RunForLog(L"--temp-folder=" + test_case.value);
    std::vector<std::string> errors;
    for (const LogLine& line : lines) {
      if (line.severity == "ERROR")
        errors.push_back(line.message);
    }
    ASSERT_EQ(1u, errors.size());
    const std::string start =
        "Could not create temporary installer folder: the folder \"" +
        base::WideToUTF8(test_case.folder) + "\" of --temp-folder " +
        test_case.refusal;
    EXPECT_TRUE(
        base::StartsWith(errors[0], start, base::CompareCase::SENSITIVE))
        << errors[0];
    if (test_case.refusal == kCannotHold)
      EXPECT_LT(start.size(), errors[0].size()) << errors[0];
    else
      EXPECT_EQ(start, errors[0]);
  }
}

// An install folder that is no usable path is the Settings' to judge; the
// entry passes it on and the run reaches its role.
TEST_F(SetupExecutableTest, InstallFolderThatIsNoPathReachesTheRole) {
  const char* const kValues[] = {"C:\\bad|name", "Q:\\missing", "relative"};
  for (const char* value : kValues) {
    SCOPED_TRACE(value);
    const std::vector<LogLine> lines =
        RunForLog(L"--installfolder=\"" + base::UTF8ToWide(value) + L"\"");
    EXPECT_TRUE(Contains(
        lines, std::string("Install folder from command line: ") + value));
    EXPECT_TRUE(Contains(
        lines,
        "Another instance of the installer UI is running. Switching to it"));
  }
}

// A silent run refused for the folder its command line names says why in
// one ERROR line, which names the switch and the folder as the command line
// gave it. The run is an unpacked package's installer, which has no
// package to fetch: the refusal, not the download, ends it.
TEST_F(SetupExecutableTest, RefusedInstallFolderIsOneErrorLine) {
  const base::FilePath exe = CopySetup(L"package", L"installer.exe");
  ASSERT_EQ(1, base::WriteFile(exe.DirName().Append(L"files_list"), "x", 1));
  ASSERT_EQ(1, base::WriteFile(exe.DirName().Append(L"zorvi.exe"), "x", 1));
  const base::string16 kLongFolder = L"C:\\" + base::string16(250, L'a');
  const struct {
    base::string16 value;   // As typed on the command line.
    base::string16 folder;  // As the installer reads it.
    std::string refusal;
  } kCases[] = {
      // The last backslash escapes the closing quote.
      {L"\"C:\\Program Files\\Zorvi\\\"", L"C:\\Program Files\\Zorvi\"",
       "holds a double quote: a quoted folder that ends in a backslash keeps "
       "its closing quote, and the rest of the command line with it; leave "
       "the last backslash out"},
      {kLongFolder, kLongFolder,
       "is too long: 253 characters, where a folder has fewer than 248"},
      {L"Zorvi", L"Zorvi",
       "is relative: a folder begins with a drive (\"C:\\\") or a network "
       "share (\"\\\\server\\share\\\")"},
      {L"\"C:\\bad|name\"", L"C:\\bad|name",
       "is no valid folder path: a name in it holds a control character or "
       "one of ?\"<>*|:, begins with a blank, ends with a blank or a dot, or "
       "names a device"},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.value);
    // The folder comes last: a value that swallows its closing quote takes
    // the rest of the line with it.
    const std::vector<LogLine> lines = RunForLog(
        exe,
        L"--silent --enable-installer-stats=0 "
        L"--with-feature:installer-pref-default-overrides-support=off "
        L"--installfolder=" +
            test_case.value);
    ASSERT_TRUE(Contains(lines, "Inside package1"));
    std::vector<std::string> errors;
    for (const LogLine& line : lines) {
      if (line.severity == "ERROR")
        errors.push_back(line.message);
    }
    EXPECT_EQ(std::vector<std::string>(
                  {"Cannot start the installation: The install folder \"" +
                   base::WideToUTF8(test_case.folder) +
                   "\" of --installfolder " + test_case.refusal}),
              errors);
  }
}

// A switch that no process of the installer reads is named in one WARNING
// line, and so is each flag whose value reads as false only for want of a
// better reading; what the installer does read goes by without a word.
TEST_F(SetupExecutableTest, WarnsAboutSwitchesItCannotUse) {
  const std::string kFlagValues =
      "\" as false: a flag takes 1 or 0, yes or no, true or false";
  const struct {
    const wchar_t* arguments;
    std::vector<std::string> warnings;
  } kCases[] = {
      {L"--instalfolder=C:\\Zorvi --foo",
       {"Ignoring switches the installer does not know: --foo, "
        "--instalfolder"}},
      {L"--allusers=maybe", {"Reading --allusers=\"maybe" + kFlagValues}},
      {L"--enable-stats=on /X --desktopshortcut --copyonly=No",
       {"Ignoring switches the installer does not know: --x",
        "Reading --desktopshortcut=\"" + kFlagValues,
        "Reading --enable-stats=\"on" + kFlagValues}},
      {L"--allusers=yes --desktopshortcut=FALSE --pintotaskbar=-1 "
       L"--launchbrowser=0 --language=de --install-assistant --v=0 "
       L"--vmodule=x=1 --server-tracking-blob=abc "
       L"--with-feature:installer-experiment-test=on "
       L"--with-feature:no-such-feature=on",
       {}},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.arguments);
    std::vector<std::string> warnings;
    for (const LogLine& line : RunForLog(test_case.arguments)) {
      if (line.severity == "WARNING" &&
          (base::StartsWith(line.message, "Ignoring switches",
                            base::CompareCase::SENSITIVE) ||
           base::StartsWith(line.message, "Reading --",
                            base::CompareCase::SENSITIVE))) {
        warnings.push_back(line.message);
      }
    }
    EXPECT_EQ(test_case.warnings, warnings);
  }
}

// The payload of the running executable reaches the entry: tracking data
// appended before or after signing is logged; an executable without a
// payload takes the command line's tracking data, when given.
TEST_F(SetupExecutableTest, PayloadOfTheRunningExecutable) {
  // Without statistics: a silent run that announced a download would wait
  // for the unreachable collector as long as the downloader retries.
  const wchar_t kSilentWithoutStats[] = L"--silent --enable-installer-stats=0";
  const base::FilePath fixtures =
      base::GetTestFolderFromEnvironment(L"ZORVI_PAYLOAD_FIXTURES");
  if (fixtures.empty()) {
    GTEST_SKIP() << "ZORVI_PAYLOAD_FIXTURES is not set: the signed "
                    "executables are made by a setup step of the test run";
  }
  const struct {
    const wchar_t* fixture;
    const wchar_t* arguments;
    const char* line;
  } kCases[] = {
      {L"unsigned_tracking.exe", kSilentWithoutStats,
       "Tracking data: campaign=example.com&id=42"},
      {L"signed_tracking.exe", kSilentWithoutStats,
       "Tracking data: campaign=example.com&id=42"},
      {L"plain.exe", kSilentWithoutStats, "Failed reading payload"},
      {L"plain.exe",
       L"--silent --enable-installer-stats=0 --server-tracking-blob=id=7",
       "Using tracking data from command line"},
  };
  int index = 0;
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.fixture);
    const base::FilePath exe =
        CopySetup(L"payload" + base::IntToString16(index++), L"setup.exe");
    ASSERT_TRUE(base::internal::CopyFileUnsafe(
        fixtures.Append(test_case.fixture), exe));
    EXPECT_TRUE(Contains(RunForLog(exe, WithPackageServer(test_case.arguments)),
                         test_case.line));
  }
}

// Every role with crash handling starts one reporter (the setup executable
// again, with its parent's command line and id) or joins the one it was
// given, and passes it on to the installer processes it starts; the
// information roles and the reporter itself start none. A reporter ends
// after its parent and leaves nothing in the temporary folder but its log.
TEST_F(SetupExecutableTest, EveryRoleWithCrashHandlingHasOneReporter) {
  base::Process ended =
      base::LaunchProcess(L"\"" + SetupExecutable().value() + L"\" --version",
                          base::LaunchOptions());
  ASSERT_TRUE(ended.IsValid());
  ASSERT_TRUE(ended.WaitForExit(nullptr));
  const base::string16 ended_pid = base::UintToString16(ended.Pid());
  const base::string16 kReporterLog = L"zorvi_crashreporter.log";
  enum Reporter { kStarts, kJoins, kNone };
  const struct {
    base::string16 arguments;
    Reporter reporter;
  } kCases[] = {
      {WithPackageServer(L"--language=de"), kStarts},
      {WithPackageServer(L"--silent --enable-installer-stats=0"), kStarts},
      {L"--backend", kStarts},
      // The reporter reads the feature from the command line it inherits.
      {L"--backend --with-feature:alternative-crash-logging=on", kStarts},
      {L"--uninstall", kStarts},
      {L"--set-folder-permission=C:\\Zorvi", kStarts},
      // Adopted without a look at whether it still runs.
      {WithPackageServer(L"--silent --enable-installer-stats=0 "
                         L"--crash-reporter-pid=" +
                         ended_pid),
       kJoins},
      {L"--version", kNone},
      {L"--internal-version", kNone},
      {L"--stream", kNone},
      {L"--crash-reporter-parent-id=" + ended_pid, kNone},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.arguments);
    DWORD exit_code = 0;
    base::win::ScopedHandle ui_lock = HoldUILock(InstallerTempFolder());
    const std::vector<RunProcess> processes = RunDebugged(
        L"\"" + SetupExecutable().value() + L"\" " + test_case.arguments,
        &exit_code);
    ui_lock.Close();
    base::DeleteFile(InstallerTempFolder(), /*recursive=*/true);
    std::vector<base::string16> left;
    base::FileEnumerator temp_entries(
        temp_folder_, /*recursive=*/false,
        base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
    for (base::FilePath entry = temp_entries.Next(); !entry.empty();
         entry = temp_entries.Next()) {
      left.push_back(entry.BaseName().value());
    }
    // Made by the reporter role, also when it finds no parent to serve.
    const bool reporter_log =
        std::find(left.begin(), left.end(), kReporterLog) != left.end();
    EXPECT_TRUE(base::DeleteFile(temp_folder_.Append(kReporterLog),
                                 /*recursive=*/false));
    ASSERT_FALSE(processes.empty());
    const RunProcess& root = processes[0];
    std::vector<const RunProcess*> reporters;
    base::string16 tree;
    for (const RunProcess& process : processes) {
      tree += base::UintToString16(process.pid) + L" from " +
              base::UintToString16(process.parent) + L": " +
              process.command_line.GetCommandLineString() + L"\n";
      if (process.pid != root.pid &&
          process.command_line.HasSwitch("crash-reporter-parent-id")) {
        reporters.push_back(&process);
      }
    }
    SCOPED_TRACE(tree);
    EXPECT_EQ(reporter_log ? std::vector<base::string16>{kReporterLog}
                           : std::vector<base::string16>(),
              left);
    uint32_t reporter_pid = 0;
    if (test_case.reporter == kStarts) {
      ASSERT_EQ(1u, reporters.size());
      const RunProcess& reporter = *reporters[0];
      EXPECT_EQ(root.pid, reporter.parent);
      EXPECT_EQ(root.command_line.GetCommandLineString() +
                    L" --crash-reporter-parent-id=" +
                    base::UintToString16(root.pid),
                reporter.command_line.GetCommandLineString());
      EXPECT_GT(reporter.end_rank, root.end_rank);
      EXPECT_TRUE(reporter_log);
      reporter_pid = reporter.pid;
    } else {
      EXPECT_TRUE(reporters.empty());
      if (test_case.reporter == kJoins)
        reporter_pid = ended.Pid();
    }
    // The installer processes that the role started hand the reporter on.
    for (const RunProcess& process : processes) {
      if (process.pid == root.pid ||
          process.command_line.HasSwitch("crash-reporter-parent-id") ||
          IsInformationRole(process.command_line) ||
          process.command_line.GetProgram().BaseName().value() !=
              root.command_line.GetProgram().BaseName().value()) {
        continue;
      }
      EXPECT_EQ(base::UintToString16(reporter_pid),
                process.command_line.GetSwitchValueNative("crash-reporter-pid"))
          << process.command_line.GetCommandLineString();
    }
  }
}

// Roles that end before logging starts leave no log file behind.
TEST_F(SetupExecutableTest, RolesBeforeLogging) {
  const struct {
    const wchar_t* arguments;
    int exit_code;
  } kCases[] = {
      {L"--version --uninstall --silent", 0},
      // The crash reporter wins over the help and the folder permission.
      {L"--set-folder-permission=C:\\Zorvi --help --crash-reporter-parent-id=1",
       0},
      {L"--set-folder-permission=C:\\Zorvi", 0},
      {L"--set-folder-permission=C:\\Zorvi --run-uninstall-bat", 0},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.arguments);
    EXPECT_EQ(test_case.exit_code, Run(test_case.arguments));
    EXPECT_FALSE(base::PathExists(InstallerTempFolder()));
  }
}

}  // namespace
}  // namespace installer
