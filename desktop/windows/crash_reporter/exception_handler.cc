#include "desktop/windows/crash_reporter/exception_handler.h"

#include "desktop/windows/crash_reporter/crash_generation_client.h"

namespace crash_reporter {

ExceptionHandler::ExceptionHandler(const std::wstring& dump_path,
                                   FilterCallback filter,
                                   MinidumpCallback callback,
                                   void* callback_context,
                                   int handler_types,
                                   uint32_t dump_type,
                                   const wchar_t* pipe_name,
                                   const CustomClientInfo* custom_info) {}

ExceptionHandler::ExceptionHandler(const std::wstring& dump_path,
                                   FilterCallback filter,
                                   MinidumpCallback callback,
                                   void* callback_context,
                                   int handler_types,
                                   uint32_t dump_type,
                                   HANDLE pipe_handle,
                                   const CustomClientInfo* custom_info) {}

ExceptionHandler::~ExceptionHandler() = default;

bool ExceptionHandler::WriteMinidumpForException(EXCEPTION_POINTERS* exinfo) {
  return false;
}

}  // namespace crash_reporter
