#include "base/win/scoped_handle_verifier.h"

#include <winternl.h>

#include <atomic>
#include <vector>

#include "base/debug/alias.h"
#include "base/hash.h"

namespace base {
namespace win {

namespace {

// What went wrong; kept on the stack of the crash for the dump.
enum VerifierFailure {
  kHandleTrackedTwice = 1,
  kHandleNotTracked = 2,
  kHandleOwnedByOther = 3,
  kOwnedHandleClosedDirectly = 4,
  kCloseFailed = 5,
};

// Ends the process at once with an exception that a crash handler sees and
// dumps. |stack| is where the handle concerned was tracked, when known. The
// verifier's lock is never held here, so a crash handler may use handles.
[[noreturn]] __attribute__((noinline)) void StopProcess(
    VerifierFailure failure,
    HANDLE handle,
    const debug::StackTrace* stack) {
  debug::StackTrace tracked_at = stack ? *stack : debug::StackTrace(nullptr, 0);
  debug::Alias(&failure);
  debug::Alias(&handle);
  debug::Alias(&tracked_at);
  __builtin_trap();
}

// The one lock of every verifier of this module.
SRWLOCK g_verifier_lock = SRWLOCK_INIT;

// Holds an SRW lock exclusively; Release() lets it go early, before the
// process is stopped.
class ScopedExclusiveLock {
 public:
  explicit ScopedExclusiveLock(SRWLOCK* lock) : lock_(lock) {
    ::AcquireSRWLockExclusive(lock_);
  }
  ~ScopedExclusiveLock() { Release(); }

  void Release() {
    if (lock_) {
      ::ReleaseSRWLockExclusive(lock_);
      lock_ = nullptr;
    }
  }

 private:
  SRWLOCK* lock_;

  DISALLOW_COPY_AND_ASSIGN(ScopedExclusiveLock);
};

// The process's verifier; set once, then read without the lock.
std::atomic<HandleVerifier*> g_active_verifier{nullptr};

HMODULE ModuleOfAddress(const void* address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const wchar_t*>(address), &module)) {
    return nullptr;
  }
  return module;
}

HMODULE ThisModule() {
  return ModuleOfAddress(reinterpret_cast<const void*>(&ModuleOfAddress));
}

void InstallVerifier() {
  HMODULE main_module = ::GetModuleHandleW(nullptr);
  internal::GetHandleVerifierFunction main_export =
      reinterpret_cast<internal::GetHandleVerifierFunction>(
          reinterpret_cast<void*>(
              ::GetProcAddress(main_module, "GetHandleVerifier")));
  bool export_is_own =
      main_export &&
      ModuleOfAddress(reinterpret_cast<const void*>(main_export)) ==
          ThisModule();

  ScopedExclusiveLock lock(&g_verifier_lock);
  if (g_active_verifier.load(std::memory_order_acquire))
    return;
  // The host's function takes only its own module's lock, never this one.
  g_active_verifier.store(
      internal::MakeProcessVerifier(main_export, export_is_own),
      std::memory_order_release);
}

// The object type information that NtQueryObject returns for class 2.
struct ObjectTypeInformation {
  UNICODE_STRING type_name;
  ULONG reserved[22];
};

typedef NTSTATUS(NTAPI* NtQueryObjectFunction)(HANDLE handle,
                                               int information_class,
                                               void* information,
                                               ULONG length,
                                               ULONG* return_length);

const int kObjectTypeInformationClass = 2;

}  // namespace

HandleVerifier* GetHandleVerifier() {
  HandleVerifier* verifier = g_active_verifier.load(std::memory_order_acquire);
  if (verifier)
    return verifier;
  InstallVerifier();
  return g_active_verifier.load(std::memory_order_acquire);
}

