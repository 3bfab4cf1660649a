#include "desktop/windows/crash_reporter/exception_handler.h"

#include <windows.h>

#include <dbghelp.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/test_child_process_runner.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/client_info.h"
#include "desktop/windows/crash_reporter/crash_generation_server.h"
#include "desktop/windows/crash_reporter/crash_reporter_hooks.h"
#include "desktop/windows/crash_reporter/test/client_crash_reader.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

const char kChildVariable[] = "ZORVI_EXCEPTION_HANDLER_TEST_CHILD";
const wchar_t kChildDumpFolderVariable[] =
    L"ZORVI_EXCEPTION_HANDLER_TEST_DUMPS";

const DWORD kAccessViolation = 0xC0000005;

struct HostRun {
  DWORD pid = 0;
  DWORD exit_code = 0;
};

// Runs the crash test host with |switches| ("name=value" or "name"; empty
// ones are left out) to its end.
HostRun RunCrashTestHost(const std::vector<std::string>& switches) {
  base::CommandLine command_line(test::CrashTestHostPath());
  for (const std::string& item : switches) {
    if (item.empty())
      continue;
    size_t equals = item.find('=');
    if (equals == std::string::npos)
      command_line.AppendSwitch(item);
    else
      command_line.AppendSwitchASCII(item.substr(0, equals),
                                     item.substr(equals + 1));
  }
  base::Process host = base::LaunchProcess(command_line, base::LaunchOptions());
  EXPECT_TRUE(host.IsValid());
  int exit_code = -1;
  EXPECT_TRUE(host.WaitForExit(&exit_code));
  return {host.Pid(), static_cast<DWORD>(exit_code)};
}

// The user streams of in-process dumps.
const ULONG32 kRequesterStream = 0x47670001;
const ULONG32 kAssertionStream = 0x47670002;
struct RequesterStream {
  uint32_t validity;
  uint32_t dump_thread_id;
  uint32_t requesting_thread_id;
};

std::vector<base::FilePath> ListDumps(const base::FilePath& folder) {
  std::vector<base::FilePath> dumps;
  base::FileEnumerator enumerator(folder, false, base::FileEnumerator::FILES,
                                  L"*.dmp");
  for (base::FilePath path = enumerator.Next(); !path.empty();
       path = enumerator.Next()) {
    dumps.push_back(path);
  }
  return dumps;
}

// The process's three crash hooks.
struct Hooks {
  LPTOP_LEVEL_EXCEPTION_FILTER filter;
  _invalid_parameter_handler invalid_parameter;
  _purecall_handler pure_call;

  static Hooks Installed() {
    Hooks hooks;
    hooks.filter = ::SetUnhandledExceptionFilter(nullptr);
    ::SetUnhandledExceptionFilter(hooks.filter);
    hooks.invalid_parameter = _set_invalid_parameter_handler(nullptr);
    _set_invalid_parameter_handler(hooks.invalid_parameter);
    hooks.pure_call = _set_purecall_handler(nullptr);
    _set_purecall_handler(hooks.pure_call);
    return hooks;
  }

  void Install() const {
    ::SetUnhandledExceptionFilter(filter);
    _set_invalid_parameter_handler(invalid_parameter);
    _set_purecall_handler(pure_call);
  }

  bool operator==(const Hooks& other) const {
    return filter == other.filter &&
           invalid_parameter == other.invalid_parameter &&
           pure_call == other.pure_call;
  }
};

// Hooks that stand for whatever a process had before its handlers: they
// record what reaches them.
DWORD g_previous_filter_code = 0;
LONG WINAPI PreviousFilter(EXCEPTION_POINTERS* exinfo) {
  g_previous_filter_code = exinfo->ExceptionRecord->ExceptionCode;
  return EXCEPTION_CONTINUE_SEARCH;
}
void PreviousInvalidParameter(const wchar_t*,
                              const wchar_t*,
                              const wchar_t*,
                              unsigned int,
                              uintptr_t) {}
void PreviousPureCall() {}

// Puts the recording hooks in force for a test and the process's own back
// afterwards.
class ExceptionHandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = Hooks::Installed();
    previous_ = {&PreviousFilter, &PreviousInvalidParameter, &PreviousPureCall};
    previous_.Install();
    g_previous_filter_code = 0;
  }
  void TearDown() override { saved_.Install(); }

  const Hooks& previous() const { return previous_; }

  // A handler without a pipe and without callbacks.
  static std::unique_ptr<ExceptionHandler> MakeInProcessHandler(
      int handler_types) {
    return std::make_unique<ExceptionHandler>(
        std::wstring(), nullptr, nullptr, nullptr, handler_types,
        MiniDumpNormal, static_cast<const wchar_t*>(nullptr), nullptr);
  }

 private:
  Hooks saved_;
  Hooks previous_;
};

