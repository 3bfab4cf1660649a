#include "desktop/windows/crash_reporter/test/client_crash_reader.h"

#include "base/win/scoped_handle.h"

namespace crash_reporter {
namespace test {

ClientCrash ReadClientCrash(const ClientInfo& client) {
  ClientCrash crash;
  crash.pid = client.pid();
  DWORD thread_id = 0;
  if (client.GetClientThreadId(&thread_id)) {
    base::win::ScopedHandle thread(
        ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread_id));
    crash.thread_pid = ::GetProcessIdOfThread(thread.Get());
  }
  EXCEPTION_POINTERS* address = nullptr;
  EXCEPTION_POINTERS pointers = {};
  EXCEPTION_RECORD record = {};
  if (client.GetClientExceptionPointers(&address) &&
      ReadFromClient(client, address, &pointers) &&
      ReadFromClient(client, pointers.ExceptionRecord, &record)) {
    crash.exception_code = record.ExceptionCode;
    crash.exception_parameter = record.ExceptionInformation[0];
  }
  crash.assertion_read =
      ReadFromClient(client, client.assert_info(), &crash.assertion);
  return crash;
}

}  // namespace test
}  // namespace crash_reporter