namespace internal {

size_t ActiveVerifier::HandleHash::operator()(HANDLE handle) const {
  return SuperFastHash(reinterpret_cast<const char*>(&handle),
                       static_cast<int>(sizeof(handle)));
}

ActiveVerifier::ActiveVerifier(bool enabled)
    : enabled_(enabled),
      closing_tls_index_(::TlsAlloc()),
      lock_(&g_verifier_lock),
      map_(8) {
  map_.max_load_factor(1.0f);
}

ActiveVerifier::~ActiveVerifier() {
  if (closing_tls_index_ != TLS_OUT_OF_INDEXES)
    ::TlsFree(closing_tls_index_);
}

bool ActiveVerifier::IsClosingOnThisThread() const {
  if (closing_tls_index_ == TLS_OUT_OF_INDEXES)
    return false;
  DWORD last_error = ::GetLastError();
  bool closing = ::TlsGetValue(closing_tls_index_) != nullptr;
  ::SetLastError(last_error);
  return closing;
}

void ActiveVerifier::SetClosingOnThisThread(bool closing) {
  if (closing_tls_index_ != TLS_OUT_OF_INDEXES) {
    ::TlsSetValue(closing_tls_index_,
                  closing ? reinterpret_cast<void*>(1) : nullptr);
  }
}

bool ActiveVerifier::CloseHandle(HANDLE handle) {
  if (!enabled())
    return CloseHandleOrDie(handle);

  SetClosingOnThisThread(true);
  bool closed = CloseHandleOrDie(handle);
  SetClosingOnThisThread(false);
  return closed;
}

void ActiveVerifier::StartTracking(HANDLE handle,
                                   const void* owner,
                                   const void* pc1,
                                   const void* pc2) {
  if (!enabled())
    return;

  HandleInfo info = {owner, pc1, pc2, debug::StackTrace(),
                     ::GetCurrentThreadId()};
  ScopedExclusiveLock lock(lock_);
  std::pair<HandleMap::iterator, bool> result =
      map_.insert(HandleMap::value_type(handle, info));
  if (!result.second) {
    // The first owner's entry stays in the table for the dump.
    debug::StackTrace first_tracked_at = result.first->second.stack;
    lock.Release();
    StopProcess(kHandleTrackedTwice, handle, &first_tracked_at);
  }
}

void ActiveVerifier::StopTracking(HANDLE handle,
                                  const void* owner,
                                  const void* pc1,
                                  const void* pc2) {
  if (!enabled())
    return;

  ScopedExclusiveLock lock(lock_);
  HandleMap::iterator it = map_.find(handle);
  if (it == map_.end()) {
    lock.Release();
    StopProcess(kHandleNotTracked, handle, nullptr);
  }
  if (it->second.owner != owner) {
    debug::StackTrace tracked_at = it->second.stack;
    lock.Release();
    StopProcess(kHandleOwnedByOther, handle, &tracked_at);
  }
  map_.erase(it);
}

void ActiveVerifier::Disable() {
  enabled_.store(false, std::memory_order_relaxed);
}

void ActiveVerifier::OnHandleBeingClosed(HANDLE handle) {
  if (!enabled() || IsClosingOnThisThread())
    return;

  ScopedExclusiveLock lock(lock_);
  HandleMap::iterator it = map_.find(handle);
  if (it != map_.end()) {
    debug::StackTrace tracked_at = it->second.stack;
    lock.Release();
    StopProcess(kOwnedHandleClosedDirectly, handle, &tracked_at);
  }
}

HMODULE ActiveVerifier::GetModule() const {
  return ThisModule();
}

HandleVerifier* MakeProcessVerifier(GetHandleVerifierFunction main_export,
                                    bool export_is_own) {
  if (main_export && !export_is_own) {
    HandleVerifier* host_verifier = static_cast<HandleVerifier*>(main_export());
    if (host_verifier)
      return host_verifier;
    // A host that exports the function but has no verifier: behave as if it
    // exported nothing rather than leave the process without one.
    return new ActiveVerifier(false);
  }
  return new ActiveVerifier(main_export != nullptr);
}

bool CloseHandleOrDie(HANDLE handle) {
  if (::CloseHandle(handle))
    return true;

  // A process handle protected from closing may legitimately refuse.
  DWORD flags = 0;
  if (GetHandleTypeName(handle) == L"Process" &&
      ::GetHandleInformation(handle, &flags) &&
      (flags & HANDLE_FLAG_PROTECT_FROM_CLOSE)) {
    return false;
  }
  StopProcess(kCloseFailed, handle, nullptr);
}

std::wstring GetHandleTypeName(HANDLE handle) {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  NtQueryObjectFunction query_object =
      ntdll ? reinterpret_cast<NtQueryObjectFunction>(reinterpret_cast<void*>(
                  ::GetProcAddress(ntdll, "NtQueryObject")))
            : nullptr;
  if (!query_object)
    return std::wstring();

  // The name follows the fixed part; ask again once with the size the
  // system wants when the first buffer is too small.
  std::vector<char> buffer(sizeof(ObjectTypeInformation) +
                           64 * sizeof(wchar_t));
  for (int attempt = 0; attempt < 2; ++attempt) {
    ULONG needed = 0;
    NTSTATUS status =
        query_object(handle, kObjectTypeInformationClass, buffer.data(),
                     static_cast<ULONG>(buffer.size()), &needed);
    if (NT_SUCCESS(status)) {
      const ObjectTypeInformation* info =
          reinterpret_cast<const ObjectTypeInformation*>(buffer.data());
      if (!info->type_name.Buffer)
        return std::wstring();
      return std::wstring(info->type_name.Buffer,
                          info->type_name.Length / sizeof(wchar_t));
    }
    if (needed <= buffer.size())
      return std::wstring();
    buffer.resize(needed);
  }
  return std::wstring();
}

}  // namespace internal

}  // namespace win
}  // namespace base
