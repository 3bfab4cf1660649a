/*
 * Runs the process snapshot against a live child process and compares what it reads with what the
 * child reported about itself and with what the system's own calls return. The fixture starts the
 * host, waits for its report and suspends its threads, so that addresses and registers hold still
 * while a test reads them. Fixture tests then pass the reported addresses to Init and query the
 * state. Teardown resumes the threads before it releases the host, since a suspended process could
 * never exit. The tests outside the fixture need no host: they use drive strings, this process's
 * own handle or a state without Init.
 */
#include "desktop/windows/crash_reporter/process_state_impl.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_report_header.h"
#include "desktop/windows/crash_reporter/test/client_crash_reader.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"
#include "desktop/windows/crash_reporter/text_crash_report.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

// An address no process maps: the first page is always reserved.
const uint64_t kUnreadableAddress = 0x10;

// The file version as the version functions read it, or empty.
std::string FileVersionOf(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (!size)
    return std::string();
  // Owns the memory that the VerQueryValueW pointers below point into, so the result has to be
  // copied out before this goes away.
  std::vector<uint8_t> data(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
    return std::string();
  // The layout of one entry in the Translation list. Only the first entry is used: language 0x0409
  // with code page 0x04B0 gives the key \StringFileInfo\040904b0\FileVersion.
  struct Translation {
    WORD language;
    WORD code_page;
  }* translation = nullptr;
  UINT length = 0;
  // For this binary value the length is in bytes; fewer than the four of one entry means there is
  // no language to look up.
  if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(*translation)) {
    return std::string();
  }
  const std::wstring key =
      base::StringPrintf(L"\\StringFileInfo\\%04x%04x\\FileVersion",
                         translation->language, translation->code_page);
  wchar_t* value = nullptr;
  // For a string value the length is in characters, and 0 means the version is there but empty.
  if (!::VerQueryValueW(data.data(), key.c_str(),
                        reinterpret_cast<void**>(&value), &length) ||
      !length) {
    return std::string();
  }
  return base::WideToUTF8(value);
}

// The crash test host in its inspect mode, its threads suspended while the
// test reads it, as a crash reporter finds a crashed process.
class InspectHost : public test::ReportingHost {
 public:
  using ReportingHost::ReportingHost;

  // Resumes first, then releases: Release waits for the process to end, which it cannot do while
  // its threads are suspended. Release also clears the process, so the base destructor does not
  // release it a second time.
  ~InspectHost() {
    for (const base::win::ScopedHandle& thread : suspended_)
      ::ResumeThread(thread.Get());
    if (IsRunning()) {
      // Exit code 0 shows that the host survived being suspended and read, and left by its normal
      // path.
      EXPECT_EQ(0, Release());
    }
  }

  // Suspends only after the base Start has returned without a fatal failure, that is, once the
  // host has signalled its report. Suspending sooner could freeze the host before it wrote the
  // values, and the wait for them would not end.
  void Start() {
    ASSERT_NO_FATAL_FAILURE(
        ReportingHost::Start(L"--" + base::ASCIIToUTF16(test::kInspectSwitch)));
    SuspendThreads();
  }

  // The reported number |name|.
  uint64_t value(const std::string& name) const {
    // A name the host did not report comes back from the base as an empty string, which does not
    // parse, so the test fails here with the name instead of going on silently with a zero.
    uint64_t number = 0;
    EXPECT_TRUE(base::StringToUint64(ReportingHost::value(name), &number))
        << name;
    return number;
  }

 private:
  // The thread snapshot covers the whole system whatever process id is passed, so the owner of
  // each entry is compared with the host.
  void SuspendThreads() {
    base::win::ScopedHandle snapshot(
        ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    ASSERT_TRUE(snapshot.IsValid());
    THREADENTRY32 entry = {};
    // Thread32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot.Get(), &entry); more;
         more = ::Thread32Next(snapshot.Get(), &entry)) {
      if (entry.th32OwnerProcessID != pid())
        continue;
      base::win::ScopedHandle thread(
          ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
      ASSERT_TRUE(thread.IsValid());
      // SuspendThread returns the previous suspend count, so 0 is a success and only -1 is a
      // failure.
      ASSERT_NE(static_cast<DWORD>(-1), ::SuspendThread(thread.Get()));
      // Kept only after the suspension worked, so the destructor's single ResumeThread for each
      // handle exactly undoes it.
      suspended_.push_back(std::move(thread));
    }
  }

  std::vector<base::win::ScopedHandle> suspended_;
};

// Gives each test a host of its own, already suspended when the test body begins, with the host's
// report in a temporary folder that lasts as long as the test.
class ProcessStateImplTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    host_ = std::make_unique<InspectHost>(temp_.GetPath());
    ASSERT_NO_FATAL_FAILURE(host_->Start());
  }

  // Ends the host before the temporary folder, where its report lies, is deleted.
  void TearDown() override { host_.reset(); }

  base::ScopedTempDir temp_;
  std::unique_ptr<InspectHost> host_;
};

