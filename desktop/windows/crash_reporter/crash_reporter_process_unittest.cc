/*
 * Checks the crash reporter's helpers from inside the test process, then runs a whole reporter
 * server on a thread of it. The switch, keep-logs and guard tests set up the command line,
 * environment or registry, call one function and compare what it gives or stores. The handle-trace
 * tests make this process its own client: crash keys name a ring in its memory, and the lines
 * logged for it are compared. The last fixture uses two events to hold a dump request open while
 * the server's parent ends, which fixes the order of three threads.
 */
#include "desktop/windows/crash_reporter/crash_reporter_process.h"

#include <windows.h>

#include <string.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/logging.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/client_info.h"
#include "desktop/windows/crash_reporter/crash_files.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"
#include "desktop/windows/crash_reporter/crash_reporter_hooks.h"
#include "desktop/windows/crash_reporter/test/client_crash_reader.h"
#include "desktop/windows/installer/branding.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

using test::CrashTestHostPath;
using test::ScopedCrashLoggerHandler;
using test::ScopedEnvironmentVariable;
using test::ScopedSwitch;

// The limits are the two values around 2^32: 4294967295 still fits a DWORD, 4294967296 is one too
// many. A sign, trailing letters or a hex prefix make the whole value invalid rather than being
// cut off.
TEST(CrashReporterSwitchesTest, ParentIdFitsIn32Bits) {
  const struct {
    const wchar_t* value;
    bool valid;
    DWORD pid;
  } kCases[] = {
      {nullptr, false, 0},       {L"", false, 0},
      {L"1234", true, 1234},     {L"4294967295", true, 0xFFFFFFFF},
      {L"4294967296", false, 0}, {L"-1", false, 0},
      {L"12a", false, 0},        {L"0x10", false, 0},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.value ? test_case.value : L"(none)");
    ScopedSwitch parent_id(kCrashReporterParentIdSwitch, test_case.value);
    DWORD pid = 0;
    EXPECT_EQ(test_case.valid, GetParentIdSwitch(&pid));
    // The output is compared only after success; nothing is asserted about what a failed call
    // leaves in it.
    if (test_case.valid) {
      EXPECT_EQ(test_case.pid, pid);
    }
  }
}

// 18446744073709551615 is 2^64 - 1, the largest address accepted; the next number must be refused,
// not wrapped to 0.
TEST(CrashReporterSwitchesTest, ExceptionInfoIsA64BitDecimal) {
  const struct {
    const wchar_t* value;
    bool valid;
    uint64_t address;
  } kCases[] = {
      {nullptr, false, 0},
      {L"140737488289792", true, 140737488289792ull},
      {L"18446744073709551615", true, 0xFFFFFFFFFFFFFFFFull},
      {L"18446744073709551616", false, 0},
      {L"0x7ff0", false, 0},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.value ? test_case.value : L"(none)");
    ScopedSwitch record_address(kCrashReporterExceptionInfoSwitch,
                                test_case.value);
    uint64_t address = 0;
    EXPECT_EQ(test_case.valid, GetExceptionInfoSwitch(&address));
    if (test_case.valid) {
      EXPECT_EQ(test_case.address, address);
    }
  }
}

// The whole value has to match: "11" and "yes " with its trailing space do not count, so nothing
// is trimmed or matched by prefix.
TEST(CrashReporterSwitchesTest, KeepLogsOnlyForOneOrYes) {
  const struct {
    const wchar_t* value;
    bool keep;
  } kCases[] = {
      {nullptr, false}, {L"", false},     {L"1", true},   {L"yes", true},
      {L"YES", true},   {L"yEs", true},   {L"0", false},  {L"no", false},
      {L"true", false}, {L"yes ", false}, {L"11", false},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.value ? test_case.value : L"(none)");
    ScopedEnvironmentVariable keep_logs(L"ZORVI_CRASH_KEEP_LOGS",
                                        test_case.value);
    EXPECT_EQ(test_case.keep, ShouldKeepCrashLogs());
  }
}

