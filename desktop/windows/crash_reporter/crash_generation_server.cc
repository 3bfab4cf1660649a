#include "desktop/windows/crash_reporter/crash_generation_server.h"

#include <utility>

#include "base/logging.h"
#include "desktop/windows/crash_reporter/client_info.h"
#include "desktop/windows/crash_reporter/minidump_generator.h"

namespace crash_reporter {

namespace {

// Duplex, overlapped, and refused when another server already owns the
// name (0x40080003).
const DWORD kPipeOpenMode =
    PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED;
static_assert(kPipeOpenMode == 0x40080003, "the pipe's open mode");
const DWORD kPipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE;
// One instance: registrations are served one after another, and a second
// client meanwhile finds the pipe busy and waits.
const DWORD kPipeInstances = 1;
// Only a size hint: a message of 80 bytes still passes whole.
const DWORD kPipeBufferSize = 64;

// How long destruction waits for the state machine to stop: 100 polls of
// 10 ms, one second.
const DWORD kShutdownPollIntervalMs = 10;
const int kShutdownPollAttempts = 100;

class AutoCriticalSection {
 public:
  explicit AutoCriticalSection(CRITICAL_SECTION* lock) : lock_(lock) {
    ::EnterCriticalSection(lock_);
  }
  ~AutoCriticalSection() { ::LeaveCriticalSection(lock_); }

 private:
  CRITICAL_SECTION* const lock_;

  DISALLOW_COPY_AND_ASSIGN(AutoCriticalSection);
};

// Closes, inside the client, the handles that |reply| carries there.
void CloseHandlesInClient(HANDLE client_process, const ProtocolMessage& reply) {
  for (HANDLE handle : {reply.dump_request_handle, reply.dump_generated_handle,
                        reply.server_alive_handle}) {
    if (handle) {
      ::DuplicateHandle(client_process, handle, nullptr, nullptr, 0, FALSE,
                        DUPLICATE_CLOSE_SOURCE);
    }
  }
}

}  // namespace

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
  HANDLE pipe_wait_handle;
  {
    AutoCriticalSection lock(&lock_);
    shutting_down_ = true;
    // From here on the state machine leaves the pipe and its wait alone.
    pipe_wait_handle = pipe_wait_handle_;
    pipe_wait_handle_ = nullptr;
  }
  if (pipe_wait_handle) {
    ::DisconnectNamedPipe(pipe_.Get());
    // A pipe that is waiting for a client cannot be disconnected (536), so
    // the state machine is woken directly to see the shutdown; on every
    // poll, since a step that was running resets the event when it starts
    // its next operation.
    for (int i = 0;
         i < kShutdownPollAttempts && server_state_ != IPC_SERVER_STATE_ERROR;
         ++i) {
      ::SetEvent(overlapped_event_.Get());
      ::Sleep(kShutdownPollIntervalMs);
    }
    ::UnregisterWaitEx(pipe_wait_handle, INVALID_HANDLE_VALUE);
  }
  if (pipe_.IsValid()) {
    CancelPendingIo();
    pipe_.Close();
  }
  for (const std::unique_ptr<ClientInfo>& client : clients_) {
    // The exit wait first: a running exit callback is then done with the
    // client's dump-request wait too.
    client->UnregisterProcessExitWait(ClientInfo::WaitForCallback::kYes);
    client->UnregisterDumpRequestWaitAndBlockUntilNoPending();
  }
  clients_.clear();
  if (server_alive_mutex_.IsValid()) {
    // Only the thread that started the server owns the mutex; destroyed on
    // another thread, the server leaves it to be abandoned when that thread
    // ends.
    ::ReleaseMutex(server_alive_mutex_.Get());
    server_alive_mutex_.Close();
  }
  overlapped_event_.Close();
  ::DeleteCriticalSection(&lock_);
}

