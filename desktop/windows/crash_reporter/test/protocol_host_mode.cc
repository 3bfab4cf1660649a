/*
 * Plays one end of the crash generation pipe in a process of its own, in the role that the
 * "protocol" switch names. The client and server roles go through the real client and server
 * classes, while the send and hold roles talk to the pipe directly, to send chosen bytes or to
 * occupy its instances. The roles keep step with the test through named events whose names come in
 * switches, and they report what happened through the exit code.
 */
#include <windows.h>

#include <dbghelp.h>
#include <stddef.h>
#include <string.h>
#include <wchar.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_generation_client.h"
#include "desktop/windows/crash_reporter/crash_generation_server.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"

namespace crash_reporter {
namespace test {

namespace {

// Far above the time a server takes to listen again.
const DWORD kProtocolPipeWaitMs = 60000;

// Sets the named event, when a name is given.
void SetNamedEvent(const std::wstring& name) {
  // An absent switch reads as an empty name, so each event is optional for the caller.
  if (name.empty())
    return;
  // Opening does not create the event, so it has to exist before this process reaches the step.
  base::win::ScopedHandle event(
      ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
  ::SetEvent(event.Get());
}

// Waits for the named event, when a name is given.
void WaitForNamedEvent(const std::wstring& name) {
  if (name.empty())
    return;
  base::win::ScopedHandle event(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
  ::WaitForSingleObject(event.Get(), INFINITE);
}

int RunClient(const base::CommandLine& command_line,
              const std::wstring& pipe_name) {
  // Stays 0 without the switch, and the client then registers with an empty list of custom
  // entries.
  unsigned key_count = 0;
  if (command_line.HasSwitch(kProtocolKeysSwitch) &&
      !base::StringToUint(command_line.GetSwitchValueASCII(kProtocolKeysSwitch),
                          &key_count)) {
    return kProtocolExitSetUpFailed;
  }
  std::vector<CustomInfoEntry> keys(key_count);
  for (unsigned i = 0; i < key_count; ++i) {
    // A count of 2 gives key0=value0 and key1=value1.
    swprintf(keys[i].name, CustomInfoEntry::kNameMaxLength, L"key%u", i);
    swprintf(keys[i].value, CustomInfoEntry::kValueMaxLength, L"value%u", i);
  }
  // Holds a pointer into |keys|, not a copy. Both are declared before the client, so they outlive
  // it.
  const CustomClientInfo custom_info = {keys.data(), keys.size()};
  CrashGenerationClient client(pipe_name, MiniDumpNormal, &custom_info);
  // Set before registering, so that the test can tell a client that has not got this far from one
  // that is busy in Register().
  SetNamedEvent(command_line.GetSwitchValueNative(kProtocolStartingSwitch));
  if (!client.Register())
    return kProtocolExitNotRegistered;
  SetNamedEvent(command_line.GetSwitchValueNative(kProtocolRegisteredSwitch));
  // The test can act between the registration and the dump request, because the request waits for
  // this event.
  WaitForNamedEvent(command_line.GetSwitchValueNative(kProtocolGoSwitch));
  if (!command_line.HasSwitch(kProtocolRequestSwitch))
    return kProtocolExitOk;

  // No exception is raised: the record is filled in by hand and the context is this thread's own.
  // Both are locals that |exception_pointers| refers to, so they must live until RequestDump()
  // returns.
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = kProtocolException;
  // States how many entries of ExceptionInformation count; with 0 the parameter below would not be
  // part of the record.
  record.NumberParameters = 1;
  record.ExceptionInformation[0] = kProtocolExceptionParameter;
  CONTEXT context = {};
  ::RtlCaptureContext(&context);
  EXCEPTION_POINTERS exception_pointers = {&record, &context};
  AssertionInfo assertion = {};
  wcscpy(assertion.expression, kProtocolAssertionExpression);
  assertion.line = kProtocolAssertionLine;
  assertion.type = ASSERTION_INVALID_PARAMETER;
  // Declared outside the condition below, so that the override lasts until RequestDump() has
  // returned.
  std::unique_ptr<internal::ScopedDumpRequestTimeoutForTesting> timeout;
  unsigned timeout_ms = 0;
  // An absent switch gives an empty string, which does not parse as a number, so the usual timeout
  // stays in force.
  if (base::StringToUint(
          command_line.GetSwitchValueASCII(kProtocolRequestTimeoutSwitch),
          &timeout_ms)) {
    timeout.reset(new internal::ScopedDumpRequestTimeoutForTesting(timeout_ms));
  }
  return client.RequestDump(&exception_pointers, &assertion)
             ? kProtocolExitOk
             : kProtocolExitDumpNotAnswered;
}

// Says that a dump request came, then never answers it.
class NeverAnsweringDelegate : public CrashGenerationServer::Delegate {
 public:
  explicit NeverAnsweringDelegate(const std::wstring& dumping_event)
      : dumping_event_(dumping_event) {}

  void OnClientDumpRequested(const ClientInfo& client,
                             const std::wstring* dump_path) override {
    // Has to come before the sleep, which never returns.
    SetNamedEvent(dumping_event_);
    ::Sleep(INFINITE);
  }

 private:
  const std::wstring dumping_event_;
};

int RunServer(const base::CommandLine& command_line,
              const std::wstring& pipe_name) {
  // Declared before the server, which is given its address, so that it is destroyed after it.
  NeverAnsweringDelegate delegate(
      command_line.GetSwitchValueNative(kProtocolDumpingSwitch));
  CrashGenerationServer::Options options;
  options.pipe_name = pipe_name;
  CrashGenerationServer server(options, &delegate);
  if (!server.Start())
    return kProtocolExitSetUpFailed;
  // Signalled only once Start() has succeeded, so a test that waits for it does not race the
  // server's start.
  SetNamedEvent(command_line.GetSwitchValueNative(kProtocolReadySwitch));
  // Serves until the test ends this process.
  ::Sleep(INFINITE);
  return kProtocolExitOk;
}

// Sends the bytes given in hex as a single pipe message, without the client class, so they need
// not form a valid message. The exit code tells an answer from a connection closed without one.
int RunSend(const base::CommandLine& command_line,
            const std::wstring& pipe_name) {
  std::vector<uint8_t> message;
  if (!base::HexStringToBytes(
          command_line.GetSwitchValueASCII(kProtocolMessageSwitch), &message)) {
    return kProtocolExitSetUpFailed;
  }
  // The test cannot know this process's id when it writes the command line, so the id is patched
  // into the message here.
  if (command_line.HasSwitch(kProtocolOwnPidSwitch)) {
    const DWORD pid = ::GetCurrentProcessId();
    // The message may be shorter than a ProtocolMessage, but the id has to fit in it whole for the
    // copy below to stay in bounds.
    if (message.size() < offsetof(ProtocolMessage, id) + sizeof(pid))
      return kProtocolExitSetUpFailed;
    memcpy(&message[offsetof(ProtocolMessage, id)], &pid, sizeof(pid));
  }
  // The server may still be finishing the last client: wait until it
  // listens again.
  if (!::WaitNamedPipeW(pipe_name.c_str(), kProtocolPipeWaitMs))
    return kProtocolExitSetUpFailed;
  base::win::ScopedHandle pipe(
      ::CreateFileW(pipe_name.c_str(),
                    FILE_READ_DATA | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0,
                    nullptr, OPEN_EXISTING, 0, nullptr));
  // TransactNamedPipe() needs a handle in message-read mode, and a newly opened client handle
  // starts in byte mode. Changing the mode is what FILE_WRITE_ATTRIBUTES is requested for above.
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!pipe.IsValid() ||
      !::SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr)) {
    return kProtocolExitSetUpFailed;
  }
  ProtocolMessage reply = {};
  DWORD bytes = 0;
  if (!::TransactNamedPipe(pipe.Get(), message.data(),
                           static_cast<DWORD>(message.size()), &reply,
                           sizeof(reply), &bytes, nullptr)) {
    // These two errors mean that the server dropped the connection; another error says nothing
    // about its decision and counts as a set-up failure.
    const DWORD error = ::GetLastError();
    return error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_BROKEN_PIPE
               ? kProtocolExitClosedWithoutAnswer
               : kProtocolExitSetUpFailed;
  }
  // The answer's handles were made for this process; it ends without
  // acknowledging them.
  return kProtocolExitOk;
}

// Connects to |pipe_name|, trying again while it is busy: at once, or
// after a wait for a free instance with |wait_busy|. An invalid handle when
// the pipe is not there.
base::win::ScopedHandle ConnectWhileBusy(const std::wstring& pipe_name,
                                         bool wait_busy) {
  // A free instance can be taken by another client between the wait and the open, so a wait that
  // ends is no promise and the open is tried again.
  for (;;) {
    base::win::ScopedHandle pipe(
        ::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                      nullptr, OPEN_EXISTING, 0, nullptr));
    if (pipe.IsValid() || ::GetLastError() != ERROR_PIPE_BUSY)
      return pipe;
    if (wait_busy)
      ::WaitNamedPipeW(pipe_name.c_str(), NMPWAIT_WAIT_FOREVER);
  }
}

// Sends nothing on |pipe| until the server drops it; true when it did.
bool WaitUntilDropped(HANDLE pipe) {
  // The handle is synchronous, so the read blocks until the server writes or the connection ends.
  ProtocolMessage message;
  DWORD bytes = 0;
  if (::ReadFile(pipe, &message, sizeof(message), &bytes, nullptr))
    return false;  // The server said something; it had nothing to say.
  const DWORD error = ::GetLastError();
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

// Each thread connects and holds its connection until the server drops it. With |once| it then
// ends; otherwise it connects again until the pipe is gone. That last failed connection clears
// |all_dropped|, so kProtocolExitOk can only come from a run with |once|.
int RunHold(const base::CommandLine& command_line,
            const std::wstring& pipe_name) {
  unsigned thread_count = 1;
  // Zero threads are refused, since the ready event is set by the last thread to connect and would
  // never be set.
  if (command_line.HasSwitch(kProtocolThreadsSwitch) &&
      (!base::StringToUint(
           command_line.GetSwitchValueASCII(kProtocolThreadsSwitch),
           &thread_count) ||
       !thread_count)) {
    return kProtocolExitSetUpFailed;
  }
  const bool once = command_line.HasSwitch(kProtocolOnceSwitch);
  const bool wait_busy = command_line.HasSwitch(kProtocolWaitBusySwitch);
  const std::wstring ready =
      command_line.GetSwitchValueNative(kProtocolReadySwitch);
  std::atomic<unsigned> not_connected{thread_count};
  std::atomic<bool> all_dropped{true};
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < thread_count; ++i) {
    // Capturing by reference works because the threads are joined before the captured locals go
    // out of scope.
    threads.emplace_back([&] {
      for (bool first = true;; first = false) {
        base::win::ScopedHandle pipe = ConnectWhileBusy(pipe_name, wait_busy);
        if (!pipe.IsValid()) {
          all_dropped = false;
          return;
        }
        // Only a thread's first connection counts. With 3 threads the count goes 2, 1, 0 and the
        // last one sets the event, once; testing |first| before the decrement keeps reconnections
        // from wrapping the count below zero.
        if (first && --not_connected == 0)
          SetNamedEvent(ready);
        if (!WaitUntilDropped(pipe.Get()))
          all_dropped = false;
        if (once)
          return;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  return all_dropped ? kProtocolExitOk : kProtocolExitSetUpFailed;
}

}  // namespace

// A missing pipe name or an unknown role gives the set-up failure code, before anything is opened.
int RunProtocolMode(const base::CommandLine& command_line) {
  const std::string role = command_line.GetSwitchValueASCII("protocol");
  const std::wstring pipe_name =
      command_line.GetSwitchValueNative(kProtocolPipeSwitch);
  if (pipe_name.empty())
    return kProtocolExitSetUpFailed;
  if (role == kProtocolRoleClient)
    return RunClient(command_line, pipe_name);
  if (role == kProtocolRoleServer)
    return RunServer(command_line, pipe_name);
  if (role == kProtocolRoleSend)
    return RunSend(command_line, pipe_name);
  if (role == kProtocolRoleHold)
    return RunHold(command_line, pipe_name);
  return kProtocolExitSetUpFailed;
}

}  // namespace test
}  // namespace crash_reporter
