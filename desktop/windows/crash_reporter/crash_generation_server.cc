#include "desktop/windows/crash_reporter/crash_generation_server.h"

#include <atomic>
#include <utility>

#include "base/logging.h"
#include "base/win/scoped_thread_pool_wait.h"
#include "desktop/windows/crash_reporter/client_info.h"
#include "desktop/windows/crash_reporter/minidump_generator.h"

namespace crash_reporter {

namespace {

// Duplex and overlapped; the first instance is refused when the name exists
// already (0x40080003): the server never shares its name with another
// process's instances, which could take its clients.
const DWORD kPipeOpenMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
const DWORD kFirstPipeOpenMode = kPipeOpenMode | FILE_FLAG_FIRST_PIPE_INSTANCE;
static_assert(kFirstPipeOpenMode == 0x40080003, "the pipe's open mode");
const DWORD kPipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE;
// Only a size hint: a message of 80 bytes still passes whole.
const DWORD kPipeBufferSize = 64;

size_t g_max_clients = CrashGenerationServer::kMaxClients;
DWORD g_client_message_timeout_ms =
    CrashGenerationServer::kClientMessageTimeoutMs;

using WaitForCallback = base::win::ScopedThreadPoolWait::WaitForCallback;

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

// One instance of the pipe: it listens, serves one connection at a time
// and listens again. Its steps run one at a time in the wait thread: each
// step ends by registering a one-shot wait for the next, on the instance's
// event, with the time its client has left when one is awaited.
class CrashGenerationServer::PipeInstance {
 public:
  explicit PipeInstance(CrashGenerationServer* server) : server_(server) {}

  // Creates the instance (|first|: the one that claims the name) and starts
  // listening. False on any failure.
  [[nodiscard]] bool Start(bool first);

  // With the server shutting down: waits until no step runs any more, then
  // ends the operation in flight and closes the pipe.
  void Stop();

 private:
  static void CALLBACK OnPipeEvent(void* context, BOOLEAN timed_out);
  void HandleEvent(bool timed_out);
  // Drops a client whose message is overdue.
  void HandleTimeOut();
  void HandleInitialState();
  void HandleConnectingState();
  void HandleConnectedState();
  void HandleReadingState();
  void HandleReadDoneState();
  void HandleWritingState();
  void HandleWriteDoneState();
  void HandleReadingAckState();
  void HandleDisconnectingState();
  void HandleErrorState();
  void EnterErrorState();
  void EnterStateWhenPending(ServerState state);
  void EnterStateImmediately(ServerState state);
  // Registers the wait for the next step, unless the server is shutting
  // down or the instance has stopped. Last thing of a step: the next one
  // may run at once.
  void WaitForNextStep();
  // Cancels the pipe operation in flight, if any, and waits for its end.
  void CancelPendingIo();
  // Counts the process at the other end as the one that holds this
  // instance. False when that process holds another instance already, or
  // cannot be told: the connection is then dropped before anything is read.
  [[nodiscard]] bool ClaimForClientProcess();
  // The process at the other end holds this instance no more. Under the
  // server's lock.
  void ReleaseClientProcessLocked();

  // Whether |message| is a well-formed registration request from the
  // process at the other end of the pipe.
  [[nodiscard]] bool IsValidRegistrationRequest(
      const ProtocolMessage& message) const;
  // Takes the client; on failure it is destroyed.
  [[nodiscard]] bool RespondToClient(std::unique_ptr<ClientInfo> client_info);

  CrashGenerationServer* const server_;
  base::win::ScopedHandle pipe_;
  OVERLAPPED overlapped_ = {};
  base::win::ScopedHandle event_;
  // The latest wait registered on |event_|; its callback may be running.
  // Under the server's lock.
  base::win::ScopedThreadPoolWait wait_;
  // Written and read by the steps, which run one at a time but not always
  // on the same wait thread: the next step's wait is registered before the
  // current step has returned.
  std::atomic<ServerState> state_{IPC_SERVER_STATE_UNINITIALIZED};
  // Whether the pending operation is one with a connected client, and when
  // it is overdue (GetTickCount64).
  bool awaiting_client_ = false;
  ULONGLONG deadline_ = 0;
  ProtocolMessage message_ = {};
  // The client being registered, owned by the server's list (see
  // HandleReadDoneState()).
  ClientInfo* registered_client_ = nullptr;
  // The process that holds this instance, counted in the server's
  // |pipe_holders_|; 0 while none does. Under the server's lock.
  DWORD client_pid_ = 0;

