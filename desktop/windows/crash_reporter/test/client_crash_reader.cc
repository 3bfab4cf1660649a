/*
 * Gives the crash reporter's tests their view of other processes and of the files those leave
 * behind. It follows pointers through a client's memory, splits a minidump into its streams, and
 * unpacks gzip data. Two host classes launch the crash test host, wait on an event together with
 * the process itself so that an early exit cannot hang the test, and then read what the host wrote
 * to a file. Two scoped classes change this process's environment or command line and put it back
 * when they are destroyed.
 */
#include "desktop/windows/crash_reporter/test/client_crash_reader.h"

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"
#include "gtest/gtest.h"
#include "zlib.h"

namespace crash_reporter {
namespace test {

// Each part is read independently, and one that cannot be read leaves its fields as ClientCrash
// starts them, so a test can see exactly what was missing.
ClientCrash ReadClientCrash(const ClientInfo& client) {
  ClientCrash crash;
  crash.pid = client.pid();
  DWORD thread_id = 0;
  if (client.GetClientThreadId(&thread_id)) {
    base::win::ScopedHandle thread(
        ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread_id));
    // Asks the system which process owns the thread, so that a test can compare the answer with
    // the client's pid.
    crash.thread_pid = ::GetProcessIdOfThread(thread.Get());
  }
  // This pointer and the record pointer inside the structure are addresses in the client, and may
  // only be passed to ReadFromClient, not dereferenced here.
  EXCEPTION_POINTERS* address = nullptr;
  EXCEPTION_POINTERS pointers = {};
  EXCEPTION_RECORD record = {};
  // The order matters: each step supplies the address that the next one reads.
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

// Copies each stream into streams_ by its type; a type that occurs twice keeps the later one.
// After a false return the map may hold the streams that came before the bad entry.
bool MinidumpStreams::Parse(const std::string& contents) {
  streams_.clear();
  if (contents.size() < sizeof(MINIDUMP_HEADER))
    return false;
  MINIDUMP_HEADER header;
  // Copied because the bytes of a string need not be aligned for the structure.
  memcpy(&header, contents.data(), sizeof(header));
  if (header.Signature != kMinidumpSignature)
    return false;
  for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
    // With the directory at 32 and entries of 12 bytes, entry 2 starts at 32 + 24 = 56 and needs
    // contents of at least 68 bytes.
    size_t offset = header.StreamDirectoryRva + i * sizeof(MINIDUMP_DIRECTORY);
    if (offset + sizeof(MINIDUMP_DIRECTORY) > contents.size())
      return false;
    MINIDUMP_DIRECTORY entry;
    memcpy(&entry, contents.data() + offset, sizeof(entry));
    // Added in 64 bits, as a 32-bit sum could wrap: 0xFFFFFFF0 + 0x20 would become 0x10 and pass
    // the check.
    if (entry.Location.Rva + uint64_t{entry.Location.DataSize} >
        contents.size()) {
      return false;
    }
    streams_[entry.StreamType] =
        contents.substr(entry.Location.Rva, entry.Location.DataSize);
  }
  return true;
}

// For streams that begin with a 32-bit count, as the thread and module lists do. A missing or too
// short stream gives 0, the same as an empty list.
ULONG32 MinidumpStreams::LeadingCount(ULONG32 type) const {
  auto stream = streams_.find(type);
  ULONG32 count = 0;
  if (stream != streams_.end() && stream->second.size() >= sizeof(count))
    memcpy(&count, stream->second.data(), sizeof(count));
  return count;
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const wchar_t* name,
                                                     const wchar_t* value)
    : name_(name) {
  // The largest value Windows keeps, with its terminating NUL.
  std::wstring buffer(32767, L'\0');
  DWORD length = ::GetEnvironmentVariableW(name, &buffer[0],
                                           static_cast<DWORD>(buffer.size()));
  // The call returns 0 when there is nothing to keep, and the needed size, not a length, when the
  // buffer is too small.
  had_value_ = length > 0 && length < buffer.size();
  if (had_value_)
    previous_.assign(buffer, 0, length);
  ::SetEnvironmentVariableW(name_, value);
}

// Setting a null value deletes the variable. Scopes for the same name have to nest, as each
// restores what it found.
ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  ::SetEnvironmentVariableW(name_, had_value_ ? previous_.c_str() : nullptr);
}

// Replaces the whole command line, not one switch: the new one has only the program and, if a
// value is given, this switch. A null value therefore tests the switch's absence.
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

DumpTargetHost::DumpTargetHost() = default;

// Termination is only requested by the call, so the wait makes sure the host is gone before the
// test goes on.
DumpTargetHost::~DumpTargetHost() {
  if (process_.IsValid()) {
    ::TerminateProcess(process_.Handle(), 0);
    int exit_code = 0;
    EXPECT_TRUE(process_.WaitForExit(&exit_code));
  }
}

