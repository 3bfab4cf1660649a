/*
 * Keeps the server's side of one client: handles to its process and events, and a copy of its
 * crash keys. The constructor only records the registration; Initialize() must succeed before any
 * read, since the reads go through the process handle it opens. The pointers given at registration
 * are addresses in the client's process, so they are passed on as numbers and not dereferenced
 * here. PopulateCustomInfo() fills the copy that GetCustomInfo() then hands out.
 */
#include "desktop/windows/crash_reporter/client_info.h"

#include <string.h>
#include <wchar.h>

#include <algorithm>

#include "base/strings/string_number_conversions.h"
#include "desktop/windows/crash_reporter/remote_memory.h"

namespace crash_reporter {

namespace {

// FILETIME counts 100-nanosecond intervals.
const uint64_t kFileTimeUnitsPerMillisecond = 10000;

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
uint64_t FileTimeToUint64(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) |
         time.dwLowDateTime;
}

}  // namespace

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
      custom_client_info_(custom_client_info) {
  // Until the process's creation time is known, the uptime counts from the
  // registration.
  ::GetSystemTimeAsFileTime(&start_time_);
}

ClientInfo::~ClientInfo() = default;

bool ClientInfo::Initialize() {
  process_handle_.Set(::OpenProcess(GENERIC_ALL, FALSE, pid_));
  if (!process_handle_.IsValid())
    return false;
  FILETIME creation_time, exit_time, kernel_time, user_time;
  if (::GetProcessTimes(process_handle_.Get(), &creation_time, &exit_time,
                        &kernel_time, &user_time)) {
    // If the times cannot be read, the registration time from the constructor stays and
    // initialization goes on.
    start_time_ = creation_time;
  }
  // Taken after the start time is settled, so that the id matches what start_time() returns.
  crash_id_ = start_time_.dwLowDateTime;
  dump_requested_handle_.Set(
      ::CreateEventW(nullptr, /*bManualReset=*/FALSE, FALSE, nullptr));
  if (!dump_requested_handle_.IsValid())
    return false;
  dump_generated_handle_.Set(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  return dump_generated_handle_.IsValid();
}

bool ClientInfo::BeginDumpRequest() {
  // exchange() sets the flag and returns its old value in one step, so of two threads calling at
  // once just one gets true. The winner must call EndDumpRequest(), or later requests are refused.
  return !dump_request_running_.exchange(true);
}

void ClientInfo::EndDumpRequest() {
  dump_request_running_.store(false);
}

bool ClientInfo::GetClientExceptionPointers(
    EXCEPTION_POINTERS** exception_pointers) const {
  return ReadProcessValue(process_handle_.Get(),
                          reinterpret_cast<uintptr_t>(exception_pointers_),
                          exception_pointers);
}

bool ClientInfo::GetClientThreadId(DWORD* thread_id) const {
  return ReadProcessValue(process_handle_.Get(),
                          reinterpret_cast<uintptr_t>(thread_id_), thread_id);
}

bool ClientInfo::PopulateCustomInfo() {
  const size_t count = custom_client_info_.count;
  // Checked before the count is used to size the allocation and the read.
  if (count > kMaxCustomInfoEntries)
    return false;
  // Made once and reused by later calls, which is possible because the count is const. The extra,
  // zeroed element at index |count| is for "ptime" and lies beyond what the read below overwrites.
  if (!custom_info_copy_) {
    custom_info_copy_.reset(new CustomInfoEntry[count + 1]());
    wcscpy(custom_info_copy_[count].name, L"ptime");
  }
  if (count && !ReadProcessBytes(
                   process_handle_.Get(),
                   reinterpret_cast<uintptr_t>(custom_client_info_.entries),
                   custom_info_copy_.get(), count * sizeof(CustomInfoEntry))) {
    // A failed read may have left part of the entries changed, so an earlier call's copy is
    // dropped too.
    custom_info_copy_.reset();
    custom_info_copy_count_ = 0;
    return false;
  }
  // The callbacks read the keys as strings: a client's unterminated entry
  // must not run into the next one.
  for (size_t i = 0; i < count; ++i) {
    custom_info_copy_[i].name[CustomInfoEntry::kNameMaxLength - 1] = L'\0';
    custom_info_copy_[i].value[CustomInfoEntry::kValueMaxLength - 1] = L'\0';
  }
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  // A clock set back since the start gives an uptime of 0, not a wrap.
  const uint64_t start = FileTimeToUint64(start_time_);
  const uint64_t end = std::max(FileTimeToUint64(now), start);
  // For a start of 50,000 and an end of 20,050,000 units this is 20,000,000 / 10,000 = 2000 ms.
  const uint64_t uptime_ms = (end - start) / kFileTimeUnitsPerMillisecond;
  // wcsncpy pads with zeros, so a shorter value leaves no tail behind.
  wcsncpy(custom_info_copy_[count].value,
          base::Uint64ToString16(uptime_ms).c_str(),
          CustomInfoEntry::kValueMaxLength - 1);
  // Set last, so that after a first call the entries become visible only once they are complete.
  custom_info_copy_count_ = count + 1;
  return true;
}

CustomClientInfo ClientInfo::GetCustomInfo() const {
  if (!custom_info_copy_ || !custom_info_copy_count_)
    return CustomClientInfo{nullptr, 0};
  // The entries still belong to this object: the pointer is good until it is destroyed or a later
  // PopulateCustomInfo() fails, and a later successful call rewrites them in place.
  return CustomClientInfo{custom_info_copy_.get(), custom_info_copy_count_};
}

}  // namespace crash_reporter
