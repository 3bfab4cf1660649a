#ifndef BASE_WIN_SCOPED_COM_INITIALIZER_H_
#define BASE_WIN_SCOPED_COM_INITIALIZER_H_

#include <objbase.h>

#include "base/macros.h"

namespace base {
namespace win {

// Initializes COM on the calling thread for the life of the object: a
// single-threaded apartment by default, the multithreaded one on request.
// Must be destroyed on the thread that made it.
class ScopedCOMInitializer {
 public:
  enum SelectMTA { kMTA };

  ScopedCOMInitializer() { Initialize(COINIT_APARTMENTTHREADED); }
  explicit ScopedCOMInitializer(SelectMTA) { Initialize(COINIT_MULTITHREADED); }

  ~ScopedCOMInitializer() {
    // Every successful initialization, S_FALSE included, is balanced.
    if (SUCCEEDED(hr_))
      ::CoUninitialize();
  }

  // False when COM could not be initialized, e.g. because the thread is
  // already in an apartment of the other kind.
  bool Succeeded() const { return SUCCEEDED(hr_); }

 private:
  void Initialize(COINIT init) { hr_ = ::CoInitializeEx(nullptr, init); }

  HRESULT hr_;

  DISALLOW_COPY_AND_ASSIGN(ScopedCOMInitializer);
};

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_COM_INITIALIZER_H_
