// The cost of a silent install from the bare setup executable over what
// the same work takes with plain tools: the setup executable with a package
// appended installs into a fresh folder, timed from its process start until
// it and every process it started have ended; against it, the LZMA SDK's
// own 7z example unpacks the same archive into a fresh folder, a CopyFileW
// loop copies every unpacked file into another one and the unpacked tree is
// deleted, timed together: the install too unpacks into a folder of its own
// and deletes it once the files are installed. Both run in this process's run,
// alternately (which goes first alternates too), several times; every round
// prints both times and their ratio, then the ratio's minimum, median and
// maximum.
//
//   silent_install_benchmark SETUP_EXE EXAMPLE_EXE ARCHIVE WORK_FOLDER
//                            [--rounds=N]
//
// SETUP_EXE has ARCHIVE appended and its library beside it. Between
// installs the installation folder goes, and so do the registry keys and
// values and the shortcuts the install added: the next install must not
// find an earlier installation.

#include <windows.h>

#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/benchmark_child.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"

namespace {

const int kDefaultRounds = 5;
// Every process of an install has ended long before this; a process still
// alive then hangs and fails the round.
const DWORD kInstallTimeoutMs = 10 * 60 * 1000;

// Milliseconds from the monotonic clock.
double NowMs() {
  return (base::TimeTicks::Now() - base::TimeTicks()).InMillisecondsF();
}

// The registry of the current user and the shortcut folders as they were
// before the installs: what the installs add is removed again.
class UserState {
 public:
  UserState() {
    AddKeys(base::string16(), &keys_);
    for (const base::FilePath& folder : ShortcutFolders())
      AddFiles(folder, &files_);
  }

  // Removes the keys, values and files that were not there at the start.
  void Restore() const {
    std::set<base::string16> keys;
    AddKeys(base::string16(), &keys);
    for (const base::string16& entry : keys) {
      if (keys_.count(entry))
        continue;
      const size_t separator = entry.find(L'\0');
      if (separator == base::string16::npos) {
        // A subkey of a removed key is gone already; deleting it fails.
        ::RegDeleteTreeW(HKEY_CURRENT_USER, entry.c_str());
        continue;
      }
      HKEY key = nullptr;
      if (::RegOpenKeyExW(HKEY_CURRENT_USER, entry.substr(0, separator).c_str(),
                          0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        ::RegDeleteValueW(key, entry.c_str() + separator + 1);
        ::RegCloseKey(key);
      }
    }
    std::set<base::string16> files;
    for (const base::FilePath& folder : ShortcutFolders())
      AddFiles(folder, &files);
    // The set is sorted: a folder comes before its contents, so deleting
    // it takes them along and they are found gone.
    for (const base::string16& file : files) {
      if (!files_.count(file))
        base::DeleteFile(base::FilePath(file), /*recursive=*/true);
    }
  }

 private:
  static std::vector<base::FilePath> ShortcutFolders() {
    std::vector<base::FilePath> folders;
    for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS, CSIDL_APPDATA}) {
      wchar_t path[MAX_PATH];
      if (SUCCEEDED(::SHGetFolderPathW(nullptr, csidl, nullptr,
                                       SHGFP_TYPE_CURRENT, path))) {
        folders.push_back(base::FilePath(path));
      }
    }
    return folders;
  }

  static void AddFiles(const base::FilePath& folder,
                       std::set<base::string16>* files) {
    base::FileEnumerator enumerator(
        folder, /*recursive=*/true,
        base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
    for (base::FilePath path = enumerator.Next(); !path.empty();
         path = enumerator.Next()) {
      files->insert(path.value());
    }
  }

  // Every key under |path| as its path, every value as the key's path, a
  // NUL and the value's name.
  static void AddKeys(const base::string16& path,
                      std::set<base::string16>* keys) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
      return;
    }
    std::vector<base::string16> subkeys;
    // The longest value name the registry allows, and its terminator.
    std::vector<wchar_t> name(16384);
    for (DWORD i = 0;; ++i) {
      DWORD length = static_cast<DWORD>(name.size());
      if (::RegEnumValueW(key, i, name.data(), &length, nullptr, nullptr,
                          nullptr, nullptr) != ERROR_SUCCESS) {
        break;
      }
      keys->insert(path + L'\0' + base::string16(name.data(), length));
    }
    for (DWORD i = 0;; ++i) {
      DWORD length = static_cast<DWORD>(name.size());
      if (::RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr,
                          nullptr, nullptr) != ERROR_SUCCESS) {
        break;
      }
      const base::string16 subkey(name.data(), length);
      subkeys.push_back(path.empty() ? subkey : path + L'\\' + subkey);
    }
    ::RegCloseKey(key);
    for (const base::string16& subkey : subkeys) {
      keys->insert(subkey);
      AddKeys(subkey, keys);
    }
  }

  std::set<base::string16> keys_;
  std::set<base::string16> files_;
};

