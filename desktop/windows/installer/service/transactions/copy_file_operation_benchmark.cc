// Times CopyFileOperation over a tree of 3,000 files (150 MB) against a
// plain CopyFileW loop over the same files in the same run: once into an
// empty folder and once over an existing copy, each with the commit
// (DeleteOperations) included. Also times the rollback of both lists.
// The tree is made in the temporary folder and removed afterwards.

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "desktop/windows/installer/service/transactions/copy_file_operation.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"

namespace {

const int kFolders = 30;
const int kFilesPerFolder = 100;
const int kFileSize = 50 * 1000;
// Each time is measured once per round and the smallest is kept, which dampens disturbance from
// other work on the machine.
const int kRounds = 5;

// Milliseconds from the performance counter.
double NowMs() {
  LARGE_INTEGER counter, frequency;
  ::QueryPerformanceCounter(&counter);
  ::QueryPerformanceFrequency(&frequency);
  // The factor 1000.0 turns the count into a double before the division, so fractions of a
  // millisecond survive.
  return counter.QuadPart * 1000.0 / frequency.QuadPart;
}

struct Tree {
  // Relative folders, parents first, and relative files.
  std::vector<std::wstring> folders;
  // Relative paths let the same lists serve the source and the target.
  std::vector<std::wstring> files;
};

bool MakeTree(const base::FilePath& root, Tree* tree) {
  // One buffer serves all files; only its first two bytes change from file to file.
  std::string data(kFileSize, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 31 + 7);
  for (int folder = 0; folder < kFolders; ++folder) {
    // Some nesting: every third folder sits inside the one before it.
    std::wstring dir = L"folder" + std::to_wstring(folder);
    // Folder 3 stays at the top, 4 becomes folder3\nested4 and 5 becomes folder4\nested5, so
    // folder4 exists only as a parent.
    if (folder % 3) {
      dir = L"folder" + std::to_wstring(folder - 1) + L"\\nested" +
            std::to_wstring(folder);
    }
    // Creates missing parents too, which the first call needs because the root does not exist yet.
    if (!base::CreateDirectory(root.Append(dir)))
      return false;
    // Parents first; a nested folder's parent may hold no files itself.
    const size_t separator = dir.find(L'\\');
    // PlainCopy() creates one level at a time, so a parent such as folder4 needs its own entry.
    if (separator != std::wstring::npos)
      tree->folders.push_back(dir.substr(0, separator));
    tree->folders.push_back(dir);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      // The file number (0 to 99) and folder number (0 to 29) give every file different content.
      data[0] = static_cast<char>(file);
      data[1] = static_cast<char>(folder);
      const std::wstring relative =
          dir + L"\\file" + std::to_wstring(file) + L".bin";
      // The call returns the number of bytes written, so a short write counts as a failure too.
      if (base::WriteFile(root.Append(relative), data.data(), kFileSize) !=
          kFileSize) {
        return false;
      }
      tree->files.push_back(relative);
    }
  }
  // Sorting puts a parent before its children, as its path is a prefix of theirs. It also brings
  // equal entries together for unique(): folder3 is listed once for itself and once as the parent
  // of nested4.
  std::sort(tree->folders.begin(), tree->folders.end());
  tree->folders.erase(std::unique(tree->folders.begin(), tree->folders.end()),
                      tree->folders.end());
  return true;
}

bool PlainCopy(const base::FilePath& from,
               const base::FilePath& to,
               const Tree& tree) {
  ::CreateDirectoryW(to.value().c_str(), nullptr);
  // Results are ignored, because on the second run the folders already exist. A folder that is
  // really missing shows up when a file is copied into it.
  for (const std::wstring& folder : tree.folders)
    ::CreateDirectoryW(to.Append(folder).value().c_str(), nullptr);
  for (const std::wstring& file : tree.files) {
    if (!::CopyFileW(from.Append(file).value().c_str(),
                     to.Append(file).value().c_str(), FALSE)) {
      return false;
    }
  }
  return true;
}

// What replacing a file undoably costs at the least: rename the old file
// aside, copy the new one, then remove the old one.
bool BareReplace(const base::FilePath& from,
                 const base::FilePath& to,
                 const Tree& tree) {
  // Every target file must already exist, so this can only follow a full copy.
  for (const std::wstring& file : tree.files) {
    const std::wstring target = to.Append(file).value();
    // With no flags the rename refuses to replace an existing ".old" file, so each run must have
    // removed its own.
    if (!::MoveFileExW(target.c_str(), (target + L".old").c_str(), 0) ||
        !::CopyFileW(from.Append(file).value().c_str(), target.c_str(),
                     FALSE)) {
      return false;
    }
  }
  // The old files go only after all copies are done, as they do when a whole list is committed.
  for (const std::wstring& file : tree.files) {
    if (!::DeleteFileW((to.Append(file).value() + L".old").c_str()))
      return false;
  }
  return true;
}

bool OperationCopy(const base::FilePath& from,
                   const base::FilePath& to,
                   const Tree& tree,
                   installer::OperationList* done) {
  // No folders are made here, since the operation creates missing ones; that work is part of its
  // measured time. The caller decides whether |done| is committed or rolled back.
  for (const std::wstring& file : tree.files) {
    if (!installer::ExecuteOperation(
            done, std::make_unique<installer::CopyFileOperation>(
                      from.Append(file), to.Append(file)))) {
      fprintf(stderr, "copying %ls failed\n", file.c_str());
      return false;
    }
  }
  return true;
}

