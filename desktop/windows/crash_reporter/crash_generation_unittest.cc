// The crash pipe between real processes: the server runs here or in the
// crash test host, the other end is the host in its protocol role (or, where
// the test must hold the other end, this process).

#include "desktop/windows/crash_reporter/crash_generation_server.h"

#include <windows.h>

#include <dbghelp.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_temp_dir.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/client_info.h"
#include "desktop/windows/crash_reporter/crash_generation_client.h"
#include "desktop/windows/crash_reporter/test/client_crash_reader.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

using test::kProtocolExitClosedWithoutAnswer;
using test::kProtocolExitDumpNotAnswered;
using test::kProtocolExitNotRegistered;
using test::kProtocolExitOk;

// A bound for waits on another process or a callback, far above anything
// they take: reaching it is a failure, never a result.
const DWORD kTestWaitMs = 60000;
// A host's end is awaited for longer than the longest request limit a test
// gives a client host (120 s, for a dump on a loaded machine), plus its
// start and exit.
const DWORD kHostWaitMs = 180000;

// What the dump callback read out of a client, while the client waited.
struct DumpSeen : test::ClientCrash {
  std::vector<std::pair<std::wstring, std::wstring>> keys;
  // Empty when the callback had no dump.
  std::wstring dump_path;
  // Whether the start time and the crash id come from the process's
  // creation time.
  bool started_at_creation = false;
};

// Records what the server tells its delegate; the connect and exit calls
// also signal an event.
class CallbackRecorder : public CrashGenerationServer::Delegate {
 public:
  void OnClientConnected(const ClientInfo& client) override {
    base::AutoLock lock(lock_);
    connected_pids_.push_back(client.pid());
    connected_.Signal();
  }

  void OnClientDumpRequested(const ClientInfo& client,
                             const std::wstring* dump_path) override {
    if (hold_next_dump_.exchange(false)) {
      held_.Signal();
      EXPECT_TRUE(Wait(&release_));
    }
    DumpSeen seen;
    static_cast<test::ClientCrash&>(seen) = test::ReadClientCrash(client);
    EXPECT_TRUE(seen.assertion_read);
    if (dump_path)
      seen.dump_path = *dump_path;
    FILETIME creation, exit, kernel, user;
    seen.started_at_creation =
        ::GetProcessTimes(client.process_handle(), &creation, &exit, &kernel,
                          &user) &&
        ::CompareFileTime(&creation, &client.start_time()) == 0 &&
        client.crash_id() == creation.dwLowDateTime;
    const CustomClientInfo keys = client.GetCustomInfo();
    for (size_t i = 0; i < keys.count; ++i)
      seen.keys.emplace_back(keys.entries[i].name, keys.entries[i].value);

    base::AutoLock lock(lock_);
    dumps_.push_back(std::move(seen));
  }

  void OnClientExited(const ClientInfo& client) override {
    base::AutoLock lock(lock_);
    exited_pids_.push_back(client.pid());
    exited_.Signal();
  }

  void OnClientUploadRequested(DWORD crash_id) override {
    base::AutoLock lock(lock_);
    upload_ids_.push_back(crash_id);
  }

  // Waits until the callback has run at least once.
  [[nodiscard]] bool WaitForConnected() { return Wait(&connected_); }
  [[nodiscard]] bool WaitForExited() { return Wait(&exited_); }

  // The next dump callback waits, once it has begun, until ReleaseDump().
  void HoldNextDump() { hold_next_dump_.store(true); }
  [[nodiscard]] bool WaitForHeldDump() { return Wait(&held_); }
  void ReleaseDump() { release_.Signal(); }

  std::vector<DWORD> connected_pids() {
    base::AutoLock lock(lock_);
    return connected_pids_;
  }
  std::vector<DumpSeen> dumps() {
    base::AutoLock lock(lock_);
    return dumps_;
  }
  std::vector<DWORD> exited_pids() {
    base::AutoLock lock(lock_);
    return exited_pids_;
  }
  std::vector<DWORD> upload_ids() {
    base::AutoLock lock(lock_);
    return upload_ids_;
  }

 private:
  static bool Wait(base::WaitableEvent* event) {
    return event->TimedWait(base::TimeDelta::FromMilliseconds(kTestWaitMs));
  }

  base::WaitableEvent connected_{
      base::WaitableEvent::ResetPolicy::MANUAL,
      base::WaitableEvent::InitialState::NOT_SIGNALED};
  base::WaitableEvent exited_{base::WaitableEvent::ResetPolicy::MANUAL,
                              base::WaitableEvent::InitialState::NOT_SIGNALED};
  std::atomic<bool> hold_next_dump_{false};
  base::WaitableEvent held_{base::WaitableEvent::ResetPolicy::MANUAL,
                            base::WaitableEvent::InitialState::NOT_SIGNALED};
  base::WaitableEvent release_{base::WaitableEvent::ResetPolicy::MANUAL,
                               base::WaitableEvent::InitialState::NOT_SIGNALED};
  base::Lock lock_;
  std::vector<DWORD> connected_pids_;
  std::vector<DumpSeen> dumps_;
  std::vector<DWORD> exited_pids_;
  std::vector<DWORD> upload_ids_;
};

