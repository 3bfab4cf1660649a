#include "desktop/windows/crash_reporter/crash_generation_client.h"

#include <iterator>
#include <utility>

namespace crash_reporter {

namespace {

DWORD g_dump_request_timeout_ms = CrashGenerationClient::kDumpRequestTimeoutMs;

}  // namespace

namespace {

// Read and write data and attributes (0x103): the client sets the pipe's
// read mode.
const DWORD kPipeAccess =
    FILE_READ_DATA | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES;
// The server may identify the client but never act as it. Overlapped, so
// that the exchange can be given up (see RegisterClient()).
const DWORD kPipeFlagsAndAttributes =
    SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION | FILE_FLAG_OVERLAPPED;
// A busy pipe (every instance serves another client) is waited for as long
// as two waits of this length. Another process that reconnects as soon as
// it is dropped can take an instance that a wait saw free before this
// client gets it, so the client tries again until that time is spent, not
// a fixed number of times.
const DWORD kPipeBusyWaitMs = 2000;
const DWORD kConnectBudgetMs = 2 * kPipeBusyWaitMs;
// Each message of the registration may take as long as a busy pipe is
// waited for: every installer process registers during its start-up, and a
// reporter that does not answer in that time is not waited for.
const DWORD kRegistrationMessageTimeoutMs = kPipeBusyWaitMs;

// Waits at most |timeout_ms| for an operation on |pipe| that was started
// with |overlapped| and returned |started|; one still under way then is
// cancelled. A handle not opened for overlapped I/O completed the operation
// before its call returned.
[[nodiscard]] bool FinishPipeIo(HANDLE pipe,
                                OVERLAPPED* overlapped,
                                BOOL started,
                                DWORD timeout_ms,
                                DWORD* bytes) {
  if (started)
    return ::GetOverlappedResult(pipe, overlapped, bytes, FALSE) != FALSE;
  if (::GetLastError() != ERROR_IO_PENDING)
    return false;
  if (::WaitForSingleObject(overlapped->hEvent, timeout_ms) != WAIT_OBJECT_0)
    ::CancelIoEx(pipe, overlapped);
  // The record is written into until the operation has ended; one that
  // ended before the cancel keeps its result.
  return ::GetOverlappedResult(pipe, overlapped, bytes, TRUE) != FALSE;
}

}  // namespace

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
  if (IsRegistered())
    return true;
  // Closed in every case once the registration is over.
  base::win::ScopedHandle pipe = ConnectToServer();
  if (!pipe.IsValid())
    return false;
  return RegisterClient(pipe.Get());
}

bool CrashGenerationClient::IsRegistered() const {
  return dump_request_event_.IsValid();
}

bool CrashGenerationClient::RequestDump(EXCEPTION_POINTERS* exception_pointers,
                                        const AssertionInfo* assert_info) {
  if (!IsRegistered())
    return false;
  // The server reads these out of this process once the event is set.
  exception_pointers_ = exception_pointers;
  thread_id_ = ::GetCurrentThreadId();
  if (assert_info)
    assert_info_ = *assert_info;
  else
    assert_info_ = {};
  if (!::ResetEvent(dump_generated_event_.Get()) ||
      !::SetEvent(dump_request_event_.Get())) {
    return false;
  }
  // A server that died abandons the mutex, and one that was destroyed
  // releases it: either ends the wait at once.
  const HANDLE handles[] = {dump_generated_event_.Get(),
                            server_alive_mutex_.Get()};
  return ::WaitForMultipleObjects(static_cast<DWORD>(std::size(handles)),
                                  handles, FALSE,
                                  g_dump_request_timeout_ms) == WAIT_OBJECT_0;
}

base::win::ScopedHandle CrashGenerationClient::ConnectToServer() {
  base::win::ScopedHandle pipe;
  if (pipe_handle_.IsValid()) {
    pipe.Set(pipe_handle_.Take());
  } else {
    pipe =
        ConnectToPipe(pipe_name_.c_str(), kPipeAccess, kPipeFlagsAndAttributes);
  }
  if (!pipe.IsValid())
    return pipe;
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!::SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr))
    pipe.Close();
  return pipe;
}

