#include "desktop/windows/installer/set_aside_copies.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "desktop/windows/installer/install_folder.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/plain_folders.h"
#include "desktop/windows/installer/service/relative_path.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"

namespace installer {

namespace {

// File names compare as the file system compares them.
struct IgnoringCase {
  bool operator()(const base::string16& a, const base::string16& b) const {
    return base::FilePath::CompareLessIgnoreCase(a, b);
  }
};
using NameSet = std::set<base::string16, IgnoringCase>;

// Narrows a folder's listing to what may be a copy of any name; each name
// found is then read whole.
const wchar_t kAnyCopyPattern[] = L"*.old";

struct Copy {
  base::FilePath path;
  // The seconds of its name, as written there.
  base::string16 seconds;
};

// Whether |a| is an earlier time than |b|: decimal digits, of any length.
bool IsEarlier(const base::string16& a, const base::string16& b) {
  const size_t a_start = std::min(a.find_first_not_of(L'0'), a.size());
  const size_t b_start = std::min(b.find_first_not_of(L'0'), b.size());
  const size_t a_length = a.size() - a_start;
  const size_t b_length = b.size() - b_start;
  if (a_length != b_length)
    return a_length < b_length;
  return a.compare(a_start, a_length, b, b_start, b_length) < 0;
}

// What kind of entry a deletion set aside.
enum class Kind { kFile, kFolder };

// A file, or with |kind| a folder, that is no link: what a deletion
// renames.
bool IsPlain(DWORD attributes, Kind kind = Kind::kFile) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         !!(attributes & FILE_ATTRIBUTE_DIRECTORY) == (kind == Kind::kFolder);
}

// The copies of |kind| in |folder| that a listing with |pattern| finds and
// that stand for a name |wanted| takes, each with that name.
template <typename Wanted>
std::vector<std::pair<base::string16, Copy>> FindCopies(
    const base::FilePath& folder,
    const base::string16& pattern,
    Kind kind,
    const Wanted& wanted) {
  std::vector<std::pair<base::string16, Copy>> found;
  base::FileEnumerator entries(folder, /*recursive=*/false,
                               kind == Kind::kFolder
                                   ? base::FileEnumerator::DIRECTORIES
                                   : base::FileEnumerator::FILES,
                               pattern);
  for (base::FilePath path = entries.Next(); !path.empty();
       path = entries.Next()) {
    base::string16 original;
    base::string16 seconds;
    if (!DeleteFileOperation::ParseSetAsideName(path.BaseName().value(),
                                                &original, &seconds) ||
        !wanted(original)) {
      continue;
    }
    if (!IsPlain(entries.GetInfo().find_data().dwFileAttributes, kind)) {
      LOG(WARNING) << "Leaving " << path.value()
                   << ": a link is no copy that a deletion set aside";
      continue;
    }
    found.push_back({original, Copy{path, seconds}});
  }
  return found;
}

// Removes the copy at |path| for good, unless it has turned into a link or
// a folder since it was listed.
[[nodiscard]] bool RemoveCopy(const base::FilePath& path) {
  if (!IsPlain(::GetFileAttributesW(path.value().c_str()))) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // The copy of a read-only file is read-only too: the deletion clears that.
  return base::DeleteFile(path, /*recursive=*/false);
}

// Whether a copy may take the name it stands for again.
enum class PutBack {
  // Where the name is missing.
  kWhereMissing,
  // Never: what the name stood for is replaced by another file.
  kNever,
};

// Deals with the copies in |folder| of the names of |originals|: per name,
// the newest copy goes back where the name is missing (as |put_back|
// allows), and every other copy goes.
void SweepFolder(const base::FilePath& folder,
                 const NameSet& originals,
                 SetAsideSweep* sweep,
                 PutBack put_back = PutBack::kWhereMissing) {
  std::map<base::string16, std::vector<Copy>, IgnoringCase> copies_of;
  for (auto& found : FindCopies(folder, kAnyCopyPattern, Kind::kFile,
                                [&originals](const base::string16& original) {
                                  return originals.count(original) > 0;
                                })) {
    copies_of[found.first].push_back(std::move(found.second));
  }
  for (auto& entry : copies_of) {
    std::vector<Copy>& copies = entry.second;
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
      return IsEarlier(a.seconds, b.seconds);
    });
    const base::FilePath original = folder.Append(entry.first);
    if (put_back == PutBack::kWhereMissing && !base::PathExists(original)) {
      // The rename never replaces: whatever took the name since stays.
      const DWORD error = base::internal::GetFileMoveCalls()->RenameWithFlags(
          copies.back().path, original, 0);
      if (error != ERROR_SUCCESS) {
        LOG(WARNING) << "Could not put back " << original.value() << " from "
                     << copies.back().path.value() << ": "
                     << logging::SystemErrorCodeToString(error)
                     << "; a later job tries again";
        sweep->kept += static_cast<int>(copies.size());
        continue;
      }
      LOG(INFO) << "Put back " << original.value() << " from "
                << copies.back().path.value()
                << ", which a job that did not end had set aside";
      ++sweep->put_back;
      copies.pop_back();
    }
    for (const Copy& copy : copies) {
      if (RemoveCopy(copy.path)) {
        LOG(INFO) << "Removed " << copy.path.value()
                  << ", which a job that did not end had set aside";
        ++sweep->removed;
      } else {
        PLOG(WARNING) << "Could not remove " << copy.path.value()
                      << "; a later job tries again";
        ++sweep->kept;
      }
    }
  }
}

