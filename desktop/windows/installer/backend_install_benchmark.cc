// The cost of the back end's install over plain copying: a package of N
// files of 50 KiB each is installed into an empty folder by the back-end
// executable, and copied into another empty folder by a CopyFileW loop over
// the same files that runs in a child process of its own (so that both
// sides pay one process start), alternately, several times; the ratio of
// the two times is printed for every round, then its minimum, median and
// maximum. Every file count given is measured in turn.
//
//   backend_install_benchmark.exe <sample package folder> <work folder>
//                                 [<number of files>...] [--rounds=N]
//                                 [--upgrade] [--compare=<other sample>]
//
// With --upgrade the same back end runs once more over each installation,
// as an upgrade of it, and that time is printed too: the job that reads the
// installation's install log and folders before it plans its steps.
//
// With --compare, the back end of the other sample package (another build)
// is timed against this one's instead of the copy loop: in every round
// both install (and upgrade) the same files, one after the other, in an
// order that alternates; the ratio other / this is printed for every round,
// then its spread. Rounds close in time see the same load on the machine.
//
// The file size stays the same whatever the count, so that a small count
// shows the back end's fixed cost (process start, registry, shortcuts,
// preferences, install log) and a large one its cost per file.
//
// As the front end does, the benchmark serves the back end's mailslot and
// reads every message, so that the back end's progress messages are really
// written; it checks that the STEP messages match the announced total.
//
// As the front end does too, the benchmark starts one crash reporter and
// names it to every back end, which then connects to it rather than
// starting one of its own.
//
// The sample package gives the setup executable, its library and the
// programs; the work folder receives the large package and the targets.

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/pickle.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/benchmark_child.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/service/service_utils.h"

namespace {

const int kDefaultFiles = 3000;
const int kFileSize = 50 * 1024;  // 3,000 x 50 KiB = 150 MB
const int kFilesPerFolder = 100;
const int kDefaultRounds = 5;
const char kCopyLoopSwitch[] = "copy-loop";
const char kRoundsSwitch[] = "rounds";
const char kUpgradeSwitch[] = "upgrade";
const char kCompareSwitch[] = "compare";

// The messages' layout (ipc/installer_message.h): a signature string, then
// the type; these are the types the count needs.
const char kMessageSignature[] = ":Installer message:";
const int kTotalStepsMessage = 3;
const int kStepMessage = 4;
const int kErrorMessage = 5;
const int kSuccessMessage = 6;
const wchar_t kMailslotPrefix[] = L"\\\\.\\mailslot\\zorvi_installer\\";
// A read wakes up this often to see whether the reader should stop.
const DWORD kMailslotReadTimeoutMs = 100;
// After the back end ended, its last messages are read within this.
const DWORD kDrainTimeoutMs = 5000;
// How the crash reporter says that it is ready (crash_reporter_process.h).
const wchar_t kCrashReporterInitEventPrefix[] = L"ZorviCrashReporterInitEvent";
const DWORD kCrashReporterStartTimeoutMs = 60 * 1000;

// The package: the sample package's programs and lists, with the data
// files added to the files list.
bool MakePackage(const base::FilePath& sample,
                 const base::FilePath& package,
                 int files) {
  if (!base::CopyDirectory(sample, package))
    return false;
  std::string files_list;
  if (!base::ReadFileToString(package.Append(L"files_list"), &files_list))
    return false;
  std::string data(kFileSize, '\0');
  for (int i = 0; i < kFileSize; ++i)
    data[i] = static_cast<char>((i * 131) >> 3);
  for (int i = 0; i < files; ++i) {
    const std::string name =
        base::StringPrintf("data\\%03d\\file%05d.bin", i / kFilesPerFolder, i);
    const base::FilePath path = package.Append(base::UTF8ToWide(name));
    if (!base::CreateDirectory(path.DirName()) ||
        base::WriteFile(path, data.data(), kFileSize) != kFileSize) {
      return false;
    }
    files_list += name + "\n";
  }
  return base::WriteFile(package.Append(L"files_list"), files_list.data(),
                         static_cast<int>(files_list.size())) ==
         static_cast<int>(files_list.size());
}

std::vector<std::string> ReadList(const base::FilePath& path) {
  std::string contents;
  base::ReadFileToString(path, &contents);
  return base::SplitString(contents, "\r\n", base::KEEP_WHITESPACE,
                           base::SPLIT_WANT_NONEMPTY);
}

// The same files the back end copies (the files list into a versioned
// subfolder, the root files, the launcher), one CopyFileW each.
bool CopyLoop(const base::FilePath& package, const base::FilePath& target) {
  struct Copy {
    base::FilePath source;
    base::FilePath destination;
  };
  std::vector<Copy> copies;
  const base::FilePath versioned = target.Append(L"1.0");
  for (const std::string& entry : ReadList(package.Append(L"files_list"))) {
    const base::string16 name = base::UTF8ToWide(entry);
    copies.push_back({package.Append(name), versioned.Append(name)});
  }
  for (const std::string& entry :
       ReadList(package.Append(L"root_files_list"))) {
    const base::string16 name = base::UTF8ToWide(entry);
    copies.push_back({package.Append(name), target.Append(name)});
  }
  copies.push_back(
      {package.Append(L"launcher.exe"), target.Append(L"launcher.exe")});
  for (const Copy& copy : copies) {
    if (!base::DirectoryExists(copy.destination.DirName()) &&
        !base::CreateDirectory(copy.destination.DirName())) {
      return false;
    }
    if (!::CopyFileW(copy.source.value().c_str(),
                     copy.destination.value().c_str(),
                     /*bFailIfExists=*/FALSE)) {
      return false;
    }
  }
  return true;
}

// The front end's side of the progress messages: the mailslot, read on a
// thread of its own until the final message or Stop().
class MessageCounter {
 public:
  explicit MessageCounter(const base::FilePath& folder)
      : mailslot_(::CreateMailslotW((kMailslotPrefix + folder.value()).c_str(),
                                    /*nMaxMessageSize=*/0,
                                    kMailslotReadTimeoutMs,
                                    nullptr)) {
    if (mailslot_.IsValid())
      thread_ = std::thread(&MessageCounter::Read, this);
  }
  ~MessageCounter() { Stop(); }

