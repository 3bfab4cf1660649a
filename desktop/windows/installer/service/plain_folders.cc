#include "desktop/windows/installer/service/plain_folders.h"

#include <windows.h>

#include <vector>

#include "base/logging.h"

namespace installer {

namespace {

// What one folder on the way is.
FolderRoute Examine(const base::FilePath& folder) {
  const DWORD attributes = ::GetFileAttributesW(folder.value().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return FolderRoute::kMissing;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return FolderRoute::kThroughLink;
  return FolderRoute::kPlain;
}

// Whether |folder| is no link, as far as the file system tells.
bool IsNoLink(const base::FilePath& folder) {
  const DWORD attributes = ::GetFileAttributesW(folder.value().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

FolderRoute GetFolderRoute(const base::FilePath& top,
                           const base::FilePath& folder) {
  const base::FilePath stripped_top = top.StripTrailingSeparators();
  // The folders below |top|, the deepest first.
  std::vector<base::FilePath> way;
  for (base::FilePath current = folder.StripTrailingSeparators();
       current != stripped_top; current = current.DirName()) {
    if (stripped_top.empty() || current.DirName() == current)
      return FolderRoute::kOutside;
    way.push_back(current);
  }
  // From the top down: below a link, nothing is asked.
  for (auto current = way.rbegin(); current != way.rend(); ++current) {
    const FolderRoute route = Examine(*current);
    if (route != FolderRoute::kPlain)
      return route;
  }
  return FolderRoute::kPlain;
}

PlainFolders::PlainFolders(const base::FilePath& top)
    : top_(top.StripTrailingSeparators()) {}

PlainFolders::~PlainFolders() {}

FolderRoute PlainFolders::Route(const base::FilePath& folder) {
  const base::FilePath stripped = folder.StripTrailingSeparators();
  if (stripped == top_)
    return FolderRoute::kPlain;
  auto known = routes_.find(stripped);
  if (known != routes_.end())
    return known->second;
  FolderRoute route = FolderRoute::kOutside;
  const base::FilePath parent = stripped.DirName();
  if (!top_.empty() && parent != stripped) {
    // The folders above first: below a link, nothing is asked.
    route = Route(parent);
    if (route == FolderRoute::kPlain) {
      route = Examine(stripped);
      if (route == FolderRoute::kThroughLink) {
        LOG(WARNING) << "Not following " << stripped.value()
                     << ": it is a link, and what it leads to is no part of "
                     << top_.value();
      }
    }
  }
  routes_.emplace(stripped, route);
  return route;
}

bool PlainFolders::Reaches(const base::FilePath& folder) {
  const FolderRoute route = Route(folder);
  return route == FolderRoute::kPlain || route == FolderRoute::kMissing;
}

void RemoveEmptyFoldersBelow(const base::FilePath& top,
                             const base::FilePath& folder) {
  const base::FilePath stripped_top = top.StripTrailingSeparators();
  // Through a link, the folders are another's.
  if (!stripped_top.empty() &&
      GetFolderRoute(stripped_top, folder) != FolderRoute::kPlain) {
    return;
  }
  for (base::FilePath current = folder.StripTrailingSeparators();
       stripped_top.empty() ? current.DirName() != current
                            : stripped_top.IsParent(current);
       current = current.DirName()) {
    // Without a top the route is not known: a link stops the removal.
    if (!IsNoLink(current) || !::RemoveDirectoryW(current.value().c_str()))
      break;
  }
}

}  // namespace installer