TEST_F(ProcessStateImplTest, ReadsTheExceptionAndTheCrashedThread) {
  ProcessStateImpl state;
  ASSERT_TRUE(state.Init(host_->pid(), host_->value("exception_pointers"),
                         host_->value("thread_id_address"), {}));
  // The host publishes its own view of the exception, so each expectation compares the remote read
  // with a value obtained inside the process.
  EXPECT_EQ(test::kInspectException, state.GetExceptionCode());
  EXPECT_EQ(host_->value("rip"), state.GetExceptionAddress());
  // This code has no name, which a caller has to expect: the text report prints the number
  // E0000023 in its place.
  EXPECT_EQ(nullptr, state.GetExceptionName());
  EXPECT_GT(state.working_set_size(), 0u);
  EXPECT_GE(state.peak_working_set_size(), state.working_set_size());

  const std::vector<const ThreadInfo*>& threads = state.GetThreads();
  // The host has two threads, the one that raised the exception and a worker. The crashed one
  // comes first, and the tests below rely on that order.
  ASSERT_EQ(2u, threads.size());
  const ThreadInfo& crashed = *threads[0];
  EXPECT_TRUE(crashed.IsCrashed());
  EXPECT_EQ(host_->value("thread_id"), crashed.GetThreadId());
  EXPECT_EQ(host_->value("rip"), crashed.GetRegisters().rip);
  EXPECT_EQ(host_->value("rsp"), crashed.GetRegisters().rsp);
  EXPECT_EQ(host_->value("rbx"), crashed.GetRegisters().rbx);
  EXPECT_EQ(host_->value("rbp"), crashed.GetRegisters().rbp);
  EXPECT_GT(crashed.GetStackSize(), 0u);
  // The marker lies above the captured stack pointer, in the stack's region.
  EXPECT_GT(host_->value("rsp") + crashed.GetStackSize(),
            host_->value("stack_marker"));

  // The host reports no registers for the worker, so they are only checked for having been filled
  // in.
  const ThreadInfo& worker = *threads[1];
  EXPECT_FALSE(worker.IsCrashed());
  EXPECT_EQ(host_->value("worker_id"), worker.GetThreadId());
  EXPECT_NE(0u, worker.GetRegisters().rsp);
  EXPECT_NE(0u, worker.GetRegisters().rip);
  EXPECT_GT(worker.GetStackSize(), 0u);
  EXPECT_EQ(THREAD_PRIORITY_NORMAL, worker.GetPriority());
}