// A client end of |pipe_name| for overlapped I/O, so that the test bounds
// every wait on it (see PipeIo()). The server may still be finishing the
// last client: the pipe is waited for until it listens again.
base::win::ScopedHandle OpenOverlappedPipe(const std::wstring& pipe_name) {
  if (!::WaitNamedPipeW(pipe_name.c_str(), kTestWaitMs))
    return base::win::ScopedHandle();
  return base::win::ScopedHandle(
      ::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
}

// One read (or write) of |size| bytes on |pipe|, opened for overlapped I/O,
// waited for at most kTestWaitMs. False when it failed, with the error
// in |*error|, or did not end in time (WAIT_TIMEOUT).
bool PipeIo(HANDLE pipe, bool write, void* buffer, DWORD size, DWORD* error) {
  base::win::ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event.Get();
  DWORD bytes = 0;
  BOOL done = write ? ::WriteFile(pipe, buffer, size, &bytes, &overlapped)
                    : ::ReadFile(pipe, buffer, size, &bytes, &overlapped);
  if (!done && ::GetLastError() == ERROR_IO_PENDING) {
    if (::WaitForSingleObject(event.Get(), kTestWaitMs) != WAIT_OBJECT_0) {
      ::CancelIoEx(pipe, &overlapped);
      ::GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
      *error = WAIT_TIMEOUT;
      return false;
    }
    done = ::GetOverlappedResult(pipe, &overlapped, &bytes, FALSE);
  }
  *error = done ? ERROR_SUCCESS : ::GetLastError();
  return done && bytes == size;
}

// Whether the server hangs up |pipe| (opened for overlapped I/O) within
// kTestWaitMs while the test sends nothing.
bool ServerHangsUp(HANDLE pipe) {
  ProtocolMessage message;
  DWORD error = ERROR_SUCCESS;
  if (PipeIo(pipe, /*write=*/false, &message, sizeof(message), &error))
    return false;  // The server said something; it had nothing to say.
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

// Registers this process over |pipe| (opened for overlapped I/O) and reads
// the answer, but never acknowledges it.
void RegisterWithoutAck(HANDLE pipe) {
  ProtocolMessage request = {};
  request.tag = MESSAGE_TAG_REGISTRATION_REQUEST;
  request.id = ::GetCurrentProcessId();
  // Never read at registration: only their being non-zero counts.
  request.thread_id = reinterpret_cast<DWORD*>(0x10000);
  request.exception_pointers = reinterpret_cast<EXCEPTION_POINTERS**>(0x10008);
  request.assert_info = reinterpret_cast<AssertionInfo*>(0x10010);
  ProtocolMessage reply = {};
  DWORD error = ERROR_SUCCESS;
  ASSERT_TRUE(PipeIo(pipe, /*write=*/true, &request, sizeof(request), &error))
      << error;
  ASSERT_TRUE(PipeIo(pipe, /*write=*/false, &reply, sizeof(reply), &error))
      << error;
  EXPECT_EQ(MESSAGE_TAG_REGISTRATION_RESPONSE, reply.tag);
  for (HANDLE handle : {reply.dump_request_handle, reply.dump_generated_handle,
                        reply.server_alive_handle}) {
    ::CloseHandle(handle);
  }
}

// Sends an upload request naming |crash_id| over a new connection of this
// process; true once the server hung up, having read it or not.
bool SendUploadRequest(const std::wstring& pipe_name, DWORD crash_id) {
  base::win::ScopedHandle pipe = OpenOverlappedPipe(pipe_name);
  if (!pipe.IsValid())
    return false;
  ProtocolMessage request = {};
  request.tag = MESSAGE_TAG_UPLOAD_REQUEST;
  request.id = crash_id;
  DWORD error = ERROR_SUCCESS;
  // A connection the server dropped at once takes no message.
  (void)PipeIo(pipe.Get(), /*write=*/true, &request, sizeof(request), &error);
  return ServerHangsUp(pipe.Get());
}

// A named event that a host sets or waits for.
struct NamedEvent {
  std::wstring name;
  base::win::ScopedHandle handle;
};

class CrashPipeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dump_folder_.CreateUniqueTempDir());
    static int serial = 0;
    name_ = L"ZorviCrashPipeTest" +
            base::UintToString16(::GetCurrentProcessId()) + L"_" +
            base::IntToString16(++serial);
    pipe_name_ = std::wstring(kCrashReporterPipePrefix) + name_;
  }

  void TearDown() override {
    // No test leaves a host behind, whatever failed.
    for (const base::Process& host : hosts_) {
      ::TerminateProcess(host.Handle(), 1);
      ::WaitForSingleObject(host.Handle(), kTestWaitMs);
    }
  }

  // A server in this process, with a new recorder.
  void StartServer(bool generate_dumps = false) {
    server_.reset();
    recorder_ = std::make_unique<CallbackRecorder>();
    CrashGenerationServer::Options options;
    options.pipe_name = pipe_name_;
    options.generate_dumps = generate_dumps;
    options.dump_folder = dump_folder_.GetPath().value();
    server_ = std::make_unique<CrashGenerationServer>(options, recorder_.get());
    ASSERT_TRUE(server_->Start());
  }

  // Each call makes a new event, also for the same |what|.
  NamedEvent MakeEvent(const wchar_t* what) {
    NamedEvent event;
    event.name =
        L"Local\\" + name_ + what + L"_" + base::IntToString16(++event_serial_);
    event.handle.Set(::CreateEventW(nullptr, TRUE, FALSE, event.name.c_str()));
    EXPECT_TRUE(event.handle.IsValid());
    return event;
  }

  // The crash test host in protocol role |role| on this test's pipe.
  base::CommandLine HostCommandLine(const char* role) const {
    base::FilePath folder;
    EXPECT_TRUE(base::PathService::Get(base::DIR_EXE, &folder));
    base::CommandLine command_line(folder.Append(L"crash_test_host.exe"));
    command_line.AppendSwitchASCII("protocol", role);
    command_line.AppendSwitchNative(test::kProtocolPipeSwitch, pipe_name_);
    return command_line;
  }

  // A client host that signals |registered| once registered, then waits
  // for |go| before it goes on.
  base::CommandLine WaitingClientCommandLine(const NamedEvent& registered,
                                             const NamedEvent& go) const {
    base::CommandLine command_line = HostCommandLine(test::kProtocolRoleClient);
    command_line.AppendSwitchNative(test::kProtocolRegisteredSwitch,
                                    registered.name);
    command_line.AppendSwitchNative(test::kProtocolGoSwitch, go.name);
    return command_line;
  }

  // Starts a host; TearDown() ends it if the test does not.
  const base::Process& StartHost(const base::CommandLine& command_line) {
    hosts_.push_back(base::LaunchProcess(command_line, base::LaunchOptions()));
    EXPECT_TRUE(hosts_.back().IsValid());
    return hosts_.back();
  }

  // The host's exit code, or -1 when it did not end.
  static int WaitForHost(const base::Process& host) {
    int exit_code = -1;
    if (!host.WaitForExitWithTimeout(
            base::TimeDelta::FromMilliseconds(kHostWaitMs), &exit_code)) {
      return -1;
    }
    return exit_code;
  }

  int RunHost(const base::CommandLine& command_line) {
    return WaitForHost(StartHost(command_line));
  }

  // |count| hosts, each of which makes one connection to the pipe, sends
  // nothing and ends once the server dropped it (kProtocolExitOk). Started
  // together, so that their connections overlap, and returned once each is
  // connected; empty when one ended before.
  std::vector<const base::Process*> StartSilentHolders(DWORD count) {
    std::vector<std::pair<NamedEvent, const base::Process*>> started;
    for (DWORD i = 0; i < count; ++i) {
      NamedEvent ready = MakeEvent(L"holding");
      base::CommandLine command_line = HostCommandLine(test::kProtocolRoleHold);
      command_line.AppendSwitch(test::kProtocolOnceSwitch);
      command_line.AppendSwitchNative(test::kProtocolReadySwitch, ready.name);
      const base::Process& holder = StartHost(command_line);
      started.emplace_back(std::move(ready), &holder);
    }
    std::vector<const base::Process*> holders;
    for (const auto& holder : started) {
      if (!WaitForEvent(holder.first, *holder.second))
        return {};
      holders.push_back(holder.second);
    }
    return holders;
  }

  // Waits for |event| unless |host| ends first.
  static bool WaitForEvent(const NamedEvent& event, const base::Process& host) {
    const HANDLE handles[] = {event.handle.Get(), host.Handle()};
    return ::WaitForMultipleObjects(2, handles, FALSE, kTestWaitMs) ==
           WAIT_OBJECT_0;
  }

  std::wstring name_;
  std::wstring pipe_name_;
  int event_serial_ = 0;
  // Where the server writes the dumps when it writes them itself.
  base::ScopedTempDir dump_folder_;
  std::unique_ptr<CallbackRecorder> recorder_;
  std::unique_ptr<CrashGenerationServer> server_;
  // A list: StartHost() hands out references that later starts keep valid.
  std::list<base::Process> hosts_;
};

