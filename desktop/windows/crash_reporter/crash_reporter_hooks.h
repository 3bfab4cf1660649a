// The crash reporter's own crash hooks. The reporter cannot report to
// itself: on a crash it records what happened in its dump-request record,
// starts a second copy of itself that reads the record from outside, and
// waits for that copy before it ends.
//
//   InstallCrashFilter();  // First thing in a reporter process.
//   PrepareCrashReporterCommandLine(MinidumpSwitch::kWithout);
//   ...
//   // In the second copy, once it has read the crashed reporter:
//   SignalCrashReporterException(crashed_pid);

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_HOOKS_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_HOOKS_H_

#include <windows.h>

#include <stdint.h>

#include "desktop/windows/crash_reporter/crash_protocol.h"

namespace crash_reporter {

// How long a crashed reporter waits for its second copy.
const DWORD kSecondCopyWaitMs = 20000;

// The event that the second copy sets is this prefix followed by the
// crashed reporter's pid in decimal.
extern const wchar_t kCrashReporterExceptionEventPrefix[];

// Exit codes of a process whose invalid-parameter or pure-call handler ran
// (the exceptions' own codes, so that no one takes the crash for success).
const UINT kInvalidParameterExitCode = 0xC000000D;  // STATUS_INVALID_PARAMETER
const UINT kPureCallExitCode = 0xC0000025;  // STATUS_NONCONTINUABLE_EXCEPTION

enum class MinidumpSwitch { kWithout, kWith };

// Once per process; later calls do nothing. The second copy is the own
// executable with "crash-reporter-exception-info" (the address of this
// process's dump-request record), "crash-reporter-parent-id" (the own pid)
// and, with MinidumpSwitch::kWith, "crash-reporter-minidump".
void PrepareCrashReporterCommandLine(MinidumpSwitch minidump_switch);

// Opens or creates the crashed reporter's exception event, sets it and
// closes it.
void SignalCrashReporterException(DWORD crashed_pid);

// The hooks InstallCrashFilter installs. Only the first crashing thread
// reports; later ones suspend themselves.
LONG WINAPI SelfCrashFilter(EXCEPTION_POINTERS* exception_pointers);
void SelfInvalidParameterHandler(const wchar_t* expression,
                                 const wchar_t* function,
                                 const wchar_t* file,
                                 unsigned int line,
                                 uintptr_t reserved);
void SelfPureCallHandler();

// This process's dump-request record, which a second copy reads.
const DumpRequestRecord* GetDumpRequestRecord();

// An exception that no fault raised: what the invalid-parameter and
// pure-call hooks hand on as if the system had raised |code| where they
// were called.
struct SyntheticException {
  CONTEXT context;
  EXCEPTION_RECORD record;
  EXCEPTION_POINTERS pointers;
};

// Fills |exception|'s record with |code| and its three parameters (the
// expression's and the file's addresses and the line) and points its
// pointers at the record and the context. The caller captures the context
// first (RtlCaptureContext) in its own frame, so that the dump shows the
// hook's caller.
void FillSyntheticException(DWORD code,
                            const wchar_t* expression,
                            const wchar_t* file,
                            unsigned int line,
                            SyntheticException* exception);

// Copies |source| (null counts as empty) into |destination| of
// AssertionInfo::kStringMaxLength characters, cut to fit and terminated.
void CopyAssertionString(const wchar_t* source, wchar_t* destination);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_HOOKS_H_