// The snapshot of a real process makes a whole text report: its header
// names the host and the exception, both threads are there with their stack
// dumps, and the host is among the used DLLs; it zips.
TEST_F(ProcessStateImplTest, MakesATextReport) {
  ProcessStateImpl state;
  ASSERT_TRUE(state.Init(host_->pid(), host_->value("exception_pointers"),
                         host_->value("thread_id_address"), {}));
  CrashReportHeader header;
  // These values come back in the first line of the report, where the suffix directly follows the
  // word desktop.
  header.product_suffix = "Installer";
  header.version = "1.2.3.4";
  header.build_number = "5";
  header.metadata.emplace_back("process_type", "installer");
  const base::FilePath report_path = temp_.GetPath().Append(L"report.txt");
  TextCrashReport report;
  ASSERT_TRUE(WriteTextCrashReport(&report, state, header, report_path));
  std::string text;
  ASSERT_TRUE(base::ReadFileToString(report_path, &text));

  // Only the start is compared, up to the exception address, because that address differs from run
  // to run.
  EXPECT_TRUE(base::StartsWith(
      text,
      "ZORVI-CRASHLOG V1 desktopInstaller 1.2.3.4 5 windows x64 release\r\n"
      "crash_test_host.exe caused exception E0000023 at address ",
      base::CompareCase::SENSITIVE))
      << text.substr(0, 200);
  EXPECT_NE(std::string::npos,
            text.find("\r\nmetadata:\r\nprocess_type=\"installer\"\r\n"));
  for (const char* thread_key : {"thread_id", "worker_id"}) {
    // The report writes thread ids as eight upper-case hex digits: id 4660 is looked for as
    // 00001234.
    const std::string id = base::StringPrintf(
        "%08X", static_cast<unsigned>(host_->value(thread_key)));
    EXPECT_NE(std::string::npos, text.find("\r\nThread: " + id + "\r\n"))
        << thread_key;
    EXPECT_NE(std::string::npos, text.find("\r\nStack dump: " + id + "\r\n"))
        << thread_key;
  }
  // No text stands between the heading and the host's name, so this also checks that the
  // executable is listed first.
  EXPECT_NE(std::string::npos,
            text.find("\r\nUsed DLLs:\r\ncrash_test_host.exe"));
  EXPECT_NE(std::string::npos, text.find("\r\nMemory dumps:\r\n"));
  EXPECT_TRUE(
      ZipCrashReport(report_path, temp_.GetPath().Append(L"report.zip")));
}

TEST_F(ProcessStateImplTest, ReadsTheModulesAsTheSystemListsThem) {
  ProcessStateImpl state;
  ASSERT_TRUE(state.Init(host_->pid(), host_->value("exception_pointers"),
                         host_->value("thread_id_address"), {}));
  // Keyed by base address, which is unique among the modules loaded in one process, so the two
  // lists may differ in order.
  std::map<uint64_t, const ModuleInfo*> by_base;
  for (const ModuleInfo* module : state.GetModules())
    by_base[module->GetBaseAddress()] = module;

  base::win::ScopedHandle snapshot(
      ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, host_->pid()));
  ASSERT_TRUE(snapshot.IsValid());
  MODULEENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  std::vector<std::string> names;
  for (BOOL more = ::Module32FirstW(snapshot.Get(), &entry); more;
       more = ::Module32NextW(snapshot.Get(), &entry)) {
    const std::string name = base::WideToUTF8(entry.szModule);
    SCOPED_TRACE(name);
    const auto found =
        by_base.find(reinterpret_cast<uintptr_t>(entry.modBaseAddr));
    // Fatal, because the iterator is dereferenced next.
    ASSERT_NE(by_base.end(), found);
    const ModuleInfo& module = *found->second;
    EXPECT_STREQ(name.c_str(), module.GetName());
    EXPECT_EQ(entry.modBaseSize, module.GetSize());
    // The expected version comes from the system's version functions. A file without a version
    // resource has to give an empty string on both sides.
    EXPECT_EQ(FileVersionOf(entry.szExePath), module.GetVersion());
    EXPECT_NE(0u, module.GetTimestamp());
    EXPECT_GT(module.GetCodeSize(), 0u);
    // Code is a part of the mapped image, so its size cannot exceed the module's.
    EXPECT_LE(module.GetCodeSize(), module.GetSize());
    names.push_back(base::ToLowerASCII(name));
    // The system's own modules carry a version resource.
    if (names.back() == "kernel32.dll" || names.back() == "ntdll.dll") {
      EXPECT_STRNE("", module.GetVersion());
    }
  }
  // The loop showed that each module the system lists is in the snapshot; equal counts add that
  // the snapshot holds no others.
  EXPECT_EQ(names.size(), state.GetModules().size());
  // Guards against an empty listing, with which the loop above would check nothing and the counts
  // would agree at zero.
  for (const char* expected :
       {"crash_test_host.exe", "kernel32.dll", "ntdll.dll"}) {
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), expected))
        << expected;
  }
  ASSERT_NE(nullptr, state.GetMainModule());
  EXPECT_EQ("crash_test_host.exe",
            base::ToLowerASCII(state.GetMainModule()->GetName()));
}

