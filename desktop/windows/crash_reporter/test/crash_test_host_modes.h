// The roles of the crash test host, one per kind of test. Each returns the
// process's exit code.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_TEST_CRASH_TEST_HOST_MODES_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_TEST_CRASH_TEST_HOST_MODES_H_

#include <windows.h>

#include <stdint.h>

#include "base/command_line.h"

namespace crash_reporter {
namespace test {

// "protocol": one end of the crash pipe, driven by the protocol tests.
int RunProtocolMode(const base::CommandLine& command_line);

// The protocol mode's roles and switches, shared with the tests. Every role
// takes the pipe's name from "pipe".
//   --protocol=client: sets the event named by "starting", if any; registers,
//     offering "keys" crash keys named keyN with the value valueN; sets the
//     event named by "registered", if any; waits for the event named by "go",
//     if any; with "request" asks for a dump of kProtocolException with the
//     assertion record described below.
//   --protocol=server: serves the pipe and sets the event named by "ready";
//     each dump request sets the event named by "dumping" and is never
//     answered.
//   --protocol=send: sends the bytes given in hexadecimal by "message" (with
//     "own-pid", its own process id at offset 4) and waits for an answer.
//   --protocol=hold: "threads" threads (one without it) each connect to the
//     pipe and send nothing; sets the event named by "ready" once every one
//     has connected. A thread whose connection the server drops connects
//     again at once, and tries again at once while the pipe is busy (with
//     "wait-busy", it waits with WaitNamedPipeW as a client does), until the
//     process is ended; with "once" it ends instead, and the role ends with
//     kProtocolExitOk when the server dropped every connection.
constexpr char kProtocolRoleClient[] = "client";
constexpr char kProtocolRoleServer[] = "server";
constexpr char kProtocolRoleSend[] = "send";
constexpr char kProtocolRoleHold[] = "hold";
constexpr char kProtocolThreadsSwitch[] = "threads";
constexpr char kProtocolOnceSwitch[] = "once";
constexpr char kProtocolWaitBusySwitch[] = "wait-busy";
constexpr char kProtocolPipeSwitch[] = "pipe";
constexpr char kProtocolStartingSwitch[] = "starting";
constexpr char kProtocolKeysSwitch[] = "keys";
constexpr char kProtocolRegisteredSwitch[] = "registered";
constexpr char kProtocolGoSwitch[] = "go";
constexpr char kProtocolRequestSwitch[] = "request";
// With "request": how long to wait for the answer, in milliseconds, instead
// of the client's own limit.
constexpr char kProtocolRequestTimeoutSwitch[] = "request-timeout-ms";
constexpr char kProtocolReadySwitch[] = "ready";
constexpr char kProtocolDumpingSwitch[] = "dumping";
constexpr char kProtocolMessageSwitch[] = "message";
constexpr char kProtocolOwnPidSwitch[] = "own-pid";

// What a client's dump request carries.
constexpr DWORD kProtocolException = 0xE0000022;
constexpr ULONG_PTR kProtocolExceptionParameter = 0x1234;
constexpr wchar_t kProtocolAssertionExpression[] = L"keys != nullptr";
constexpr uint32_t kProtocolAssertionLine = 42;

// How the protocol roles end.
enum ProtocolExit {
  kProtocolExitOk = 0,  // Registered and, if asked, the dump was answered.
  kProtocolExitSetUpFailed = 3,  // Bad switches, or no pipe to talk to.
  kProtocolExitNotRegistered = 4,
  kProtocolExitDumpNotAnswered = 5,
  kProtocolExitClosedWithoutAnswer = 6,  // send: the server hung up.
};

// "fault": the installer's crash start-up, then the fault named by the
// switch's value.
int RunFaultMode(const base::CommandLine& command_line);

// A crash of the crash reporter itself, for the tests of its crash mode.
// An environment variable, so that it reaches every copy of the reporter
// (a crashed reporter's copy gets no switches of its parent's):
//   "server": the reporter in server mode faults (an access violation)
//     as it starts, once it has prepared its second copy and moved to its
//     crash folder;
//   "crash-mode": that, and the second copy (the crash mode without
//     "crash-reporter-minidump") faults too, after preparing its own second
//     copy with that switch, as the crash mode does first.
// Any other copy runs the reporter's product code.
constexpr wchar_t kReporterCrashVariable[] = L"ZORVI_CRASH_TEST_REPORTER_CRASH";

// A key under HKEY_CURRENT_USER that every process of the host, its
// reporters included, sees as HKEY_CURRENT_USER: what the reporter stores
// for the user stays out of the real key, which other tests of the same
// user picture meanwhile.
constexpr wchar_t kUserKeyVariable[] = L"ZORVI_CRASH_TEST_USER_KEY";
constexpr wchar_t kReporterCrashServer[] = L"server";
constexpr wchar_t kReporterCrashCrashMode[] = L"crash-mode";

// Set (to a file name), the crash-mode copies of the reporter run the
// hooks tests' second copy, which appends what it read to that file,
// instead of the product's crash mode.
constexpr wchar_t kSecondCopyReportVariable[] =
    L"ZORVI_CRASH_TEST_SECOND_COPY_REPORT";

// Set (to a file name), every run of the host appends one line to that
// file as it starts: its pid in decimal, a blank and its command line.
constexpr wchar_t kProcessListVariable[] = L"ZORVI_CRASH_TEST_PROCESS_LIST";

// "start-up": the installer's crash start-up, then a report of what it
// found on standard output.
int RunStartUpMode(const base::CommandLine& command_line);

// A reporter that fails its parent: with "reporter-exits-early" it ends
// before serving, with "reporter-hangs" it never signals and ends with its
// parent.
int RunFaultyReporterMode(const base::CommandLine& command_line);

// "dump-target": a process to write dumps of. Builds a DumpRequestRecord
// with the assertion type given as the switch's value, for an exception
// at kDumpTargetAddress whose code is given in decimal by "exception-code"
// (kDumpTargetException without it), writes the record's address
// in decimal to the file named by "record", sets the event named by "ready"
// and waits to be ended.
int RunDumpTargetMode(const base::CommandLine& command_line);
constexpr char kDumpTargetSwitch[] = "dump-target";
constexpr char kDumpTargetCodeSwitch[] = "exception-code";
constexpr char kDumpTargetRecordSwitch[] = "record";
constexpr char kDumpTargetReadySwitch[] = "ready";
constexpr DWORD kDumpTargetException = 0xE0000023;
constexpr uint64_t kDumpTargetAddress = 0x12345678ABCull;

// "inspect": a process as its crash reporter inspects it; see
// inspect_host_mode.cc. The report holds one "name=value" line (decimal)
// each for exception_pointers and thread_id_address (addresses of the two
// variables), thread_id, worker_id, rip, rsp, rbx and rbp (of the captured
// context) and stack_marker (the address of kInspectStackMarker on the
// crashed thread's stack).
int RunInspectMode(const base::CommandLine& command_line);

constexpr char kInspectSwitch[] = "inspect";
constexpr char kInspectReportSwitch[] = "report";
constexpr char kInspectReportedSwitch[] = "reported";
constexpr char kInspectHoldSwitch[] = "hold";
constexpr DWORD kInspectException = 0xE0000023;
constexpr uint64_t kInspectStackMarker = 0x0123456789ABCDEFull;
constexpr int kInspectExitSetUpFailed = 3;

}  // namespace test
}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_TEST_CRASH_TEST_HOST_MODES_H_