// Registration, a dump request read out of the client while it waits, and
// the client's exit, with the crash keys copied up to the cap and not
// beyond it. A server that writes the dumps itself gives the callback the
// dump's path.
TEST_F(CrashPipeTest, ClientRegistersAsksForDumpAndExits) {
  const struct {
    unsigned keys;
    bool copied;
    bool generate_dumps;
  } kCases[] = {
      {3, true, false},
      {static_cast<unsigned>(ClientInfo::kMaxCustomInfoEntries), true, false},
      {static_cast<unsigned>(ClientInfo::kMaxCustomInfoEntries + 1), false,
       false},
      {3, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.keys << " keys, generate dumps " << c.generate_dumps);
    ASSERT_NO_FATAL_FAILURE(StartServer(c.generate_dumps));

    base::CommandLine command_line = HostCommandLine(test::kProtocolRoleClient);
    command_line.AppendSwitchASCII(test::kProtocolKeysSwitch,
                                   base::UintToString(c.keys));
    command_line.AppendSwitch(test::kProtocolRequestSwitch);
    // A dump of the client, written by the server before it answers, may
    // take longer than the client's own limit on a loaded machine.
    if (c.generate_dumps)
      command_line.AppendSwitchASCII(test::kProtocolRequestTimeoutSwitch,
                                     "120000");
    const base::Process& host = StartHost(command_line);
    // Answered: the dump-generated event was set, also without a copy.
    EXPECT_EQ(kProtocolExitOk, WaitForHost(host));
    ASSERT_TRUE(recorder_->WaitForConnected());
    ASSERT_TRUE(recorder_->WaitForExited());

    const DWORD pid = host.Pid();
    EXPECT_EQ(std::vector<DWORD>{pid}, recorder_->connected_pids());
    EXPECT_EQ(std::vector<DWORD>{pid}, recorder_->exited_pids());
    const std::vector<DumpSeen> dumps = recorder_->dumps();
    ASSERT_EQ(1u, dumps.size());
    const DumpSeen& dump = dumps[0];
    EXPECT_EQ(pid, dump.pid);
    EXPECT_EQ(pid, dump.thread_pid);
    EXPECT_EQ(test::kProtocolException, dump.exception_code);
    EXPECT_EQ(test::kProtocolExceptionParameter, dump.exception_parameter);
    EXPECT_STREQ(test::kProtocolAssertionExpression, dump.assertion.expression);
    EXPECT_EQ(test::kProtocolAssertionLine, dump.assertion.line);
    EXPECT_EQ(static_cast<uint32_t>(ASSERTION_INVALID_PARAMETER),
              dump.assertion.type);
    if (c.generate_dumps) {
      ASSERT_FALSE(dump.dump_path.empty());
      EXPECT_EQ(dump_folder_.GetPath(),
                base::FilePath(dump.dump_path).DirName());
      test::MinidumpStreams streams;
      ASSERT_TRUE(streams.Read(base::FilePath(dump.dump_path)));
      AssertionInfo assertion;
      ASSERT_TRUE(streams.Get(kDumpAssertionStreamType, &assertion));
      EXPECT_STREQ(test::kProtocolAssertionExpression, assertion.expression);
      const std::string raw = streams.Raw(ExceptionStream);
      MINIDUMP_EXCEPTION_STREAM exception;
      ASSERT_GE(raw.size(), sizeof(exception));
      memcpy(&exception, raw.data(), sizeof(exception));
      EXPECT_EQ(test::kProtocolException,
                exception.ExceptionRecord.ExceptionCode);
    } else {
      EXPECT_TRUE(dump.dump_path.empty());
    }
    EXPECT_TRUE(dump.started_at_creation);
    if (c.copied) {
      ASSERT_EQ(c.keys + 1, dump.keys.size());
      EXPECT_EQ(L"key0", dump.keys[0].first);
      EXPECT_EQ(L"value0", dump.keys[0].second);
      EXPECT_EQ(L"key" + base::UintToString16(c.keys - 1),
                dump.keys[c.keys - 1].first);
      EXPECT_EQ(L"ptime", dump.keys[c.keys].first);
      uint64_t uptime_ms = 0;
      EXPECT_TRUE(base::StringToUint64(dump.keys[c.keys].second, &uptime_ms))
          << dump.keys[c.keys].second;
    } else {
      EXPECT_TRUE(dump.keys.empty());
    }
  }
}