  DISALLOW_COPY_AND_ASSIGN(PipeInstance);
};

bool CrashGenerationServer::PipeInstance::Start(bool first) {
  state_ = IPC_SERVER_STATE_INITIAL;
  event_.Set(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event_.IsValid())
    return false;
  overlapped_.hEvent = event_.Get();
  pipe_.Set(::CreateNamedPipeW(server_->options_.pipe_name.c_str(),
                               first ? kFirstPipeOpenMode : kPipeOpenMode,
                               kPipeMode, kPipeInstances, kPipeBufferSize,
                               kPipeBufferSize, 0,
                               server_->options_.pipe_security_attributes));
  if (!pipe_.IsValid())
    return false;
  if (!::SetEvent(event_.Get())) {
    state_ = IPC_SERVER_STATE_ERROR;
    return false;
  }
  WaitForNextStep();
  base::AutoLock lock(server_->lock_);
  return wait_.is_registered();
}

void CrashGenerationServer::PipeInstance::Stop() {
  base::win::ScopedThreadPoolWait wait;
  {
    base::AutoLock lock(server_->lock_);
    wait = std::move(wait_);
  }
  // No step registers another wait from here on; this one's step, if it
  // runs, is waited for.
  (void)wait.Unregister(WaitForCallback::kYes);
  if (pipe_.IsValid()) {
    CancelPendingIo();
    pipe_.Close();
  }
  base::AutoLock lock(server_->lock_);
  ReleaseClientProcessLocked();
}

// static
void CALLBACK
CrashGenerationServer::PipeInstance::OnPipeEvent(void* context,
                                                 BOOLEAN timed_out) {
  static_cast<PipeInstance*>(context)->HandleEvent(timed_out != FALSE);
}

void CrashGenerationServer::PipeInstance::HandleEvent(bool timed_out) {
  {
    base::AutoLock lock(server_->lock_);
    if (server_->shutting_down_) {
      state_ = IPC_SERVER_STATE_ERROR;
      ::ResetEvent(event_.Get());
      return;
    }
  }
  if (timed_out) {
    HandleTimeOut();
    WaitForNextStep();
    return;
  }
  switch (state_) {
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
  WaitForNextStep();
}

void CrashGenerationServer::PipeInstance::HandleTimeOut() {
  // Only a pending operation with the client has a time limit.
  if (!awaiting_client_ || ::GetTickCount64() < deadline_)
    return;
  LOG(WARNING) << "A crash pipe client stalled in state " << state_.load()
               << "; disconnected";
  CancelPendingIo();
  EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
}

void CrashGenerationServer::PipeInstance::HandleInitialState() {
  if (!::ResetEvent(event_.Get())) {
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

void CrashGenerationServer::PipeInstance::HandleConnectingState() {
  DWORD bytes = 0;
  if (::GetOverlappedResult(pipe_.Get(), &overlapped_, &bytes, FALSE)) {
    EnterStateImmediately(IPC_SERVER_STATE_CONNECTED);
    return;
  }
  if (::GetLastError() == ERROR_IO_INCOMPLETE)
    return;
  EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
}

void CrashGenerationServer::PipeInstance::HandleConnectedState() {
  if (!ClaimForClientProcess()) {
    EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
    return;
  }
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

void CrashGenerationServer::PipeInstance::HandleReadingState() {
  DWORD bytes = 0;
  if (::GetOverlappedResult(pipe_.Get(), &overlapped_, &bytes, FALSE) &&
      bytes == sizeof(message_)) {
    EnterStateImmediately(IPC_SERVER_STATE_READ_DONE);
    return;
  }
  EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
}

void CrashGenerationServer::PipeInstance::HandleReadDoneState() {
  if (message_.tag == MESSAGE_TAG_UPLOAD_REQUEST) {
    server_->delegate_->OnClientUploadRequested(message_.id);
    EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
    return;
  }
  if (!IsValidRegistrationRequest(message_)) {
    EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
    return;
  }
  bool can_add;
  {
    base::AutoLock lock(server_->lock_);
    can_add = server_->CanAddClientLocked(message_.id);
  }
  if (!can_add) {
    LOG(WARNING) << "Refused the registration of process " << message_.id
                 << ": registered already, or no room for another client";
    EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
    return;
  }
  auto client_info = std::make_unique<ClientInfo>(
      server_, message_.id, message_.dump_type, message_.thread_id,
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

void CrashGenerationServer::PipeInstance::HandleWritingState() {
  DWORD bytes = 0;
  if (::GetOverlappedResult(pipe_.Get(), &overlapped_, &bytes, FALSE)) {
    EnterStateImmediately(IPC_SERVER_STATE_WRITE_DONE);
    return;
  }
  EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
}

void CrashGenerationServer::PipeInstance::HandleWriteDoneState() {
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

void CrashGenerationServer::PipeInstance::HandleReadingAckState() {
  DWORD bytes = 0;
  if (::GetOverlappedResult(pipe_.Get(), &overlapped_, &bytes, FALSE)) {
    base::AutoLock lock(server_->lock_);
    for (const std::unique_ptr<ClientInfo>& client : server_->clients_) {
      if (client.get() == registered_client_) {
        server_->delegate_->OnClientConnected(*client);
        break;
      }
    }
  }
  EnterStateImmediately(IPC_SERVER_STATE_DISCONNECTING);
}

void CrashGenerationServer::PipeInstance::HandleDisconnectingState() {
  registered_client_ = nullptr;
  overlapped_ = {};
  overlapped_.hEvent = event_.Get();
  const bool disconnected =
      ::ResetEvent(event_.Get()) && ::DisconnectNamedPipe(pipe_.Get());
  bool shutting_down;
  {
    base::AutoLock lock(server_->lock_);
    // Only once the other end is off the instance (or the instance is about
    // to be closed): the process may take another one from now on.
    ReleaseClientProcessLocked();
    shutting_down = server_->shutting_down_;
  }
  if (!disconnected || shutting_down)
    EnterErrorState();
  else
    EnterStateImmediately(IPC_SERVER_STATE_INITIAL);
}

void CrashGenerationServer::PipeInstance::HandleErrorState() {
  base::AutoLock lock(server_->lock_);
  if (server_->shutting_down_)
    return;
  // This instance serves no one any more; the others go on. Without a pipe
  // no further step is waited for; the last wait is unregistered with the
  // server.
  pipe_.Close();
  ReleaseClientProcessLocked();
}

void CrashGenerationServer::PipeInstance::EnterErrorState() {
  state_ = IPC_SERVER_STATE_ERROR;
  awaiting_client_ = false;
  ::SetEvent(event_.Get());
}

void CrashGenerationServer::PipeInstance::EnterStateWhenPending(
    ServerState state) {
  state_ = state;
  // Connecting waits for a client as long as it takes; the operations with
  // a connected client each get their time.
  awaiting_client_ = state != IPC_SERVER_STATE_CONNECTING;
  if (awaiting_client_)
    deadline_ = ::GetTickCount64() + g_client_message_timeout_ms;
}

void CrashGenerationServer::PipeInstance::EnterStateImmediately(
    ServerState state) {
  state_ = state;
  awaiting_client_ = false;
  if (!::SetEvent(event_.Get()))
    EnterErrorState();
}

void CrashGenerationServer::PipeInstance::WaitForNextStep() {
  DWORD timeout_ms = INFINITE;
  if (awaiting_client_) {
    const ULONGLONG now = ::GetTickCount64();
    timeout_ms = now < deadline_ ? static_cast<DWORD>(deadline_ - now) : 0;
  }
  base::AutoLock lock(server_->lock_);
  // Stopping leaves the last wait to Stop(), which waits for its step.
  if (server_->shutting_down_ || !pipe_.IsValid())
    return;
  base::win::ScopedThreadPoolWait next_wait;
  if (!next_wait.Register(event_.Get(), OnPipeEvent, this, timeout_ms,
                          WT_EXECUTEINWAITTHREAD | WT_EXECUTEONLYONCE)) {
    PLOG(ERROR) << "Cannot wait for the crash pipe; one instance stops";
    pipe_.Close();
    ReleaseClientProcessLocked();
    return;
  }
  // The wait that ran this step: from inside its own callback only without
  // waiting, and the callback is about to return anyway.
  (void)wait_.Unregister(WaitForCallback::kNo);
  wait_ = std::move(next_wait);
}

void CrashGenerationServer::PipeInstance::CancelPendingIo() {
  // The operation still writes into |overlapped_| when it ends, so it must
  // have ended before the record is reused or freed. The event is reset
  // first, so that only that end can set it.
  ::ResetEvent(event_.Get());
  if (::CancelIoEx(pipe_.Get(), &overlapped_)) {
    DWORD bytes = 0;
    ::GetOverlappedResult(pipe_.Get(), &overlapped_, &bytes, TRUE);
  }
}

bool CrashGenerationServer::PipeInstance::ClaimForClientProcess() {
  // Neither refusal is logged but verbosely: a process whose threads
  // reconnect as soon as they are dropped makes a connection every few
  // milliseconds.
  ULONG pid = 0;
  if (!::GetNamedPipeClientProcessId(pipe_.Get(), &pid) || !pid) {
    VPLOG(1) << "GetNamedPipeClientProcessId failed";
    return false;
  }
  base::AutoLock lock(server_->lock_);
  // Such a process would otherwise keep every instance busy, and an
  // installer process would find the pipe busy for longer than it waits.
  if (!server_->pipe_holders_.insert(pid).second) {
    VLOG(1) << "Dropped a crash pipe connection of process " << pid
            << ", which holds another instance";
    return false;
  }
  client_pid_ = pid;
  return true;
}

void CrashGenerationServer::PipeInstance::ReleaseClientProcessLocked() {
  if (!client_pid_)
    return;
  server_->pipe_holders_.erase(client_pid_);
  client_pid_ = 0;
}

bool CrashGenerationServer::PipeInstance::IsValidRegistrationRequest(
    const ProtocolMessage& message) const {
  if (message.tag != MESSAGE_TAG_REGISTRATION_REQUEST || !message.id ||
      !message.thread_id || !message.exception_pointers ||
      !message.assert_info) {
    return false;
  }
  // The server opens the named process with full access, duplicates handles
  // into it and reads its memory, and the pipe is open to low-integrity
  // processes: only the process at the other end may name itself.
  DWORD client_pid;
  {
    base::AutoLock lock(server_->lock_);
    client_pid = client_pid_;
  }
  if (client_pid != message.id) {
    LOG(WARNING) << "Refused the registration of process " << message.id
                 << " sent by process " << client_pid;
    return false;
  }
  return true;
}

bool CrashGenerationServer::PipeInstance::RespondToClient(
    std::unique_ptr<ClientInfo> client_info) {
  ProtocolMessage reply;
  if (!server_->PrepareReply(*client_info, &reply))
    return false;
  // In the list before the reply goes: the client may use the handles as
  // soon as it has them.
  if (!server_->AddClient(&client_info)) {
    CloseHandlesInClient(client_info->process_handle(), reply);
    return false;
  }
  DWORD bytes = 0;
  // A client that is gone before it read the reply stays in the list until
  // its process ends, as one that never acknowledges it.
  return ::WriteFile(pipe_.Get(), &reply, sizeof(reply), &bytes,
                     &overlapped_) ||
         ::GetLastError() == ERROR_IO_PENDING;
}

CrashGenerationServer::CrashGenerationServer(const Options& options,
                                             Delegate* delegate)
    : options_(options), delegate_(delegate ? delegate : &no_delegate_) {}

CrashGenerationServer::~CrashGenerationServer() {
  {
    base::AutoLock lock(lock_);
    shutting_down_ = true;
  }
  // From here on no step starts another; each instance waits for its step
  // that runs.
  for (const std::unique_ptr<PipeInstance>& pipe : pipes_)
    pipe->Stop();
  pipes_.clear();
  for (const std::unique_ptr<ClientInfo>& client : clients_) {
    // The exit wait first: a running exit callback is then done with the
    // client's dump-request wait too.
    (void)client->process_exit_wait()->Unregister(WaitForCallback::kYes);
    (void)client->dump_request_wait()->Unregister(WaitForCallback::kYes);
  }
  clients_.clear();
  if (server_alive_mutex_.IsValid()) {
    // Only the thread that started the server owns the mutex; destroyed on
    // another thread, the server leaves it to be abandoned when that thread
    // ends.
    ::ReleaseMutex(server_alive_mutex_.Get());
    server_alive_mutex_.Close();
  }
}

bool CrashGenerationServer::Start() {
  if (started_)
    return false;
  started_ = true;

  // Held for the server's whole life: a client waiting for a dump sees it
  // abandoned when this process dies.
  server_alive_mutex_.Set(::CreateMutexW(nullptr, TRUE, nullptr));
  if (!server_alive_mutex_.IsValid())
    return false;
  for (DWORD i = 0; i < kPipeInstances; ++i) {
    pipes_.push_back(std::make_unique<PipeInstance>(this));
    if (!pipes_.back()->Start(/*first=*/i == 0))
      return false;
  }
  return true;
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

bool CrashGenerationServer::CanAddClientLocked(DWORD pid) const {
  if (shutting_down_ || clients_.size() >= g_max_clients)
    return false;
  // The server holds each client's process handle, so the id of a listed
  // process is not given to another one while it is listed.
  for (const std::unique_ptr<ClientInfo>& client : clients_) {
    if (client->pid() == pid)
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

bool CrashGenerationServer::AddClient(
    std::unique_ptr<ClientInfo>* client_info) {
  ClientInfo* const client = client_info->get();
  // Checked again with the waits registered under the lock: another
  // instance may have registered the same process meanwhile.
  base::AutoLock lock(lock_);
  if (!CanAddClientLocked(client->pid()))
    return false;
  // Dump requests run on pool threads, not in the wait thread that serves
  // the pipe and the other clients' requests: a dump takes long.
  if (!client->dump_request_wait()->Register(client->dump_requested_handle(),
                                             OnDumpRequest, client, INFINITE,
                                             WT_EXECUTELONGFUNCTION)) {
    return false;
  }
  if (!client->process_exit_wait()->Register(client->process_handle(),
                                             OnClientEnd, client, INFINITE,
                                             WT_EXECUTEONLYONCE)) {
    (void)client->dump_request_wait()->Unregister(WaitForCallback::kYes);
    return false;
  }
  clients_.push_back(std::move(*client_info));
  return true;
}

void CrashGenerationServer::HandleDumpRequest(ClientInfo* client_info) {
  // One request of a client at a time: a second one that comes meanwhile
  // (another crashing thread, or a client that sets its event again) is
  // answered by the end of the first.
  if (!client_info->BeginDumpRequest())
    return;
  if (pre_fetch_custom_info_) {
    // Without a copy the dump callback sees no crash keys; the dump is still
    // made.
    (void)client_info->PopulateCustomInfo();
  }
  std::wstring dump_path;
  const bool dumped =
      !options_.generate_dumps || GenerateDump(*client_info, &dump_path);
  if (dumped) {
    delegate_->OnClientDumpRequested(*client_info,
                                     dump_path.empty() ? nullptr : &dump_path);
  }
  // Also after a failure: the client must not wait for nothing. The
  // request event reset itself when the wait took it.
  ::SetEvent(client_info->dump_generated_handle());
  client_info->EndDumpRequest();
}

void CrashGenerationServer::HandleClientProcessExit(ClientInfo* client_info) {
  (void)client_info->dump_request_wait()->Unregister(WaitForCallback::kYes);
  delegate_->OnClientExited(*client_info);
  std::unique_ptr<ClientInfo> removed;
  {
    base::AutoLock lock(lock_);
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
    (void)removed->process_exit_wait()->Unregister(WaitForCallback::kNo);
}

bool CrashGenerationServer::GenerateDump(const ClientInfo& client,
                                         std::wstring* dump_path) {
  EXCEPTION_POINTERS* exception_pointers = nullptr;
  DWORD thread_id = 0;
  if (!client.GetClientExceptionPointers(&exception_pointers) ||
      !client.GetClientThreadId(&thread_id)) {
    return false;
  }
  MinidumpGenerator generator(options_.dump_folder, client.process_handle(),
                              client.pid(), thread_id, ::GetCurrentThreadId(),
                              exception_pointers, client.assert_info(),
                              static_cast<MINIDUMP_TYPE>(client.dump_type()),
                              /*is_client_pointers=*/true);
  return generator.GenerateDumpFile(dump_path) && generator.WriteMinidump();
}

namespace internal {

ScopedMaxClientsForTesting::ScopedMaxClientsForTesting(size_t max_clients)
    : previous_(g_max_clients) {
  g_max_clients = max_clients;
}

ScopedMaxClientsForTesting::~ScopedMaxClientsForTesting() {
  g_max_clients = previous_;
}

ScopedClientMessageTimeoutForTesting::ScopedClientMessageTimeoutForTesting(
    DWORD timeout_ms)
    : previous_(g_client_message_timeout_ms) {
  g_client_message_timeout_ms = timeout_ms;
}

ScopedClientMessageTimeoutForTesting::~ScopedClientMessageTimeoutForTesting() {
  g_client_message_timeout_ms = previous_;
}

}  // namespace internal

}  // namespace crash_reporter