// Gives HKEY_CURRENT_USER of this process a fresh key of its own for the
// test, so that the real guard value, which the end-to-end tests use, is
// neither read nor changed.
class LastCrashGuardTest : public testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test processes that run at the same time out of each other's keys.
    root_path_ = base::StringPrintf(L"Software\\ZorviGuardTest%lu",
                                    ::GetCurrentProcessId());
    HKEY root = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegCreateKeyExW(HKEY_CURRENT_USER, root_path_.c_str(), 0,
                                nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &root, nullptr));
    root_.reset(root);
    // From here until TearDown, every use of HKEY_CURRENT_USER in this process lands below
    // root_path_, including those in the code under test. The key therefore has to be created
    // before this call, while the name still means the real root.
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegOverridePredefKey(HKEY_CURRENT_USER, root_.get()));
    overridden_ = true;
    company_path_ =
        L"Software\\" +
        base::UTF8ToWide(installer::Branding::GetInstance()->GetCompanyName());
  }

  // The override is lifted first: root_path_ is relative to the real HKEY_CURRENT_USER, and the
  // delete would otherwise look for it inside itself. Both steps depend on how far SetUp came,
  // since TearDown also runs after a failed assertion there.
  void TearDown() override {
    if (overridden_)
      ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (root_) {
      root_.reset();
      ::RegDeleteTreeW(HKEY_CURRENT_USER, root_path_.c_str());
    }
  }

  // The stored value; false when there is none.
  bool ReadStored(uint64_t* value) {
    // In: the buffer's size; out: the bytes stored. The type filter makes a value that is not a
    // REG_QWORD read as false too.
    DWORD size = sizeof(*value);
    return ::RegGetValueW(HKEY_CURRENT_USER, company_path_.c_str(),
                          kLastCrashInCrashReporterValue, RRF_RT_REG_QWORD,
                          nullptr, value, &size) == ERROR_SUCCESS;
  }

  // A fresh root has no company key yet, so this relies on RegSetKeyValueW creating the path. A
  // failed ASSERT leaves only this helper; the calling test goes on.
  void Store(DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(
        ERROR_SUCCESS,
        ::RegSetKeyValueW(HKEY_CURRENT_USER, company_path_.c_str(),
                          kLastCrashInCrashReporterValue, type, data, size));
  }

  // The system time |days| whole days and an hour before now (negative:
  // after now).
  static uint64_t DaysAgo(int days) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    // One hour in FILETIME's units of 100 nanoseconds: 3600 s * 10,000,000.
    const int64_t hour = 36000000000ll;
    int64_t value = static_cast<int64_t>(
        (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    // The extra hour keeps the value clear of a day boundary, so the time a test takes cannot
    // change the count of whole days. DaysAgo(2) is 49 hours back and gives 2, DaysAgo(0) is one
    // hour back and gives 0, DaysAgo(-1) is 25 hours ahead.
    return static_cast<uint64_t>(value - days * 24 * hour -
                                 (days >= 0 ? hour : -hour));
  }

  struct KeyCloser {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
  };
  std::wstring root_path_;
  std::wstring company_path_;
  // HKEY is a pointer to HKEY__, so the unique_ptr holds the key handle itself and KeyCloser
  // closes it.
  std::unique_ptr<HKEY__, KeyCloser> root_;
  // Set only once the predefined key has really been replaced, so that TearDown undoes no override
  // that was never made.
  bool overridden_ = false;
};

TEST_F(LastCrashGuardTest, FirstCrashCreatesTheValueAsZero) {
  // Starts at 1 so that the 0 expected at the end can only have come from the registry.
  uint64_t stored = 1;
  ASSERT_FALSE(ReadStored(&stored));
  uint64_t days = 0;
  ASSERT_TRUE(CheckLastCrashInCrashReporter(&days));
  // Since 1601: far beyond the guard's three days.
  EXPECT_GT(days, 3u);
  ASSERT_TRUE(ReadStored(&stored));
  EXPECT_EQ(0u, stored);
}