// Messages that end the connection without an answer, each followed by a
// client that the server still serves. The first is a sound registration,
// to show that the sender is answered when it should be.
TEST_F(CrashPipeTest, BadMessagesAreClosedWithoutAnswer) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // The sender's own id, none, or this process's (which the sender is not).
  enum class Id { kSender, kZero, kThisProcess };
  const size_t kSize = sizeof(ProtocolMessage);
  const struct {
    const char* what;
    uint32_t tag;
    Id id;
    size_t size;
    size_t zeroed_address;  // An offset, or 0 for none.
    int exit_code;
  } kCases[] = {
      {"sound registration", MESSAGE_TAG_REGISTRATION_REQUEST, Id::kSender,
       kSize, 0, kProtocolExitOk},
      {"short message", MESSAGE_TAG_REGISTRATION_REQUEST, Id::kSender,
       kSize - 1, 0, kProtocolExitClosedWithoutAnswer},
      {"long message", MESSAGE_TAG_REGISTRATION_REQUEST, Id::kSender, kSize + 1,
       0, kProtocolExitClosedWithoutAnswer},
      {"ack instead of a request", MESSAGE_TAG_REGISTRATION_ACK, Id::kSender,
       kSize, 0, kProtocolExitClosedWithoutAnswer},
      {"no tag", MESSAGE_TAG_NONE, Id::kSender, kSize, 0,
       kProtocolExitClosedWithoutAnswer},
      {"response sent to the server", MESSAGE_TAG_REGISTRATION_RESPONSE,
       Id::kSender, kSize, 0, kProtocolExitClosedWithoutAnswer},
      {"unknown tag", 0x7FFFFFFF, Id::kSender, kSize, 0,
       kProtocolExitClosedWithoutAnswer},
      {"zero process id", MESSAGE_TAG_REGISTRATION_REQUEST, Id::kZero, kSize, 0,
       kProtocolExitClosedWithoutAnswer},
      {"zero thread id address", MESSAGE_TAG_REGISTRATION_REQUEST, Id::kSender,
       kSize, offsetof(ProtocolMessage, thread_id),
       kProtocolExitClosedWithoutAnswer},
      {"zero exception pointers address", MESSAGE_TAG_REGISTRATION_REQUEST,
       Id::kSender, kSize, offsetof(ProtocolMessage, exception_pointers),
       kProtocolExitClosedWithoutAnswer},
      {"zero assertion address", MESSAGE_TAG_REGISTRATION_REQUEST, Id::kSender,
       kSize, offsetof(ProtocolMessage, assert_info),
       kProtocolExitClosedWithoutAnswer},
      {"another process's id", MESSAGE_TAG_REGISTRATION_REQUEST,
       Id::kThisProcess, kSize, 0, kProtocolExitClosedWithoutAnswer},
      {"upload request", MESSAGE_TAG_UPLOAD_REQUEST, Id::kThisProcess, kSize, 0,
       kProtocolExitClosedWithoutAnswer},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ProtocolMessage message = {};
    message.tag = c.tag;
    message.id = c.id == Id::kThisProcess ? ::GetCurrentProcessId() : 0;
    // Never read at registration: only their being non-zero counts.
    message.thread_id = reinterpret_cast<DWORD*>(0x10000);
    message.exception_pointers =
        reinterpret_cast<EXCEPTION_POINTERS**>(0x10008);
    message.assert_info = reinterpret_cast<AssertionInfo*>(0x10010);
    std::vector<uint8_t> bytes(c.size);
    memcpy(bytes.data(), &message, std::min(c.size, kSize));
    if (c.zeroed_address)
      memset(&bytes[c.zeroed_address], 0, sizeof(void*));

    base::CommandLine command_line = HostCommandLine(test::kProtocolRoleSend);
    command_line.AppendSwitchASCII(test::kProtocolMessageSwitch,
                                   base::HexEncode(bytes.data(), bytes.size()));
    if (c.id == Id::kSender)
      command_line.AppendSwitch(test::kProtocolOwnPidSwitch);
    EXPECT_EQ(c.exit_code, RunHost(command_line));

    // A process of its own: one registered process has one entry.
    EXPECT_EQ(kProtocolExitOk,
              RunHost(HostCommandLine(test::kProtocolRoleClient)));
  }
  EXPECT_EQ(std::vector<DWORD>{::GetCurrentProcessId()},
            recorder_->upload_ids());
}

