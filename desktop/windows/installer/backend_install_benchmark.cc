// The cost of the back end's install over plain copying: a package of
// 3,000 files (150 MB) is installed into an empty folder by the back-end
// executable, and copied into another empty folder by a CopyFileW loop over
// the same files, alternately, several times; the ratio of the two times is
// printed for every round, then its minimum, median and maximum.
//
//   backend_install_benchmark.exe <sample package folder> <work folder>
//                                 [<number of files>]
//
// A small number of files shows the back end's fixed cost (process start,
// registry, shortcuts, preferences, install log) against the copy alone.
//
// The sample package gives the setup executable, its library and the
// programs; the work folder receives the large package and the targets.

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/service_utils.h"

namespace {

const int kDefaultFiles = 3000;
const int kFileSize = 50 * 1024;  // 3,000 x 50 KiB = 150 MB
const int kFilesPerFolder = 100;
const int kRounds = 5;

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
        base::StringPrintf("data\\%02d\\file%04d.bin", i / kFilesPerFolder, i);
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

bool BackendInstall(const base::FilePath& package,
                    const base::FilePath& target) {
  base::CommandLine command_line(package.Append(L"installer.exe"));
  command_line.AppendSwitch("backend");
  command_line.AppendSwitch("silent");
  command_line.AppendSwitchASCII("initial-pid",
                                 base::UintToString(::GetCurrentProcessId()));
  command_line.AppendSwitch("install");
  command_line.AppendSwitchPath("installfolder", target);
  for (const char* name :
       {"import-browser-data", "enable-stats", "enable-installer-stats",
        "launchzorvi", "singleprofile", "copyonly", "allusers",
        "replace32bitwith64bit", "setdefaultbrowser", "startmenushortcut",
        "desktopshortcut", "quicklaunchshortcut", "pintotaskbar"}) {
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
    return false;
  base::Process process =
      base::LaunchProcess(command_line, base::LaunchOptions());
  int exit_code = -1;
  return process.IsValid() && process.WaitForExit(&exit_code) && exit_code == 0;
}

}  // namespace

int main(int argc, char** argv) {
  base::CommandLine::Init();
  const base::CommandLine::StringVector& args =
      base::CommandLine::ForCurrentProcess()->GetArgs();
  int files = kDefaultFiles;
  if ((args.size() != 2 && args.size() != 3) ||
      (args.size() == 3 &&
       (!base::StringToInt(args[2], &files) || files < 0))) {
    fprintf(stderr, "usage: %s <sample package> <work folder> [<files>]\n",
            argv[0]);
    return 2;
  }
  const base::FilePath sample(args[0]);
  const base::FilePath work(args[1]);
  const base::FilePath package = work.Append(L"package");
  base::DeleteFile(work, /*recursive=*/true);
  if (!base::CreateDirectory(work) || !MakePackage(sample, package, files)) {
    fprintf(stderr, "cannot make the package\n");
    return 1;
  }
  // One copy first, so that both sides read the package from the cache.
  if (!CopyLoop(package, work.Append(L"warm"))) {
    fprintf(stderr, "warm-up copy failed\n");
    return 1;
  }
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    const base::FilePath copy_target =
        work.Append(base::UTF8ToWide(base::StringPrintf("copy%d", round)));
    const base::FilePath install_target =
        work.Append(base::UTF8ToWide(base::StringPrintf("install%d", round)));
    // The order alternates so that neither side always runs second.
    base::TimeDelta copy_time;
    base::TimeDelta install_time;
    for (int side = 0; side < 2; ++side) {
      const bool install = (side + round) % 2 == 0;
      const base::TimeTicks start = base::TimeTicks::Now();
      const bool ok = install ? BackendInstall(package, install_target)
                              : CopyLoop(package, copy_target);
      const base::TimeDelta elapsed = base::TimeTicks::Now() - start;
      if (!ok) {
        fprintf(stderr, "%s failed in round %d\n", install ? "install" : "copy",
                round);
        return 1;
      }
      (install ? install_time : copy_time) = elapsed;
    }
    const double ratio = install_time.InSecondsF() / copy_time.InSecondsF();
    ratios.push_back(ratio);
    printf("round %d: back end %.3f s, CopyFileW loop %.3f s, ratio %.3f\n",
           round, install_time.InSecondsF(), copy_time.InSecondsF(), ratio);
  }
  std::sort(ratios.begin(), ratios.end());
  printf("ratio min %.3f median %.3f max %.3f (goal <= 1.25)\n", ratios.front(),
         ratios[ratios.size() / 2], ratios.back());
  return 0;
}