  bool valid() const { return mailslot_.IsValid(); }

  // Waits for the final message for a while, then stops reading.
  void Stop() {
    if (!thread_.joinable())
      return;
    const ULONGLONG deadline = ::GetTickCount64() + kDrainTimeoutMs;
    while (!finished_ && ::GetTickCount64() < deadline)
      ::Sleep(10);
    stop_ = true;
    thread_.join();
  }

  int total() const { return total_; }
  int steps() const { return steps_; }
  bool succeeded() const { return succeeded_; }

 private:
  void Read() {
    std::vector<char> buffer(4096);
    while (!stop_ && !finished_) {
      DWORD read = 0;
      if (!::ReadFile(mailslot_.Get(), buffer.data(),
                      static_cast<DWORD>(buffer.size()), &read, nullptr)) {
        continue;  // The read timed out.
      }
      const base::Pickle message(buffer.data(), static_cast<int>(read));
      base::PickleIterator iterator(message);
      std::string signature;
      int type = -1;
      if (!iterator.ReadString(&signature) || signature != kMessageSignature ||
          !iterator.ReadInt(&type)) {
        continue;
      }
      if (type == kTotalStepsMessage) {
        int total = 0;
        if (iterator.ReadInt(&total))
          total_ = total;
      } else if (type == kStepMessage) {
        ++steps_;
      } else if (type == kErrorMessage || type == kSuccessMessage) {
        succeeded_ = type == kSuccessMessage;
        finished_ = true;
      }
    }
  }