TEST_F(ProcessStateImplTest, ReadsMemoryThroughTheReader) {
  ProcessStateImpl state;
  ASSERT_TRUE(state.Init(host_->pid(), host_->value("exception_pointers"),
                         host_->value("thread_id_address"), {}));
  const uint64_t marker = host_->value("stack_marker");
  EXPECT_TRUE(state.IsReadable(marker));
  EXPECT_FALSE(state.IsReadable(kUnreadableAddress));

  std::unique_ptr<MemoryReader> reader = state.CreateMemoryReader();
  ASSERT_NE(nullptr, reader);
  size_t bytes_read = 0;
  // The bytes lie in the reader's own buffer, which a later Read may overwrite or replace, so they
  // are copied out before the next call.
  const uint8_t* data = reader->Read(marker, sizeof(uint64_t), &bytes_read);
  ASSERT_NE(nullptr, data);
  ASSERT_EQ(sizeof(uint64_t), bytes_read);
  uint64_t value = 0;
  memcpy(&value, data, sizeof(value));
  EXPECT_EQ(test::kInspectStackMarker, value);
  // A failed read returns null and also resets the count, which still held 8 from the read above.
  EXPECT_EQ(nullptr, reader->Read(kUnreadableAddress, 8, &bytes_read));
  EXPECT_EQ(0u, bytes_read);
}

// Losing the thread id does not fail Init. The crashed thread is still listed first, with id 0,
// and its instruction pointer still matches the reported one, so the report keeps its most useful
// part.
TEST_F(ProcessStateImplTest, UnreadableThreadIdGivesThreadZero) {
  base::ScopedLogCapture log(logging::LOG_WARNING);
  ProcessStateImpl state;
  ASSERT_TRUE(state.Init(host_->pid(), host_->value("exception_pointers"),
                         kUnreadableAddress, {}));
  EXPECT_TRUE(log.Contains("Could not read ID of crashed thread"));
  ASSERT_FALSE(state.GetThreads().empty());
  EXPECT_EQ(0u, state.GetThreads()[0]->GetThreadId());
  EXPECT_TRUE(state.GetThreads()[0]->IsCrashed());
  EXPECT_EQ(host_->value("rip"), state.GetThreads()[0]->GetRegisters().rip);
}

TEST_F(ProcessStateImplTest, FallbackModulesWhenTheSnapshotFails) {
  // The client's list, as its crash keys give it: the executable and a
  // module it could not name.
  std::vector<FallbackModule> fallback;
  // The test takes its own listing of the host to get true bases, sizes and paths for the fallback
  // list.
  base::win::ScopedHandle snapshot(
      ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, host_->pid()));
  ASSERT_TRUE(snapshot.IsValid());
  MODULEENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Module32FirstW(snapshot.Get(), &entry); more;
       more = ::Module32NextW(snapshot.Get(), &entry)) {
    const std::string name =
        base::ToLowerASCII(base::WideToUTF8(entry.szModule));
    if (name != "crash_test_host.exe" && name != "kernel32.dll")
      continue;
    FallbackModule module;
    // One name is left empty on purpose, to reach the handling of a module without a name.
    module.name = name == "kernel32.dll" ? L"" : entry.szModule;
    module.path = base::FilePath(entry.szExePath);
    module.base = reinterpret_cast<uintptr_t>(entry.modBaseAddr);
    module.size = entry.modBaseSize;
    fallback.push_back(module);
  }
  ASSERT_EQ(2u, fallback.size());

  base::ScopedLogCapture log(logging::LOG_INFO);
  // Has to exist before Init, which takes the module snapshot, and lasts to the end of the test.
  ScopedModuleSnapshotFailureForTesting failing_snapshot;
  ProcessStateImpl state;
  ASSERT_TRUE(state.Init(host_->pid(), host_->value("exception_pointers"),
                         host_->value("thread_id_address"), fallback));
  EXPECT_TRUE(log.Contains("TH32CS_SNAPMODULE failed"));
  EXPECT_TRUE(log.Contains("Using fallback modules"));
  EXPECT_TRUE(log.Contains("has no name"));
  ASSERT_EQ(2u, state.GetModules().size());
  // The module without a name is kept too, and the modules stay in the order the client gave them.
  for (size_t i = 0; i < fallback.size(); ++i) {
    EXPECT_EQ(fallback[i].base, state.GetModules()[i]->GetBaseAddress());
    EXPECT_EQ(fallback[i].size, state.GetModules()[i]->GetSize());
  }
  // A fallback module carries no mark for being the main one, so Init has to find it by itself.
  ASSERT_NE(nullptr, state.GetMainModule());
  EXPECT_EQ("crash_test_host.exe",
            base::ToLowerASCII(state.GetMainModule()->GetName()));
}