// Records the filter callback's calls and answers as told.
struct FilterRecord {
  int calls = 0;
  bool answer = true;
  AssertionInfo assertion = {};
};

bool RecordingFilter(void* context,
                     EXCEPTION_POINTERS* exinfo,
                     AssertionInfo* assertion) {
  FilterRecord* record = static_cast<FilterRecord*>(context);
  ++record->calls;
  if (assertion)
    record->assertion = *assertion;
  return record->answer;
}

// The installer's minidump callback: the crash counts as handled whatever
// the dump's fate.
bool HandledCallback(const wchar_t*,
                     const wchar_t*,
                     void*,
                     EXCEPTION_POINTERS*,
                     AssertionInfo*,
                     bool) {
  return true;
}

// An exception record of |code| raised here.
struct TestException {
  explicit TestException(DWORD code) {
    ::RtlCaptureContext(&context);
    record.ExceptionCode = code;
    record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
  }
  CONTEXT context;
  EXCEPTION_RECORD record = {};
  EXCEPTION_POINTERS pointers = {&record, &context};
};

struct FilterCase {
  const char* name;
  DWORD code;
  bool handle_debug_exceptions;
  bool consume_invalid_handle_exceptions;
  LONG expected_result;
  bool expect_report;           // The handler went on to report it.
  bool expect_previous_filter;  // The exception was passed on.
};

void PrintTo(const FilterCase& test, std::ostream* out) {
  *out << test.name;
}

class ExceptionHandlerFilterTest
    : public ExceptionHandlerTest,
      public testing::WithParamInterface<FilterCase> {};

// The filter as the system calls it for an unhandled exception. The dump
// folder does not exist, so no dump is written; the installer's minidump
// callback makes every report a handled crash all the same.
TEST_P(ExceptionHandlerFilterTest, ReportsOrPassesOn) {
  const FilterCase& test = GetParam();
  FilterRecord filter_record;
  ExceptionHandler handler(L"Z:\\no\\such\\folder", &RecordingFilter,
                           &HandledCallback, &filter_record,
                           ExceptionHandler::HANDLER_ALL, MiniDumpNormal,
                           static_cast<const wchar_t*>(nullptr), nullptr);
  handler.set_handle_debug_exceptions(test.handle_debug_exceptions);
  handler.set_consume_invalid_handle_exceptions(
      test.consume_invalid_handle_exceptions);

  TestException exception(test.code);
  LPTOP_LEVEL_EXCEPTION_FILTER installed = Hooks::Installed().filter;
  ASSERT_NE(&PreviousFilter, installed);
  EXPECT_EQ(test.expected_result, installed(&exception.pointers));
  EXPECT_EQ(test.expect_report ? 1 : 0, filter_record.calls);
  EXPECT_EQ(test.expect_previous_filter ? test.code : 0,
            g_previous_filter_code);
  // Handling put the handler's hooks back in force.
  EXPECT_EQ(installed, Hooks::Installed().filter);
}

const FilterCase kFilterCases[] = {
    {"BreakpointWithDebugExceptions", EXCEPTION_BREAKPOINT, true, false,
     EXCEPTION_EXECUTE_HANDLER, true, false},
    {"BreakpointPassedOn", EXCEPTION_BREAKPOINT, false, false,
     EXCEPTION_CONTINUE_SEARCH, false, true},
    {"SingleStepPassedOn", EXCEPTION_SINGLE_STEP, false, false,
     EXCEPTION_CONTINUE_SEARCH, false, true},
    {"InvalidHandleConsumed", EXCEPTION_INVALID_HANDLE, false, true,
     EXCEPTION_CONTINUE_EXECUTION, false, false},
    {"InvalidHandleReported", EXCEPTION_INVALID_HANDLE, false, false,
     EXCEPTION_EXECUTE_HANDLER, true, false},
    {"AccessViolation", kAccessViolation, false, false,
     EXCEPTION_EXECUTE_HANDLER, true, false},
};

