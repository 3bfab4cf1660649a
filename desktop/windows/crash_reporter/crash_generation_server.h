// The crash reporter's end of the crash pipe. Clients register once; on a
// crash a client sets its dump-request event and the server reads what it
// needs out of the client, calls the dump callback and signals back.
//
//   CrashGenerationServer server(pipe_name, &security_attributes,
//                                nullptr, nullptr,         // connect
//                                &OnDumpRequest, context,  // dump
//                                nullptr, nullptr,         // exit
//                                nullptr, nullptr,         // upload
//                                /*generate_dumps=*/false, nullptr);
//   if (!server.Start())
//     return -1;
//
// The state machine runs in the system thread pool's wait thread; the
// callbacks run on thread-pool threads, several clients at once.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_GENERATION_SERVER_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_GENERATION_SERVER_H_

#include <windows.h>

#include <list>
#include <memory>
#include <string>

#include "base/macros.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"

namespace crash_reporter {

class ClientInfo;

class CrashGenerationServer {
 public:
  // A client completed its registration (called under the server's lock).
  typedef void (*OnClientConnectedCallback)(void* context,
                                            const ClientInfo* client_info);
  // A client asked for a dump; |dump_path| is null when no dump was written.
  typedef void (*OnClientDumpRequestCallback)(void* context,
                                              const ClientInfo* client_info,
                                              const std::wstring* dump_path);
  // A client process ended.
  typedef void (*OnClientExitedCallback)(void* context,
                                         const ClientInfo* client_info);
  // A client sent an upload request naming |crash_id|.
  typedef void (*OnClientUploadRequestCallback)(void* context, DWORD crash_id);

  enum ServerState {
    IPC_SERVER_STATE_UNINITIALIZED = 0,
    IPC_SERVER_STATE_ERROR = 1,
    IPC_SERVER_STATE_INITIAL = 2,
    IPC_SERVER_STATE_CONNECTING = 3,
    IPC_SERVER_STATE_CONNECTED = 4,
    IPC_SERVER_STATE_READING = 5,
    IPC_SERVER_STATE_READ_DONE = 6,
    IPC_SERVER_STATE_WRITING = 7,
    IPC_SERVER_STATE_WRITE_DONE = 8,
    IPC_SERVER_STATE_READING_ACK = 9,
    IPC_SERVER_STATE_DISCONNECTING = 10,
  };

  // Any callback may be null. |pipe_security_attributes| may be null and
  // must outlive Start(). With |generate_dumps| the server writes each dump
  // into |dump_path| itself.
  CrashGenerationServer(const std::wstring& pipe_name,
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
                        const std::wstring* dump_path);
  // Stops serving, waits for running callbacks, forgets every client and
  // releases the server-alive mutex, so that clients waiting on it return.
  ~CrashGenerationServer();

  // Creates the pipe and starts serving. Only once; false on any failure.
  [[nodiscard]] bool Start();

 private:
  // The state machine and its steps, one per state.
  static void CALLBACK OnPipeConnected(void* context, BOOLEAN timer_or_wait);
  static void CALLBACK OnDumpRequest(void* context, BOOLEAN timer_or_wait);
  static void CALLBACK OnClientEnd(void* context, BOOLEAN timer_or_wait);
  void HandleConnectionRequest();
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
  // Cancels the pipe operation in flight, if any, and waits for its end.
  void CancelPendingIo();

  // Whether |message| is a well-formed registration request from the
  // process at the other end of the pipe.
  [[nodiscard]] bool IsValidRegistrationRequest(
      const ProtocolMessage& message) const;
  // Both take the client; on failure it is destroyed.
  [[nodiscard]] bool RespondToClient(std::unique_ptr<ClientInfo> client_info);
  [[nodiscard]] bool PrepareReply(const ClientInfo& client_info,
                                  ProtocolMessage* reply) const;
  [[nodiscard]] bool AddClient(std::unique_ptr<ClientInfo> client_info);
  void HandleDumpRequest(ClientInfo* client_info);
  void HandleClientProcessExit(ClientInfo* client_info);
  [[nodiscard]] bool GenerateDump(const ClientInfo& client,
                                  std::wstring* dump_path);

  CRITICAL_SECTION lock_;
  std::list<std::unique_ptr<ClientInfo>> clients_;
  const std::wstring pipe_name_;
  SECURITY_ATTRIBUTES* const pipe_security_attributes_;
  base::win::ScopedHandle pipe_;
  OVERLAPPED overlapped_ = {};
  base::win::ScopedHandle overlapped_event_;
  HANDLE pipe_wait_handle_ = nullptr;
  base::win::ScopedHandle server_alive_mutex_;
  OnClientConnectedCallback const connect_callback_;
  void* const connect_context_;
  OnClientDumpRequestCallback const dump_callback_;
  void* const dump_context_;
  OnClientExitedCallback const exit_callback_;
  void* const exit_context_;
  OnClientUploadRequestCallback const upload_request_callback_;
  void* const upload_context_;
  const bool generate_dumps_;
  const bool pre_fetch_custom_info_ = true;
  std::wstring dump_path_;
  volatile LONG server_state_ = IPC_SERVER_STATE_UNINITIALIZED;
  bool shutting_down_ = false;
  ProtocolMessage message_ = {};
  // The client being registered, owned by |clients_| (see
  // HandleReadDoneState()).
  ClientInfo* registered_client_ = nullptr;

  DISALLOW_COPY_AND_ASSIGN(CrashGenerationServer);
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_GENERATION_SERVER_H_