// The temporary files of writes in |install_folder| that a killed job left:
// anything of their names but a folder.
std::vector<base::FilePath> ListInterruptedWrites(
    const base::FilePath& install_folder) {
  std::vector<base::FilePath> found;
  for (const base::string16& name : GetOwnedTempFileNames()) {
    const base::FilePath path = install_folder.Append(name);
    const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        !IsPlain(attributes, Kind::kFolder)) {
      found.push_back(path);
    }
  }
  return found;
}

// Adds to |*folders| each file that |log| names, by its folder: the root
// files in |install_folder|, the files in the versioned subfolder. A folder
// the log may not give (RefuseRelativePath()) is passed over. Only the
// folders need that rule, once each: a copy is found by listing one, and
// what it stands for is put back beside it.
void AddLogFiles(const base::FilePath& install_folder,
                 const InstallLog& log,
                 std::map<base::FilePath, NameSet>* folders) {
  auto add = [folders](const base::FilePath& top,
                       const std::vector<base::FilePath>& files) {
    const FolderConfinement confinement(top);
    const base::FilePath kHere(base::FilePath::kCurrentDirectory);
    std::map<base::FilePath, NameSet*> names_of;
    for (const base::FilePath& file : files) {
      const base::FilePath relative = file.DirName();
      auto names = names_of.find(relative);
      if (names == names_of.end()) {
        NameSet* set = nullptr;
        if (relative == kHere)
          set = &(*folders)[top];
        else if (!confinement.Refuse(relative))
          set = &(*folders)[top.Append(relative)];
        names = names_of.emplace(relative, set).first;
      }
      if (names->second)
        names->second->insert(file.BaseName().value());
    }
  };
  add(install_folder, log.root_files);
  if (!RefuseRelativePath(install_folder, log.subfolder))
    add(install_folder.Append(log.subfolder), log.files);
}

}  // namespace

SetAsideSweep SweepSetAsideCopies(const base::FilePath& install_folder) {
  SetAsideSweep sweep;
  // The installation's own files first: the status file put back names
  // what else there is.
  const std::vector<base::string16> own_files = GetSetAsideRootFileNames();
  SweepFolder(install_folder, NameSet(own_files.begin(), own_files.end()),
              &sweep);
  // The older engine's log stands for the installation only where it has
  // no status file: an upgrade sets it aside to write the status file that
  // replaces it, and once that file is there the log's copy goes.
  SweepFolder(
      install_folder, NameSet{kOldEngineLogFileName}, &sweep,
      base::PathExists(install_folder.Append(kInstallationStatusFileName))
          ? PutBack::kNever
          : PutBack::kWhereMissing);

  std::map<base::FilePath, NameSet> folders;
  for (const InstallLog& log : LoadInstallLogs(install_folder))
    AddLogFiles(install_folder, log, &folders);
  for (const auto& folder : folders) {
    // A link on the way could lead anywhere.
    if (GetFolderRoute(install_folder, folder.first) == FolderRoute::kPlain)
      SweepFolder(folder.first, folder.second, &sweep);
  }
  return sweep;
}

std::vector<base::FilePath> RemoveInterruptedWrites(
    const base::FilePath& install_folder) {
  std::vector<base::FilePath> kept;
  for (const base::FilePath& path : ListInterruptedWrites(install_folder)) {
    // A link goes as a link: the writes take the name anyway.
    if (base::DeleteFile(path, /*recursive=*/false)) {
      LOG(INFO) << "Removed " << path.value()
                << ", which a write that did not end left";
    } else {
      PLOG(WARNING) << "Could not remove " << path.value()
                    << ", which a write that did not end left";
      kept.push_back(path);
    }
  }
  return kept;
}

std::vector<base::FilePath> ListSetAsideCopies(const base::FilePath& folder,
                                               const base::string16& name) {
  std::vector<base::FilePath> copies;
  for (const auto& found : FindCopies(
           folder, name + L".*.old", Kind::kFile,
           [&name](const base::string16& original) {
             return base::FilePath::CompareEqualIgnoreCase(original, name);
           })) {
    copies.push_back(found.second.path);
  }
  return copies;
}

bool PutBackSetAsideFolder(const base::FilePath& parent,
                           const base::string16& name) {
  const base::FilePath folder = parent.Append(name);
  if (base::PathExists(folder))
    return false;
  const std::vector<std::pair<base::string16, Copy>> copies = FindCopies(
      parent, name + L".*.old", Kind::kFolder,
      [&name](const base::string16& original) {
        return base::FilePath::CompareEqualIgnoreCase(original, name);
      });
  const Copy* newest = nullptr;
  for (const auto& found : copies) {
    if (!newest || IsEarlier(newest->seconds, found.second.seconds))
      newest = &found.second;
  }
  if (!newest)
    return false;
  const DWORD error = base::internal::GetFileMoveCalls()->RenameWithFlags(
      newest->path, folder, 0);
  if (error != ERROR_SUCCESS) {
    LOG(WARNING) << "Could not put back " << folder.value() << " from "
                 << newest->path.value() << ": "
                 << logging::SystemErrorCodeToString(error);
    return false;
  }
  LOG(INFO) << "Put back " << folder.value() << " from " << newest->path.value()
            << ", which a job that did not end had set aside";
  return true;
}

bool HoldsInterruptedWrite(const base::FilePath& install_folder) {
  return !ListInterruptedWrites(install_folder).empty();
}

bool HoldsFileOrSetAsideCopy(const base::FilePath& folder,
                             const base::string16& name) {
  return base::PathExists(folder.Append(name)) ||
         !ListSetAsideCopies(folder, name).empty();
}

}  // namespace installer
