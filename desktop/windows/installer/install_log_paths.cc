// Stands for the install log's path confinement until the upgrade steps
// bring theirs, which the removal steps share.

#include <vector>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "desktop/windows/installer/installer.h"

namespace installer {

// Under C:\App, "locales\en.pak" gives "C:\App\locales\en.pak". |path| is set only on success, so
// a caller must test the result before using it.
bool ConfineToInstallFolder(const base::FilePath& folder,
                            const base::FilePath& recorded,
                            base::FilePath* path) {
  const base::string16& text = recorded.value();
  std::vector<base::string16> components;
  recorded.GetComponents(&components);
  // A path such as "." or ".\." names the install folder itself, which must not pass for one of
  // its files.
  bool names_something = false;
  for (const base::string16& component : components) {
    if (component != base::FilePath::kCurrentDirectory)
      names_something = true;
  }
  // The empty test comes first because text[0] is read further on. The colon test also catches
  // "C:x", which is relative to a drive.
  if (text.empty() || recorded.IsAbsolute() ||
      text.find(L':') != base::string16::npos ||
      base::FilePath::IsSeparator(text[0]) || recorded.ReferencesParent() ||
      !names_something) {
    LOG(ERROR) << "Skipping \"" << text << "\" of the install log under "
               << folder.value() << ": it does not lie inside the folder";
    return false;
  }
  *path = folder.Append(recorded);
  return true;
}

}  // namespace installer
