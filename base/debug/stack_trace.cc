/*
 * Records a stack as an array of raw return addresses plus a count, and turns it into text only on
 * request. Both constructors set the count and leave the entries past it uninitialized, so reading
 * code must stop at the count. ToString collects what OutputToStream writes, and modules are
 * looked up at that moment, not at capture.
 */
#include "base/debug/stack_trace.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <ostream>
#include <sstream>

namespace base {
namespace debug {

__attribute__((noinline)) StackTrace::StackTrace() {
  count_ = ::RtlCaptureStackBackTrace(0, static_cast<DWORD>(kMaxTraces),
                                      const_cast<void**>(trace_), nullptr);
}

StackTrace::StackTrace(const void* const* trace, size_t count) {
  count_ = std::min(count, kMaxTraces);
  // With a count of 0, |trace| is not touched.
  if (count_)
    memcpy(trace_, trace, count_ * sizeof(trace_[0]));
}

const void* const* StackTrace::Addresses(size_t* count) const {
  *count = count_;
  return count_ ? trace_ : nullptr;
}

void StackTrace::OutputToStream(std::ostream* os) const {
  for (size_t i = 0; i < count_; ++i) {
    // The file name needs less than MAX_PATH; the other 64 characters hold the frame number,
    // address and offset.
    char line[MAX_PATH + 64];
    HMODULE module = nullptr;
    char module_path[MAX_PATH] = {};
    // The lookup takes no reference on the module, so there is nothing to release afterwards.
    if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                 GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             static_cast<const char*>(trace_[i]), &module) &&
        ::GetModuleFileNameA(module, module_path, MAX_PATH)) {
      const char* name = strrchr(module_path, '\\');
      name = name ? name + 1 : module_path;
      snprintf(line, sizeof(line), "\t#%02zu %p (%s+0x%llx)\n", i, trace_[i],
               name,
               static_cast<unsigned long long>(
                   static_cast<const char*>(trace_[i]) -
                   reinterpret_cast<const char*>(module)));
    } else {
      snprintf(line, sizeof(line), "\t#%02zu %p\n", i, trace_[i]);
    }
    *os << line;
  }
}

std::string StackTrace::ToString() const {
  std::ostringstream stream;
  OutputToStream(&stream);
  return stream.str();
}

}  // namespace debug
}  // namespace base