INSTANTIATE_TEST_SUITE_P(Codes,
                         ExceptionHandlerFilterTest,
                         testing::ValuesIn(kFilterCases),
                         [](const testing::TestParamInfo<FilterCase>& info) {
                           return std::string(info.param.name);
                         });

// A report that the filter callback stops is passed on to the previous
// filter.
TEST_F(ExceptionHandlerTest, StoppedReportGoesToPreviousFilter) {
  FilterRecord filter_record;
  filter_record.answer = false;
  ExceptionHandler handler(L"Z:\\no\\such\\folder", &RecordingFilter,
                           &HandledCallback, &filter_record,
                           ExceptionHandler::HANDLER_EXCEPTION, MiniDumpNormal,
                           static_cast<const wchar_t*>(nullptr), nullptr);
  TestException exception(kAccessViolation);
  EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH,
            Hooks::Installed().filter(&exception.pointers));
  EXPECT_EQ(1, filter_record.calls);
  EXPECT_EQ(kAccessViolation, g_previous_filter_code);
}

// In process, the handler thread writes the dump, with the requester
// stream naming the asking thread, and the next dump gets a new name.
TEST_F(ExceptionHandlerTest, WritesDumpInProcess) {
  base::ScopedTempDir dumps;
  ASSERT_TRUE(dumps.CreateUniqueTempDir());
  ExceptionHandler handler(dumps.GetPath().value(), nullptr, nullptr, nullptr,
                           ExceptionHandler::HANDLER_NONE, MiniDumpNormal,
                           static_cast<const wchar_t*>(nullptr), nullptr);
  EXPECT_FALSE(handler.IsOutOfProcess());
  const std::wstring first_path = handler.next_minidump_path();
  EXPECT_EQ(dumps.GetPath().value() + L"\\",
            first_path.substr(0, dumps.GetPath().value().size() + 1));
  // "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x.dmp"
  EXPECT_EQ(dumps.GetPath().value().size() + 1 + 36 + 4, first_path.size());

  TestException exception(kAccessViolation);
  ASSERT_TRUE(handler.WriteMinidumpForException(&exception.pointers));
  EXPECT_NE(first_path, handler.next_minidump_path());

  test::MinidumpStreams streams;
  ASSERT_TRUE(streams.Read(base::FilePath(first_path)));
  RequesterStream requester;
  ASSERT_TRUE(streams.Get(kRequesterStream, &requester));
  EXPECT_EQ(3u, requester.validity);
  EXPECT_EQ(::GetCurrentThreadId(), requester.requesting_thread_id);
  EXPECT_NE(::GetCurrentThreadId(), requester.dump_thread_id);
  EXPECT_FALSE(streams.Has(kAssertionStream));
  std::string exception_stream = streams.Raw(ExceptionStream);
  ASSERT_GE(exception_stream.size(), sizeof(MINIDUMP_EXCEPTION_STREAM));
  MINIDUMP_EXCEPTION_STREAM written;
  memcpy(&written, exception_stream.data(), sizeof(written));
  EXPECT_EQ(::GetCurrentThreadId(), written.ThreadId);
  EXPECT_EQ(kAccessViolation, written.ExceptionRecord.ExceptionCode);
}

// An in-process dump holds the threads' stacks and the memory around the
// fault, not the modules' memory: the writer is kept from loading every
// module with its debug information, which under Wine took longer than a
// crashed process may wait and added thousands of small module ranges.
TEST_F(ExceptionHandlerTest, InProcessDumpHoldsOnlyThreadMemory) {
  base::ScopedTempDir dumps;
  ASSERT_TRUE(dumps.CreateUniqueTempDir());
  ExceptionHandler handler(dumps.GetPath().value(), nullptr, nullptr, nullptr,
                           ExceptionHandler::HANDLER_NONE, MiniDumpNormal,
                           static_cast<const wchar_t*>(nullptr), nullptr);
  const std::wstring path = handler.next_minidump_path();
  TestException exception(kAccessViolation);
  ASSERT_TRUE(handler.WriteMinidumpForException(&exception.pointers));

  test::MinidumpStreams streams;
  ASSERT_TRUE(streams.Read(base::FilePath(path)));
  ASSERT_NE(0u, streams.ThreadCount());
  // A stack and the code at its instruction for each thread, the region
  // around the fault, and room for what a system adds of its own.
  EXPECT_LE(streams.MemoryRangeCount(), 2 * streams.ThreadCount() + 8);
}

