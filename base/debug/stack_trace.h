#ifndef BASE_DEBUG_STACK_TRACE_H_
#define BASE_DEBUG_STACK_TRACE_H_

#include <stddef.h>

#include <iosfwd>
#include <string>

namespace base {
namespace debug {

// The return addresses of a thread's stack at one moment, for diagnostics.
// Copyable; holds no resources.
class StackTrace {
 public:
  // The most frames kept.
  static constexpr size_t kMaxTraces = 62;

  // Captures the calling thread's stack, this constructor's frame first.
  StackTrace();
  // Copies up to kMaxTraces addresses of a trace captured elsewhere.
  StackTrace(const void* const* trace, size_t count);

  // The addresses and, in |count|, how many there are.
  const void* const* Addresses(size_t* count) const;
  size_t count() const { return count_; }

  // One line per frame: its address and, when the address lies in a loaded
  // module, the module's file name and the offset in it.
  void OutputToStream(std::ostream* os) const;
  std::string ToString() const;

 private:
  const void* trace_[kMaxTraces];
  size_t count_;
};

}  // namespace debug
}  // namespace base

#endif  // BASE_DEBUG_STACK_TRACE_H_
