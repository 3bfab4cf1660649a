#include "desktop/windows/crash_reporter/dbghelp_session.h"

#include "base/lazy_instance.h"
#include "base/synchronization/lock.h"

namespace crash_reporter {

namespace {

using SymInitializeWFunction = BOOL(WINAPI*)(HANDLE, PCWSTR, BOOL);

base::LazyInstance<base::Lock>::Leaky g_dbghelp_lock =
    LAZY_INSTANCE_INITIALIZER;

}  // namespace

ScopedDbghelpSession::ScopedDbghelpSession(HMODULE dbghelp,
                                           HANDLE process,
                                           Locking locking)
    : locking_(locking), process_(process) {
  if (locking_ == Locking::kSerialized)
    g_dbghelp_lock.Get().Acquire();
  if (!dbghelp)
    return;
  auto initialize = reinterpret_cast<SymInitializeWFunction>(
      reinterpret_cast<void*>(::GetProcAddress(dbghelp, "SymInitializeW")));
  auto cleanup = reinterpret_cast<SymCleanupFunction>(
      reinterpret_cast<void*>(::GetProcAddress(dbghelp, "SymCleanup")));
  if (!initialize || !cleanup)
    return;
  // A failure leaves the writer to open its own session, which is slow but
  // writes the same dump; nothing to report.
  if (initialize(process_, /*UserSearchPath=*/nullptr,
                 /*fInvadeProcess=*/FALSE)) {
    cleanup_ = cleanup;
  }
}

ScopedDbghelpSession::~ScopedDbghelpSession() {
  if (cleanup_)
    (void)cleanup_(process_);
  if (locking_ == Locking::kSerialized)
    g_dbghelp_lock.Get().Release();
}

}  // namespace crash_reporter