  base::win::ScopedHandle mailslot_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> total_{-1};
  std::atomic<int> steps_{0};
  std::atomic<bool> succeeded_{false};
};

// The front end's crash reporter: started from the package's setup
// executable, it serves until this process ends.
class CrashReporter {
 public:
  bool Start(const base::FilePath& package) {
    const std::wstring event_name = kCrashReporterInitEventPrefix +
                                    std::to_wstring(::GetCurrentProcessId());
    base::win::ScopedHandle ready(::CreateEventW(nullptr, /*bManualReset=*/TRUE,
                                                 /*bInitialState=*/FALSE,
                                                 event_name.c_str()));
    if (!ready.IsValid())
      return false;
    base::CommandLine command_line(package.Append(L"installer.exe"));
    command_line.AppendSwitchASCII(crash_reporter::kCrashReporterParentIdSwitch,
                                   base::UintToString(::GetCurrentProcessId()));
    std::wstring text = command_line.GetCommandLineString();
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(nullptr, &text[0], nullptr, nullptr,
                          /*bInheritHandles=*/FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
      return false;
    }
    process_.Set(process.hProcess);
    base::win::ScopedHandle thread(process.hThread);
    pid_ = process.dwProcessId;
    return ::WaitForSingleObject(ready.Get(), kCrashReporterStartTimeoutMs) ==
           WAIT_OBJECT_0;
  }
  ~CrashReporter() {
    if (!process_.IsValid())
      return;
    // Its executable lies in the package, which goes next.
    ::TerminateProcess(process_.Get(), 0);
    ::WaitForSingleObject(process_.Get(), kCrashReporterStartTimeoutMs);
  }
  DWORD pid() const { return pid_; }