bool CrashGenerationServer::Start() {
  if (server_state_ != IPC_SERVER_STATE_UNINITIALIZED)
    return false;
  server_state_ = IPC_SERVER_STATE_INITIAL;

  // Held for the server's whole life: a client waiting for a dump sees it
  // abandoned when this process dies.
  server_alive_mutex_.Set(::CreateMutexW(nullptr, TRUE, nullptr));
  if (!server_alive_mutex_.IsValid())
    return false;
  overlapped_event_.Set(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!overlapped_event_.IsValid())
    return false;
  overlapped_.hEvent = overlapped_event_.Get();
  if (!::RegisterWaitForSingleObject(&pipe_wait_handle_,
                                     overlapped_event_.Get(), OnPipeConnected,
                                     this, INFINITE, WT_EXECUTEINWAITTHREAD)) {
    pipe_wait_handle_ = nullptr;
    return false;
  }
  pipe_.Set(::CreateNamedPipeW(pipe_name_.c_str(), kPipeOpenMode, kPipeMode,
                               kPipeInstances, kPipeBufferSize, kPipeBufferSize,
                               0, pipe_security_attributes_));
  if (!pipe_.IsValid())
    return false;
  if (!::SetEvent(overlapped_event_.Get())) {
    server_state_ = IPC_SERVER_STATE_ERROR;
    return false;
  }
  return true;
}

// static
void CALLBACK CrashGenerationServer::OnPipeConnected(void* context,
                                                     BOOLEAN timer_or_wait) {
  static_cast<CrashGenerationServer*>(context)->HandleConnectionRequest();
}

// static
void CALLBACK CrashGenerationServer::OnDumpRequest(void* context,
                                                   BOOLEAN timer_or_wait) {
  ClientInfo* client_info = static_cast<ClientInfo*>(context);
  client_info->server()->HandleDumpRequest(client_info);
}

// static
void CALLBACK CrashGenerationServer::OnClientEnd(void* context,
                                                 BOOLEAN timer_or_wait) {
  ClientInfo* client_info = static_cast<ClientInfo*>(context);
  client_info->server()->HandleClientProcessExit(client_info);
}

void CrashGenerationServer::HandleConnectionRequest() {
  {
    AutoCriticalSection lock(&lock_);
    if (shutting_down_) {
      server_state_ = IPC_SERVER_STATE_ERROR;
      ::ResetEvent(overlapped_event_.Get());
      return;
    }
  }
  switch (server_state_) {
    case IPC_SERVER_STATE_ERROR:
      HandleErrorState();
      break;
    case IPC_SERVER_STATE_INITIAL:
      HandleInitialState();
      break;
    case IPC_SERVER_STATE_CONNECTING:
      HandleConnectingState();
      break;
    case IPC_SERVER_STATE_CONNECTED:
      HandleConnectedState();
      break;
    case IPC_SERVER_STATE_READING:
      HandleReadingState();
      break;
    case IPC_SERVER_STATE_READ_DONE:
      HandleReadDoneState();
      break;
    case IPC_SERVER_STATE_WRITING:
      HandleWritingState();
      break;
    case IPC_SERVER_STATE_WRITE_DONE:
      HandleWriteDoneState();
      break;
    case IPC_SERVER_STATE_READING_ACK:
      HandleReadingAckState();
      break;
    case IPC_SERVER_STATE_DISCONNECTING:
      HandleDisconnectingState();
      break;
    default:
      EnterErrorState();
      break;
  }
}

void CrashGenerationServer::HandleInitialState() {
  if (!::ResetEvent(overlapped_event_.Get())) {
    EnterErrorState();
    return;
  }
  // An overlapped connect never completes at once.
  if (::ConnectNamedPipe(pipe_.Get(), &overlapped_)) {
    EnterErrorState();
    return;
  }
  switch (::GetLastError()) {
    case ERROR_PIPE_CONNECTED:
      // The client came before the connect; no completion will set the
      // event.
      EnterStateImmediately(IPC_SERVER_STATE_CONNECTED);
      break;
    case ERROR_IO_PENDING:
      EnterStateWhenPending(IPC_SERVER_STATE_CONNECTING);
      break;
    default:
      EnterErrorState();
      break;
  }
}