// Connections that send nothing hold no one off: a client registers past
// one of them at once, and past one on every instance of the pipe after a
// busy wait, when one is closed or when the server drops them.
TEST_F(CrashPipeTest, SilentConnectionsHoldOffNoClient) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const struct {
    const char* what;
    DWORD silent;
    bool close_one;
  } kCases[] = {
      {"one silent connection", 1, false},
      {"every instance, one closed", CrashGenerationServer::kPipeInstances,
       true},
      {"every instance, none closed", CrashGenerationServer::kPipeInstances,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A process holds one instance at most: each silent connection is a
    // process of its own, which the server drops in time.
    std::vector<const base::Process*> silent = StartSilentHolders(c.silent);
    ASSERT_EQ(c.silent, silent.size());
    const NamedEvent starting = MakeEvent(L"starting");
    base::CommandLine command_line = HostCommandLine(test::kProtocolRoleClient);
    command_line.AppendSwitchNative(test::kProtocolStartingSwitch,
                                    starting.name);
    const base::Process& client = StartHost(command_line);
    ASSERT_TRUE(WaitForEvent(starting, client));
    if (c.close_one) {
      ::TerminateProcess(silent.back()->Handle(), 1);
      silent.pop_back();
    }
    EXPECT_EQ(kProtocolExitOk, WaitForHost(client));
    for (const base::Process* holder : silent)
      EXPECT_EQ(kProtocolExitOk, WaitForHost(*holder));
  }
}

// The server hangs up on a connection that sends no request, and on one
// that never acknowledges the answer, on every instance of the pipe at
// once; then it serves the next client.
TEST_F(CrashPipeTest, StalledConnectionsAreDropped) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  for (bool acknowledge_never : {false, true}) {
    SCOPED_TRACE(acknowledge_never ? "never acknowledges" : "sends nothing");
    // A process holds one instance at most: processes of their own stall
    // the others.
    const std::vector<const base::Process*> holders =
        StartSilentHolders(CrashGenerationServer::kPipeInstances - 1);
    ASSERT_EQ(CrashGenerationServer::kPipeInstances - 1, holders.size());
    base::win::ScopedHandle stalled = OpenOverlappedPipe(pipe_name_);
    ASSERT_TRUE(stalled.IsValid());
    // This process registers on its instance. It did not register before:
    // the server forgot the previous round's connection of this process
    // when it dropped it.
    if (acknowledge_never) {
      ASSERT_NO_FATAL_FAILURE(RegisterWithoutAck(stalled.Get()));
    }
    EXPECT_TRUE(ServerHangsUp(stalled.Get()));
    for (const base::Process* holder : holders)
      EXPECT_EQ(kProtocolExitOk, WaitForHost(*holder));
    EXPECT_EQ(kProtocolExitOk,
              RunHost(HostCommandLine(test::kProtocolRoleClient)));
  }
}