// Creation order is not removal order: the older handler warns once, and
// the newer one takes over what the older replaced, so that the hooks from
// before both are back at the end.
TEST_F(ExceptionHandlerTest, RemovedInCreationOrderWarnsOnceAndLeavesNoHooks) {
  auto first = MakeInProcessHandler(ExceptionHandler::HANDLER_ALL);
  auto second = MakeInProcessHandler(ExceptionHandler::HANDLER_ALL);
  EXPECT_FALSE(Hooks::Installed() == previous());

  testing::internal::CaptureStderr();
  first.reset();
  second.reset();
  EXPECT_EQ("warning: removing crash handler out of order\n",
            testing::internal::GetCapturedStderr());
  EXPECT_TRUE(Hooks::Installed() == previous());
}

TEST_F(ExceptionHandlerTest, RemovedNewestFirstPutsHooksBackQuietly) {
  auto first = MakeInProcessHandler(ExceptionHandler::HANDLER_EXCEPTION);
  auto second = MakeInProcessHandler(ExceptionHandler::HANDLER_ALL);
  testing::internal::CaptureStderr();
  second.reset();
  Hooks after_second = Hooks::Installed();
  first.reset();
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ(previous().invalid_parameter, after_second.invalid_parameter);
  EXPECT_EQ(previous().pure_call, after_second.pure_call);
  EXPECT_NE(previous().filter, after_second.filter);
  EXPECT_TRUE(Hooks::Installed() == previous());
}

// The child of the test below: an in-process handler, then the installed
// invalid-parameter handler called as a debug runtime calls it.
void RunInvalidParameterChild() {
  wchar_t folder[MAX_PATH];
  DWORD length =
      ::GetEnvironmentVariableW(kChildDumpFolderVariable, folder, MAX_PATH);
  ASSERT_TRUE(length > 0 && length < MAX_PATH);
  new ExceptionHandler(folder, nullptr, nullptr, nullptr,
                       ExceptionHandler::HANDLER_ALL, MiniDumpNormal,
                       static_cast<const wchar_t*>(nullptr), nullptr);
  std::wstring expression(300, L'x');
  _get_invalid_parameter_handler()(expression.c_str(), L"wcscpy_s",
                                   L"exception_handler_unittest.cc", 7, 0);
}

// An invalid parameter ends the process with its own code, after a dump
// that keeps the first 127 characters of a 300-character expression.
TEST(ExceptionHandlerCrashTest, InvalidParameterDumpsAndEndsWithItsCode) {
  if (base::IsTestChildProcess(kChildVariable)) {
    RunInvalidParameterChild();
    return;
  }
  base::ScopedTempDir dumps;
  ASSERT_TRUE(dumps.CreateUniqueTempDir());
  DWORD exit_code;
  {
    test::ScopedEnvironmentVariable folder(kChildDumpFolderVariable,
                                           dumps.GetPath().value());
    const testing::TestInfo* info =
        testing::UnitTest::GetInstance()->current_test_info();
    exit_code = base::RunTestInChildProcess(
        std::string(info->test_suite_name()) + "." + info->name(),
        kChildVariable);
  }
  EXPECT_EQ(kInvalidParameterExitCode, exit_code);

  std::vector<base::FilePath> written = ListDumps(dumps.GetPath());
  ASSERT_EQ(1u, written.size());
  test::MinidumpStreams streams;
  ASSERT_TRUE(streams.Read(written[0]));
  AssertionInfo assertion;
  ASSERT_TRUE(streams.Get(kAssertionStream, &assertion));
  EXPECT_EQ(std::wstring(127, L'x'), assertion.expression);
  EXPECT_EQ(std::wstring(L"wcscpy_s"), assertion.function);
  EXPECT_EQ(std::wstring(L"exception_handler_unittest.cc"), assertion.file);
  EXPECT_EQ(7u, assertion.line);
  EXPECT_EQ(static_cast<uint32_t>(ASSERTION_INVALID_PARAMETER), assertion.type);
  MINIDUMP_EXCEPTION_STREAM exception;
  std::string raw = streams.Raw(ExceptionStream);
  ASSERT_GE(raw.size(), sizeof(exception));
  memcpy(&exception, raw.data(), sizeof(exception));
  EXPECT_EQ(kInvalidParameterExitCode, exception.ExceptionRecord.ExceptionCode);
}