void CrashGenerationServer::HandleConnectingState() {
  DWORD bytes = 0;
  if (::GetOverlappedResult(pipe_.Get(), &overlapped_, &bytes, FALSE)) {
    EnterStateImmediately(IPC_SERVER_STATE_CONNECTED);
    return;
  }
  if (::GetLastError() == ERROR_IO_INCOMPLETE)
    return;
  EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
}

void CrashGenerationServer::HandleConnectedState() {
  message_ = {};
  DWORD bytes = 0;
  if (::ReadFile(pipe_.Get(), &message_, sizeof(message_), &bytes,
                 &overlapped_) ||
      ::GetLastError() == ERROR_IO_PENDING) {
    EnterStateWhenPending(IPC_SERVER_STATE_READING);
    return;
  }
  EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
}

void CrashGenerationServer::HandleReadingState() {
  DWORD bytes = 0;
  if (::GetOverlappedResult(pipe_.Get(), &overlapped_, &bytes, FALSE) &&
      bytes == sizeof(message_)) {
    EnterStateImmediately(IPC_SERVER_STATE_READ_DONE);
    return;
  }
  EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
}

void CrashGenerationServer::HandleReadDoneState() {
  if (message_.tag == MESSAGE_TAG_UPLOAD_REQUEST) {
    if (upload_request_callback_)
      upload_request_callback_(upload_context_, message_.id);
    EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
    return;
  }
  if (!IsValidRegistrationRequest(message_)) {
    EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
    return;
  }
  auto client_info = std::make_unique<ClientInfo>(
      this, message_.id, message_.dump_type, message_.thread_id,
      message_.exception_pointers, message_.assert_info,
      CustomClientInfo{message_.custom_entries,
                       static_cast<size_t>(message_.custom_count)});
  ClientInfo* const client = client_info.get();
  if (!client_info->Initialize() || !RespondToClient(std::move(client_info))) {
    EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
    return;
  }
  // Owned by the list now, and gone when the client ends before its ack:
  // only compared, never followed, until it is found in the list.
  registered_client_ = client;
  // The response's completion, at once or later, sets the event.
  EnterStateWhenPending(IPC_SERVER_STATE_WRITING);
}

void CrashGenerationServer::HandleWritingState() {
  DWORD bytes = 0;
  if (::GetOverlappedResult(pipe_.Get(), &overlapped_, &bytes, FALSE)) {
    EnterStateImmediately(IPC_SERVER_STATE_WRITE_DONE);
    return;
  }
  EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
}

void CrashGenerationServer::HandleWriteDoneState() {
  // The ack; its contents are not examined.
  DWORD bytes = 0;
  if (::ReadFile(pipe_.Get(), &message_, sizeof(message_), &bytes,
                 &overlapped_)) {
    EnterStateImmediately(IPC_SERVER_STATE_READING_ACK);
  } else if (::GetLastError() == ERROR_IO_PENDING) {
    EnterStateWhenPending(IPC_SERVER_STATE_READING_ACK);
  } else {
    EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
  }
}

void CrashGenerationServer::HandleReadingAckState() {
  DWORD bytes = 0;
  if (::GetOverlappedResult(pipe_.Get(), &overlapped_, &bytes, FALSE) &&
      connect_callback_) {
    AutoCriticalSection lock(&lock_);
    for (const std::unique_ptr<ClientInfo>& client : clients_) {
      if (client.get() == registered_client_) {
        connect_callback_(connect_context_, client.get());
        break;
      }
    }
  }
  EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
}

void CrashGenerationServer::HandleDisconnectingState() {
  registered_client_ = nullptr;
  overlapped_ = {};
  overlapped_.hEvent = overlapped_event_.Get();
  if (!::ResetEvent(overlapped_event_.Get()) ||
      !::DisconnectNamedPipe(pipe_.Get())) {
    EnterErrorState();
    return;
  }
  bool shutting_down;
  {
    AutoCriticalSection lock(&lock_);
    shutting_down = shutting_down_;
  }
  // When shutting down, the error state is where destruction waits.
  if (shutting_down)
    EnterErrorState();
  else
    EnterStateImmediately(IPC_SERVER_STATE_INITIAL);
}

