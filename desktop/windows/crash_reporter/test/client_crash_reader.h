// What a crash server's dump callback can read out of a waiting client: the
// tests' view of a dump request.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_TEST_CLIENT_CRASH_READER_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_TEST_CLIENT_CRASH_READER_H_

#include <windows.h>

#include "desktop/windows/crash_reporter/client_info.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"

namespace crash_reporter {
namespace test {

struct ClientCrash {
  DWORD pid = 0;
  // The process of the thread named as the crashing one.
  DWORD thread_pid = 0;
  DWORD exception_code = 0;
  ULONG_PTR exception_parameter = 0;
  bool assertion_read = false;
  AssertionInfo assertion = {};
};

// Reads |client|'s crashing thread, exception and assertion record; what
// cannot be read stays zero.
ClientCrash ReadClientCrash(const ClientInfo& client);

// Reads a |T| at |address| in |client|; false unless all of it arrived.
template <typename T>
bool ReadFromClient(const ClientInfo& client, const void* address, T* value) {
  SIZE_T bytes = 0;
  return ::ReadProcessMemory(client.process_handle(), address, value,
                             sizeof(*value), &bytes) &&
         bytes == sizeof(*value);
}

}  // namespace test
}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_TEST_CLIENT_CRASH_READER_H_