TEST_F(LastCrashGuardTest, GivesWholeDaysSinceTheStoredTime) {
  for (int days_ago : {0, 2, 3, 40}) {
    SCOPED_TRACE(days_ago);
    uint64_t stored = DaysAgo(days_ago);
    Store(REG_QWORD, &stored, sizeof(stored));
    // No case expects 99, so a call that succeeds without writing its result is noticed.
    uint64_t days = 99;
    ASSERT_TRUE(CheckLastCrashInCrashReporter(&days));
    EXPECT_EQ(static_cast<uint64_t>(days_ago), days);
  }
}

TEST_F(LastCrashGuardTest, SetStoresTheGivenSystemTime) {
  SYSTEMTIME now;
  ::GetSystemTime(&now);
  SetLastCrashInCrashReporter(now);
  uint64_t stored = 0;
  ASSERT_TRUE(ReadStored(&stored));
  FILETIME expected;
  // The expected value is made from the same SYSTEMTIME, not from a second look at the clock:
  // SYSTEMTIME holds only milliseconds, and a fresh FILETIME would differ in the digits below.
  ASSERT_TRUE(::SystemTimeToFileTime(&now, &expected));
  EXPECT_EQ((static_cast<uint64_t>(expected.dwHighDateTime) << 32) |
                expected.dwLowDateTime,
            stored);
  uint64_t days = 99;
  ASSERT_TRUE(CheckLastCrashInCrashReporter(&days));
  EXPECT_EQ(0u, days);
}

TEST_F(LastCrashGuardTest, FailsForATimeAheadOrAValueOfAnotherType) {
  uint64_t ahead = DaysAgo(-1);
  Store(REG_QWORD, &ahead, sizeof(ahead));
  uint64_t days = 0;
  EXPECT_FALSE(CheckLastCrashInCrashReporter(&days));

  // Replaces the value under the same name. A stored 0 is accepted as a REG_QWORD, so only the
  // type can be the reason for this failure.
  const DWORD dword = 0;
  Store(REG_DWORD, &dword, sizeof(dword));
  EXPECT_FALSE(CheckLastCrashInCrashReporter(&days));
}

// A reporter's crash within three days of the last one reported, or one
// whose record cannot be named, only releases the crashed reporter.
TEST_F(LastCrashGuardTest, ACrashWithinTheGuardOnlyReleasesTheReporter) {
  // Two days back lies within the guard's three, so the round with a usable record address must
  // stop there.
  const uint64_t stored = DaysAgo(2);
  Store(REG_QWORD, &stored, sizeof(stored));
  wchar_t event_name[kPidObjectNameSize];
  ASSERT_TRUE(FormatPidObjectName(kCrashReporterExceptionEventPrefix,
                                  ::GetCurrentProcessId(), event_name));
  // Created before the reporter code runs and named with this process's pid, because the parent
  // switch below makes this process the crashed reporter to be released.
  base::win::ScopedHandle released(
      ::CreateEventW(nullptr, TRUE, FALSE, event_name));
  ASSERT_TRUE(released.IsValid());
  ScopedSwitch parent_id(kCrashReporterParentIdSwitch,
                         std::to_wstring(::GetCurrentProcessId()).c_str());
  // "4096" is a valid decimal address, which leaves the guard to stop the run; "none" cannot be
  // parsed as an address.
  for (const wchar_t* record_address : {L"4096", L"none"}) {
    SCOPED_TRACE(record_address);
    // The last value given to a switch is the one read.
    base::CommandLine::ForCurrentProcess()->AppendSwitchNative(
        kCrashReporterExceptionInfoSwitch, record_address);
    // The event is manual-reset and stays set after the first round; without the reset the second
    // round would pass on the first one's signal.
    ASSERT_TRUE(::ResetEvent(released.Get()));
    EXPECT_FALSE(RunCrashReporterForCrash());
    // A timeout of 0 only looks at the state: the release must have happened by the time the call
    // returns.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(released.Get(), 0));
    uint64_t now_stored = 0;
    ASSERT_TRUE(ReadStored(&now_stored));
    // An unchanged time shows that no upload was recorded. Were it renewed here, each refused
    // crash would push the end of the guard further away.
    EXPECT_EQ(stored, now_stored);
  }
}

