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
// Besides the system's streams the dump holds the requester stream, the
// assertion when one is given and, for an invalid-handle crash, the
// handle's recorded operations when the system keeps them.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_MINIDUMP_GENERATOR_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_MINIDUMP_GENERATOR_H_

#include <windows.h>

#include <dbghelp.h>

#include <string>

#include "base/macros.h"
#include "base/scoped_native_library.h"
#include "base/win/scoped_handle.h"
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

  // Writes the dump into the file made by GenerateDumpFile(). A dump type
  // with full memory fails: such a dump needs a second file, which this
  // system never asks for.
  [[nodiscard]] bool WriteMinidump();

 private:
  // The export |function| of the system library |name|, loaded into
  // |library| on first use; null when either is missing.
  static void* GetSystemFunction(base::ScopedNativeLibrary* library,
                                 const wchar_t* name,
                                 const char* function);

  // Reads |size| bytes at |address| out of the crashed process, or out of
  // this one when the pointers are local.
  [[nodiscard]] bool ReadPointee(const void* address,
                                 void* buffer,
                                 size_t size) const;

  // The handle-operation stream for an invalid-handle crash, in |stream|
  // (left empty when there is nothing to add); false when the exception
  // cannot be read or the handle history cannot be asked for.
  [[nodiscard]] bool GetHandleOperations(std::string* stream) const;

  const std::wstring dump_folder_;
  const HANDLE process_handle_;
  const DWORD process_id_;
  const DWORD thread_id_;
  const DWORD requesting_thread_id_;
  EXCEPTION_POINTERS* const exception_pointers_;
  AssertionInfo* const assert_info_;
  const MINIDUMP_TYPE dump_type_;
  const bool is_client_pointers_;

  base::win::ScopedHandle dump_file_;
  base::ScopedNativeLibrary dbghelp_;
  base::ScopedNativeLibrary rpcrt4_;

  DISALLOW_COPY_AND_ASSIGN(MinidumpGenerator);
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_MINIDUMP_GENERATOR_H_
