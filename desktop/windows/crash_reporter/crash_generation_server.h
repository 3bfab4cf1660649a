// The crash reporter's end of the crash pipe. Clients register once; on a
// crash a client sets its dump-request event and the server reads what it
// needs out of the client, tells its delegate and signals back.
//
//   class Reporter : public CrashGenerationServer::Delegate {
//    public:
//     void OnClientDumpRequested(const ClientInfo& client,
//                                const std::wstring* dump_path) override {
//       ...  // Write and send the report while the client waits.
//     }
//   };
//
//   Reporter reporter;
//   CrashGenerationServer::Options options;
//   options.pipe_name = pipe_name;
//   options.pipe_security_attributes = &security_attributes;
//   CrashGenerationServer server(options, &reporter);
//   if (!server.Start())
//     return -1;
//   ...
//   // Destroyed before |reporter|: no delegate method runs afterwards.
//
// Thread model: the owner constructs, starts and destroys the server on one
// thread. Each instance of the pipe runs its own state machine in the
// system thread pool's wait thread, so that a client that connects and
// stalls holds one instance for a short time only. The delegate's methods
// run on thread-pool threads, several clients at once; each method says
// where. Destruction waits until none runs.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_GENERATION_SERVER_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_GENERATION_SERVER_H_

#include <windows.h>

#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/macros.h"
#include "base/synchronization/lock.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"

namespace crash_reporter {

class ClientInfo;

class CrashGenerationServer {
 public:
  // What the server tells its owner about the clients. Every method does
  // nothing unless overridden; |client| is valid during the call only.
  class Delegate {
   public:
    virtual ~Delegate() = default;

    // A client completed its registration: it acknowledged the server's
    // reply. In the wait thread of the pipe instance that registered it,
    // under the server's lock: keep it short and call nothing of the
    // server's.
    virtual void OnClientConnected(const ClientInfo& client) {}

    // A client asked for a dump and waits until this returns. |dump_path|
    // is the dump the server wrote itself (Options::generate_dumps), null
    // when it writes none. On a pool thread meant for long work: requests
    // of different clients run at once, those of one client one at a time.
    // Not called when the server was to write the dump and could not.
    virtual void OnClientDumpRequested(const ClientInfo& client,
                                       const std::wstring* dump_path) {}

    // A client's process ended, after its last dump request returned. On
    // a pool thread; the client is forgotten right afterwards.
    virtual void OnClientExited(const ClientInfo& client) {}

    // A connection sent an upload request naming |crash_id|. In the wait
    // thread of the pipe instance that read it, not under the lock: the
    // instance serves no one else meanwhile.
    virtual void OnClientUploadRequested(DWORD crash_id) {}
  };

  struct Options {
    // The pipe's full name (\\.\pipe\...). Start() fails when the name
    // exists already: another process's instances could take the clients.
    std::wstring pipe_name;
    // The pipe's security; null for the default. Must outlive Start().
    SECURITY_ATTRIBUTES* pipe_security_attributes = nullptr;
    // Whether the server writes each dump itself, into |dump_folder|,
    // before it tells the delegate.
    bool generate_dumps = false;
    std::wstring dump_folder;
  };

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
  // A process holds at most one of them at a time: a connection of a
  // process that holds another instance is dropped before anything is
  // read, so that no one process keeps every instance busy.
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

  // |delegate| may be null (nothing is told) and must outlive the server.
  CrashGenerationServer(const Options& options, Delegate* delegate);
  // Stops serving, waits for running delegate methods, forgets every
  // client and releases the server-alive mutex, so that clients waiting on
  // it return.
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

  // Guards the client list, the shutting-down flag, the pipe's holders and
  // each instance's wait and pipe while the state machine can run.
  base::Lock lock_;
  std::list<std::unique_ptr<ClientInfo>> clients_;
  // The processes at the other end of the pipe's instances, each holding
  // one instance.
  std::set<DWORD> pipe_holders_;
  const Options options_;
  // Told when the owner gave none: every method does nothing.
  Delegate no_delegate_;
  Delegate* const delegate_;
  std::vector<std::unique_ptr<PipeInstance>> pipes_;
  base::win::ScopedHandle server_alive_mutex_;
  const bool pre_fetch_custom_info_ = true;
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

// The server waits |timeout_ms| for each message of a connected client
// while the object lives, so that a test holds an instance as long as it
// needs without racing the server's drop.
class ScopedClientMessageTimeoutForTesting {
 public:
  explicit ScopedClientMessageTimeoutForTesting(DWORD timeout_ms);
  ~ScopedClientMessageTimeoutForTesting();

 private:
  const DWORD previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedClientMessageTimeoutForTesting);
};

}  // namespace internal

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_GENERATION_SERVER_H_