// A process holds one instance of the pipe at a time: while it holds one,
// the server drops its next connection before reading anything from it;
// once the first has ended, the process is served again.
TEST_F(CrashPipeTest, ProcessHoldsOneInstanceAtATime) {
  // The held instance waits for the ack far longer than the test runs, so
  // that the server does not end it first.
  internal::ScopedClientMessageTimeoutForTesting message_timeout(2 *
                                                                 kTestWaitMs);
  ASSERT_NO_FATAL_FAILURE(StartServer());
  base::win::ScopedHandle held = OpenOverlappedPipe(pipe_name_);
  ASSERT_TRUE(held.IsValid());
  // Answered: the server counts this process as the instance's holder.
  ASSERT_NO_FATAL_FAILURE(RegisterWithoutAck(held.Get()));

  const DWORD kFirstId = 1;
  const DWORD kSecondId = 2;
  EXPECT_TRUE(SendUploadRequest(pipe_name_, kFirstId));
  EXPECT_TRUE(recorder_->upload_ids().empty());

  held.Close();
  // The server sees the end of |held| in its own time; until then it drops
  // this process's connections.
  const ULONGLONG deadline = ::GetTickCount64() + kTestWaitMs;
  while (recorder_->upload_ids().empty() && ::GetTickCount64() < deadline)
    ASSERT_TRUE(SendUploadRequest(pipe_name_, kSecondId));
  EXPECT_EQ(std::vector<DWORD>{kSecondId}, recorder_->upload_ids());
}

// One process whose threads reconnect as soon as the server drops them
// keeps no client out: while its eight threads run, each of 20 client
// processes registers within its own time limit, whether the threads try
// again at once while the pipe is busy or wait for it as a client does.
TEST_F(CrashPipeTest, ProcessThatReconnectsAtOnceKeepsNoClientOut) {
  const int kClients = 20;
  ASSERT_NO_FATAL_FAILURE(StartServer());
  DWORD slowest_ms = 0;
  for (bool wait_busy : {false, true}) {
    SCOPED_TRACE(wait_busy ? "threads wait while busy"
                           : "threads try again at once");
    const NamedEvent ready = MakeEvent(L"ready");
    base::CommandLine command_line = HostCommandLine(test::kProtocolRoleHold);
    command_line.AppendSwitchASCII(test::kProtocolThreadsSwitch, "8");
    command_line.AppendSwitchNative(test::kProtocolReadySwitch, ready.name);
    if (wait_busy)
      command_line.AppendSwitch(test::kProtocolWaitBusySwitch);
    const base::Process& holder = StartHost(command_line);
    ASSERT_TRUE(WaitForEvent(ready, holder));

    for (int i = 0; i < kClients; ++i) {
      SCOPED_TRACE(testing::Message() << "client " << i);
      const NamedEvent starting = MakeEvent(L"starting");
      const NamedEvent registered = MakeEvent(L"registered");
      base::CommandLine client_command_line =
          HostCommandLine(test::kProtocolRoleClient);
      client_command_line.AppendSwitchNative(test::kProtocolStartingSwitch,
                                             starting.name);
      client_command_line.AppendSwitchNative(test::kProtocolRegisteredSwitch,
                                             registered.name);
      const base::Process& client = StartHost(client_command_line);
      ASSERT_TRUE(WaitForEvent(starting, client));
      const ULONGLONG start = ::GetTickCount64();
      // A client that gives up ends before it says it registered.
      EXPECT_TRUE(WaitForEvent(registered, client));
      slowest_ms =
          std::max(slowest_ms, static_cast<DWORD>(::GetTickCount64() - start));
      EXPECT_EQ(kProtocolExitOk, WaitForHost(client));
    }
    // The threads were at it all along.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT),
              ::WaitForSingleObject(holder.Handle(), 0));
    ::TerminateProcess(holder.Handle(), 1);
    ASSERT_EQ(WAIT_OBJECT_0,
              ::WaitForSingleObject(holder.Handle(), kTestWaitMs));
  }
  RecordProperty("slowest_registration_ms", static_cast<int>(slowest_ms));
}

// A process has one entry however often it registers: the later
// registrations are refused, and the first one's entry serves its dumps.
TEST_F(CrashPipeTest, OneEntryPerProcess) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  CrashGenerationClient first(pipe_name_, MiniDumpNormal, nullptr);
  ASSERT_TRUE(first.Register());
  for (int i = 0; i < 3; ++i) {
    CrashGenerationClient again(pipe_name_, MiniDumpNormal, nullptr);
    EXPECT_FALSE(again.Register());
  }
  ASSERT_TRUE(recorder_->WaitForConnected());
  EXPECT_EQ(std::vector<DWORD>{::GetCurrentProcessId()},
            recorder_->connected_pids());

  EXCEPTION_RECORD record = {};
  record.ExceptionCode = test::kProtocolException;
  CONTEXT context = {};
  EXCEPTION_POINTERS exception_pointers = {&record, &context};
  // Not from this thread, which owns the server-alive mutex: a wait on it
  // here would end at once.
  bool answered = false;
  std::thread requester(
      [&] { answered = first.RequestDump(&exception_pointers, nullptr); });
  requester.join();
  EXPECT_TRUE(answered);
  const std::vector<DumpSeen> dumps = recorder_->dumps();
  ASSERT_EQ(1u, dumps.size());
  EXPECT_EQ(test::kProtocolException, dumps[0].exception_code);
}