// A client that is this process, its crash keys naming a handle-trace ring
// that the test fills.
class HandleInfoTest : public testing::Test {
 protected:
  // On the heap because the ring takes 112016 bytes; the parentheses zero it, so entries a test
  // does not fill are all zero and the ring starts out empty.
  HandleInfoTest() : ring_(new HandleTraceRing()) {}

  // Longer texts are cut one character short of the maximum, and the zeroed entry supplies the
  // terminator that wcsncpy leaves out in that case.
  void SetKey(const wchar_t* name, const std::wstring& value) {
    CustomInfoEntry entry = {};
    wcsncpy(entry.name, name, CustomInfoEntry::kNameMaxLength - 1);
    wcsncpy(entry.value, value.c_str(), CustomInfoEntry::kValueMaxLength - 1);
    keys_.push_back(entry);
  }

  // The key carries only the address, in hex without a prefix. The ring's contents are read when
  // Collect runs, so entries and bounds may be changed after this call.
  void NameTheRing() {
    SetKey(L"handle_info_items",
           base::StringPrintf(L"%llX",
                              static_cast<unsigned long long>(
                                  reinterpret_cast<uintptr_t>(ring_.get()))));
  }

  // Entry |index| for |handle|, its numbers made from |index|.
  void FillEntry(size_t index, uint64_t handle) {
    // Numbers made from the index let a logged line be traced to its slot: entry 499 has timestamp
    // 0xA000 + 0x1F3 = a1f3.
    HandleTraceEntry& entry = ring_->entries[index];
    entry.handle = handle;
    entry.timestamp = 0xA000 + static_cast<uint32_t>(index);
    entry.thread_id = 0xB00 + static_cast<uint32_t>(index);
    strcpy(entry.info, "close");
    strcpy(entry.type, "Event");
    entry.inherit = 0;
    entry.protect_from_close = 1;
    entry.frame_count = 2;
    entry.frames[0] = 0x7FF612340000ull + index;
    entry.frames[1] = 0x7FF612350000ull;
  }

  // The lines CollectHandleInfo logs for the keys set so far.
  std::vector<std::string> Collect() {
    // Built anew for each call, after the keys are complete: the client gets a pointer into keys_,
    // which a later SetKey could move.
    ClientInfo client(nullptr, ::GetCurrentProcessId(), 0, nullptr, nullptr,
                      nullptr, CustomClientInfo{keys_.data(), keys_.size()});
    EXPECT_TRUE(client.Initialize());
    EXPECT_TRUE(client.PopulateCustomInfo());
    // Both must exist before CollectHandleInfo runs, since the lines are taken from this thread's
    // logger.
    ScopedCrashLoggerHandler handler;
    CrashLogger logger;
    CollectHandleInfo(client);
    std::vector<std::string> lines;
    for (const std::string& line :
         base::SplitString(logger.GetText(), "\n", base::KEEP_WHITESPACE,
                           base::SPLIT_WANT_NONEMPTY)) {
      // Drops whatever the log puts in front of the message. Lines without "Handle ", such as
      // logged errors, are left out, so an empty result means that no entry was listed.
      size_t start = line.find("Handle ");
      if (start != std::string::npos)
        lines.push_back(line.substr(start));
    }
    return lines;
  }

  std::unique_ptr<HandleTraceRing> ring_;
  std::vector<CustomInfoEntry> keys_;
};

TEST_F(HandleInfoTest, ListsTheEntriesNewestFirst) {
  FillEntry(498, 0x1C4);
  FillEntry(499, 0x1C8);
  FillEntry(0, 0x1CC);
  // The range wraps: 498, 499, then 0, with end one past the newest. Newest first therefore means
  // slots 0, 499, 498, or handles 1CC, 1C8, 1C4.
  ring_->begin = 498;
  ring_->end = 1;
  NameTheRing();
  std::vector<std::string> lines = Collect();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(
      "Handle 00000000000001CC, timestamp a000, info close, type Event, "
      "thread id b00, inherit 0, protect from close 1, backtrace "
      "00007FF612340000 00007FF612350000 ",
      lines[0]);
  EXPECT_EQ(0u, lines[1].find("Handle 00000000000001C8, timestamp a1f3,"));
  EXPECT_EQ(0u, lines[2].find("Handle 00000000000001C4, timestamp a1f2,"));
}

