#include "desktop/windows/installer/folder_claim.h"

#include <sddl.h>

#include <utility>

#include "base/logging.h"
#include "base/strings/string16.h"
#include "desktop/windows/installer/ipc/installer_message.h"

namespace installer {

namespace {

// The back end may run elevated while a later front end does not: everyone
// may wait on the claim and let go of it once it has it. Only waiting and
// releasing are asked for (CreateMutexEx would otherwise ask for every
// right, which an object of an elevated process refuses the user).
const wchar_t kClaimSecurity[] =
    L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100001;;;WD)";
const DWORD kClaimAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;

bool IsAcquired(DWORD wait) {
  // An abandoned mutex: the process that held it has ended.
  return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

// The mutex |name| taken without waiting into |mutex|; inheritable.
FolderLockResult TakeMutex(const base::string16& name,
                           base::win::ScopedHandle* mutex) {
  VLOG(1) << "Taking installer mutex " << name;
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  base::win::ScopedHandle created(
      ::CreateMutexW(&inheritable, /*bInitialOwner=*/FALSE, name.c_str()));
  if (!created.IsValid())
    return FolderLockResult::kCannotCreate;
  if (!IsAcquired(::WaitForSingleObject(created.Get(), 0)))
    return FolderLockResult::kInUse;
  *mutex = std::move(created);
  return FolderLockResult::kTaken;
}

void ReleaseAndClose(base::win::ScopedHandle* mutex) {
  if (!mutex->IsValid())
    return;
  ::ReleaseMutex(mutex->Get());
  mutex->Close();
}

// The claim of |folder|, made or opened with the rights every installer
// needs of it; invalid, with the error logged, when it cannot be had.
base::win::ScopedHandle OpenClaim(const base::FilePath& folder) {
  const base::string16 name = GetInstallerBackendClaimName(folder);
  VLOG(1) << "Installer backend claim name: " << name;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  base::win::ScopedHandle claim;
  DWORD error = ERROR_SUCCESS;
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          kClaimSecurity, SDDL_REVISION_1, &descriptor, nullptr)) {
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    claim.Set(::CreateMutexExW(&attributes, name.c_str(), 0, kClaimAccess));
    if (!claim.IsValid())
      error = ::GetLastError();
    ::LocalFree(descriptor);
  } else {
    error = ::GetLastError();
  }
  if (!claim.IsValid()) {
    LOG(ERROR) << "Could not open the installer backend claim: "
               << logging::SystemErrorCodeToString(error);
  }
  return claim;
}

}  // namespace

FrontEndFolderLocks::FrontEndFolderLocks() {}

FrontEndFolderLocks::~FrontEndFolderLocks() {
  Close();
}

FolderLockResult FrontEndFolderLocks::Take(const base::FilePath& folder) {
  Release();
  // Both without waiting, in the same order in every installer: no two
  // front ends can each hold one and wait for the other.
  base::win::ScopedHandle lock;
  FolderLockResult result =
      TakeMutex(GetInstallerFolderLockName(folder), &lock);
  if (result != FolderLockResult::kTaken)
    return result;
  base::win::ScopedHandle mutex;
  result = TakeMutex(GetInstallerMutexName(folder), &mutex);
  if (result != FolderLockResult::kTaken) {
    ReleaseAndClose(&lock);
    return result;
  }
  lock_ = std::move(lock);
  mutex_ = std::move(mutex);
  return FolderLockResult::kTaken;
}

void FrontEndFolderLocks::Release() {
  if (!held())
    return;
  VLOG(1) << "Letting go of the installer mutex";
  ReleaseAndClose(&mutex_);
  ReleaseAndClose(&lock_);
}

void FrontEndFolderLocks::Close() {
  mutex_.Close();
  lock_.Close();
}

FolderLockResult WaitForBackendClaim(const base::FilePath& folder,
                                     base::TimeDelta timeout) {
  base::win::ScopedHandle claim = OpenClaim(folder);
  if (!claim.IsValid())
    return FolderLockResult::kCannotCreate;
  DWORD wait = ::WaitForSingleObject(claim.Get(), 0);
  if (wait == WAIT_TIMEOUT) {
    LOG(INFO) << "Waiting for the installer backend of an earlier "
                 "installation to end";
    wait = ::WaitForSingleObject(claim.Get(),
                                 static_cast<DWORD>(timeout.InMilliseconds()));
  }
  if (!IsAcquired(wait))
    return FolderLockResult::kInUse;
  // The back end about to start takes it; the front end's locks keep every
  // other installer out meanwhile.
  ::ReleaseMutex(claim.Get());
  return FolderLockResult::kTaken;
}

BackendFolderClaim::BackendFolderClaim(const base::FilePath& folder) {
  base::win::ScopedHandle claim = OpenClaim(folder);
  if (!claim.IsValid())
    return;
  if (!IsAcquired(::WaitForSingleObject(claim.Get(), 0))) {
    // The back end that started this process (or an older installer's,
    // which its front end let through) holds it.
    VLOG(1) << "The folder is claimed by another installer process";
    return;
  }
  claim_ = std::move(claim);
}

BackendFolderClaim::~BackendFolderClaim() {
  if (claim_.IsValid())
    ::ReleaseMutex(claim_.Get());
}

}  // namespace installer
