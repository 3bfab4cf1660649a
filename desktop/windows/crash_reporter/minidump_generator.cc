#include "desktop/windows/crash_reporter/minidump_generator.h"

namespace crash_reporter {

MinidumpGenerator::MinidumpGenerator(const std::wstring& dump_folder,
                                     HANDLE process_handle,
                                     DWORD process_id,
                                     DWORD thread_id,
                                     DWORD requesting_thread_id,
                                     EXCEPTION_POINTERS* exception_pointers,
                                     AssertionInfo* assert_info,
                                     MINIDUMP_TYPE dump_type,
                                     bool is_client_pointers)
    : dump_folder_(dump_folder),
      process_handle_(process_handle),
      process_id_(process_id),
      thread_id_(thread_id),
      requesting_thread_id_(requesting_thread_id),
      exception_pointers_(exception_pointers),
      assert_info_(assert_info),
      dump_type_(dump_type),
      is_client_pointers_(is_client_pointers) {}

MinidumpGenerator::~MinidumpGenerator() = default;

bool MinidumpGenerator::GenerateDumpFile(std::wstring* dump_path) {
  return false;
}

bool MinidumpGenerator::WriteMinidump() {
  return false;
}

}  // namespace crash_reporter