TEST_F(HandleInfoTest, OnlyTheInvalidHandleWhenNamed) {
  // Odd slots get 2A0, even ones 2A4, so three of the six entries match. The newest match is slot
  // 5, hence timestamp a005 in the first line.
  for (size_t i = 0; i < 6; ++i)
    FillEntry(i, i % 2 ? 0x2A0 : 0x2A4);
  ring_->begin = 0;
  ring_->end = 6;
  NameTheRing();
  SetKey(L"invalid_handle", L"2A0");
  std::vector<std::string> lines = Collect();
  ASSERT_EQ(3u, lines.size());
  for (const std::string& line : lines)
    EXPECT_EQ(0u, line.find("Handle 00000000000002A0,")) << line;
  EXPECT_NE(std::string::npos, lines[0].find("timestamp a005,"));
}

TEST_F(HandleInfoTest, CutsTextsFramesAndTheNumberOfEntries) {
  for (size_t i = 0; i < HandleTraceRing::kEntries; ++i)
    FillEntry(i, 0x10 + i);
  HandleTraceEntry& newest = ring_->entries[9];
  // Texts that fill their fields without a terminator, and more frames
  // recorded than a line shows.
  memset(newest.info, 'i', sizeof(newest.info));
  memset(newest.type, 't', sizeof(newest.type));
  newest.frame_count = 25;
  for (size_t i = 0; i < HandleTraceEntry::kMaxFrames; ++i)
    newest.frames[i] = 0x1000 + i;
  // A full ring: one past the newest entry is just before the oldest.
  ring_->begin = 11;
  // In use are slots 11 to 499 and 0 to 9, which makes 499 entries; slot 10 stays unused, because
  // begin == end would mean an empty ring. The newest is slot 9.
  ring_->end = 10;
  NameTheRing();
  std::vector<std::string> lines = Collect();
  ASSERT_EQ(200u, lines.size());
  // Of the 16 characters in each field 15 remain, the last place being kept for the terminator.
  EXPECT_NE(std::string::npos,
            lines[0].find(", info " + std::string(15, 'i') + ", type " +
                          std::string(15, 't') + ", thread id"))
      << lines[0];
  size_t backtrace = lines[0].find(", backtrace ");
  ASSERT_NE(std::string::npos, backtrace);
  // Each frame prints as 16 hex digits and a space, 17 characters, and 20 of the 25 recorded
  // frames are shown.
  EXPECT_EQ(20u * 17, lines[0].size() - backtrace - strlen(", backtrace "));
  // The 200th line is 199 slots before slot 9: 9 - 199 + 500 = 310, whose handle is 0x10 + 310 =
  // 0x146.
  EXPECT_EQ(0u, lines[199].find("Handle 0000000000000146,")) << lines[199];
}

TEST_F(HandleInfoTest, NothingForABrokenRingOrKey) {
  FillEntry(0, 0x40);
  ring_->begin = 0;
  // Valid indexes end at 499, so an end of 500 is out of range. Nothing is listed, not even the
  // filled entry 0.
  ring_->end = HandleTraceRing::kEntries;
  NameTheRing();
  EXPECT_TRUE(Collect().empty());

  keys_.clear();
  // Makes the bounds valid again, so that the key alone is at fault in what follows.
  ring_->end = 1;
  SetKey(L"handle_info_items", L"not an address");
  EXPECT_TRUE(Collect().empty());

  keys_.clear();
  // Memory that cannot be read in full.
  SetKey(L"handle_info_items", L"10");
  EXPECT_TRUE(Collect().empty());
}