// Starts |command_line| in |job|, so that every process it starts, and
// those processes' children, can be waited for. Returns the process, or an
// invalid handle.
base::win::ScopedHandle StartInJob(std::wstring command_line, HANDLE job) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // Suspended until it is in the job: a child started before would not be.
  if (!::CreateProcessW(nullptr, &command_line[0], nullptr, nullptr,
                        /*bInheritHandles=*/FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process)) {
    fprintf(stderr, "CreateProcess failed: %lu\n", ::GetLastError());
    return base::win::ScopedHandle();
  }
  base::win::ScopedHandle process_handle(process.hProcess);
  base::win::ScopedHandle thread_handle(process.hThread);
  if (!::AssignProcessToJobObject(job, process_handle.Get())) {
    fprintf(stderr, "AssignProcessToJobObject failed: %lu\n", ::GetLastError());
    ::TerminateProcess(process_handle.Get(), 1);
    return base::win::ScopedHandle();
  }
  ::ResumeThread(thread_handle.Get());
  return process_handle;
}

// Waits until no process of |job| is left. False on a timeout.
bool WaitForJob(HANDLE job) {
  const double deadline = NowMs() + kInstallTimeoutMs;
  for (;;) {
    struct {
      JOBOBJECT_BASIC_PROCESS_ID_LIST list;
      ULONG_PTR more[63];
    } ids = {};
    ids.list.NumberOfAssignedProcesses = 64;
    if (!::QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids,
                                     sizeof(ids), nullptr) &&
        ::GetLastError() != ERROR_MORE_DATA) {
      fprintf(stderr, "QueryInformationJobObject failed: %lu\n",
              ::GetLastError());
      return false;
    }
    if (ids.list.NumberOfProcessIdsInList == 0)
      return true;
    bool waited = false;
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
      base::win::ScopedHandle process(::OpenProcess(
          SYNCHRONIZE, FALSE, static_cast<DWORD>(ids.list.ProcessIdList[i])));
      if (!process.IsValid())
        continue;
      const double left = deadline - NowMs();
      if (left <= 0 ||
          ::WaitForSingleObject(process.Get(), static_cast<DWORD>(left)) !=
              WAIT_OBJECT_0) {
        fprintf(stderr, "process %lu did not end\n",
                static_cast<DWORD>(ids.list.ProcessIdList[i]));
        return false;
      }
      waited = true;
    }
    // Listed processes that could not be opened have ended but are not
    // yet off the list.
    if (!waited)
      ::Sleep(1);
  }
}

struct InstallTimes {
  double front_end_ms = -1;
  double all_ms = -1;
};

// Runs the setup executable silently into |folder|. Times from the process
// start to its end and to the end of all its processes.
InstallTimes Install(const base::FilePath& setup,
                     const base::FilePath& folder) {
  InstallTimes times;
  base::win::ScopedHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.IsValid()) {
    fprintf(stderr, "CreateJobObject failed: %lu\n", ::GetLastError());
    return times;
  }
  const std::wstring command =
      L"\"" + setup.value() + L"\" --silent --allusers=0 \"--installfolder=" +
      folder.value() + L"\" --enable-installer-stats=0";
  const double start = NowMs();
  base::win::ScopedHandle process = StartInJob(command, job.Get());
  if (!process.IsValid())
    return times;
  ::WaitForSingleObject(process.Get(), kInstallTimeoutMs);
  const double front_end = NowMs() - start;
  if (!WaitForJob(job.Get()))
    return times;
  const double all = NowMs() - start;
  DWORD exit_code = 1;
  ::GetExitCodeProcess(process.Get(), &exit_code);
  if (exit_code != 0) {
    fprintf(stderr, "the setup executable exited with %lu\n", exit_code);
    return times;
  }
  times.front_end_ms = front_end;
  times.all_ms = all;
  return times;
}

// Copies every file under |source| to the same place under |target|, one
// CopyFileW each; the folders are made as they are met (a folder is listed
// before what is in it). The number of files copied, or -1.
int CopyLoop(const base::FilePath& source, const base::FilePath& target) {
  if (!::CreateDirectoryW(target.value().c_str(), nullptr))
    return -1;
  base::FileEnumerator enumerator(
      source, /*recursive=*/true,
      base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  int files = 0;
  for (base::FilePath path = enumerator.Next(); !path.empty();
       path = enumerator.Next()) {
    base::FilePath destination = target;
    if (!source.AppendRelativePath(path, &destination))
      return -1;
    if (enumerator.GetInfo().IsDirectory()) {
      if (!::CreateDirectoryW(destination.value().c_str(), nullptr))
        return -1;
      continue;
    }
    if (!::CopyFileW(path.value().c_str(), destination.value().c_str(),
                     /*bFailIfExists=*/TRUE)) {
      fprintf(stderr, "CopyFileW %ls failed: %lu\n", path.value().c_str(),
              ::GetLastError());
      return -1;
    }
    ++files;
  }
  return files;
}

int CountFiles(const base::FilePath& folder) {
  base::FileEnumerator enumerator(folder, /*recursive=*/true,
                                  base::FileEnumerator::FILES);
  int files = 0;
  while (!enumerator.Next().empty())
    ++files;
  return files;
}

}  // namespace