// The client list has a cap: a process past it is refused until a listed
// one has ended.
TEST_F(CrashPipeTest, ClientListIsCapped) {
  internal::ScopedMaxClientsForTesting max_clients(2);
  ASSERT_NO_FATAL_FAILURE(StartServer());
  CrashGenerationClient own(pipe_name_, MiniDumpNormal, nullptr);
  ASSERT_TRUE(own.Register());
  const NamedEvent registered = MakeEvent(L"registered");
  const NamedEvent go = MakeEvent(L"go");
  const base::Process& second =
      StartHost(WaitingClientCommandLine(registered, go));
  ASSERT_TRUE(WaitForEvent(registered, second));

  EXPECT_EQ(kProtocolExitNotRegistered,
            RunHost(HostCommandLine(test::kProtocolRoleClient)));
  ::SetEvent(go.handle.Get());
  EXPECT_EQ(kProtocolExitOk, WaitForHost(second));
  ASSERT_TRUE(recorder_->WaitForExited());
  EXPECT_EQ(kProtocolExitOk,
            RunHost(HostCommandLine(test::kProtocolRoleClient)));
}

// A dump callback that takes long (held here by the test) holds up no other
// client: meanwhile another one registers and has its dump request
// answered.
TEST_F(CrashPipeTest, LongDumpCallbackHoldsUpNoOtherClient) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  recorder_->HoldNextDump();
  base::CommandLine command_line = HostCommandLine(test::kProtocolRoleClient);
  command_line.AppendSwitch(test::kProtocolRequestSwitch);
  base::CommandLine held_command_line = command_line;
  // The held request waits far past the other client's whole run.
  held_command_line.AppendSwitchASCII(test::kProtocolRequestTimeoutSwitch,
                                      "120000");
  const base::Process& held = StartHost(held_command_line);
  ASSERT_TRUE(recorder_->WaitForHeldDump());

  EXPECT_EQ(kProtocolExitOk, RunHost(command_line));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT),
            ::WaitForSingleObject(held.Handle(), 0));
  recorder_->ReleaseDump();
  EXPECT_EQ(kProtocolExitOk, WaitForHost(held));
  EXPECT_EQ(2u, recorder_->dumps().size());
}

// A server that takes the connection and never answers is given up on
// after the registration's own bound.
TEST_F(CrashPipeTest, RegistrationGivesUpOnServerThatNeverAnswers) {
  base::win::ScopedHandle pipe(::CreateNamedPipeW(
      pipe_name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, sizeof(ProtocolMessage),
      sizeof(ProtocolMessage), 0, nullptr));
  ASSERT_TRUE(pipe.IsValid());
  base::WaitableEvent done(base::WaitableEvent::ResetPolicy::MANUAL,
                           base::WaitableEvent::InitialState::NOT_SIGNALED);
  bool registered = true;
  std::thread client([&] {
    CrashGenerationClient crash_client(pipe_name_, MiniDumpNormal, nullptr);
    registered = crash_client.Register();
    done.Signal();
  });
  // Far past the 2,000 ms that the client waits for the answer.
  const bool returned =
      done.TimedWait(base::TimeDelta::FromMilliseconds(kTestWaitMs));
  EXPECT_TRUE(returned);
  // Hanging up ends a registration that is still waiting.
  if (!returned)
    pipe.Close();
  client.join();
  EXPECT_FALSE(registered);
}

// A client waiting for its dump learns at once that the server process died
// (the server-alive mutex is abandoned), and after the time bound that a
// living server never answered.
TEST_F(CrashPipeTest, DumpRequestFailsWhenServerDiesOrNeverAnswers) {
  const struct {
    const char* what;
    bool kill;
  } kCases[] = {
      {"server killed", true},
      {"server never answers", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const NamedEvent ready = MakeEvent(c.kill ? L"ready1" : L"ready2");
    const NamedEvent dumping = MakeEvent(c.kill ? L"dumping1" : L"dumping2");
    base::CommandLine command_line = HostCommandLine(test::kProtocolRoleServer);
    command_line.AppendSwitchNative(test::kProtocolReadySwitch, ready.name);
    command_line.AppendSwitchNative(test::kProtocolDumpingSwitch, dumping.name);
    const base::Process& server = StartHost(command_line);
    ASSERT_TRUE(WaitForEvent(ready, server));

    CrashGenerationClient client(pipe_name_, MiniDumpNormal, nullptr);
    ASSERT_TRUE(client.Register());
    EXPECT_EQ(server.Pid(), client.server_pid());
    std::thread killer;
    if (c.kill) {
      killer = std::thread([&] {
        if (WaitForEvent(dumping, server))
          ::TerminateProcess(server.Handle(), 1);
      });
    }
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = test::kProtocolException;
    CONTEXT context = {};
    EXCEPTION_POINTERS exception_pointers = {&record, &context};
    EXPECT_FALSE(client.RequestDump(&exception_pointers, nullptr));
    if (killer.joinable())
      killer.join();
    // The request reached the server either way.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(dumping.handle.Get(), 0));
    EXPECT_EQ(c.kill ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT),
              ::WaitForSingleObject(server.Handle(), 0));
    ::TerminateProcess(server.Handle(), 1);
    ASSERT_EQ(WAIT_OBJECT_0,
              ::WaitForSingleObject(server.Handle(), kTestWaitMs));
  }
}