TEST(PipeSecurityTest, AFailedConversionIsLoggedAndLeavesNoAttributes) {
  // Has to be in place before the constructor below, which is where the failure is logged.
  ScopedCrashLoggerHandler handler;
  CrashLogger logger;
  internal::PipeSecurity broken(L"S:(ML;;NW;;;not-a-sid");
  EXPECT_EQ(nullptr, broken.get());
  EXPECT_NE(std::string::npos,
            logger.GetText().find(
                "ConvertStringSecurityDescriptorToSecurityDescriptor failed"))
      << logger.GetText();

  // The same kind of label with a proper SID converts, which shows that the SID was what failed
  // above.
  internal::PipeSecurity label(L"S:(ML;;NW;;;S-1-16-4096)");
  ASSERT_NE(nullptr, label.get());
  EXPECT_EQ(sizeof(SECURITY_ATTRIBUTES), label.get()->nLength);
  EXPECT_NE(nullptr, label.get()->lpSecurityDescriptor);
  EXPECT_FALSE(label.get()->bInheritHandle);
}

// A reporter in this process whose parent ends while a dump request is
// being handled: the request is held by the test until the parent has
// ended. The pipe label is one the system cannot convert, so the server
// also shows that it starts without it.
class HeldDumpRequestTest : public testing::Test {
 protected:
  // Runs on the requesting thread, after the request has been counted as work. It reports its
  // arrival through entered_ and then blocks, so the request stays unfinished until the test sets
  // release_.
  static void HoldRequest(void* context) {
    HeldDumpRequestTest* test = static_cast<HeldDumpRequestTest*>(context);
    ::SetEvent(test->entered_.Get());
    ::WaitForSingleObject(test->release_.Get(), INFINITE);
    test->hook_returned_.store(true);
  }

  static DWORD WINAPI RunServer(void* context) {
    HeldDumpRequestTest* test = static_cast<HeldDumpRequestTest*>(context);
    test->server_result_ = RunCrashReporterServer();
    // Taken at the moment the server returns. Reading hook_returned_ later, in the test body,
    // could not tell whether the request ended before or after the server.
    test->hook_returned_at_end_ = test->hook_returned_.load();
    return 0;
  }

  static DWORD WINAPI RequestDump(void* context) {
    HeldDumpRequestTest* test = static_cast<HeldDumpRequestTest*>(context);
    // The delegate is called directly, without the pipe and not through the server's own delegate.
    // The server must wait for this request all the same.
    ReporterServerDelegate delegate(/*crash_counter=*/nullptr,
                                    /*keep_logs=*/false);
    delegate.OnClientDumpRequested(*test->client_, /*dump_path=*/nullptr);
    return 0;
  }

