#include "desktop/windows/crash_reporter/crash_generation_client.h"

namespace crash_reporter {

CrashGenerationClient::CrashGenerationClient(
    const std::wstring& pipe_name,
    uint32_t dump_type,
    const CustomClientInfo* custom_info)
    : pipe_name_(pipe_name), dump_type_(dump_type) {
  if (custom_info)
    custom_info_ = *custom_info;
}

CrashGenerationClient::CrashGenerationClient(
    HANDLE pipe,
    uint32_t dump_type,
    const CustomClientInfo* custom_info)
    : pipe_handle_(pipe), dump_type_(dump_type) {
  if (custom_info)
    custom_info_ = *custom_info;
}

CrashGenerationClient::~CrashGenerationClient() = default;

bool CrashGenerationClient::Register() {
  return false;
}

bool CrashGenerationClient::IsRegistered() const {
  return dump_request_event_.IsValid();
}

bool CrashGenerationClient::RequestDump(EXCEPTION_POINTERS* exception_pointers,
                                        const AssertionInfo* assert_info) {
  return false;
}

}  // namespace crash_reporter