base::win::ScopedHandle CrashGenerationClient::ConnectToPipe(
    const wchar_t* pipe_name,
    DWORD pipe_access,
    DWORD flags_attrs) {
  const ULONGLONG deadline = ::GetTickCount64() + kConnectBudgetMs;
  // Whether a wait saw an instance free that someone else then took first.
  bool outrun = false;
  for (;;) {
    base::win::ScopedHandle pipe(::CreateFileW(pipe_name, pipe_access, 0,
                                               nullptr, OPEN_EXISTING,
                                               flags_attrs, nullptr));
    if (pipe.IsValid() || ::GetLastError() != ERROR_PIPE_BUSY)
      return pipe;
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline)
      return pipe;
    if (outrun) {
      // A process that connects again the moment it is dropped takes each
      // instance as soon as it is free, before a waiter is even woken: only
      // trying again at once competes with it, for the time left.
      ::SwitchToThread();
      continue;
    }
    // Whether the wait saw the pipe free or not, the next attempt says. A
    // pipe that is gone fails that attempt; one that stays busy ends the
    // wait with the time.
    outrun = ::WaitNamedPipeW(pipe_name, static_cast<DWORD>(deadline - now)) !=
             FALSE;
  }
}

bool CrashGenerationClient::RegisterClient(HANDLE pipe) {
  ProtocolMessage request = {};
  request.tag = MESSAGE_TAG_REGISTRATION_REQUEST;
  request.id = ::GetCurrentProcessId();
  request.dump_type = dump_type_;
  request.thread_id = &thread_id_;
  request.exception_pointers = &exception_pointers_;
  request.assert_info = &assert_info_;
  request.custom_entries = custom_info_.entries;
  request.custom_count = custom_info_.count;
  base::win::ScopedHandle io_event(
      ::CreateEventW(nullptr, /*bManualReset=*/TRUE, FALSE, nullptr));
  if (!io_event.IsValid())
    return false;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = io_event.Get();
  ProtocolMessage reply = {};
  DWORD bytes = 0;
  const BOOL transacted =
      ::TransactNamedPipe(pipe, &request, sizeof(request), &reply,
                          sizeof(reply), &bytes, &overlapped);
  if (!FinishPipeIo(pipe, &overlapped, transacted,
                    kRegistrationMessageTimeoutMs, &bytes) ||
      bytes != sizeof(reply) || !ValidateResponse(reply)) {
    return false;
  }
  // The server made these handles for this process: they are ours from
  // here on, whatever happens to the ack.
  base::win::ScopedHandle dump_request_event(reply.dump_request_handle);
  base::win::ScopedHandle dump_generated_event(reply.dump_generated_handle);
  base::win::ScopedHandle server_alive_mutex(reply.server_alive_handle);
  ProtocolMessage ack = {};
  ack.tag = MESSAGE_TAG_REGISTRATION_ACK;
  overlapped = {};
  overlapped.hEvent = io_event.Get();
  const BOOL written =
      ::WriteFile(pipe, &ack, sizeof(ack), &bytes, &overlapped);
  if (!FinishPipeIo(pipe, &overlapped, written, kRegistrationMessageTimeoutMs,
                    &bytes) ||
      bytes != sizeof(ack)) {
    return false;
  }
  dump_request_event_ = std::move(dump_request_event);
  dump_generated_event_ = std::move(dump_generated_event);
  server_alive_mutex_ = std::move(server_alive_mutex);
  server_pid_ = reply.id;
  return true;
}

bool CrashGenerationClient::ValidateResponse(const ProtocolMessage& msg) const {
  return msg.tag == MESSAGE_TAG_REGISTRATION_RESPONSE && msg.id &&
         msg.dump_request_handle && msg.dump_generated_handle &&
         msg.server_alive_handle;
}

namespace internal {

ScopedDumpRequestTimeoutForTesting::ScopedDumpRequestTimeoutForTesting(
    DWORD timeout_ms)
    : previous_(g_dump_request_timeout_ms) {
  g_dump_request_timeout_ms = timeout_ms;
}

ScopedDumpRequestTimeoutForTesting::~ScopedDumpRequestTimeoutForTesting() {
  g_dump_request_timeout_ms = previous_;
}

}  // namespace internal

}  // namespace crash_reporter