  void SetUp() override {
    wchar_t directory[MAX_PATH];
    DWORD length = ::GetCurrentDirectoryW(MAX_PATH, directory);
    ASSERT_GT(length, 0u);
    // For a buffer that is too small the call returns the size needed instead of failing, so the
    // upper bound has to be checked as well.
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
    saved_directory_.assign(directory, length);
    saved_handler_ = logging::GetLogMessageHandler();
    entered_.Set(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    release_.Set(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(entered_.IsValid());
    ASSERT_TRUE(release_.IsValid());
  }

  void TearDown() override {
    // The reporter took over this process's log and current folder.
    logging::LoggingSettings settings;
    settings.logging_dest = logging::LOG_TO_SYSTEM_DEBUG_LOG;
    (void)logging::InitLogging(settings);
    // An open log file would keep folder_ from being deleted when the fixture is destroyed.
    logging::CloseLogFile();
    logging::SetLogMessageHandler(saved_handler_);
    ::SetCurrentDirectoryW(saved_directory_.c_str());
  }

  // Outlives TearDown, which closes the reporter's log in it.
  base::ScopedTempDir folder_;
  std::wstring saved_directory_;
  logging::LogMessageHandlerFunction saved_handler_ = nullptr;
  base::win::ScopedHandle entered_;
  base::win::ScopedHandle release_;
  std::unique_ptr<ClientInfo> client_;
  // Atomic because the request's thread writes it while the server's thread may be reading it. The
  // two plain flags below are read only after the server's thread has ended.
  std::atomic<bool> hook_returned_{false};
  bool hook_returned_at_end_ = false;
  bool server_result_ = false;
};

TEST_F(HeldDumpRequestTest, ReporterEndsOnlyAfterTheRequest) {
  ASSERT_TRUE(folder_.CreateUniqueTempDir());
  ScopedEnvironmentVariable crash_folder(kCrashLogDirVariable,
                                         folder_.path().value());
  ScopedEnvironmentVariable tmp(L"TMP", folder_.path().value());
  ScopedEnvironmentVariable temp(L"TEMP", folder_.path().value());
  internal::ScopedCrashFilesStateForTesting crash_files_state;

  // The parent: a process that never runs, ended by the test.
  std::wstring command = L"\"" + CrashTestHostPath().value() + L"\"";
  STARTUPINFOW startup_info = {sizeof(startup_info)};
  PROCESS_INFORMATION process_info = {};
  // CreateProcessW may write to its command line, so it is given the string's own buffer and not a
  // constant.
  ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE,
                               CREATE_SUSPENDED, nullptr, nullptr,
                               &startup_info, &process_info));
  base::win::ScopedHandle parent(process_info.hProcess);
  base::win::ScopedHandle parent_thread(process_info.hThread);

  wchar_t event_name[kPidObjectNameSize];
  ASSERT_TRUE(FormatPidObjectName(kCrashReporterInitEventPrefix,
                                  process_info.dwProcessId, event_name));
  // Named with the parent's pid, and created before the server starts so that the reporter finds
  // it when its pipe is served.
  base::win::ScopedHandle init_event(
      ::CreateEventW(nullptr, TRUE, FALSE, event_name));
  ASSERT_TRUE(init_event.IsValid());
  ScopedSwitch parent_id(kCrashReporterParentIdSwitch,
                         std::to_wstring(process_info.dwProcessId).c_str());
  // Declared before the threads start and kept until both have been waited for: the hook gets this
  // fixture as its context.
  internal::ScopedServerOverridesForTesting overrides(L"S:(ML;;NW;;;not-a-sid",
                                                      &HoldRequest, this);

  client_.reset(new ClientInfo(nullptr, ::GetCurrentProcessId(), 0, nullptr,
                               nullptr, nullptr, CustomClientInfo{nullptr, 0}));
  ASSERT_TRUE(client_->Initialize());

  base::win::ScopedHandle server(
      ::CreateThread(nullptr, 0, &RunServer, this, 0, nullptr));
  ASSERT_TRUE(server.IsValid());
  // Waiting on the thread as well turns a server that ends early into a failed assertion instead
  // of an endless wait. WAIT_OBJECT_0 stands for the first handle, the init event.
  HANDLE started[] = {init_event.Get(), server.Get()};
  ASSERT_EQ(WAIT_OBJECT_0,
            ::WaitForMultipleObjects(2, started, FALSE, INFINITE))
      << "the server ended without serving";

  base::win::ScopedHandle request(
      ::CreateThread(nullptr, 0, &RequestDump, this, 0, nullptr));
  ASSERT_TRUE(request.IsValid());
  // The parent may end only after the request is known to be counted; otherwise the server could
  // find no work and rightly end at once.
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(entered_.Get(), INFINITE));
  ASSERT_TRUE(::TerminateProcess(parent.Get(), 0));
  // TerminateProcess returns before the process is gone, so its handle is waited for before the
  // request is let go.
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(parent.Get(), INFINITE));

  ::SetEvent(release_.Get());
  // Possible only after release_ is set: the server waits for the request, and the request waits
  // for that event.
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(request.Get(), INFINITE));
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(server.Get(), INFINITE));
  EXPECT_TRUE(server_result_);
  // Would be false had the server returned while the request was still held in the hook.
  EXPECT_TRUE(hook_returned_at_end_);
}

}  // namespace
}  // namespace crash_reporter