TEST(CopyAssertionStringTest, CutsToTheRecordAndTerminates) {
  struct {
    size_t length;
    size_t kept;
  } cases[] = {{0, 0}, {1, 1}, {127, 127}, {128, 127}, {300, 127}};
  for (const auto& test : cases) {
    wchar_t destination[AssertionInfo::kStringMaxLength];
    wmemset(destination, L'#', AssertionInfo::kStringMaxLength);
    CopyAssertionString(std::wstring(test.length, L'a').c_str(), destination);
    EXPECT_EQ(std::wstring(test.kept, L'a'), destination) << test.length;
  }
}

// What a second copy of the crash reporter found in the crashed one.
struct SecondCopyReport {
  std::map<std::string, std::string> values;
  int count = 0;  // Reports written; each crash makes one.
};

SecondCopyReport ReadSecondCopyReport(const base::FilePath& path) {
  SecondCopyReport report;
  std::string contents;
  if (!base::ReadFileToString(path, &contents))
    return report;
  for (const std::string& line : base::SplitString(
           contents, "\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    if (line == "end") {
      ++report.count;
      continue;
    }
    size_t equals = line.find('=');
    report.values[line.substr(0, equals)] =
        equals == std::string::npos ? std::string() : line.substr(equals + 1);
  }
  return report;
}

struct ReporterHooksCase {
  const char* fault;
  DWORD exit_code;
  const char* exception_code;
  uint32_t assertion_type;
  std::string expression;
  std::string function;
  std::string file;
  const char* line;
  // The reporter asks for the minidump switch ("--reporter-minidump").
  bool minidump_switch = false;
};

void PrintTo(const ReporterHooksCase& test, std::ostream* out) {
  *out << test.fault;
}

class ReporterHooksTest : public testing::TestWithParam<ReporterHooksCase> {};