int main() {
  const base::CommandLine command_line =
      base::CommandLine::FromString(::GetCommandLineW());
  const std::vector<std::wstring> args = command_line.GetArgs();
  if (args.size() != 4) {
    fprintf(stderr,
            "usage: silent_install_benchmark SETUP_EXE EXAMPLE_EXE ARCHIVE "
            "WORK_FOLDER [--rounds=N]\n");
    return 2;
  }
  const base::FilePath setup(args[0]);
  const base::FilePath example(args[1]);
  const base::FilePath archive(args[2]);
  const base::FilePath work(args[3]);
  int rounds = kDefaultRounds;
  if (command_line.HasSwitch("rounds")) {
    rounds =
        std::max(3, _wtoi(command_line.GetSwitchValueNative("rounds").c_str()));
  }
  base::DeleteFile(work, /*recursive=*/true);
  if (!base::CreateDirectory(work)) {
    fprintf(stderr, "cannot make %ls\n", work.value().c_str());
    return 1;
  }
  // The desktop's process must not start inside an install's job, where
  // it would outlive the install: where it starts on demand (Wine starts
  // it for the first process that asks for the desktop window), this
  // process asks first.
  ::GetDesktopWindow();
  const UserState user_state;
  const base::FilePath example_output = work.Append(L"example_output.txt");

  std::vector<double> installs, front_ends, baselines, extracts, deletes,
      ratios;
  for (int round = 0; round < rounds; ++round) {
    const base::FilePath install_folder = work.Append(L"installed");
    const base::FilePath extract_folder = work.Append(L"extracted");
    const base::FilePath copy_folder = work.Append(L"copied");
    InstallTimes install;
    double extract_ms = -1, baseline_ms = -1, delete_ms = -1;
    int installed_files = 0, copied_files = 0;
    for (int turn = 0; turn < 2; ++turn) {
      for (const base::FilePath& folder :
           {install_folder, extract_folder, copy_folder}) {
        if (!base::DeleteFile(folder, /*recursive=*/true)) {
          fprintf(stderr, "cannot delete %ls\n", folder.value().c_str());
          return 1;
        }
      }
      user_state.Restore();
      if ((turn == 0) == (round % 2 == 0)) {
        install = Install(setup, install_folder);
        if (install.all_ms < 0) {
          fprintf(stderr, "the install failed in round %d\n", round + 1);
          return 1;
        }
        installed_files = CountFiles(install_folder);
        continue;
      }
      if (!base::CreateDirectory(extract_folder)) {
        fprintf(stderr, "cannot make %ls\n", extract_folder.value().c_str());
        return 1;
      }
      const double start = NowMs();
      // The example unpacks into its working folder.
      extract_ms = base::TimeChildProcess(
          L"\"" + example.value() + L"\" x \"" + archive.value() + L"\"",
          extract_folder, example_output);
      if (extract_ms < 0)
        return 1;
      copied_files = CopyLoop(extract_folder, copy_folder);
      if (copied_files < 0) {
        fprintf(stderr, "the copy loop failed in round %d\n", round + 1);
        return 1;
      }
      const double delete_start = NowMs();
      if (!base::DeleteFile(extract_folder, /*recursive=*/true)) {
        fprintf(stderr, "cannot delete %ls\n", extract_folder.value().c_str());
        return 1;
      }
      baseline_ms = NowMs() - start;
      delete_ms = NowMs() - delete_start;
    }
    installs.push_back(install.all_ms / 1000);
    front_ends.push_back(install.front_end_ms / 1000);
    baselines.push_back(baseline_ms / 1000);
    extracts.push_back(extract_ms / 1000);
    deletes.push_back(delete_ms / 1000);
    ratios.push_back(install.all_ms / baseline_ms);
    printf(
        "round %d: install %.3f s (setup process %.3f s, %d files), "
        "example + CopyFileW + delete %.3f s (extraction %.3f s, %d files, "
        "delete %.3f s), ratio %.3f\n",
        round + 1, install.all_ms / 1000, install.front_end_ms / 1000,
        installed_files, baseline_ms / 1000, extract_ms / 1000, copied_files,
        delete_ms / 1000, ratios.back());
    fflush(stdout);
  }
  for (const base::FilePath& folder :
       {work.Append(L"installed"), work.Append(L"extracted"),
        work.Append(L"copied")}) {
    base::DeleteFile(folder, /*recursive=*/true);
  }
  user_state.Restore();
  printf("%d rounds:\n", rounds);
  base::PrintSpread("install, all processes (s)", installs);
  base::PrintSpread("install, setup process (s)", front_ends);
  base::PrintSpread("example + CopyFileW + delete (s)", baselines);
  base::PrintSpread("example extraction alone (s)", extracts);
  base::PrintSpread("deleting the unpacked tree alone (s)", deletes);
  base::PrintSpread("install / (example + copy + delete)", ratios);
  return 0;
}
