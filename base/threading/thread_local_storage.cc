#include "base/threading/thread_local_storage.h"

#include <windows.h>

#include <string.h>

#include "base/logging.h"
#include "base/threading/thread_local.h"

namespace base {

namespace {

typedef ThreadLocalStorage::TLSDestructorFunc TLSDestructorFunc;
constexpr int kSize = ThreadLocalStorage::kThreadLocalStorageSize;

// The native index holding every thread's vector; TLS_OUT_OF_INDEXES until
// the first use.
std::atomic<DWORD> g_native_tls_key{TLS_OUT_OF_INDEXES};

// The last slot number handed out; the first slot is 1.
std::atomic<int> g_last_used_tls_key{0};

// The destructor of each slot, written before the slot is marked
// initialized.
std::atomic<TLSDestructorFunc> g_tls_destructors[kSize];

// A thread whose destructors keep storing values gets this many passes.
constexpr int kMaxDestructorIterations = kSize;

DWORD GetOrCreateNativeKey() {
  DWORD key = g_native_tls_key.load(std::memory_order_acquire);
  if (key != TLS_OUT_OF_INDEXES)
    return key;
  DWORD new_key = ::TlsAlloc();
  CHECK_NE(new_key, TLS_OUT_OF_INDEXES) << "out of thread-local indexes";
  DWORD expected = TLS_OUT_OF_INDEXES;
  if (!g_native_tls_key.compare_exchange_strong(expected, new_key,
                                                std::memory_order_acq_rel)) {
    // Another thread won the race; use its index.
    ::TlsFree(new_key);
    return expected;
  }
  return new_key;
}

void** GetTlsVector() {
  DWORD key = g_native_tls_key.load(std::memory_order_acquire);
  if (key == TLS_OUT_OF_INDEXES)
    return nullptr;
  return static_cast<void**>(::TlsGetValue(key));
}

// Gives the calling thread its vector.
void** ConstructTlsVector() {
  DWORD key = GetOrCreateNativeKey();
  CHECK(!::TlsGetValue(key)) << "thread-local vector made twice";

  // The heap allocation below may itself use thread-local slots (an
  // allocator hook); a zeroed vector on the stack serves it meanwhile, and
  // what it stored is carried over.
  void* stack_allocated_tls_data[kSize] = {};
  internal::ThreadLocalPlatform::SetValueInSlot(key, stack_allocated_tls_data);

  void** tls_data = new void*[kSize];
  memcpy(tls_data, stack_allocated_tls_data, sizeof(stack_allocated_tls_data));
  internal::ThreadLocalPlatform::SetValueInSlot(key, tls_data);
  return tls_data;
}

}  // namespace

namespace internal {

// static
void PlatformThreadLocalStorage::OnThreadExit() {
  DWORD key = g_native_tls_key.load(std::memory_order_acquire);
  if (key == TLS_OUT_OF_INDEXES)
    return;
  void** tls_data = static_cast<void**>(::TlsGetValue(key));
  if (!tls_data)
    return;

  // Destructors may read and set slots; they work on a copy on the stack
  // while the heap vector goes away.
  void* stack_allocated_tls_data[kSize];
  memcpy(stack_allocated_tls_data, tls_data, sizeof(stack_allocated_tls_data));
  ::TlsSetValue(key, stack_allocated_tls_data);
  delete[] tls_data;

  for (int pass = 0; pass < kMaxDestructorIterations; ++pass) {
    bool called_destructor = false;
    // Newest slots first: they may depend on older ones.
    for (int slot = g_last_used_tls_key.load(std::memory_order_acquire);
         slot > 0; --slot) {
      void* value = stack_allocated_tls_data[slot];
      if (!value)
        continue;
      TLSDestructorFunc destructor =
          g_tls_destructors[slot].load(std::memory_order_acquire);
      if (!destructor)
        continue;
      stack_allocated_tls_data[slot] = nullptr;
      destructor(value);
      called_destructor = true;
    }
    if (!called_destructor)
      break;
  }

  ::TlsSetValue(key, nullptr);
}

}  // namespace internal

void ThreadLocalStorage::StaticSlot::Initialize(TLSDestructorFunc destructor) {
  if (!GetTlsVector())
    ConstructTlsVector();
  int slot = g_last_used_tls_key.fetch_add(1, std::memory_order_acq_rel) + 1;
  CHECK_LT(slot, kSize) << "out of thread-local storage slots";
  slot_ = slot;
  g_tls_destructors[slot].store(destructor, std::memory_order_release);
  initialized_.store(true, std::memory_order_release);
}

void ThreadLocalStorage::StaticSlot::Free() {
  DCHECK(initialized());
  g_tls_destructors[slot_].store(nullptr, std::memory_order_release);
  slot_ = 0;
  initialized_.store(false, std::memory_order_release);
}

void* ThreadLocalStorage::StaticSlot::Get() const {
  DCHECK(initialized());
  void** tls_data = GetTlsVector();
  if (!tls_data)
    tls_data = ConstructTlsVector();
  return tls_data[slot_];
}

void ThreadLocalStorage::StaticSlot::Set(void* value) {
  DCHECK(initialized());
  void** tls_data = GetTlsVector();
  if (!tls_data)
    tls_data = ConstructTlsVector();
  tls_data[slot_] = value;
}

}  // namespace base

// The loader calls every TLS callback of the module when a thread ends and
// when the module is unloaded; that is when slot destructors run. mingw's
// start-up code places the callback table between .CRT$XLA and .CRT$XLZ.
extern "C" {

static void NTAPI OnThreadLocalStorageCallback(PVOID module,
                                               DWORD reason,
                                               PVOID reserved) {
  if (reason == DLL_THREAD_DETACH || reason == DLL_PROCESS_DETACH)
    base::internal::PlatformThreadLocalStorage::OnThreadExit();
}

__attribute__((section(".CRT$XLB"), used))
PIMAGE_TLS_CALLBACK g_base_thread_local_storage_callback =
    OnThreadLocalStorageCallback;

}  // extern "C"