// A crash reporter whose hooks are installed starts its second copy with
// the address of its dump-request record and its pid, and waits until that
// copy has read the record; then it ends with the fault's code.
TEST_P(ReporterHooksTest, SecondCopyReadsTheRecord) {
  const ReporterHooksCase& test = GetParam();
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  base::FilePath report_path = temp.GetPath().Append(L"second_copy.txt");
  // Second copies append to it.
  ASSERT_EQ(0, base::WriteFile(report_path, "", 0));
  DWORD exit_code;
  {
    test::ScopedEnvironmentVariable report(test::kSecondCopyReportVariable,
                                           report_path.value());
    exit_code =
        RunCrashTestHost({std::string("fault=") + test.fault, "reporter-hooks",
                          test.minidump_switch ? "reporter-minidump" : ""})
            .exit_code;
  }
  EXPECT_EQ(test.exit_code, exit_code);

  SecondCopyReport report = ReadSecondCopyReport(report_path);
  ASSERT_EQ(1, report.count);
  // The second copy has signalled; let it end before the test does.
  unsigned second_copy_pid = 0;
  ASSERT_TRUE(
      base::StringToUint(report.values["second_copy_pid"], &second_copy_pid));
  base::Process second_copy = base::Process::Open(second_copy_pid);
  if (second_copy.IsValid())
    second_copy.WaitForExit(nullptr);

  EXPECT_EQ("1", report.values["thread_in_parent"]);
  EXPECT_EQ(test.exception_code, report.values["exception_code"]);
  EXPECT_EQ(base::UintToString(test.assertion_type),
            report.values["assertion_type"]);
  EXPECT_EQ(test.expression, report.values["expression"]);
  EXPECT_EQ(test.function, report.values["function"]);
  EXPECT_EQ(test.file, report.values["file"]);
  EXPECT_EQ(test.line, report.values["line"]);
  EXPECT_EQ(test.minidump_switch ? 1u : 0u,
            report.values.count("minidump_switch"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults,
    ReporterHooksTest,
    testing::Values(ReporterHooksCase{"access-violation", kAccessViolation,
                                      "0xC0000005", 0, "", "", "", "0"},
                    // Only the first thread reports; the other suspends itself.
                    ReporterHooksCase{"two-threads", kAccessViolation,
                                      "0xC0000005", 0, "", "", "", "0"},
                    ReporterHooksCase{"invalid-parameter",
                                      kInvalidParameterExitCode, "0xC000000D",
                                      1, std::string(127, 'e'), "wcscpy_s",
                                      "fault_host_mode.cc", "42"},
                    ReporterHooksCase{"invalid-parameter-release",
                                      kInvalidParameterExitCode, "0xC000000D",
                                      1, "", "", "", "0"},
                    // The second copy is told to write a minidump.
                    ReporterHooksCase{"pure-call", kPureCallExitCode,
                                      "0xC0000025", 2, "", "", "", "0",
                                      /*minidump_switch=*/true}),
    [](const testing::TestParamInfo<ReporterHooksCase>& info) {
      std::string name = info.param.fault;
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

// A crash reporter's server in this process, on the pipe of this process's
// id, recording every dump request.
class RecordingCrashServer : public CrashGenerationServer::Delegate {
 public:
  RecordingCrashServer() : server_(ServerOptions(), this) {}

  [[nodiscard]] bool Start() { return server_.Start(); }

  std::vector<test::ClientCrash> requests() {
    base::AutoLock lock(lock_);
    return requests_;
  }

  void OnClientDumpRequested(const ClientInfo& client,
                             const std::wstring* dump_path) override {
    const test::ClientCrash seen = test::ReadClientCrash(client);
    base::AutoLock lock(lock_);
    requests_.push_back(seen);
  }

 private:
  static CrashGenerationServer::Options ServerOptions() {
    CrashGenerationServer::Options options;
    options.pipe_name = std::wstring(kCrashReporterPipePrefix) +
                        base::UintToString16(::GetCurrentProcessId());
    return options;
  }

  base::Lock lock_;
  std::vector<test::ClientCrash> requests_;
  CrashGenerationServer server_;
};

struct FaultCase {
  const char* fault;
  DWORD exception_code;
  DWORD exit_code;
  uint32_t assertion_type;
  std::wstring expression;
  std::wstring function;
  std::wstring file;
  uint32_t line;
};

void PrintTo(const FaultCase& test, std::ostream* out) {
  *out << test.fault;
}

class FaultHostTest : public testing::TestWithParam<FaultCase> {};

// An installer process (the crash test host, started as the installer
// starts its processes, joining this process's reporter) faults for real:
// the reporter hears of it once, with the fault's code and assertion, and
// the process ends with the code the fault calls for.
TEST_P(FaultHostTest, ReachesTheReporterOnce) {
  const FaultCase& test = GetParam();
  RecordingCrashServer server;
  ASSERT_TRUE(server.Start());
  HostRun host = RunCrashTestHost(
      {std::string("fault=") + test.fault,
       "crash-reporter-pid=" + base::UintToString(::GetCurrentProcessId())});
  EXPECT_EQ(test.exit_code, host.exit_code);

  std::vector<test::ClientCrash> requests = server.requests();
  ASSERT_EQ(1u, requests.size());
  const test::ClientCrash& request = requests[0];
  EXPECT_EQ(host.pid, request.pid);
  EXPECT_EQ(host.pid, request.thread_pid);
  EXPECT_EQ(test.exception_code, request.exception_code);
  EXPECT_EQ(test.assertion_type, request.assertion.type);
  EXPECT_EQ(test.expression, request.assertion.expression);
  EXPECT_EQ(test.function, request.assertion.function);
  EXPECT_EQ(test.file, request.assertion.file);
  EXPECT_EQ(test.line, request.assertion.line);
}

INSTANTIATE_TEST_SUITE_P(
    Faults,
    FaultHostTest,
    testing::Values(
        FaultCase{"access-violation", kAccessViolation, kAccessViolation, 0},
        // The installer handles debug exceptions.
        FaultCase{"breakpoint", EXCEPTION_BREAKPOINT, EXCEPTION_BREAKPOINT, 0},
        FaultCase{"invalid-parameter", kInvalidParameterExitCode,
                  kInvalidParameterExitCode, ASSERTION_INVALID_PARAMETER,
                  std::wstring(127, L'e'), L"wcscpy_s", L"fault_host_mode.cc",
                  42},
        // A release runtime passes no strings.
        FaultCase{"invalid-parameter-release", kInvalidParameterExitCode,
                  kInvalidParameterExitCode, ASSERTION_INVALID_PARAMETER},
        FaultCase{"pure-call", kPureCallExitCode, kPureCallExitCode,
                  ASSERTION_PURE_VIRTUAL_CALL},
        // Reported from the window procedure's guard, which ends the
        // process with exit code 1.
        FaultCase{"window-procedure", kAccessViolation, 1, 0},
        // Only the first thread reports; the second waits for the end.
        FaultCase{"two-threads", kAccessViolation, kAccessViolation, 0}),
    [](const testing::TestParamInfo<FaultCase>& info) {
      std::string name = info.param.fault;
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

}  // namespace
}  // namespace crash_reporter