// Unlike the thread id, the exception is essential: without it Init fails.
TEST_F(ProcessStateImplTest, UnreadableExceptionFailsInit) {
  ProcessStateImpl state;
  EXPECT_FALSE(state.Init(host_->pid(), kUnreadableAddress,
                          host_->value("thread_id_address"), {}));
}

// Records what the system gives for the device path of the process image
// and the drives, and that the conversion finds the host's own path.
TEST_F(ProcessStateImplTest, ImageFileNameIsADrivePath) {
  base::win::ScopedHandle process(::OpenProcess(
      PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, host_->pid()));
  ASSERT_TRUE(process.IsValid());
  wchar_t device_path[MAX_PATH] = {};
  ASSERT_NE(0u,
            ::GetProcessImageFileNameW(process.Get(), device_path, MAX_PATH));
  // Recorded properties go into the test's result file, so the machine's device names can be
  // looked up when the comparison below fails.
  RecordProperty("device_path", base::WideToUTF8(device_path));
  std::string drives;
  // Each drive gives an entry such as C:\=\Device\HarddiskVolume3, followed by a space.
  for (const std::wstring& drive : ProcessStateImpl::GetLogicalDrives()) {
    drives += base::WideToUTF8(drive) + "=" +
              base::WideToUTF8(ProcessStateImpl::GetDeviceName(drive).value()) +
              " ";
  }
  RecordProperty("drives", drives);
  const base::FilePath image =
      ProcessStateImpl::GetImageFileName(process.Get());
  // Windows paths may differ in case and still name the same file.
  EXPECT_TRUE(base::FilePath::CompareEqualIgnoreCase(
      test::CrashTestHostPath().value(), image.value()))
      << image.value();
}

TEST(ProcessStateImplDriveTest, DeviceNameNeedsADriveRoot) {
  base::ScopedLogCapture log(logging::LOG_WARNING);
  // One string for each way to miss the form of letter, colon, backslash: no backslash, text after
  // the root, a digit for the letter, and a second letter for the colon.
  for (const wchar_t* drive : {L"C:", L"C:\\x", L"1:\\", L"CC\\"}) {
    SCOPED_TRACE(base::WideToUTF8(drive));
    EXPECT_TRUE(ProcessStateImpl::GetDeviceName(drive).empty());
  }
  EXPECT_TRUE(log.Contains("GetDeviceName: 'C:'"));
  // Expects the machine running the test to have a C: drive.
  EXPECT_FALSE(ProcessStateImpl::GetDeviceName(L"C:\\").empty());
}

TEST(ProcessMemoryReaderTest, LogsTheFirstHundredFailures) {
  base::ScopedLogCapture log(logging::LOG_INFO);
  ProcessMemoryReader reader(::GetCurrentProcess());
  size_t bytes_read = 0;
  // One read more than the hundred failures that are logged, so the last one falls beyond the
  // limit.
  for (int i = 0; i < 101; ++i)
    EXPECT_EQ(nullptr, reader.Read(kUnreadableAddress, 16, &bytes_read));
  // Counting goes on after the logging has stopped.
  EXPECT_EQ(101u, reader.error_count());
  int failures = 0;
  int limits = 0;
  for (const std::string& line : log.lines()) {
    // Each comparison adds 1 for a matching line and 0 for another, so unrelated log lines do not
    // disturb the totals.
    failures += line.find(
                    "ReadProcessMemory failed for address 0x10 and "
                    "size 16, bytes_read=0") != std::string::npos;
    limits += line.find("Reached limit of logged memory read errors") !=
              std::string::npos;
  }
  EXPECT_EQ(100, failures);
  // The notice about the limit appears once, so a reader of the log knows that more failures may
  // follow unlogged.
  EXPECT_EQ(1, limits);
}

// Before Init there is no process handle. Both calls have to cope with that, by returning null and
// false.
TEST(ProcessStateImplNoProcessTest, NoReaderWithoutAProcess) {
  ProcessStateImpl state;
  EXPECT_EQ(nullptr, state.CreateMemoryReader());
  EXPECT_FALSE(state.IsReadable(kUnreadableAddress));
}

}  // namespace
}  // namespace crash_reporter
