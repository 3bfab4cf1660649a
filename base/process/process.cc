/*
 * Implements an owner of a process handle that has two valid forms: a real handle in process_, or
 * is_current_process_ set with process_ empty. Handle() turns either form into a usable handle,
 * and Pid() and the waits go through it. WaitForExit() is the timed wait with the largest timeout.
 */
#include "base/process/process.h"

#include <stdint.h>

#include <utility>

#include "base/debug/activity_tracker.h"
#include "base/logging.h"

namespace base {

namespace {

const DWORD kOpenAccess =
    SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE;

}  // namespace

Process::Process(ProcessHandle handle)
    : is_current_process_(false), process_(handle) {
  CHECK_NE(handle, ::GetCurrentProcess());
}

Process::Process(Process&& other)
    : is_current_process_(other.is_current_process_),
      process_(std::move(other.process_)) {
  // The flag is copied, not moved; left set, it would keep the emptied source valid as the calling
  // process.
  other.is_current_process_ = false;
}

Process::~Process() {}

Process& Process::operator=(Process&& other) {
  DCHECK_NE(this, &other);
  process_ = std::move(other.process_);
  is_current_process_ = other.is_current_process_;
  other.is_current_process_ = false;
  return *this;
}

// static
Process Process::Current() {
  Process process;
  process.is_current_process_ = true;
  return process;
}

// static
Process Process::Open(ProcessId pid) {
  return Process(::OpenProcess(kOpenAccess, FALSE, pid));
}

bool Process::IsValid() const {
  return process_.IsValid() || is_current_process_;
}

ProcessHandle Process::Handle() const {
  return is_current_process_ ? ::GetCurrentProcess() : process_.Get();
}

ProcessId Process::Pid() const {
  DCHECK(IsValid());
  return GetProcId(Handle());
}

void Process::Close() {
  is_current_process_ = false;
  process_.Close();
}

bool Process::WaitForExit(int* exit_code) const {
  return WaitForExitWithTimeout(TimeDelta::Max(), exit_code);
}

bool Process::WaitForExitWithTimeout(TimeDelta timeout, int* exit_code) const {
  int64_t milliseconds = timeout.InMilliseconds();
  // INFINITE is 4294967295, so 4294967294 ms, about 49.7 days, is the longest limited wait.
  // Anything above, such as TimeDelta::Max(), keeps INFINITE, and -5000 becomes 0.
  DWORD wait_milliseconds = INFINITE;
  if (milliseconds < 0)
    wait_milliseconds = 0;
  else if (milliseconds < static_cast<int64_t>(INFINITE))
    wait_milliseconds = static_cast<DWORD>(milliseconds);

  // Lets a crash dump show what this thread was waiting for.
  debug::ScopedProcessWaitActivity activity(GetProcId(Handle()));

  if (::WaitForSingleObject(Handle(), wait_milliseconds) != WAIT_OBJECT_0)
    return false;
  DWORD code = 0;
  if (!::GetExitCodeProcess(Handle(), &code))
    return false;
  // Written only after both calls succeed, so a timeout or failure leaves the caller's value
  // alone.
  if (exit_code)
    *exit_code = static_cast<int>(code);
  return true;
}

}  // namespace base
