#include "desktop/windows/installer/installer_entry.h"

#include <windows.h>

#include <knownfolders.h>

#include <algorithm>
#include <iterator>

#include "base/command_line.h"
#include "base/features/feature_registry.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/service/known_folders.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"

namespace installer {

namespace {

// The library that the setup executable loads from its own folder, and
// only from there.
const wchar_t kSetupLibraryFileName[] = L"zorvi.dll";

// The trial copy only loads its library and prints the version: far less
// than a second, also on a loaded machine; one that takes this long is
// stuck (a scanner holding the new file, a policy dialog) and the folder is
// not one to run the package's installer from.
const int kTrialRunSeconds = 30;

// Runs |program| with "--version" to its end, its output and errors going
// nowhere; true when it ended with 0 within the bound.
bool RunsToAnAnswer(const base::FilePath& program) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  base::win::ScopedHandle nowhere(
      ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!nowhere.IsValid())
    return false;
  base::HandlesToInheritVector handles = {nowhere.Get()};
  base::LaunchOptions options;
  options.handles_to_inherit = &handles;
  options.stdout_handle = nowhere.Get();
  options.stderr_handle = nowhere.Get();
  options.start_hidden = true;
  base::CommandLine command_line(program);
  command_line.AppendSwitch(kVersionSwitch);
  base::Process process = base::LaunchProcess(command_line, options);
  if (!process.IsValid())
    return false;
  int exit_code = -1;
  if (!process.WaitForExitWithTimeout(
          base::TimeDelta::FromSeconds(kTrialRunSeconds), &exit_code)) {
    LOG(WARNING) << "The trial copy of the installer did not end";
    ::TerminateProcess(process.Handle(), /*uExitCode=*/1);
    return false;
  }
  return exit_code == 0;
}

// Starts the copy of the test executable in |folder| and waits for it. Some
// folders (a temporary folder on a volume mounted without execute rights,
// one that a policy blocks) accept files but refuse to start programs, and
// the working folder must start the package's installer later.
//
// The setup executable loads its library from its own folder before it can
// answer anything: the library goes along (when the test executable has
// one beside it), so that the copy starts as the package's installer will
// start there, instead of failing on a library it cannot find. A copy that
// does not answer (it cannot start, or its library does not load there)
// fails the folder. Its answer, the version, is read here: it is no output
// of this process.
bool CanStartProgramIn(const base::FilePath& folder,
                       const base::FilePath& test_exe) {
  const base::FilePath copy = folder.Append(test_exe.BaseName());
  if (!base::internal::CopyFileUnsafe(test_exe, copy)) {
    PLOG(WARNING) << "Cannot copy the test executable to " << copy.value();
    return false;
  }
  const base::FilePath library =
      test_exe.DirName().Append(kSetupLibraryFileName);
  const base::FilePath library_copy = folder.Append(kSetupLibraryFileName);
  const bool with_library = base::PathExists(library);
  bool answered = false;
  if (with_library && !base::internal::CopyFileUnsafe(library, library_copy)) {
    PLOG(WARNING) << "Cannot copy the library to " << library_copy.value();
  } else {
    answered = RunsToAnAnswer(copy);
    if (!answered)
      LOG(WARNING) << "Cannot start programs in " << folder.value();
  }
  // A copy that cannot be deleted only costs disk space.
  if (with_library)
    base::DeleteFile(library_copy, /*recursive=*/false);
  base::DeleteFile(copy, /*recursive=*/false);
  return answered;
}

// Every switch that a process of the installer reads, by its reader. The
// installer's own children get nothing else, so that no child warns about
// what its parent wrote.
const char* const kKnownSwitches[] = {
    // The entry's roles.
    kVersionSwitch,
    kInternalVersionSwitch,
    kStreamSwitch,
    kHelpSwitch,
    kHelpShortSwitch,
    kSetFolderPermissionSwitch,
    kRunUninstallBatSwitch,
    kBackendSwitch,
    kUninstallSwitch,
    kSilentSwitch,
    kRunImmediatelySwitch,
    kAutoupdateSwitch,
    kReplaceOldEngineSwitch,
    kInstallFolderSwitch,
    kServerTrackingBlobSwitch,
    kTempFolderSwitch,
    // The Settings, and what they write for the back end, besides
    // kBooleanSwitches.
    kComponentsSwitch,
    kInitialPidSwitch,
    kInstallSwitch,
    kInstallAssistantSwitch,
    kLanguageSwitch,
    kProfileFolderSwitch,
    kServerTrackingDataSwitch,
    // Passed on to the browser's first start.
    kImportBookmarksSwitch,
    kImportSessionSwitch,
    kImportTopSitesSwitch,
    // The back end and the package's installer it hands over to.
    kInitialProcHandleSwitch,
    kWaitForPackageSwitch,
    kPostElevatedInstallTasksSwitch,
    kParentPidSwitch,
    // The folder-permission process.
    kPermissionsForUserSwitch,
    kPermanentPermissionsSwitch,
    kPermissionRequesterPidSwitch,
    // Crash reporting.
    crash_reporter::kCrashReporterPidSwitch,
    crash_reporter::kCrashReporterParentIdSwitch,
    crash_reporter::kCrashReporterExceptionInfoSwitch,
    crash_reporter::kCrashReporterMinidumpSwitch,
    crash_reporter::kUserDataDirSwitch,
    // Local servers that stand in for the download, statistics and
    // preference services.
    kInternalPackageServerSwitch,
    kLocalStatsServerSwitch,
    kLocalPrefDefaultOverridesServerSwitch,
    // The base library: logging, profiling and tracing.
    kVerboseSwitch,
    "vmodule",
    "profiler-timing",
    "enable-heap-profiling",
    "enable-memory-benchmarking",
};

}  // namespace

