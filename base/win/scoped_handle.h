#ifndef BASE_WIN_SCOPED_HANDLE_H_
#define BASE_WIN_SCOPED_HANDLE_H_

#include <windows.h>

#include "base/logging.h"
#include "base/macros.h"

namespace base {
namespace win {

namespace internal {

// The address of the instruction after the call to this function; recorded
// with every tracked handle so that a crash dump shows where it was taken.
const void* GetProgramCounter();

}  // namespace internal

// Owns one handle described by |Traits| and closes it exactly once. Every
// change of ownership is reported to |Verifier| (see VerifierTraits below).
//
//   base::win::ScopedHandle file(::CreateFileW(...));
//   if (!file.IsValid())
//     return false;  // ::GetLastError() is still CreateFileW's.
//
// Movable, not copyable. Moving, or Take(), leaves the source empty without
// closing the handle.
template <class Traits, class Verifier>
class GenericScopedHandle {
 public:
  typedef typename Traits::Handle Handle;

  GenericScopedHandle() : handle_(Traits::NullHandle()) {}

  explicit GenericScopedHandle(Handle handle) : handle_(Traits::NullHandle()) {
    Set(handle);
  }

  GenericScopedHandle(GenericScopedHandle&& other)
      : handle_(Traits::NullHandle()) {
    Set(other.Take());
  }

  ~GenericScopedHandle() { Close(); }

  GenericScopedHandle& operator=(GenericScopedHandle&& other) {
    DCHECK_NE(this, &other);
    Set(other.Take());
    return *this;
  }

  bool IsValid() const { return Traits::IsHandleValid(handle_); }

  // Closes the held handle and owns |handle| instead. Setting the value
  // already held does nothing. The thread's last-error value survives, so a
  // caller can still read the error of the call that produced |handle|.
  void Set(Handle handle) {
    if (handle_ == handle)
      return;

    DWORD last_error = ::GetLastError();
    Close();
    if (Traits::IsHandleValid(handle)) {
      handle_ = handle;
      Verifier::StartTracking(handle, this, internal::GetProgramCounter(),
                              __builtin_return_address(0));
    }
    ::SetLastError(last_error);
  }

  Handle Get() const { return handle_; }

  // Gives up ownership without closing; the holder becomes empty.
  [[nodiscard]] Handle Take() {
    Handle temp = handle_;
    handle_ = Traits::NullHandle();
    if (Traits::IsHandleValid(temp)) {
      Verifier::StopTracking(temp, this, internal::GetProgramCounter(),
                             __builtin_return_address(0));
    }
    return temp;
  }

  // Closes the held handle, if any; the holder becomes empty.
  void Close() {
    if (Traits::IsHandleValid(handle_)) {
      Verifier::StopTracking(handle_, this, internal::GetProgramCounter(),
                             __builtin_return_address(0));
      Traits::CloseHandle(handle_);
      handle_ = Traits::NullHandle();
    }
  }

 private:
  Handle handle_;

  DISALLOW_COPY_AND_ASSIGN(GenericScopedHandle);
};

// Kernel handles: null and INVALID_HANDLE_VALUE both mean "none". Every close
// goes through the process's handle verifier.
class HandleTraits {
 public:
  typedef HANDLE Handle;

  // Closes |handle| through the verifier. False only for a protected process
  // handle that refused to close; any other failed close ends the process.
  static bool CloseHandle(HANDLE handle);

  static bool IsHandleValid(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
  }

  static HANDLE NullHandle() { return nullptr; }

 private:
  DISALLOW_IMPLICIT_CONSTRUCTORS(HandleTraits);
};

// Reports ownership changes to the process's handle verifier.
class VerifierTraits {
 public:
  typedef HANDLE Handle;

  static void StartTracking(HANDLE handle,
                            const void* owner,
                            const void* pc1,
                            const void* pc2);
  static void StopTracking(HANDLE handle,
                           const void* owner,
                           const void* pc1,
                           const void* pc2);

 private:
  DISALLOW_IMPLICIT_CONSTRUCTORS(VerifierTraits);
};

// Tracks nothing; for handles that must not be seen by the verifier.
class DummyVerifierTraits {
 public:
  typedef HANDLE Handle;

  static void StartTracking(HANDLE handle,
                            const void* owner,
                            const void* pc1,
                            const void* pc2) {}
  static void StopTracking(HANDLE handle,
                           const void* owner,
                           const void* pc1,
                           const void* pc2) {}

 private:
  DISALLOW_IMPLICIT_CONSTRUCTORS(DummyVerifierTraits);
};

typedef GenericScopedHandle<HandleTraits, VerifierTraits> ScopedHandle;

// Handles of |T| that are null when empty and closed by |kClose|, a
// function that returns FALSE when it fails: GDI objects (DeleteObject),
// memory DCs (DeleteDC), WinINet and WinHTTP handles. Not kernel handles,
// so the verifier does not see them.
template <class T, auto kClose>
class NullableHandleTraits {
 public:
  typedef T Handle;

  static bool CloseHandle(T handle) { return kClose(handle) != FALSE; }
  static bool IsHandleValid(T handle) { return handle != nullptr; }
  static T NullHandle() { return nullptr; }

 private:
  DISALLOW_IMPLICIT_CONSTRUCTORS(NullableHandleTraits);
};

template <class T, auto kClose>
using ScopedNullableHandle =
    GenericScopedHandle<NullableHandleTraits<T, kClose>, DummyVerifierTraits>;

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_HANDLE_H_
