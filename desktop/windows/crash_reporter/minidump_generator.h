// Writes the minidump of another process for the crash generation server,
// when that server is told to write dumps itself.
//
//   MinidumpGenerator generator(dump_folder, process, pid, crashing_thread,
//                               ::GetCurrentThreadId(), exception_pointers,
//                               assert_info, MiniDumpNormal,
//                               /*is_client_pointers=*/true);
//   std::wstring dump_path;
//   if (generator.GenerateDumpFile(&dump_path) && generator.WriteMinidump())
//     ...  // |dump_path| holds the dump.
//
// For now every operation fails, so the server answers its clients without
// a dump.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_MINIDUMP_GENERATOR_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_MINIDUMP_GENERATOR_H_

#include <windows.h>

#include <dbghelp.h>

#include <string>

#include "base/macros.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"

namespace crash_reporter {

class MinidumpGenerator {
 public:
  // |exception_pointers| and |assert_info| may be null; with
  // |is_client_pointers| they are addresses in the crashed process.
  MinidumpGenerator(const std::wstring& dump_folder,
                    HANDLE process_handle,
                    DWORD process_id,
                    DWORD thread_id,
                    DWORD requesting_thread_id,
                    EXCEPTION_POINTERS* exception_pointers,
                    AssertionInfo* assert_info,
                    MINIDUMP_TYPE dump_type,
                    bool is_client_pointers);
  // Closes the files it opened.
  ~MinidumpGenerator();

  // Creates a new dump file in the dump folder, named after a fresh GUID,
  // and gives its path. Fails while a dump file is open.
  [[nodiscard]] bool GenerateDumpFile(std::wstring* dump_path);

  // Writes the dump into the file made by GenerateDumpFile().
  [[nodiscard]] bool WriteMinidump();

 private:
  const std::wstring dump_folder_;
  const HANDLE process_handle_;
  const DWORD process_id_;
  const DWORD thread_id_;
  const DWORD requesting_thread_id_;
  EXCEPTION_POINTERS* const exception_pointers_;
  AssertionInfo* const assert_info_;
  const MINIDUMP_TYPE dump_type_;
  const bool is_client_pointers_;

  DISALLOW_COPY_AND_ASSIGN(MinidumpGenerator);
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_MINIDUMP_GENERATOR_H_