struct Times {
  // The start values exceed any real time, so the first measurement always replaces them.
  double plain_empty = 1e300;
  double plain_over = 1e300;
  double bare_over = 1e300;
  double ops_empty = 1e300;
  double ops_over = 1e300;
  double rollback_empty = 1e300;
  double rollback_over = 1e300;
};

// Takes each measurement once. The order matters, because each step relies on the target left by
// the one before: empty, then filled, then filled again. A failure returns at once and leaves the
// clearing up to main().
bool Round(const base::FilePath& source,
           const base::FilePath& target,
           const Tree& tree,
           Times* times) {
  double start;
  base::DeleteFile(target, true);
  start = NowMs();
  if (!PlainCopy(source, target, tree))
    return false;
  times->plain_empty = std::min(times->plain_empty, NowMs() - start);
  start = NowMs();
  if (!PlainCopy(source, target, tree))
    return false;
  times->plain_over = std::min(times->plain_over, NowMs() - start);
  start = NowMs();
  if (!BareReplace(source, target, tree))
    return false;
  times->bare_over = std::min(times->bare_over, NowMs() - start);

  // Back to no target at all, so the operations start from the same state as the plain copy did.
  // Deleting stays outside the timed spans.
  base::DeleteFile(target, true);
  {
    installer::OperationList done;
    start = NowMs();
    if (!OperationCopy(source, target, tree, &done))
      return false;
    installer::DeleteOperations(&done);
    times->ops_empty = std::min(times->ops_empty, NowMs() - start);
  }
  {
    // The commit above left a full copy in place, so every file is now a replacement.
    installer::OperationList done;
    start = NowMs();
    if (!OperationCopy(source, target, tree, &done))
      return false;
    installer::DeleteOperations(&done);
    times->ops_over = std::min(times->ops_over, NowMs() - start);
  }
  {
    // The rollback of a copy over the existing files puts the old ones back.
    installer::OperationList done;
    if (!OperationCopy(source, target, tree, &done))
      return false;
    // The clock starts after the copying, so only the undoing is measured.
    start = NowMs();
    installer::RollbackOperations(&done);
    times->rollback_over = std::min(times->rollback_over, NowMs() - start);
  }
  // The rollback above brought the old files back, so they must go before the empty case.
  base::DeleteFile(target, true);
  {
    installer::OperationList done;
    if (!OperationCopy(source, target, tree, &done))
      return false;
    start = NowMs();
    installer::RollbackOperations(&done);
    times->rollback_empty = std::min(times->rollback_empty, NowMs() - start);
    // The target folder did not exist before, so the operations made it and their rollback must
    // remove it. If it is still there, the time just taken covers an incomplete rollback.
    if (base::PathExists(target)) {
      fprintf(stderr, "the rollback left the target folder\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int main() {
  base::FilePath temp;
  if (!base::GetTempDir(&temp))
    return 1;
  // The process id keeps two runs at the same time out of each other's folders.
  const base::FilePath root =
      temp.Append(L"zorvi_copy_operation_benchmark_" +
                  std::to_wstring(::GetCurrentProcessId()));
  const base::FilePath source = root.Append(L"source");
  const base::FilePath target = root.Append(L"target");
  Tree tree;
  if (!MakeTree(source, &tree)) {
    fprintf(stderr, "could not make the tree\n");
    base::DeleteFile(root, true);
    return 1;
  }

  Times times;
  bool ok = true;
  for (int round = 0; ok && round < kRounds; ++round)
    ok = Round(source, target, tree, &times);
  // Comes before the check of |ok|, so the files are removed after a failed round as well.
  base::DeleteFile(root, true);
  if (!ok) {
    fprintf(stderr, "a copy failed\n");
    return 1;
  }

  // The size is 30 * 100 * 50,000 / 1,000,000 = 150; the product of 150,000,000 still fits an int.
  printf("%zu files, %d MB, best of %d rounds\n", tree.files.size(),
         kFolders * kFilesPerFolder * kFileSize / 1000000, kRounds);
  // The ratio is plain time over operation time, so higher is better for the operations: 900 ms
  // against 1,000 ms prints 0.90.
  printf(
      "into an empty folder:  CopyFileW %8.1f ms, operations %8.1f ms, "
      "ratio %.2f\n",
      times.plain_empty, times.ops_empty, times.plain_empty / times.ops_empty);
  printf(
      "over an existing copy: CopyFileW %8.1f ms, operations %8.1f ms, "
      "ratio %.2f\n",
      times.plain_over, times.ops_over, times.plain_over / times.ops_over);
  // Divides the same plain time as the line above, so the two ratios can be compared directly.
  printf("  by hand, rename aside + CopyFileW + delete: %8.1f ms, ratio %.2f\n",
         times.bare_over, times.plain_over / times.bare_over);
  printf(
      "rollback: of the copy into an empty folder %.1f ms, "
      "of the copy over an existing one %.1f ms\n",
      times.rollback_empty, times.rollback_over);
  return 0;
}
