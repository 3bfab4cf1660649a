// How installers keep out of each other's way in one install folder,
// however it is spelled: "D:\Apps\Zorvi", "d:/apps/zorvi/" and its 8.3 name
// are one folder, and the names below come from CanonicalFolderName(). The
// installer mutex named from the folder as given is taken as well, so that
// installers that know only that one still see the folder taken.
//
// A front end holds its locks from its start until its back end has ended;
// before it starts a back end it waits, bounded, until no back end of an
// earlier installation holds the folder's claim (a front end killed
// mid-install leaves its locks abandoned while its back end still undoes
// its work):
//
//   FrontEndFolderLocks locks;
//   if (locks.Take(folder) != FolderLockResult::kTaken) ... refuse
//   if (WaitForBackendClaim(folder, timeout) != FolderLockResult::kTaken)
//     ... refuse
//   ... launch the back end; locks.Release() once it has ended.
//
// A back end holds the claim for its whole life; the processes it starts to
// do its work (the package's installer, an elevated copy) find it held and
// go on under it:
//
//   BackendFolderClaim claim(folder);   // first, before any work

#ifndef DESKTOP_WINDOWS_INSTALLER_FOLDER_CLAIM_H_
#define DESKTOP_WINDOWS_INSTALLER_FOLDER_CLAIM_H_

#include <windows.h>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"

namespace installer {

enum class FolderLockResult {
  kTaken,
  // The kernel object could not be made or opened.
  kCannotCreate,
  // Another installer holds it (for a claim: still, when the wait ended).
  kInUse,
};

// The front end's two mutexes of a folder, owned by the thread that took
// them.
class FrontEndFolderLocks {
 public:
  FrontEndFolderLocks();
  // Closes what is held without releasing it: see Close().
  ~FrontEndFolderLocks();

  // Takes the canonical lock, then the installer mutex, without waiting;
  // an abandoned mutex (its holder died) is taken. Holds both or neither.
  // Both handles are inheritable: a back end's inherited copy keeps them in
  // existence while it runs.
  [[nodiscard]] FolderLockResult Take(const base::FilePath& folder);
  // Releases and closes both; nothing when none is held.
  void Release();
  // Closes both without releasing them: they stay owned by this thread
  // until it ends (then abandoned), for a back end that still runs.
  void Close();

  bool held() const { return lock_.IsValid(); }

 private:
  base::win::ScopedHandle lock_;
  base::win::ScopedHandle mutex_;

  DISALLOW_COPY_AND_ASSIGN(FrontEndFolderLocks);
};

// Waits up to |timeout| until no back end holds the claim of |folder|,
// taking and releasing it; kTaken when it is free (an abandoned claim is
// free: its back end has ended).
[[nodiscard]] FolderLockResult WaitForBackendClaim(const base::FilePath& folder,
                                                   base::TimeDelta timeout);

// A back end's claim of its folder, owned by the constructing thread until
// the object goes (or the process ends, which abandons it). When another
// process holds it, this object holds nothing: the back end works under
// that process.
class BackendFolderClaim {
 public:
  explicit BackendFolderClaim(const base::FilePath& folder);
  ~BackendFolderClaim();

  bool held() const { return claim_.IsValid(); }

 private:
  base::win::ScopedHandle claim_;

  DISALLOW_COPY_AND_ASSIGN(BackendFolderClaim);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_FOLDER_CLAIM_H_