 private:
  base::win::ScopedHandle process_;
  DWORD pid_ = 0;
};

DWORD g_crash_reporter_pid = 0;

std::wstring Quote(const base::FilePath& path) {
  return L"\"" + path.value() + L"\"";
}

// The milliseconds the CopyFileW loop takes in a child of its own, or a
// negative number.
double TimeCopyLoop(const base::FilePath& package,
                    const base::FilePath& target,
                    const base::FilePath& work) {
  base::FilePath self;
  if (!base::PathService::Get(base::FILE_EXE, &self))
    return -1;
  return base::TimeChildProcess(Quote(self) + L" --" +
                                    base::ASCIIToUTF16(kCopyLoopSwitch) + L" " +
                                    Quote(package) + L" " + Quote(target),
                                work, work.Append(L"copy_output.txt"));
}

// The milliseconds the back end's install takes, or a negative number. The
// first round prints whether the progress messages matched their total.
double TimeBackendInstall(const base::FilePath& package,
                          const base::FilePath& target,
                          const base::FilePath& work,
                          bool report_messages) {
  base::CommandLine command_line(package.Append(L"installer.exe"));
  command_line.AppendSwitch(installer::kBackendSwitch);
  command_line.AppendSwitch(installer::kSilentSwitch);
  command_line.AppendSwitchASCII(installer::kInitialPidSwitch,
                                 base::UintToString(::GetCurrentProcessId()));
  command_line.AppendSwitch(installer::kInstallSwitch);
  command_line.AppendSwitchASCII(crash_reporter::kCrashReporterPidSwitch,
                                 base::UintToString(g_crash_reporter_pid));
  command_line.AppendSwitchPath(installer::kInstallFolderSwitch, target);
  for (const char* name :
       {installer::kImportBrowserDataSwitch, installer::kEnableStatsSwitch,
        installer::kEnableInstallerStatsSwitch, installer::kLaunchZorviSwitch,
        installer::kSingleProfileSwitch, installer::kCopyOnlySwitch,
        installer::kAllUsersSwitch, installer::kReplace32BitWith64BitSwitch,
        installer::kSetDefaultBrowserSwitch,
        installer::kStartMenuShortcutSwitch, installer::kDesktopShortcutSwitch,
        installer::kQuickLaunchShortcutSwitch,
        installer::kPinToTaskbarSwitch}) {
    command_line.AppendSwitchASCII(name, "0");
  }
  // As the front end does, the event through which the back end could be
  // interrupted; the back end refuses to start without it.
  base::win::ScopedHandle interrupted(::CreateEventW(
      nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE,
      installer::MakeKernelObjectName(
          target, L"ZorviInstaller/InstallationInterrupted", /*global=*/true)
          .c_str()));
  if (!interrupted.IsValid())
    return -1;
  MessageCounter messages(target);
  if (!messages.valid())
    return -1;
  const double took =
      base::TimeChildProcess(command_line.GetCommandLineString(), work,
                             work.Append(L"backend_output.txt"));
  messages.Stop();
  if (took >= 0 && !messages.succeeded()) {
    fprintf(stderr, "the back end sent no success message\n");
    return -1;
  }
  if (report_messages) {
    printf("  progress: %d STEP messages, announced total %d%s\n",
           messages.steps(), messages.total(),
           messages.steps() == messages.total() ? "" : " (MISMATCH)");
  }
  return took;
}

int RunCopyLoopChild(const base::CommandLine::StringVector& args) {
  if (args.size() != 2)
    return 2;
  return CopyLoop(base::FilePath(args[0]), base::FilePath(args[1])) ? 0 : 1;
}

// Makes |work| afresh with a package of |files| files from each sample of
// |packages| (a sample and the package made from it), and starts
// |*crash_reporter| from the first; false, with a line, when something
// failed.
bool PreparePackages(
    const std::vector<std::pair<base::FilePath, base::FilePath>>& packages,
    const base::FilePath& work,
    int files,
    CrashReporter* crash_reporter) {
  base::DeleteFile(work, /*recursive=*/true);
  if (!base::CreateDirectory(work)) {
    fprintf(stderr, "cannot make the work folder\n");
    return false;
  }
  for (const auto& package : packages) {
    if (!MakePackage(package.first, package.second, files)) {
      fprintf(stderr, "cannot make the package\n");
      return false;
    }
  }
  if (!crash_reporter->Start(packages.front().second)) {
    fprintf(stderr, "cannot start the crash reporter\n");
    return false;
  }
  g_crash_reporter_pid = crash_reporter->pid();
  // One copy of each first, so that every side reads its package from the
  // cache.
  for (const auto& package : packages) {
    if (!CopyLoop(package.second, work.Append(L"warm"))) {
      fprintf(stderr, "warm-up copy failed\n");
      return false;
    }
    base::DeleteFile(work.Append(L"warm"), /*recursive=*/true);
  }
  return true;
}

// Measures one file count; false when something failed.
bool MeasureFiles(const base::FilePath& sample,
                  const base::FilePath& work,
                  int files,
                  int rounds,
                  bool upgrade) {
  printf("%d files of %d bytes (%.1f MB), %d rounds\n", files, kFileSize,
         files * static_cast<double>(kFileSize) / 1e6, rounds);
  const base::FilePath package = work.Append(L"package");
  CrashReporter crash_reporter;
  if (!PreparePackages({{sample, package}}, work, files, &crash_reporter))
    return false;
  std::vector<double> ratios;
  std::vector<double> copy_times;
  std::vector<double> install_times;
  std::vector<double> upgrade_times;
  for (int round = 0; round < rounds; ++round) {
    const base::FilePath copy_target =
        work.Append(base::UTF8ToWide(base::StringPrintf("copy%d", round)));
    const base::FilePath install_target =
        work.Append(base::UTF8ToWide(base::StringPrintf("install%d", round)));
    // The order alternates so that neither side always runs second.
    double copy_ms = 0;
    double install_ms = 0;
    for (int side = 0; side < 2; ++side) {
      const bool install = (side + round) % 2 == 0;
      const double took =
          install ? TimeBackendInstall(package, install_target, work,
                                       /*report_messages=*/round == 0)
                  : TimeCopyLoop(package, copy_target, work);
      if (took < 0) {
        fprintf(stderr, "%s failed in round %d\n", install ? "install" : "copy",
                round);
        return false;
      }
      (install ? install_ms : copy_ms) = took;
    }
    ratios.push_back(install_ms / copy_ms);
    copy_times.push_back(copy_ms / 1000);
    install_times.push_back(install_ms / 1000);
    printf(
        "  round %d: back end %.3f s, CopyFileW loop + process %.3f s, "
        "ratio %.3f\n",
        round, install_ms / 1000, copy_ms / 1000, ratios.back());
    if (upgrade) {
      const double upgrade_ms =
          TimeBackendInstall(package, install_target, work,
                             /*report_messages=*/false);
      if (upgrade_ms < 0) {
        fprintf(stderr, "upgrade failed in round %d\n", round);
        return false;
      }
      upgrade_times.push_back(upgrade_ms / 1000);
      printf("  round %d: back end's upgrade over it %.3f s\n", round,
             upgrade_ms / 1000);
    }
    // The targets go between rounds, so that large counts fit on the disk.
    base::DeleteFile(copy_target, /*recursive=*/true);
    base::DeleteFile(install_target, /*recursive=*/true);
  }
  base::PrintSpread("back end (s)", install_times);
  base::PrintSpread("CopyFileW loop + process (s)", copy_times);
  base::PrintSpread("ratio", ratios);
  if (upgrade)
    base::PrintSpread("back end's upgrade (s)", upgrade_times);
  return true;
}

// Times the back end of |other| against that of |sample| on one file count,
// round by round; false when something failed.
bool CompareBackEnds(const base::FilePath& sample,
                     const base::FilePath& other,
                     const base::FilePath& work,
                     int files,
                     int rounds,
                     bool upgrade) {
  printf("%d files of %d bytes (%.1f MB), %d rounds, the other build / this\n",
         files, kFileSize, files * static_cast<double>(kFileSize) / 1e6,
         rounds);
  const base::FilePath packages[] = {work.Append(L"package"),
                                     work.Append(L"other_package")};
  CrashReporter crash_reporter;
  if (!PreparePackages({{sample, packages[0]}, {other, packages[1]}}, work,
                       files, &crash_reporter)) {
    return false;
  }
  std::vector<double> install_ratios;
  std::vector<double> upgrade_ratios;
  for (int round = 0; round < rounds; ++round) {
    double install_ms[2] = {0, 0};
    double upgrade_ms[2] = {0, 0};
    for (int turn = 0; turn < 2; ++turn) {
      const int side = (turn + round) % 2;
      const base::FilePath target = work.Append(
          base::UTF8ToWide(base::StringPrintf("target%d_%d", side, round)));
      install_ms[side] = TimeBackendInstall(packages[side], target, work,
                                            /*report_messages=*/round == 0);
      if (upgrade && install_ms[side] >= 0) {
        upgrade_ms[side] = TimeBackendInstall(packages[side], target, work,
                                              /*report_messages=*/false);
      }
      if (install_ms[side] < 0 || upgrade_ms[side] < 0) {
        fprintf(stderr, "side %d failed in round %d\n", side, round);
        return false;
      }
      base::DeleteFile(target, /*recursive=*/true);
    }
    install_ratios.push_back(install_ms[1] / install_ms[0]);
    printf("  round %d: install %.3f s / %.3f s = %.3f", round,
           install_ms[1] / 1000, install_ms[0] / 1000, install_ratios.back());
    if (upgrade) {
      upgrade_ratios.push_back(upgrade_ms[1] / upgrade_ms[0]);
      printf(", upgrade %.3f s / %.3f s = %.3f", upgrade_ms[1] / 1000,
             upgrade_ms[0] / 1000, upgrade_ratios.back());
    }
    printf("\n");
  }
  base::PrintSpread("install, other / this", install_ratios);
  if (upgrade)
    base::PrintSpread("upgrade, other / this", upgrade_ratios);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  base::CommandLine::Init();
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  const base::CommandLine::StringVector& args = command_line.GetArgs();
  if (command_line.HasSwitch(kCopyLoopSwitch))
    return RunCopyLoopChild(args);
  int rounds = kDefaultRounds;
  if (command_line.HasSwitch(kRoundsSwitch) &&
      (!base::StringToInt(command_line.GetSwitchValueASCII(kRoundsSwitch),
                          &rounds) ||
       rounds < 1)) {
    rounds = -1;
  }
  std::vector<int> counts;
  for (size_t i = 2; i < args.size(); ++i) {
    int files = 0;
    if (!base::StringToInt(args[i], &files) || files < 0) {
      counts.clear();
      break;
    }
    counts.push_back(files);
  }
  if (args.size() < 2 || rounds < 1 || (args.size() > 2 && counts.empty())) {
    fprintf(stderr,
            "usage: %s <sample package> <work folder> [<files>...] "
            "[--rounds=N] [--upgrade] [--compare=<other sample>]\n",
            argv[0]);
    return 2;
  }
  if (counts.empty())
    counts.push_back(kDefaultFiles);
  const base::FilePath sample(args[0]);
  const base::FilePath work(args[1]);
  const bool upgrade = command_line.HasSwitch(kUpgradeSwitch);
  const base::FilePath other = command_line.GetSwitchValuePath(kCompareSwitch);
  for (int files : counts) {
    if (!(other.empty()
              ? MeasureFiles(sample, work, files, rounds, upgrade)
              : CompareBackEnds(sample, other, work, files, rounds, upgrade))) {
      return 1;
    }
  }
  base::DeleteFile(work, /*recursive=*/true);
  return 0;
}
