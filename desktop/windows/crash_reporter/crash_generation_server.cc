#include "desktop/windows/crash_reporter/crash_generation_server.h"

#include "desktop/windows/crash_reporter/client_info.h"

namespace crash_reporter {

CrashGenerationServer::CrashGenerationServer(
    const std::wstring& pipe_name,
    SECURITY_ATTRIBUTES* pipe_security_attributes,
    OnClientConnectedCallback connect_callback,
    void* connect_context,
    OnClientDumpRequestCallback dump_callback,
    void* dump_context,
    OnClientExitedCallback exit_callback,
    void* exit_context,
    OnClientUploadRequestCallback upload_request_callback,
    void* upload_context,
    bool generate_dumps,
    const std::wstring* dump_path)
    : pipe_name_(pipe_name),
      pipe_security_attributes_(pipe_security_attributes),
      connect_callback_(connect_callback),
      connect_context_(connect_context),
      dump_callback_(dump_callback),
      dump_context_(dump_context),
      exit_callback_(exit_callback),
      exit_context_(exit_context),
      upload_request_callback_(upload_request_callback),
      upload_context_(upload_context),
      generate_dumps_(generate_dumps) {
  ::InitializeCriticalSection(&lock_);
  if (dump_path)
    dump_path_ = *dump_path;
}

CrashGenerationServer::~CrashGenerationServer() {
  ::DeleteCriticalSection(&lock_);
}

bool CrashGenerationServer::Start() {
  return false;
}

}  // namespace crash_reporter
