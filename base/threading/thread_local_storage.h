// Thread-local storage with a destructor per slot, run when a thread ends.
//
//   base::ThreadLocalStorage::StaticSlot g_state = TLS_INITIALIZER;
//   g_state.Initialize(&DeleteState);  // once, before use
//   g_state.Set(new State);            // this thread's value
//   State* state = static_cast<State*>(g_state.Get());
//
// All slots share one native TLS index, which holds a per-thread vector of
// kThreadLocalStorageSize values. Slot numbers are handed out once, from 1
// up; asking for more than the vector holds ends the process. When a thread
// ends (and for the thread that unloads the module), every slot with a
// value and a destructor is cleared and its destructor called with the old
// value, repeatedly while destructors store new values.

#ifndef BASE_THREADING_THREAD_LOCAL_STORAGE_H_
#define BASE_THREADING_THREAD_LOCAL_STORAGE_H_

#include <atomic>

#include "base/macros.h"

namespace base {

namespace internal {

// The native index that holds each thread's vector.
class PlatformThreadLocalStorage {
 public:
  typedef unsigned long TLSKey;

  // Runs the slot destructors of the calling thread and frees its vector;
  // called from the module's thread-exit notification.
  static void OnThreadExit();
};

}  // namespace internal

class ThreadLocalStorage {
 public:
  // Called with a thread's non-null value of a slot when the thread ends.
  typedef void (*TLSDestructorFunc)(void* value);

  // The values held per thread; slot 0 is never handed out.
  static constexpr int kThreadLocalStorageSize = 256;

  // A slot with static storage: constant-initialised, usable after
  // Initialize().
  class StaticSlot {
   public:
    constexpr StaticSlot() : initialized_(false), slot_(0) {}

    // Takes a slot number and registers |destructor| (may be null). Call
    // once, before any thread uses the slot.
    void Initialize(TLSDestructorFunc destructor);

    // Forgets the slot's destructor. The number is not reused; values still
    // held by threads are not destroyed.
    void Free();

    // The calling thread's value, null until it sets one.
    void* Get() const;
    void Set(void* value);

    bool initialized() const {
      return initialized_.load(std::memory_order_acquire);
    }
    int slot() const { return slot_; }

   private:
    std::atomic<bool> initialized_;
    int slot_;

    DISALLOW_COPY_AND_ASSIGN(StaticSlot);
  };

 private:
  DISALLOW_IMPLICIT_CONSTRUCTORS(ThreadLocalStorage);
};

}  // namespace base

#define TLS_INITIALIZER \
  {}

#endif  // BASE_THREADING_THREAD_LOCAL_STORAGE_H_
