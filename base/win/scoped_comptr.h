#ifndef BASE_WIN_SCOPED_COMPTR_H_
#define BASE_WIN_SCOPED_COMPTR_H_

#include <objbase.h>
#include <unknwn.h>

#include "base/logging.h"

namespace base {
namespace win {

// Holds one reference to a COM object and releases it at the end of its
// scope. The interface id comes from __uuidof(Interface).
//
//   ScopedComPtr<IShellLinkW> link;
//   HRESULT hr = link.CreateInstance(CLSID_ShellLink, nullptr,
//                                    CLSCTX_INPROC_SERVER);
//   ScopedComPtr<IPersistFile> file;
//   if (SUCCEEDED(hr)) hr = link.QueryInterface(&file);
template <class Interface>
class ScopedComPtr {
 public:
  ScopedComPtr() : ptr_(nullptr) {}

  // Adds a reference of its own to |ptr|.
  explicit ScopedComPtr(Interface* ptr) : ptr_(ptr) {
    if (ptr_)
      ptr_->AddRef();
  }

  ScopedComPtr(const ScopedComPtr& other) : ScopedComPtr(other.ptr_) {}

  ScopedComPtr(ScopedComPtr&& other) : ptr_(other.ptr_) {
    other.ptr_ = nullptr;
  }

  ~ScopedComPtr() { Reset(); }

  ScopedComPtr& operator=(const ScopedComPtr& other) {
    if (other.ptr_)
      other.ptr_->AddRef();
    Reset();
    ptr_ = other.ptr_;
    return *this;
  }

  ScopedComPtr& operator=(ScopedComPtr&& other) {
    if (this != &other) {
      Reset();
      ptr_ = other.ptr_;
      other.ptr_ = nullptr;
    }
    return *this;
  }

  Interface* Get() const { return ptr_; }
  Interface* operator->() const {
    DCHECK(ptr_);
    return ptr_;
  }
  explicit operator bool() const { return ptr_ != nullptr; }

  // Releases the held reference, if any.
  void Reset() {
    Interface* ptr = ptr_;
    ptr_ = nullptr;
    if (ptr)
      ptr->Release();
  }

  // Takes over a reference that the caller owns, without adding one.
  void Attach(Interface* ptr) {
    Reset();
    ptr_ = ptr;
  }

  // Hands the held reference to the caller.
  Interface* Detach() {
    Interface* ptr = ptr_;
    ptr_ = nullptr;
    return ptr;
  }

  // Where a function may store a new reference; the holder must be empty.
  Interface** Receive() {
    DCHECK(!ptr_) << "Receive() on a holder that is not empty";
    return &ptr_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

  HRESULT CreateInstance(REFCLSID clsid,
                         IUnknown* outer = nullptr,
                         DWORD context = CLSCTX_ALL) {
    Reset();
    return ::CoCreateInstance(clsid, outer, context, __uuidof(Interface),
                              ReceiveVoid());
  }

  // Asks the held object for |Query|; |query| must be empty.
  template <class Query>
  HRESULT QueryInterface(ScopedComPtr<Query>* query) const {
    DCHECK(ptr_);
    return ptr_->QueryInterface(__uuidof(Query), query->ReceiveVoid());
  }

  // Whether both refer to the same object (compared by IUnknown).
  bool IsSameObject(IUnknown* other) const {
    if (!ptr_ && !other)
      return true;
    if (!ptr_ || !other)
      return false;
    ScopedComPtr<IUnknown> mine;
    ScopedComPtr<IUnknown> theirs;
    ptr_->QueryInterface(__uuidof(IUnknown), mine.ReceiveVoid());
    other->QueryInterface(__uuidof(IUnknown), theirs.ReceiveVoid());
    return mine.Get() == theirs.Get();
  }

 private:
  Interface* ptr_;
};

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_COMPTR_H_
