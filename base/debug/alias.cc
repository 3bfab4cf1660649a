#include "base/debug/alias.h"

namespace base {
namespace debug {

// Out of line and never inlined, so that callers cannot see that the
// address goes unused.
__attribute__((noinline)) void Alias(const void* var) {
  __asm__ volatile("" : : "r"(var) : "memory");
}

}  // namespace debug
}  // namespace base