// Destroying the server releases the server-alive mutex: a registered
// client's later request fails instead of waiting for an answer.
TEST_F(CrashPipeTest, DestroyedServerFailsLaterRequests) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const NamedEvent registered = MakeEvent(L"registered");
  const NamedEvent go = MakeEvent(L"go");
  base::CommandLine command_line = WaitingClientCommandLine(registered, go);
  command_line.AppendSwitch(test::kProtocolRequestSwitch);
  const base::Process& client = StartHost(command_line);
  ASSERT_TRUE(WaitForEvent(registered, client));

  server_.reset();
  ::SetEvent(go.handle.Get());
  EXPECT_EQ(kProtocolExitDumpNotAnswered, WaitForHost(client));
  EXPECT_TRUE(recorder_->dumps().empty());
  EXPECT_TRUE(recorder_->exited_pids().empty());
}

// A server that breaks the exchange at each point in turn, by hanging up or
// by a wrong answer: the client stays unregistered.
TEST_F(CrashPipeTest, ClientRefusesBrokenAnswers) {
  const size_t kSize = sizeof(ProtocolMessage);
  const struct {
    const char* what;
    size_t size;          // 0: hang up without an answer.
    size_t zeroed_field;  // An offset, or 0 for none.
    uint32_t tag;
  } kCases[] = {
      {"no answer", 0, 0, MESSAGE_TAG_REGISTRATION_RESPONSE},
      {"short answer", kSize - 1, 0, MESSAGE_TAG_REGISTRATION_RESPONSE},
      {"not a response", kSize, 0, MESSAGE_TAG_REGISTRATION_REQUEST},
      {"no server id", kSize, offsetof(ProtocolMessage, id),
       MESSAGE_TAG_REGISTRATION_RESPONSE},
      {"no dump-request event", kSize,
       offsetof(ProtocolMessage, dump_request_handle),
       MESSAGE_TAG_REGISTRATION_RESPONSE},
      {"no dump-generated event", kSize,
       offsetof(ProtocolMessage, dump_generated_handle),
       MESSAGE_TAG_REGISTRATION_RESPONSE},
      {"no server-alive mutex", kSize,
       offsetof(ProtocolMessage, server_alive_handle),
       MESSAGE_TAG_REGISTRATION_RESPONSE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    base::win::ScopedHandle pipe(::CreateNamedPipeW(
        pipe_name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, kSize, kSize, 0,
        nullptr));
    ASSERT_TRUE(pipe.IsValid());
    const base::Process& client =
        StartHost(HostCommandLine(test::kProtocolRoleClient));
    base::WaitableEvent done(base::WaitableEvent::ResetPolicy::MANUAL,
                             base::WaitableEvent::InitialState::NOT_SIGNALED);
    OVERLAPPED overlapped = {};
    overlapped.hEvent = done.handle();
    DWORD bytes = 0;
    if (!::ConnectNamedPipe(pipe.Get(), &overlapped) &&
        ::GetLastError() == ERROR_IO_PENDING) {
      const HANDLE handles[] = {done.handle(), client.Handle()};
      ASSERT_EQ(WAIT_OBJECT_0,
                ::WaitForMultipleObjects(2, handles, FALSE, kTestWaitMs));
    }
    ProtocolMessage request = {};
    if (!::ReadFile(pipe.Get(), &request, kSize, &bytes, &overlapped))
      ::GetOverlappedResult(pipe.Get(), &overlapped, &bytes, TRUE);
    EXPECT_EQ(kSize, bytes);
    EXPECT_EQ(client.Pid(), request.id);

    // Never used by a client that refuses the answer.
    ProtocolMessage answer = {};
    answer.tag = c.tag;
    answer.id = ::GetCurrentProcessId();
    answer.dump_request_handle = reinterpret_cast<HANDLE>(0x4);
    answer.dump_generated_handle = reinterpret_cast<HANDLE>(0x8);
    answer.server_alive_handle = reinterpret_cast<HANDLE>(0xC);
    uint8_t* const answer_bytes = reinterpret_cast<uint8_t*>(&answer);
    if (c.zeroed_field) {
      memset(answer_bytes + c.zeroed_field, 0,
             c.zeroed_field == offsetof(ProtocolMessage, id) ? sizeof(DWORD)
                                                             : sizeof(HANDLE));
    }
    if (c.size) {
      if (!::WriteFile(pipe.Get(), answer_bytes, c.size, &bytes, &overlapped)) {
        ::GetOverlappedResult(pipe.Get(), &overlapped, &bytes, TRUE);
      }
      // A client that took the answer would acknowledge it; one that
      // refused it hangs up.
      ProtocolMessage ack = {};
      bool acknowledged =
          ::ReadFile(pipe.Get(), &ack, kSize, &bytes, &overlapped);
      if (!acknowledged && ::GetLastError() == ERROR_IO_PENDING)
        acknowledged =
            ::GetOverlappedResult(pipe.Get(), &overlapped, &bytes, TRUE);
      EXPECT_FALSE(acknowledged);
    }
    pipe.Close();
    EXPECT_EQ(kProtocolExitNotRegistered, WaitForHost(client));
  }
}

// One server per pipe name, started once.
TEST_F(CrashPipeTest, ServerStartsOncePerName) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  EXPECT_FALSE(server_->Start());
  CrashGenerationServer::Options options;
  options.pipe_name = pipe_name_;
  CrashGenerationServer second(options, /*delegate=*/nullptr);
  EXPECT_FALSE(second.Start());
}

}  // namespace
}  // namespace crash_reporter
