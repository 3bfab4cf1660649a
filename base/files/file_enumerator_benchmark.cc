// Compares base::FileEnumerator with a bare FindFirstFileExW/FindNextFileW
// walk over the same 10,000 files, in the same run. Prints both times and
// their ratio; the files are made in the temporary folder and removed
// afterwards.

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"

namespace {

// Milliseconds from the performance counter.
double NowMs() {
  LARGE_INTEGER counter, frequency;
  ::QueryPerformanceCounter(&counter);
  ::QueryPerformanceFrequency(&frequency);
  return counter.QuadPart * 1000.0 / frequency.QuadPart;
}

const int kFolders = 10;
const int kFilesPerFolder = 1000;
const int kRounds = 21;

bool MakeFiles(const base::FilePath& root) {
  for (int folder = 0; folder < kFolders; ++folder) {
    base::FilePath dir = root.Append(L"folder" + std::to_wstring(folder));
    if (!base::CreateDirectory(dir))
      return false;
    for (int file = 0; file < kFilesPerFolder; ++file) {
      base::FilePath path =
          dir.Append(L"some_file_name_" + std::to_wstring(file) + L".dat");
      if (base::WriteFile(path, "", 0) != 0)
        return false;
    }
  }
  return true;
}

// The reference: a recursive walk that only counts the files.
int BareWalk(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic,
                                   &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE)
    return 0;
  int files = 0;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (wcscmp(data.cFileName, L".") && wcscmp(data.cFileName, L".."))
        files += BareWalk(folder + L"\\" + data.cFileName);
    } else {
      ++files;
    }
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return files;
}

int EnumeratorWalk(const base::FilePath& root) {
  int files = 0;
  base::FileEnumerator enumerator(root, true, base::FileEnumerator::FILES);
  for (base::FilePath path = enumerator.Next(); !path.empty();
       path = enumerator.Next()) {
    ++files;
  }
  return files;
}

}  // namespace

int main() {
  base::FilePath root;
  if (!base::GetTempDir(&root) ||
      !base::CreateTemporaryDirInDir(root, L"enum_bench", &root)) {
    fprintf(stderr, "no temporary folder\n");
    return 1;
  }
  if (!MakeFiles(root)) {
    fprintf(stderr, "could not make the files\n");
    base::DeleteFile(root, true);
    return 1;
  }

  // Warm the system's caches before measuring.
  const int expected = kFolders * kFilesPerFolder;
  bool ok =
      BareWalk(root.value()) == expected && EnumeratorWalk(root) == expected;

  // Rounds alternate which walk goes first; the figure is the median of the
  // per-round ratios, which drifting machine load affects least.
  std::vector<double> bare_ms, ours_ms, ratios;
  for (int round = 0; round < kRounds && ok; ++round) {
    double bare = 0, ours = 0;
    for (int turn = 0; turn < 2 && ok; ++turn) {
      double start = NowMs();
      if ((round + turn) % 2 == 0) {
        ok = BareWalk(root.value()) == expected;
        bare = NowMs() - start;
      } else {
        ok = EnumeratorWalk(root) == expected;
        ours = NowMs() - start;
      }
    }
    bare_ms.push_back(bare);
    ours_ms.push_back(ours);
    ratios.push_back(bare / ours);
  }
  base::DeleteFile(root, true);
  if (!ok) {
    fprintf(stderr, "a walk missed files\n");
    return 1;
  }

  std::sort(bare_ms.begin(), bare_ms.end());
  std::sort(ours_ms.begin(), ours_ms.end());
  std::sort(ratios.begin(), ratios.end());
  printf("files: %d in %d folders, %d rounds\n", expected, kFolders, kRounds);
  printf(
      "median: bare FindFirstFileExW loop %.2f ms, base::FileEnumerator "
      "%.2f ms\n",
      bare_ms[kRounds / 2], ours_ms[kRounds / 2]);
  printf("best: bare loop %.2f ms, base::FileEnumerator %.2f ms\n", bare_ms[0],
         ours_ms[0]);
  printf(
      "speed of base::FileEnumerator relative to the loop (median of "
      "rounds): %.2fx\n",
      ratios[kRounds / 2]);
  return 0;
}
