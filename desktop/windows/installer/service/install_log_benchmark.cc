// How large the install log of a package of many files is, and how long
// loading it takes: the figures behind the install log's size limit.
//
//   cmake --build out-demo --target install_log_benchmark
//   wine out-demo/desktop/install_log_benchmark.exe [PATH_LENGTH]
//
// Each package has its files' relative paths PATH_LENGTH characters long
// (100 by default, longer than most of a browser package's), three
// components and the registry records of an installation. Loading is timed
// three times; the line gives the fastest and the slowest. A log that
// would be larger than the limit is not written.

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_temp_dir.h"
#include "base/time/time.h"
#include "base/win/scoped_com_initializer.h"
#include "desktop/windows/installer/service/install_log.h"

namespace {

// A relative path of |length| characters, spread over folders as a
// package's files are.
base::FilePath MakePath(int index, size_t length) {
  std::string path =
      base::StringPrintf("resources\\folder%03d\\sub%02d\\file%06d_",
                         index % 97, index % 13, index);
  const std::string extension = ".js";
  if (path.size() + extension.size() < length)
    path.append(length - path.size() - extension.size(), 'x');
  return base::FilePath(base::UTF8ToWide(path + extension));
}

installer::InstallLog MakeLog(int files, size_t path_length) {
  installer::InstallLog log;
  log.version = "42.0.2393.65";
  log.app_id = "0123456789abcdef";
  log.path = base::FilePath(L"C:\\Users\\user\\AppData\\Local\\Zorvi\\App");
  log.subfolder = base::FilePath(L"42.0.2393.65");
  for (int i = 0; i < files; ++i)
    log.files.push_back(MakePath(i, path_length));
  for (const wchar_t* name : {L"installer.exe", L"launcher.exe"})
    log.root_files.push_back(base::FilePath(name));
  for (int i = 0; i < 60; ++i) {
    installer::InstallLog::RegistryKey key;
    key.clean = 1;
    key.path = base::StringPrintf("Software\\Classes\\Zorvibeta\\key%d", i);
    key.values.emplace_back("REG_SZ", "name", "a value of some length");
    log.hkcu_registry.push_back(key);
  }
  return log;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t path_length =
      argc > 1 ? static_cast<size_t>(atoi(argv[1])) : 100;
  base::win::ScopedCOMInitializer com;
  base::ScopedTempDir temp;
  if (!temp.CreateUniqueTempDir())
    return 1;
  printf("limit %zu bytes; paths of %zu characters\n",
         installer::InstallLog::kMaxFileSize, path_length);
  for (int files : {10000, 20000, 30000, 40000, 50000}) {
    const base::FilePath path = temp.GetPath().Append(L"log.xml");
    installer::InstallLog log = MakeLog(files, path_length);
    if (!installer::InstallLog::Save(log, path)) {
      printf("%6d files: too large to save\n", files);
      continue;
    }
    int64_t size = 0;
    base::GetFileSize(path, &size);
    base::TimeDelta fastest = base::TimeDelta::Max();
    base::TimeDelta slowest;
    bool loaded = true;
    for (int run = 0; run < 3; ++run) {
      installer::InstallLog read;
      const base::TimeTicks start = base::TimeTicks::Now();
      loaded = installer::InstallLog::Load(&read, path) &&
               read.files.size() == static_cast<size_t>(files);
      const base::TimeDelta took = base::TimeTicks::Now() - start;
      fastest = std::min(fastest, took);
      slowest = std::max(slowest, took);
    }
    printf("%6d files: %9lld bytes, %s in %.2f to %.2f s\n", files,
           static_cast<long long>(size), loaded ? "loaded" : "NOT loaded",
           fastest.InSecondsF(), slowest.InSecondsF());
    fflush(stdout);
  }
  return 0;
}
