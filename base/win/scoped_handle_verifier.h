#ifndef BASE_WIN_SCOPED_HANDLE_VERIFIER_H_
#define BASE_WIN_SCOPED_HANDLE_VERIFIER_H_

#include <windows.h>

#include <stdint.h>

#include <atomic>
#include <string>
#include <unordered_map>

#include "base/debug/stack_trace.h"
#include "base/macros.h"

namespace base {
namespace win {

// Records which object owns each kernel handle held by a ScopedHandle and
// ends the process when ownership is broken: a handle tracked twice, a
// handle released by an object that does not own it, an owned handle closed
// behind its owner's back, or a close that fails.
//
// There is one verifier per process. The installer library and the host
// executable that loads it may both carry this code, so the host's verifier
// is used when the host exports "GetHandleVerifier". The table of virtual
// functions below is therefore shared across modules: never reorder, add or
// remove entries, and never add a virtual destructor.
class HandleVerifier {
 public:
  // Closes |handle|. True unless it is a protected process handle that
  // refused to close; any other failure ends the process.
  virtual bool CloseHandle(HANDLE handle) = 0;
  // |owner| now holds |handle|; |pc1| and |pc2| say where, for crash dumps.
  virtual void StartTracking(HANDLE handle,
                             const void* owner,
                             const void* pc1,
                             const void* pc2) = 0;
  // |owner| gives up |handle|.
  virtual void StopTracking(HANDLE handle,
                            const void* owner,
                            const void* pc1,
                            const void* pc2) = 0;
  // Turns all checks off for the rest of the process.
  virtual void Disable() = 0;
  // Called by a hook on the system's CloseHandle: |handle| is about to be
  // closed by someone.
  virtual void OnHandleBeingClosed(HANDLE handle) = 0;
  // The module whose code implements this verifier.
  virtual HMODULE GetModule() const = 0;

 protected:
  // Verifiers live until the process ends; nobody deletes one through this
  // interface.
  ~HandleVerifier() = default;
};

// The process's verifier, chosen on first use: the host executable's when it
// exports "GetHandleVerifier" from another module, else one of this module,
// enabled only when this module is the main executable that exports it.
// The library's exported GetHandleVerifier returns this.
HandleVerifier* GetHandleVerifier();

namespace internal {

typedef void* (*GetHandleVerifierFunction)();

// The verifier of this module's code.
class ActiveVerifier final : public HandleVerifier {
 public:
  explicit ActiveVerifier(bool enabled);
  // Only tests destroy a verifier; the process's one is never destroyed.
  ~ActiveVerifier();

  bool CloseHandle(HANDLE handle) override;
  void StartTracking(HANDLE handle,
                     const void* owner,
                     const void* pc1,
                     const void* pc2) override;
  void StopTracking(HANDLE handle,
                    const void* owner,
                    const void* pc1,
                    const void* pc2) override;
  void Disable() override;
  void OnHandleBeingClosed(HANDLE handle) override;
  HMODULE GetModule() const override;

  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

 private:
  struct HandleInfo {
    const void* owner;
    const void* pc1;
    const void* pc2;
    debug::StackTrace stack;
    DWORD thread_id;
  };

  // Spreads handle values over the table with SuperFastHash.
  struct HandleHash {
    size_t operator()(HANDLE handle) const;
  };

  typedef std::unordered_map<HANDLE, HandleInfo, HandleHash> HandleMap;

  // Whether the calling thread is inside this verifier's CloseHandle.
  bool IsClosingOnThisThread() const;
  void SetClosingOnThisThread(bool closing);

  // Where this verifier was created, kept for crash dumps.
  debug::StackTrace creation_stack_;
  // Cleared by Disable() on any thread.
  std::atomic<bool> enabled_;
  // Per-thread "inside CloseHandle" flag, so that a hook on the system's
  // CloseHandle does not report the verifier's own closes.
  DWORD closing_tls_index_;
  // Process-wide; shared by every verifier of this module.
  SRWLOCK* lock_;
  HandleMap map_;

  DISALLOW_COPY_AND_ASSIGN(ActiveVerifier);
};

// How the process's verifier is obtained, given the main executable's
// "GetHandleVerifier" export (null when it has none) and whether that export
// is this module's own: the host's verifier is adopted when the export
// belongs to another module and returns one; otherwise a new ActiveVerifier
// is made, enabled only for this module's own export.
HandleVerifier* MakeProcessVerifier(GetHandleVerifierFunction main_export,
                                    bool export_is_own);

// The system's close, with the verdict on failure: true when |handle| was
// closed, false when it is a protected process handle that refused to close;
// any other failure ends the process.
bool CloseHandleOrDie(HANDLE handle);

// The kernel object type name of |handle| ("Process", "Event", ...), empty
// when it cannot be read.
std::wstring GetHandleTypeName(HANDLE handle);

}  // namespace internal

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_HANDLE_VERIFIER_H_
