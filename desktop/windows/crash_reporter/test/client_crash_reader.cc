#include "desktop/windows/crash_reporter/test/client_crash_reader.h"

#include "base/files/file_util.h"
#include "base/win/scoped_handle.h"

namespace crash_reporter {
namespace test {

ClientCrash ReadClientCrash(const ClientInfo& client) {
  ClientCrash crash;
  crash.pid = client.pid();
  DWORD thread_id = 0;
  if (client.GetClientThreadId(&thread_id)) {
    base::win::ScopedHandle thread(
        ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread_id));
    crash.thread_pid = ::GetProcessIdOfThread(thread.Get());
  }
  EXCEPTION_POINTERS* address = nullptr;
  EXCEPTION_POINTERS pointers = {};
  EXCEPTION_RECORD record = {};
  if (client.GetClientExceptionPointers(&address) &&
      ReadFromClient(client, address, &pointers) &&
      ReadFromClient(client, pointers.ExceptionRecord, &record)) {
    crash.exception_code = record.ExceptionCode;
    crash.exception_parameter = record.ExceptionInformation[0];
  }
  crash.assertion_read =
      ReadFromClient(client, client.assert_info(), &crash.assertion);
  return crash;
}

namespace {

// "MDMP" read as a little-endian number.
const ULONG32 kMinidumpSignature = 0x504D444D;

}  // namespace

MinidumpStreams::MinidumpStreams() = default;
MinidumpStreams::~MinidumpStreams() = default;

bool MinidumpStreams::Read(const base::FilePath& path) {
  std::string contents;
  return base::ReadFileToString(path, &contents) && Parse(contents);
}

bool MinidumpStreams::Parse(const std::string& contents) {
  streams_.clear();
  if (contents.size() < sizeof(MINIDUMP_HEADER))
    return false;
  MINIDUMP_HEADER header;
  memcpy(&header, contents.data(), sizeof(header));
  if (header.Signature != kMinidumpSignature)
    return false;
  for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
    size_t offset = header.StreamDirectoryRva + i * sizeof(MINIDUMP_DIRECTORY);
    if (offset + sizeof(MINIDUMP_DIRECTORY) > contents.size())
      return false;
    MINIDUMP_DIRECTORY entry;
    memcpy(&entry, contents.data() + offset, sizeof(entry));
    if (entry.Location.Rva + uint64_t{entry.Location.DataSize} >
        contents.size()) {
      return false;
    }
    streams_[entry.StreamType] =
        contents.substr(entry.Location.Rva, entry.Location.DataSize);
  }
  return true;
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const wchar_t* name,
                                                     const wchar_t* value)
    : name_(name) {
  // The largest value Windows keeps, with its terminating NUL.
  std::wstring buffer(32767, L'\0');
  DWORD length = ::GetEnvironmentVariableW(name, &buffer[0],
                                           static_cast<DWORD>(buffer.size()));
  had_value_ = length > 0 && length < buffer.size();
  if (had_value_)
    previous_.assign(buffer, 0, length);
  ::SetEnvironmentVariableW(name_, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  ::SetEnvironmentVariableW(name_, had_value_ ? previous_.c_str() : nullptr);
}

ScopedSwitch::ScopedSwitch(const char* switch_name, const wchar_t* value) {
  base::CommandLine::Init();
  saved_.reset(new base::CommandLine(*base::CommandLine::ForCurrentProcess()));
  base::CommandLine changed(saved_->GetProgram());
  if (value)
    changed.AppendSwitchNative(switch_name, value);
  *base::CommandLine::ForCurrentProcess() = changed;
}

ScopedSwitch::~ScopedSwitch() {
  *base::CommandLine::ForCurrentProcess() = *saved_;
}

}  // namespace test
}  // namespace crash_reporter