void CrashGenerationServer::HandleErrorState() {
  AutoCriticalSection lock(&lock_);
  if (shutting_down_)
    return;
  // From inside its own callback the wait can only be unregistered without
  // waiting. The event stays open until destruction: the wait thread may
  // still look at it while the unregistration completes.
  if (pipe_wait_handle_) {
    ::UnregisterWaitEx(pipe_wait_handle_, nullptr);
    pipe_wait_handle_ = nullptr;
  }
  pipe_.Close();
}

void CrashGenerationServer::EnterErrorState() {
  server_state_ = IPC_SERVER_STATE_ERROR;
  ::SetEvent(overlapped_event_.Get());
}

void CrashGenerationServer::EnterStateWhenPending(ServerState state) {
  server_state_ = state;
}

void CrashGenerationServer::EnterStateImmediately(ServerState state) {
  server_state_ = state;
  if (!::SetEvent(overlapped_event_.Get()))
    EnterErrorState();
}

void CrashGenerationServer::CancelPendingIo() {
  // The operation still writes into |overlapped_| when it ends, so it must
  // have ended before the record is reused or freed. The event is reset
  // first, so that only that end can set it.
  ::ResetEvent(overlapped_event_.Get());
  if (::CancelIoEx(pipe_.Get(), &overlapped_)) {
    DWORD bytes = 0;
    ::GetOverlappedResult(pipe_.Get(), &overlapped_, &bytes, TRUE);
  }
}

bool CrashGenerationServer::IsValidRegistrationRequest(
    const ProtocolMessage& message) const {
  if (message.tag != MESSAGE_TAG_REGISTRATION_REQUEST || !message.id ||
      !message.thread_id || !message.exception_pointers ||
      !message.assert_info) {
    return false;
  }
  // The server opens the named process with full access, duplicates handles
  // into it and reads its memory, and the pipe is open to low-integrity
  // processes: only the process at the other end may name itself.
  ULONG client_pid = 0;
  if (!::GetNamedPipeClientProcessId(pipe_.Get(), &client_pid)) {
    PLOG(WARNING) << "GetNamedPipeClientProcessId failed";
    return false;
  }
  if (client_pid != message.id) {
    LOG(WARNING) << "Refused the registration of process " << message.id
                 << " sent by process " << client_pid;
    return false;
  }
  return true;
}

bool CrashGenerationServer::RespondToClient(
    std::unique_ptr<ClientInfo> client_info) {
  ProtocolMessage reply;
  if (!PrepareReply(*client_info, &reply))
    return false;
  DWORD bytes = 0;
  if (!::WriteFile(pipe_.Get(), &reply, sizeof(reply), &bytes, &overlapped_) &&
      ::GetLastError() != ERROR_IO_PENDING) {
    CloseHandlesInClient(client_info->process_handle(), reply);
    return false;
  }
  if (!AddClient(std::move(client_info))) {
    // The response may still be on its way; it must end before the
    // disconnect reuses the overlapped record.
    CancelPendingIo();
    return false;
  }
  return true;
}

bool CrashGenerationServer::PrepareReply(const ClientInfo& client_info,
                                         ProtocolMessage* reply) const {
  *reply = {};
  reply->tag = MESSAGE_TAG_REGISTRATION_RESPONSE;
  reply->id = ::GetCurrentProcessId();
  // The client only sets the request event, waits for and resets the
  // generated event, and waits on the mutex.
  const struct {
    HANDLE source;
    DWORD access;
    HANDLE* target;
  } kHandles[] = {
      {client_info.dump_requested_handle(), EVENT_MODIFY_STATE,
       &reply->dump_request_handle},
      {client_info.dump_generated_handle(), SYNCHRONIZE | EVENT_MODIFY_STATE,
       &reply->dump_generated_handle},
      {server_alive_mutex_.Get(), SYNCHRONIZE, &reply->server_alive_handle},
  };
  for (const auto& handle : kHandles) {
    if (!::DuplicateHandle(::GetCurrentProcess(), handle.source,
                           client_info.process_handle(), handle.target,
                           handle.access, FALSE, 0)) {
      *handle.target = nullptr;
      CloseHandlesInClient(client_info.process_handle(), *reply);
      return false;
    }
  }
  return true;
}