std::vector<std::string> FindIgnoredSwitches(
    const base::CommandLine& command_line) {
  std::vector<std::string> ignored;
  for (const auto& entry : command_line.GetSwitches()) {
    const std::string& name = entry.first;
    if (base::StartsWith(name, base::kFeatureSwitchPrefix,
                         base::CompareCase::SENSITIVE)) {
      continue;
    }
    const auto is_name = [&name](const char* known) { return name == known; };
    if (std::none_of(std::begin(kKnownSwitches), std::end(kKnownSwitches),
                     is_name) &&
        std::none_of(std::begin(kBooleanSwitches), std::end(kBooleanSwitches),
                     is_name)) {
      ignored.push_back("--" + name);
    }
  }
  return ignored;
}

void WarnAboutUnusedSwitches(const base::CommandLine& command_line) {
  const std::vector<std::string> ignored = FindIgnoredSwitches(command_line);
  if (!ignored.empty()) {
    LOG(WARNING) << "Ignoring switches the installer does not know: "
                 << base::JoinString(ignored, ", ");
  }
  for (const auto& flag : FindUnreadableFlagSwitches(command_line)) {
    LOG(WARNING) << "Reading --" << flag.first << "=\""
                 << base::WideToUTF8(flag.second)
                 << "\" as false: a flag takes 1 or 0, yes or no, true or "
                    "false";
  }
}

bool TryWorkDirectory(const base::string16& folder_name,
                      const base::FilePath& test_exe,
                      base::FilePath* path) {
  const base::FilePath folder = path->Append(folder_name);
  if (!base::DirectoryExists(folder) && !base::CreateDirectory(folder))
    return false;
  if (!test_exe.empty() && !CanStartProgramIn(folder, test_exe)) {
    // Only an empty folder goes: it may be in use by another installer.
    ::RemoveDirectoryW(folder.value().c_str());
    return false;
  }
  *path = folder;
  return true;
}

bool ChooseWorkDirectory(const base::string16& folder_name,
                         const base::FilePath& test_exe,
                         base::FilePath* path) {
  for (int index = 0;; ++index) {
    base::FilePath candidate;
    bool found;
    switch (index) {
      case 0:
        found = base::PathService::Get(base::DIR_TEMP, &candidate);
        break;
      case 1:
        found = GetKnownFolderPath(FOLDERID_Downloads, kNoCsidl, &candidate,
                                   /*create=*/true);
        break;
      case 2:
        found = base::PathService::Get(base::DIR_HOME, &candidate);
        break;
      case 3:
        found = base::PathService::Get(base::DIR_EXE, &candidate);
        break;
      default:
        return false;
    }
    if (found && TryWorkDirectory(folder_name, test_exe, &candidate)) {
      *path = candidate;
      return true;
    }
  }
}

base::FilePath RecoverInstallFolder(const base::CommandLine& command_line) {
  const base::CommandLine::StringVector& argv = command_line.argv();
  if (argv.empty())
    return base::FilePath();
  const base::FilePath folder =
      NormalizeInstallFolder(base::FilePath(argv.back()));
  return folder.IsAbsolute() ? folder : base::FilePath();
}

InstallFolderChoice DecideInstallFolder(const InstallFolderFacts& facts) {
  InstallFolderChoice choice;
  choice.silent = facts.silent;
  choice.run_immediately = facts.run_immediately;
  if (!facts.switch_present)
    return choice;
  choice.folder = facts.switch_value;
  if (!choice.folder.empty())
    return choice;
  if (facts.autoupdate) {
    choice.from_last_token = true;
    choice.folder = facts.last_token_folder;
    if (facts.silent && !choice.folder.empty()) {
      choice.silent = false;
      choice.run_immediately = true;
    }
  } else if (!facts.uninstall && (facts.silent || facts.run_immediately)) {
    choice.refusal = "The install folder \"\" of --" +
                     std::string(kInstallFolderSwitch) + " " +
                     DescribeUnusableFolderValue(choice.folder) + ": " +
                     DescribeInstallFolderSwitch();
  }
  return choice;
}

}  // namespace installer
