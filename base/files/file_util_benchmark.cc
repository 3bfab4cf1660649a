// Compares base::CopyDirectory with a plain CopyFileW loop over the same tree
// of 3,000 files (150 MB), in the same run. Prints both times and their
// ratio; the tree is made in the temporary folder and removed afterwards.

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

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

const int kFolders = 30;
const int kFilesPerFolder = 100;
const int kFileSize = 50 * 1000;
const int kRounds = 5;

bool MakeTree(const base::FilePath& root) {
  std::string data(kFileSize, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 31 + 7);
  for (int folder = 0; folder < kFolders; ++folder) {
    // Some nesting: every third folder sits inside the one before it.
    base::FilePath dir = root.Append(L"folder" + std::to_wstring(folder));
    if (folder % 3)
      dir = root.Append(L"folder" + std::to_wstring(folder - 1))
                .Append(L"nested" + std::to_wstring(folder));
    if (!base::CreateDirectory(dir))
      return false;
    for (int file = 0; file < kFilesPerFolder; ++file) {
      data[0] = static_cast<char>(file);
      data[1] = static_cast<char>(folder);
      base::FilePath path =
          dir.Append(L"file" + std::to_wstring(file) + L".bin");
      if (base::WriteFile(path, data.data(), kFileSize) != kFileSize)
        return false;
    }
  }
  return true;
}

// The reference: a recursive FindFirstFileExW walk that creates each folder
// and copies each file with CopyFileW.
bool PlainCopy(const std::wstring& from, const std::wstring& to) {
  if (!::CreateDirectoryW(to.c_str(), nullptr))
    return false;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW((from + L"\\*").c_str(), FindExInfoBasic,
                                   &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE)
    return false;
  bool ok = true;
  do {
    if (!wcscmp(data.cFileName, L".") || !wcscmp(data.cFileName, L".."))
      continue;
    std::wstring source = from + L"\\" + data.cFileName;
    std::wstring target = to + L"\\" + data.cFileName;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ok = PlainCopy(source, target);
    else
      ok = !!::CopyFileW(source.c_str(), target.c_str(), FALSE);
  } while (ok && ::FindNextFileW(find, &data));
  ::FindClose(find);
  return ok;
}

}  // namespace

int main() {
  base::FilePath temp;
  if (!base::GetTempDir(&temp) ||
      !base::CreateTemporaryDirInDir(temp, L"copy_bench", &temp)) {
    fprintf(stderr, "no temporary folder\n");
    return 1;
  }
  base::FilePath source = temp.Append(L"source");
  if (!MakeTree(source)) {
    fprintf(stderr, "could not make the tree\n");
    base::DeleteFile(temp, true);
    return 1;
  }

  // Rounds alternate which copy goes first; the figure is the median of the
  // per-round ratios, which drifting machine load affects least.
  std::vector<double> plain_ms, ours_ms, ratios;
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    double plain = 0, ours = 0;
    for (int turn = 0; turn < 2 && ok; ++turn) {
      base::FilePath target = temp.Append(L"target");
      double start = NowMs();
      if ((round + turn) % 2 == 0) {
        ok = PlainCopy(source.value(), target.value());
        plain = NowMs() - start;
      } else {
        ok = base::CopyDirectory(source, target);
        ours = NowMs() - start;
      }
      ok = base::DeleteFile(target, true) && ok;
    }
    plain_ms.push_back(plain);
    ours_ms.push_back(ours);
    ratios.push_back(plain / ours);
  }
  base::DeleteFile(temp, true);
  if (!ok) {
    fprintf(stderr, "a copy failed\n");
    return 1;
  }

  printf("tree: %d files, %d MB, %d rounds\n", kFolders * kFilesPerFolder,
         kFolders * kFilesPerFolder * kFileSize / 1000000, kRounds);
  for (int round = 0; round < kRounds; ++round) {
    printf("round %d: CopyFileW loop %.1f ms, base::CopyDirectory %.1f ms\n",
           round + 1, plain_ms[round], ours_ms[round]);
  }
  std::sort(ratios.begin(), ratios.end());
  printf(
      "speed of base::CopyDirectory relative to the loop (median of "
      "rounds): %.2fx\n",
      ratios[kRounds / 2]);
  return 0;
}
