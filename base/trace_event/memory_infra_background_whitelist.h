// The names that may appear in a BACKGROUND memory dump, which runs while
// tracing for other purposes and so must not reveal more than a known set
// of totals.
//
//   if (!IsMemoryDumpProviderWhitelisted(name)) ...  // "Malloc": true
//   IsMemoryAllocatorDumpNameWhitelisted("jsvm/isolate_0x1a2b/malloc");  //
//   true

#ifndef BASE_TRACE_EVENT_MEMORY_INFRA_BACKGROUND_WHITELIST_H_
#define BASE_TRACE_EVENT_MEMORY_INFRA_BACKGROUND_WHITELIST_H_

#include <string>

namespace base {
namespace trace_event {

// Whether the provider registered as |mdp_name| is asked in background
// dumps. Exact, case-sensitive comparison.
bool IsMemoryDumpProviderWhitelisted(const char* mdp_name);

// Whether an allocator dump named |name| is kept in background dumps.
// Every "0x" and the hexadecimal digits after it (an address or an id that
// differs from run to run) count as "0x?" before the exact comparison.
bool IsMemoryAllocatorDumpNameWhitelisted(const std::string& name);

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MEMORY_INFRA_BACKGROUND_WHITELIST_H_
