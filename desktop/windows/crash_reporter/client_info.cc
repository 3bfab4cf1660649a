#include "desktop/windows/crash_reporter/client_info.h"

namespace crash_reporter {

ClientInfo::ClientInfo(CrashGenerationServer* server,
                       DWORD pid,
                       uint32_t dump_type,
                       DWORD* thread_id,
                       EXCEPTION_POINTERS** exception_pointers,
                       AssertionInfo* assert_info,
                       const CustomClientInfo& custom_client_info)
    : server_(server),
      pid_(pid),
      dump_type_(dump_type),
      thread_id_(thread_id),
      exception_pointers_(exception_pointers),
      assert_info_(assert_info),
      custom_client_info_(custom_client_info) {}

ClientInfo::~ClientInfo() = default;

bool ClientInfo::Initialize() {
  return false;
}

void ClientInfo::UnregisterDumpRequestWaitAndBlockUntilNoPending() {}

void ClientInfo::UnregisterProcessExitWait(WaitForCallback wait_for_callback) {}

bool ClientInfo::GetClientExceptionPointers(
    EXCEPTION_POINTERS** exception_pointers) const {
  return false;
}

bool ClientInfo::GetClientThreadId(DWORD* thread_id) const {
  return false;
}

bool ClientInfo::PopulateCustomInfo() {
  return false;
}

CustomClientInfo ClientInfo::GetCustomInfo() const {
  return CustomClientInfo{nullptr, 0};
}

}  // namespace crash_reporter
