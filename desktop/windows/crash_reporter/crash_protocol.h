// The records that a crashing installer process and its crash reporter
// share. The reporter reads them out of the crashed process's memory or off
// the crash pipe, so each layout is a wire format: fixed sizes, x64 only.
//
//   ProtocolMessage request = {};
//   request.tag = MESSAGE_TAG_REGISTRATION_REQUEST;
//   request.id = ::GetCurrentProcessId();
//   ...  // 80 bytes on the pipe, in every direction.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_PROTOCOL_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_PROTOCOL_H_

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace crash_reporter {

// The pipe of the reporter with process id N is this prefix followed by N
// in decimal.
extern const wchar_t
    kCrashReporterPipePrefix[];  // "\\.\pipe\ZorviCrashReporter"

// The reporter's pipe and events are named by a prefix followed by a
// process id in decimal: a prefix of at most 27 characters, at most 10
// digits and the terminator.
const size_t kPidObjectNameSize = 38;
[[nodiscard]] bool FormatPidObjectName(const wchar_t* prefix,
                                       uint32_t pid,
                                       wchar_t (&name)[kPidObjectNameSize]);

enum MessageTag : uint32_t {
  MESSAGE_TAG_NONE = 0,
  MESSAGE_TAG_REGISTRATION_REQUEST = 1,   // client to server
  MESSAGE_TAG_REGISTRATION_RESPONSE = 2,  // server to client
  MESSAGE_TAG_REGISTRATION_ACK = 3,       // client to server
  MESSAGE_TAG_UPLOAD_REQUEST = 4,         // client to server
};

// One crash key: a name and a value of at most 63 characters each, always
// zero-terminated.
struct CustomInfoEntry {
  static const size_t kNameMaxLength = 64;
  static const size_t kValueMaxLength = 64;
  wchar_t name[kNameMaxLength];
  wchar_t value[kValueMaxLength];
};
static_assert(sizeof(CustomInfoEntry) == 256, "a crash key is 256 bytes");

// The crash keys a client offers: |count| entries from |entries|, an
// address in the client's own memory.
struct CustomClientInfo {
  const CustomInfoEntry* entries;
  size_t count;
};

enum AssertionType : uint32_t {
  ASSERTION_NONE = 0,
  ASSERTION_INVALID_PARAMETER = 1,
  ASSERTION_PURE_VIRTUAL_CALL = 2,
};

// What the runtime said about an invalid parameter or a pure call; zeroed
// for a plain exception.
struct AssertionInfo {
  static const size_t kStringMaxLength = 128;  // Terminator included.
  wchar_t expression[kStringMaxLength];
  wchar_t function[kStringMaxLength];
  wchar_t file[kStringMaxLength];
  uint32_t line;
  uint32_t type;  // AssertionType.
};
static_assert(sizeof(AssertionInfo) == 776,
              "the assertion record is 776 bytes");

// The one message on the crash pipe. Addresses are in the client; handles
// are valid in the client (the server duplicates them there).
struct ProtocolMessage {
  uint32_t tag;        // MessageTag.
  uint32_t id;         // Sender's process id (the upload request: its id).
  uint32_t dump_type;  // MINIDUMP_TYPE flags the client wants.
  uint32_t reserved;
  DWORD* thread_id;
  EXCEPTION_POINTERS** exception_pointers;
  AssertionInfo* assert_info;
  const CustomInfoEntry* custom_entries;
  uint64_t custom_count;
  HANDLE dump_request_handle;
  HANDLE dump_generated_handle;
  HANDLE server_alive_handle;
};
static_assert(sizeof(ProtocolMessage) == 80, "the pipe message is 80 bytes");
static_assert(offsetof(ProtocolMessage, thread_id) == 16, "wire layout");
static_assert(offsetof(ProtocolMessage, custom_entries) == 40, "wire layout");
static_assert(offsetof(ProtocolMessage, server_alive_handle) == 72,
              "wire layout");

// Where a crashed reporter leaves what its second copy reads (one per
// process, at a fixed address that the second copy is given).
struct DumpRequestRecord {
  uint32_t thread_id;
  uint32_t reserved;
  EXCEPTION_POINTERS* exception_pointers;
  AssertionInfo assertion;
};
static_assert(sizeof(DumpRequestRecord) == 792,
              "the dump-request record is 792 bytes");

// The user streams of the dumps that the exception handler and the minidump
// generator write: who asked for the dump, and the runtime's assertion (an
// AssertionInfo).
const uint32_t kDumpRequesterStreamType = 0x47670001;
const uint32_t kDumpAssertionStreamType = 0x47670002;

// The requester stream: which thread wrote the dump and which asked.
struct RequesterInfo {
  uint32_t validity;  // kRequesterInfoValid, or 0 when the ids are unknown.
  uint32_t dump_thread_id;
  uint32_t requesting_thread_id;
};
static_assert(sizeof(RequesterInfo) == 12, "the requester stream is 12 bytes");
const uint32_t kRequesterInfoValid = 3;

// The name of a dump file, without its ".dmp": |id| in lowercase hex, in the
// usual 8-4-4-4-12 groups.
std::wstring FormatDumpId(const GUID& id);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_PROTOCOL_H_