bool CrashGenerationServer::AddClient(std::unique_ptr<ClientInfo> client_info) {
  HANDLE wait_handle = nullptr;
  if (!::RegisterWaitForSingleObject(
          &wait_handle, client_info->dump_requested_handle(), OnDumpRequest,
          client_info.get(), INFINITE,
          WT_EXECUTEINWAITTHREAD | WT_EXECUTELONGFUNCTION)) {
    return false;
  }
  client_info->set_dump_request_wait_handle(wait_handle);
  wait_handle = nullptr;
  if (!::RegisterWaitForSingleObject(
          &wait_handle, client_info->process_handle(), OnClientEnd,
          client_info.get(), INFINITE, WT_EXECUTEONLYONCE)) {
    client_info->UnregisterDumpRequestWaitAndBlockUntilNoPending();
    return false;
  }
  client_info->set_process_exit_wait_handle(wait_handle);
  {
    AutoCriticalSection lock(&lock_);
    if (!shutting_down_) {
      clients_.push_back(std::move(client_info));
      return true;
    }
  }
  client_info->UnregisterProcessExitWait(ClientInfo::WaitForCallback::kYes);
  client_info->UnregisterDumpRequestWaitAndBlockUntilNoPending();
  return false;
}

void CrashGenerationServer::HandleDumpRequest(ClientInfo* client_info) {
  if (pre_fetch_custom_info_) {
    // Without a copy the dump callback sees no crash keys; the dump is still
    // made.
    (void)client_info->PopulateCustomInfo();
  }
  std::wstring dump_path;
  const bool dumped =
      !generate_dumps_ || GenerateDump(*client_info, &dump_path);
  if (dumped && dump_callback_) {
    dump_callback_(dump_context_, client_info,
                   dump_path.empty() ? nullptr : &dump_path);
  }
  // Also after a failure: the client must not wait for nothing.
  ::SetEvent(client_info->dump_generated_handle());
  ::ResetEvent(client_info->dump_requested_handle());
}

void CrashGenerationServer::HandleClientProcessExit(ClientInfo* client_info) {
  client_info->UnregisterDumpRequestWaitAndBlockUntilNoPending();
  if (exit_callback_)
    exit_callback_(exit_context_, client_info);
  std::unique_ptr<ClientInfo> removed;
  {
    AutoCriticalSection lock(&lock_);
    // While shutting down, destruction owns the list and its clients.
    if (shutting_down_)
      return;
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
      if (it->get() == client_info) {
        removed = std::move(*it);
        clients_.erase(it);
        break;
      }
    }
  }
  if (removed)
    removed->UnregisterProcessExitWait(ClientInfo::WaitForCallback::kNo);
}

bool CrashGenerationServer::GenerateDump(const ClientInfo& client,
                                         std::wstring* dump_path) {
  EXCEPTION_POINTERS* exception_pointers = nullptr;
  DWORD thread_id = 0;
  if (!client.GetClientExceptionPointers(&exception_pointers) ||
      !client.GetClientThreadId(&thread_id)) {
    return false;
  }
  MinidumpGenerator generator(dump_path_, client.process_handle(), client.pid(),
                              thread_id, ::GetCurrentThreadId(),
                              exception_pointers, client.assert_info(),
                              static_cast<MINIDUMP_TYPE>(client.dump_type()),
                              /*is_client_pointers=*/true);
  return generator.GenerateDumpFile(dump_path) && generator.WriteMinidump();
}

}  // namespace crash_reporter
