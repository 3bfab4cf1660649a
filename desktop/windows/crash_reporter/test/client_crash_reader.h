// What the crash tests read: out of a waiting client, the view of a dump
// request that a crash server's dump callback has; out of a minidump file,
// its streams. And the crash test host: its environment, and the roles
// that report what they found and wait.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_TEST_CLIENT_CRASH_READER_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_TEST_CLIENT_CRASH_READER_H_

#include <windows.h>

#include <dbghelp.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/logging.h"
#include "base/macros.h"
#include "base/process/process.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/client_info.h"
#include "desktop/windows/crash_reporter/crash_files.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"
#include "desktop/windows/crash_reporter/remote_memory.h"

namespace crash_reporter {
namespace test {

struct ClientCrash {
  DWORD pid = 0;
  // The process of the thread named as the crashing one.
  DWORD thread_pid = 0;
  DWORD exception_code = 0;
  ULONG_PTR exception_parameter = 0;
  bool assertion_read = false;
  AssertionInfo assertion = {};
};

// Reads |client|'s crashing thread, exception and assertion record; what
// cannot be read stays zero.
ClientCrash ReadClientCrash(const ClientInfo& client);

// Reads a |T| at |address| in |client|; false unless all of it arrived.
template <typename T>
bool ReadFromClient(const ClientInfo& client, const void* address, T* value) {
  return ReadProcessValue(client.process_handle(),
                          reinterpret_cast<uintptr_t>(address), value);
}

// The streams of a minidump, by type, read through its stream directory.
class MinidumpStreams {
 public:
  MinidumpStreams();
  ~MinidumpStreams();

  // False unless the file (the bytes) is a minidump whose directory and
  // streams lie inside it.
  [[nodiscard]] bool Read(const base::FilePath& path);
  [[nodiscard]] bool Parse(const std::string& contents);

  // Copies the stream of |type| into |value|, which must be its size.
  template <typename T>
  [[nodiscard]] bool Get(ULONG32 type, T* value) const {
    auto stream = streams_.find(type);
    if (stream == streams_.end() || stream->second.size() != sizeof(T))
      return false;
    memcpy(value, stream->second.data(), sizeof(T));
    return true;
  }

  bool Has(ULONG32 type) const { return streams_.count(type) != 0; }

  std::string Raw(ULONG32 type) const {
    auto stream = streams_.find(type);
    return stream == streams_.end() ? std::string() : stream->second;
  }

  // The count at the head of the thread list and of the memory list; 0
  // without the stream.
  ULONG32 ThreadCount() const { return LeadingCount(ThreadListStream); }
  ULONG32 MemoryRangeCount() const { return LeadingCount(MemoryListStream); }

 private:
  ULONG32 LeadingCount(ULONG32 type) const;

  std::map<ULONG32, std::string> streams_;

  DISALLOW_COPY_AND_ASSIGN(MinidumpStreams);
};

// Gives an environment variable, which child processes inherit, a value
// (null: removes it) for the object's life, then puts the previous one back.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(const wchar_t* name, const wchar_t* value);
  ScopedEnvironmentVariable(const wchar_t* name, const std::wstring& value)
      : ScopedEnvironmentVariable(name, value.c_str()) {}
  ~ScopedEnvironmentVariable();

 private:
  const wchar_t* const name_;
  bool had_value_ = false;
  std::wstring previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedEnvironmentVariable);
};

// Gives this process's command line |switch_name| with |value| (none for
// null) and puts the command line back afterwards.
class ScopedSwitch {
 public:
  ScopedSwitch(const char* switch_name, const wchar_t* value);
  ~ScopedSwitch();

 private:
  std::unique_ptr<base::CommandLine> saved_;

  DISALLOW_COPY_AND_ASSIGN(ScopedSwitch);
};

// crash_test_host.exe, beside the test executable.
base::FilePath CrashTestHostPath();

// The data of one gzip member, decompressed with zlib's own reader; false
// when |compressed| is not exactly one complete member.
[[nodiscard]] bool Gunzip(const std::string& compressed, std::string* data);

// The crash test host in its "dump-target" role: a live process holding a
// DumpRequestRecord for a dump to be written of it. Ended with the object.
class DumpTargetHost {
 public:
  DumpTargetHost();
  ~DumpTargetHost();

  // Starts the host with |assertion_type| and |exception_code| in its
  // record, which it names in a file in |folder|; the record's address in
  // the host, or 0 (with a test failure) when it is not there.
  uint64_t Start(const base::FilePath& folder,
                 uint32_t assertion_type,
                 DWORD exception_code);

  DWORD pid() const { return process_.Pid(); }
  HANDLE handle() const { return process_.Handle(); }

 private:
  base::Process process_;

  DISALLOW_COPY_AND_ASSIGN(DumpTargetHost);
};

// The crash test host in a role that writes "name=value" lines to a report
// file, sets an event and then stays until released, so that the test can
// look at it alive.
class ReportingHost {
 public:
  explicit ReportingHost(const base::FilePath& folder);
  // Releases a host still running.
  ~ReportingHost();

  // Starts the host with |arguments| (its role first) and waits for its
  // report; a fatal failure when it ends without one.
  void Start(const std::wstring& arguments);

  // The reported value of |name|; empty when not reported.
  std::string value(const std::string& name) const;
  bool IsRunning() const { return process_.IsValid(); }
  DWORD pid() const { return process_.Pid(); }

  // Lets the host end; its exit code.
  int Release();

 private:
  const base::FilePath folder_;
  base::win::ScopedHandle reported_;
  base::win::ScopedHandle hold_;
  base::Process process_;
  std::map<std::string, std::string> values_;

  DISALLOW_COPY_AND_ASSIGN(ReportingHost);
};

// Sends log lines to the crash logger's handler for the object's life.
class ScopedCrashLoggerHandler {
 public:
  ScopedCrashLoggerHandler() : previous_(logging::GetLogMessageHandler()) {
    logging::SetLogMessageHandler(&CrashLoggerMessageHandler);
  }
  ~ScopedCrashLoggerHandler() { logging::SetLogMessageHandler(previous_); }

 private:
  const logging::LogMessageHandlerFunction previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedCrashLoggerHandler);
};

}  // namespace test
}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_TEST_CLIENT_CRASH_READER_H_
