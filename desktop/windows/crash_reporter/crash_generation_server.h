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
// Each instance of the pipe runs its own state machine in the system thread
// pool's wait thread, so that a client that connects and stalls holds one
// instance for a short time only; the callbacks run on thread-pool threads,
// several clients at once.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_GENERATION_SERVER_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_GENERATION_SERVER_H_

#include <windows.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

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

  // The pipe takes this many connections at once: a client that stalls in
  // its registration leaves the others free for the installer processes.
  static const DWORD kPipeInstances = 4;
  // How long each message of a registration (the request, the reply's
  // delivery, the ack) may take once the server waits for it. A client
  // sends them right after connecting and after reading the reply, so this
  // only drops a client that stalls; it is well below the 2,000 ms that a
  // client waits for a busy pipe, so that a client that finds every
  // instance held still gets one.
  static const DWORD kClientMessageTimeoutMs = 1000;
  // At most this many clients are kept. An installation runs a handful of
  // installer processes (front end, back end and its elevated copy, the
  // permission helper), and a few installations may share a reporter; each
  // client costs the server two thread-pool waits (a wait thread serves 63),
  // a process handle and two events, so the cap bounds what registrations
  // can make the reporter spend.
  static const size_t kMaxClients = 64;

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
  // One instance of the pipe with its state machine (the .cc file).
  class PipeInstance;

  static void CALLBACK OnDumpRequest(void* context, BOOLEAN timer_or_wait);
  static void CALLBACK OnClientEnd(void* context, BOOLEAN timer_or_wait);

  // Whether a registration from process |pid| may be taken now: the server
  // is not shutting down, the client list has room and holds no client of
  // that process. Under |lock_|.
  [[nodiscard]] bool CanAddClientLocked(DWORD pid) const;
  [[nodiscard]] bool PrepareReply(const ClientInfo& client_info,
                                  ProtocolMessage* reply) const;
  // Takes |*client_info| into the list with its two waits; on failure it is
  // left with the caller.
  [[nodiscard]] bool AddClient(std::unique_ptr<ClientInfo>* client_info);
  void HandleDumpRequest(ClientInfo* client_info);
  void HandleClientProcessExit(ClientInfo* client_info);
  [[nodiscard]] bool GenerateDump(const ClientInfo& client,
                                  std::wstring* dump_path);

  // Guards the client list, the shutting-down flag and each instance's
  // wait handle and pipe while the state machine can run.
  CRITICAL_SECTION lock_;
  std::list<std::unique_ptr<ClientInfo>> clients_;
  const std::wstring pipe_name_;
  SECURITY_ATTRIBUTES* const pipe_security_attributes_;
  std::vector<std::unique_ptr<PipeInstance>> pipes_;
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
  bool started_ = false;
  bool shutting_down_ = false;

  DISALLOW_COPY_AND_ASSIGN(CrashGenerationServer);
};

namespace internal {

// The server keeps at most |max_clients| clients while the object lives, so
// that a test reaches the cap with a few processes.
class ScopedMaxClientsForTesting {
 public:
  explicit ScopedMaxClientsForTesting(size_t max_clients);
  ~ScopedMaxClientsForTesting();

 private:
  const size_t previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedMaxClientsForTesting);
};

}  // namespace internal

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_GENERATION_SERVER_H_
