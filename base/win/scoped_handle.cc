/*
 * Forwards the handle owners' closes and ownership reports to the process's one verifier, which
 * GetHandleVerifier() sets up on first use.
 */
#include "base/win/scoped_handle.h"

#include "base/win/scoped_handle_verifier.h"

namespace base {
namespace win {

namespace internal {

// Must stay out of line: inlined, the builtin would give the return address of the function around
// the call, not a place inside it.
__attribute__((noinline)) const void* GetProgramCounter() {
  return __builtin_return_address(0);
}

}  // namespace internal

// static
bool HandleTraits::CloseHandle(HANDLE handle) {
  return GetHandleVerifier()->CloseHandle(handle);
}

// static
void VerifierTraits::StartTracking(HANDLE handle,
                                   const void* owner,
                                   const void* pc1,
                                   const void* pc2) {
  GetHandleVerifier()->StartTracking(handle, owner, pc1, pc2);
}

// static
void VerifierTraits::StopTracking(HANDLE handle,
                                  const void* owner,
                                  const void* pc1,
                                  const void* pc2) {
  GetHandleVerifier()->StopTracking(handle, owner, pc1, pc2);
}

}  // namespace win
}  // namespace base