uint64_t DumpTargetHost::Start(const base::FilePath& folder,
                               uint32_t assertion_type,
                               DWORD exception_code) {
  // A name of its own for every start: a host still running holds its
  // event, already set.
  static int serial = 0;
  const std::wstring ready_name =
      base::StringPrintf(L"crash_test_dump_target_ready_%lu_%d",
                         ::GetCurrentProcessId(), ++serial);
  // Created before the launch, so the name on the host's command line already refers to an event
  // when the host starts.
  base::win::ScopedHandle ready(::CreateEventW(nullptr, /*bManualReset=*/TRUE,
                                               FALSE, ready_name.c_str()));
  EXPECT_TRUE(ready.IsValid());
  // Not an earlier host's record, should this one end without its own.
  const base::FilePath record_file = folder.Append(L"record");
  EXPECT_TRUE(base::DeleteFile(record_file, /*recursive=*/false));
  base::CommandLine command_line(CrashTestHostPath());
  command_line.AppendSwitchASCII(kDumpTargetSwitch,
                                 base::UintToString(assertion_type));
  command_line.AppendSwitchASCII(kDumpTargetCodeSwitch,
                                 base::UintToString(exception_code));
  command_line.AppendSwitchPath(kDumpTargetRecordSwitch, record_file);
  command_line.AppendSwitchNative(kDumpTargetReadySwitch, ready_name);
  process_ = base::LaunchProcess(command_line, base::LaunchOptions());
  EXPECT_TRUE(process_.IsValid());
  // The expectation above does not stop the function, and a function that returns a value cannot
  // use the fatal form, so it leaves by hand.
  if (!process_.IsValid())
    return 0;
  // Ready, or ended early (then the test fails on the record).
  HANDLE handles[] = {ready.Get(), process_.Handle()};
  ::WaitForMultipleObjects(2, handles, /*bWaitAll=*/FALSE, INFINITE);
  std::string text;
  uint64_t address = 0;
  EXPECT_TRUE(base::ReadFileToString(record_file, &text) &&
              base::StringToUint64(text, &address))
      << text;
  return address;
}

bool Gunzip(const std::string& compressed, std::string* data) {
  z_stream stream = {};
  // 15 is the largest window, 32 KB, and adding 16 makes zlib accept only the gzip format.
  if (inflateInit2(&stream, 15 + 16) != Z_OK)
    return false;
  stream.next_in =
      reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  data->clear();
  int result = Z_OK;
  // Each pass yields up to 4096 bytes: 10000 bytes arrive as 4096, 4096 and 1808. Truncated input
  // ends the loop too, as inflate returns an error once it can make no progress.
  while (result == Z_OK) {
    Bytef buffer[4096];
    stream.next_out = buffer;
    stream.avail_out = sizeof(buffer);
    result = inflate(&stream, Z_NO_FLUSH);
    data->append(reinterpret_cast<char*>(buffer),
                 sizeof(buffer) - stream.avail_out);
  }
  inflateEnd(&stream);
  // Succeeds only when the stream ended properly and nothing follows it.
  return result == Z_STREAM_END && stream.avail_in == 0;
}

base::FilePath CrashTestHostPath() {
  base::FilePath folder;
  EXPECT_TRUE(base::PathService::Get(base::DIR_EXE, &folder));
  return folder.Append(L"crash_test_host.exe");
}

ReportingHost::ReportingHost(const base::FilePath& folder) : folder_(folder) {}

// Does nothing after an explicit Release, which clears the process.
ReportingHost::~ReportingHost() {
  if (process_.IsValid())
    Release();
}

// Failures here are fatal only to this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void ReportingHost::Start(const std::wstring& arguments) {
  // Unique per host, so that hosts of one test, and of tests run side by
  // side, never share an event or a report.
  static int serial = 0;
  // For process 1234 the first host gets 1234-1, the second 1234-2.
  const std::wstring suffix = base::UintToString16(::GetCurrentProcessId()) +
                              L"-" + base::IntToString16(++serial);
  const std::wstring reported_name = L"ZorviCrashTestReported" + suffix;
  const std::wstring hold_name = L"ZorviCrashTestHold" + suffix;
  reported_.Set(::CreateEventW(nullptr, TRUE, FALSE, reported_name.c_str()));
  hold_.Set(::CreateEventW(nullptr, TRUE, FALSE, hold_name.c_str()));
  ASSERT_TRUE(reported_.IsValid() && hold_.IsValid());
  const base::FilePath report_path =
      folder_.Append(L"report" + suffix + L".txt");
  const std::wstring command = L"\"" + CrashTestHostPath().value() + L"\" " +
                               arguments + L" --report=\"" +
                               report_path.value() + L"\" --reported=" +
                               reported_name + L" --hold=" + hold_name;
  process_ = base::LaunchProcess(command, base::LaunchOptions());
  ASSERT_TRUE(process_.IsValid()) << command;
  const HANDLE handles[] = {reported_.Get(), process_.Handle()};
  // Index 0 is the report event. If the host has also ended by then, the lower index still wins,
  // so a finished report is accepted.
  ASSERT_EQ(WAIT_OBJECT_0,
            ::WaitForMultipleObjects(2, handles, FALSE, INFINITE))
      << "the host ended without a report";
  std::string text;
  ASSERT_TRUE(base::ReadFileToString(report_path, &text));
  for (const std::string& line : base::SplitString(
           text, "\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    // Splits at the first equals sign, so a value may contain more of them: a=b=c gives a the
    // value b=c.
    const size_t equals = line.find('=');
    ASSERT_NE(std::string::npos, equals) << line;
    values_[line.substr(0, equals)] = line.substr(equals + 1);
  }
}

std::string ReportingHost::value(const std::string& name) const {
  auto found = values_.find(name);
  return found == values_.end() ? std::string() : found->second;
}

// Lets the host go on, waits for its end and returns its exit code, or -1 if the wait fails.
int ReportingHost::Release() {
  ::SetEvent(hold_.Get());
  int exit_code = -1;
  EXPECT_TRUE(process_.WaitForExit(&exit_code));
  process_ = base::Process();
  return exit_code;
}

}  // namespace test
}  // namespace crash_reporter
