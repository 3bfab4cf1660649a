#ifndef BASE_SYNCHRONIZATION_CANCELLATION_FLAG_H_
#define BASE_SYNCHRONIZATION_CANCELLATION_FLAG_H_

#include <stdint.h>

#include <atomic>

#include "base/macros.h"

namespace base {

// A flag that one thread sets, once and for good, and others poll, e.g. to
// stop a worker. It is read and written without a lock: the store releases
// and the load acquires, so what the setting thread wrote before Set() is
// visible to a thread that sees the flag set, and the compiler may not hoist
// the load out of a polling loop.
class CancellationFlag {
 public:
  CancellationFlag() : flag_(0) {}

  void Set() { flag_.store(1, std::memory_order_release); }
  bool IsSet() const { return flag_.load(std::memory_order_acquire) != 0; }

 private:
  std::atomic<int32_t> flag_;

  DISALLOW_COPY_AND_ASSIGN(CancellationFlag);
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_CANCELLATION_FLAG_H_
