#include "desktop/windows/crash_reporter/minidump_generator.h"

#include <windows.h>

#include <avrfsdk.h>
#include <rpc.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "desktop/windows/crash_reporter/dbghelp_session.h"
#include "desktop/windows/crash_reporter/remote_memory.h"

namespace crash_reporter {

namespace {

// The system's stream type for a handle's recorded operations; the
// system's headers here do not name it.
constexpr ULONG32 kHandleOperationListStreamType = 18;

// STATUS_INVALID_HANDLE: the exception that makes the handle history worth
// adding.
constexpr DWORD kInvalidHandleException = 0xC0000008;

// The header of the handle-operation stream, in the system's layout.
struct HandleOperationListHeader {
  ULONG32 size_of_header;
  ULONG32 size_of_entry;
  ULONG32 number_of_entries;
  ULONG32 reserved;
};
static_assert(sizeof(HandleOperationListHeader) == 16,
              "the handle-operation header is 16 bytes");
static_assert(sizeof(AVRF_HANDLE_OPERATION) == 288,
              "a handle operation is 288 bytes");

using MiniDumpWriteDumpFunction = decltype(&::MiniDumpWriteDump);
using UuidCreateFunction = decltype(&::UuidCreate);
using VerifierEnumerateResourceFunction = ULONG(
    NTAPI*)(HANDLE, ULONG, ULONG, AVRF_RESOURCE_ENUMERATE_CALLBACK, PVOID);

// What the handle verifier reported: every operation, and the handle of the
// bad reference among them.
struct HandleHistory {
  std::vector<AVRF_HANDLE_OPERATION> operations;
  ULONG64 faulting_handle = 0;
};

ULONG NTAPI RecordHandleOperation(PVOID description,
                                  PVOID context,
                                  PULONG enumeration_level) {
  const auto* operation =
      static_cast<const AVRF_HANDLE_OPERATION*>(description);
  auto* history = static_cast<HandleHistory*>(context);
  history->operations.push_back(*operation);
  if (operation->OperationType == OperationDbBADREF)
    history->faulting_handle = operation->Handle;
  *enumeration_level = HeapEnumerationEverything;
  return ERROR_SUCCESS;
}

}  // namespace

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
  if (dump_file_.IsValid())
    return false;
  auto uuid_create = reinterpret_cast<UuidCreateFunction>(
      GetSystemFunction(&rpcrt4_, L"rpcrt4.dll", "UuidCreate"));
  if (!uuid_create)
    return false;
  UUID id = {};
  // A GUID unique to this machine still names a file of its own here.
  const RPC_STATUS status = uuid_create(&id);
  if (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY)
    return false;
  const std::wstring path = dump_folder_ + L"\\" + FormatDumpId(id) + L".dmp";
  dump_file_.Set(::CreateFileW(path.c_str(), GENERIC_WRITE, /*dwShareMode=*/0,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
  if (!dump_file_.IsValid())
    return false;
  *dump_path = path;
  return true;
}

bool MinidumpGenerator::WriteMinidump() {
  if (!dump_file_.IsValid() || (dump_type_ & MiniDumpWithFullMemory))
    return false;
  auto write_dump = reinterpret_cast<MiniDumpWriteDumpFunction>(
      GetSystemFunction(&dbghelp_, L"dbghelp.dll", "MiniDumpWriteDump"));
  if (!write_dump)
    return false;

  MINIDUMP_EXCEPTION_INFORMATION exception = {};
  exception.ThreadId = thread_id_;
  exception.ExceptionPointers = exception_pointers_;
  exception.ClientPointers = is_client_pointers_;

  std::vector<MINIDUMP_USER_STREAM> streams;
  // Client pointers say nothing about this process's threads.
  RequesterInfo requester = {};
  if (!is_client_pointers_) {
    requester = {kRequesterInfoValid, thread_id_, requesting_thread_id_};
  }
  streams.push_back({kDumpRequesterStreamType, sizeof(requester), &requester});

  AssertionInfo assertion = {};
  if (assert_info_) {
    if (!ReadPointee(assert_info_, &assertion, sizeof(assertion))) {
      dump_file_.Close();
      return false;
    }
    streams.push_back(
        {kDumpAssertionStreamType, sizeof(assertion), &assertion});
  }

  std::string handle_operations;
  if (exception_pointers_ && !(dump_type_ & MiniDumpWithHandleData)) {
    if (!GetHandleOperations(&handle_operations)) {
      dump_file_.Close();
      return false;
    }
    if (!handle_operations.empty()) {
      streams.push_back({kHandleOperationListStreamType,
                         static_cast<ULONG>(handle_operations.size()),
                         &handle_operations[0]});
    }
  }

  MINIDUMP_USER_STREAM_INFORMATION user_streams = {};
  user_streams.UserStreamCount = static_cast<ULONG>(streams.size());
  user_streams.UserStreamArray = streams.data();
  ScopedDbghelpSession session(dbghelp_.get(), process_handle_,
                               ScopedDbghelpSession::Locking::kSerialized);
  return write_dump(process_handle_, process_id_, dump_file_.Get(), dump_type_,
                    exception_pointers_ ? &exception : nullptr, &user_streams,
                    /*CallbackParam=*/nullptr) != FALSE;
}

// static
void* MinidumpGenerator::GetSystemFunction(base::ScopedNativeLibrary* library,
                                           const wchar_t* name,
                                           const char* function) {
  // Only the system folder: a library of the same name beside the program
  // or in the current folder must not be run instead.
  if (!library->is_valid()) {
    library->Reset(
        ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  }
  return library->GetFunctionPointer(function);
}

bool MinidumpGenerator::ReadPointee(const void* address,
                                    void* buffer,
                                    size_t size) const {
  return ReadProcessBytes(
      is_client_pointers_ ? process_handle_ : ::GetCurrentProcess(),
      reinterpret_cast<uintptr_t>(address), buffer, size);
}

bool MinidumpGenerator::GetHandleOperations(std::string* stream) const {
  EXCEPTION_POINTERS pointers = {};
  DWORD code = 0;
  if (!ReadPointee(exception_pointers_, &pointers, sizeof(pointers)) ||
      !ReadPointee(pointers.ExceptionRecord, &code, sizeof(code))) {
    return false;
  }
  if (code != kInvalidHandleException)
    return true;

  base::ScopedNativeLibrary verifier;
  auto enumerate =
      reinterpret_cast<VerifierEnumerateResourceFunction>(GetSystemFunction(
          &verifier, L"verifier.dll", "VerifierEnumerateResource"));
  if (!enumerate)
    return false;
  HandleHistory history;
  // An error means no history was kept: the dump goes without it.
  if (enumerate(process_handle_, /*Flags=*/0, AvrfResourceHandleTrace,
                &RecordHandleOperation, &history) != ERROR_SUCCESS) {
    return true;
  }
  std::vector<AVRF_HANDLE_OPERATION> faulting;
  for (const AVRF_HANDLE_OPERATION& operation : history.operations) {
    if (operation.Handle == history.faulting_handle)
      faulting.push_back(operation);
  }
  if (faulting.empty())
    return true;
  HandleOperationListHeader header = {};
  header.size_of_header = sizeof(header);
  header.size_of_entry = sizeof(AVRF_HANDLE_OPERATION);
  header.number_of_entries = static_cast<ULONG32>(faulting.size());
  stream->assign(reinterpret_cast<const char*>(&header), sizeof(header));
  stream->append(reinterpret_cast<const char*>(faulting.data()),
                 faulting.size() * sizeof(AVRF_HANDLE_OPERATION));
  return true;
}

}  // namespace crash_reporter
