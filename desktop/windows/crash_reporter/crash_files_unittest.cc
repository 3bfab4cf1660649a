#include "desktop/windows/crash_reporter/crash_files.h"

#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/features/feature_registry.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_path_override.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/test/client_crash_reader.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"
#include "desktop/windows/installer/branding.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

// A folder name outside the ANSI code page: only wide file functions reach
// it.
const wchar_t kWideFolderName[] = L"crash \x4E2D";

std::string ReadWholeFile(const base::FilePath& path) {
  std::string contents;
  EXPECT_TRUE(base::ReadFileToString(path, &contents)) << path.value();
  return contents;
}

// The user streams of the reporter's dumps.
const ULONG32 kVersionStream = 0x10000;
const ULONG32 kAssertionStream = 0x10001;

std::string VersionStream() {
  return installer::GetFullVersion() + " " +
         base::IntToString(installer::GetBuildNumber());
}

// Takes MiniDumpWriteDump's place while it lives and records the dump type
// of every call, and the symbol session of the process that dbghelp held
// then. Without sizes it passes the calls on to dbghelp; with them it
// writes |full_size| bytes for the full dump type and |normal_size| for
// the normal one, and a size of 0 fails the call with |error|.
class DumpWriter {
 public:
  struct Session {
    bool open = false;
    int modules = 0;
  };

  DumpWriter() : DumpWriter(0, 0, 0) { fake_ = false; }
  DumpWriter(size_t full_size, size_t normal_size, DWORD error)
      : writer_(&Write) {
    current_ = this;
    fake_ = true;
    sizes_[0] = full_size;
    sizes_[1] = normal_size;
    error_ = error;
  }
  ~DumpWriter() { current_ = nullptr; }

  const std::vector<ULONG32>& types() const { return types_; }
  const std::vector<Session>& sessions() const { return sessions_; }

 private:
  static BOOL CALLBACK CountModule(PCWSTR name, DWORD64 base, PVOID count) {
    ++*static_cast<int*>(count);
    return TRUE;
  }

  static BOOL WINAPI Write(HANDLE process,
                           DWORD process_id,
                           HANDLE file,
                           MINIDUMP_TYPE type,
                           PMINIDUMP_EXCEPTION_INFORMATION exception,
                           PMINIDUMP_USER_STREAM_INFORMATION user_streams,
                           PMINIDUMP_CALLBACK_INFORMATION callback) {
    DumpWriter* self = current_;
    self->types_.push_back(type);
    Session session;
    session.open = ::SymEnumerateModulesW64(process, &CountModule,
                                            &session.modules) != FALSE;
    self->sessions_.push_back(session);
    if (!self->fake_) {
      return ::MiniDumpWriteDump(process, process_id, file, type, exception,
                                 user_streams, callback);
    }
    const size_t size = self->sizes_[type == MiniDumpNormal ? 1 : 0];
    if (size == 0) {
      ::SetLastError(self->error_);
      return FALSE;
    }
    const std::string bytes(size, 'd');
    DWORD written = 0;
    return ::WriteFile(file, bytes.data(), static_cast<DWORD>(size), &written,
                       nullptr);
  }

  static DumpWriter* current_;
  bool fake_;
  size_t sizes_[2];
  DWORD error_;
  std::vector<ULONG32> types_;
  std::vector<Session> sessions_;
  internal::ScopedMiniDumpWriteDumpForTesting writer_;

  DISALLOW_COPY_AND_ASSIGN(DumpWriter);
};
DumpWriter* DumpWriter::current_ = nullptr;

const std::vector<ULONG32> kBothTypes = {MiniDumpWithIndirectlyReferencedMemory,
                                         MiniDumpNormal};

class CrashFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The reporter's entry makes it; the crash paths read it.
    base::CommandLine::Init();
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
  }

  base::FilePath WideFolder() {
    base::FilePath folder = temp_dir_.GetPath().Append(kWideFolderName);
    EXPECT_TRUE(base::CreateDirectory(folder));
    return folder;
  }

  internal::ScopedCrashFilesStateForTesting state_;
  base::ScopedTempDir temp_dir_;
};

TEST_F(CrashFilesTest, CrashNumbersAndNames) {
  const std::string prefix = base::ToLowerASCII(installer::GetProductName()) +
                             "-crashlog-" +
                             base::UintToString(::GetCurrentProcessId()) + "-";
  uint32_t first = NextCrashFileNumber();
  uint32_t second = NextCrashFileNumber();
  EXPECT_EQ(1u, first);
  EXPECT_EQ(2u, second);
  EXPECT_EQ(prefix + "1.txt", MakeTextCrashFileName(first));
  EXPECT_EQ(prefix + "2.dmp", MakeDumpCrashFileName(second));
  EXPECT_EQ(prefix + "3.zip", MakeCrashLogName(3, ".zip"));
  EXPECT_EQ(L"0", UintToWideString(0));
  EXPECT_EQ(L"4294967295", UintToWideString(0xFFFFFFFFu));
}

// The crash folder from the environment: 1 to 259 characters and
// creatable, else the temporary folder. Each folder gets a crash log name
// written into it with wide file functions.
TEST_F(CrashFilesTest, CrashDirectoryFromEnvironment) {
  base::FilePath temp;
  ASSERT_TRUE(base::GetTempDir(&temp));
  const std::wstring root = temp_dir_.GetPath().value() + L"\\";
  ASSERT_LT(root.size(), 200u);
  const std::wstring long_259 = root + std::wstring(259 - root.size(), L'a');
  const std::wstring long_260 = root + std::wstring(260 - root.size(), L'b');
  base::FilePath file = temp_dir_.GetPath().Append(L"file");
  ASSERT_EQ(1, base::WriteFile(file, "x", 1));
  // Windows creates folders of at most 248 characters without the long
  // path prefix; the 259-character folder is used where it can be made.
  const bool long_creatable = base::CreateDirectory(base::FilePath(long_259));

  struct Case {
    std::wstring value;
    bool custom;
  } cases[] = {
      {root + kWideFolderName, true},
      {root + L"new\\nested", true},
      {long_259, long_creatable},
      {long_260, false},
      {L"", false},
      {file.Append(L"under a file").value(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value.size() << " characters");
    internal::ScopedCrashFilesStateForTesting state;
    test::ScopedEnvironmentVariable variable(kCrashLogDirVariable,
                                             c.value.c_str());
    ASSERT_TRUE(InitCrashDirectories());
    EXPECT_EQ(c.custom, IsCustomCrashDirectory());
    EXPECT_EQ(c.custom ? c.value : temp.value(), GetCrashDirectory().value());
    if (!c.custom)
      continue;
    base::FilePath log = GetCrashDirectory().AppendASCII(
        MakeTextCrashFileName(NextCrashFileNumber()));
    CrashLogger logger;
    logger.Append("line\n");
    EXPECT_TRUE(logger.Write(log));
    EXPECT_EQ("\r\nCrash Logger:\r\nline\r\n", ReadWholeFile(log));
  }
}

// The crash id file moves into a custom crash folder, one per reporter and
// crash; without a provider for its key there is none.
TEST_F(CrashFilesTest, CrashIdFilePath) {
  const base::FilePath folder = WideFolder();
  const base::FilePath id_file = temp_dir_.GetPath().Append(L"crash_id.txt");
  const std::string suffix =
      "-" + base::UintToString(::GetCurrentProcessId()) + "-5";
  {
    test::ScopedEnvironmentVariable variable(kCrashLogDirVariable,
                                             folder.value().c_str());
    ASSERT_TRUE(InitCrashDirectories());
    EXPECT_TRUE(IsCustomCrashDirectory());
    EXPECT_EQ(L"", GetCrashIdFilePath(5).value());
  }
  {
    internal::ScopedCrashFilesStateForTesting state;
    base::ScopedPathOverride provider(PATH_CRASH_ID_FILE, id_file);
    test::ScopedEnvironmentVariable variable(kCrashLogDirVariable,
                                             folder.value().c_str());
    ASSERT_TRUE(InitCrashDirectories());
    EXPECT_EQ(folder.Append(L"crash_id").value() + base::UTF8ToUTF16(suffix) +
                  L".txt",
              GetCrashIdFilePath(5).value());
  }
  {
    internal::ScopedCrashFilesStateForTesting state;
    base::ScopedPathOverride provider(PATH_CRASH_ID_FILE, id_file);
    test::ScopedEnvironmentVariable variable(kCrashLogDirVariable, nullptr);
    ASSERT_TRUE(InitCrashDirectories());
    EXPECT_FALSE(IsCustomCrashDirectory());
    EXPECT_EQ(id_file.value(), GetCrashIdFilePath(5).value());
  }
}

TEST_F(CrashFilesTest, ReadBrowserFlags) {
  const installer::DistributionMasks kConfigurable = {0x0, 0x1};
  const installer::DistributionMasks kFixed = {0x0, 0x0};
  const std::string kSwitch =
      base::MakeFeatureSwitch("alternative-crash-logging");
  const base::FilePath preferences = temp_dir_.GetPath().Append(L"preferences");
  struct Case {
    installer::DistributionMasks masks;
    const wchar_t* feature_switch;  // Null: none.
    const char* preferences;        // Null: no file.
    bool alternative_logging;
    bool reporting;
  } cases[] = {
      {kConfigurable, nullptr, nullptr, false, true},
      {kConfigurable, L"on", nullptr, true, true},
      {kConfigurable, L"on", "[1]", true, true},
      {kConfigurable, L"on", R"({"browser":{"flags":{
           "alternative-crash-logging":2}}})",
       false, true},
      {kConfigurable, L"off", R"({"browser":{"flags":{
           "alternative-crash-logging":1}}})",
       true, true},
      {kConfigurable, L"maybe", R"({"browser":{"flags":{
           "alternative-crash-logging":3}}})",
       false, true},
      {kConfigurable, nullptr, R"({"user_experience_metrics":{
           "reporting_enabled":false}})",
       false, false},
      {kFixed, L"on", R"({"browser":{"flags":{
           "alternative-crash-logging":1}}})",
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.feature_switch ? c.feature_switch : L"-") << " "
                 << (c.preferences ? c.preferences : "-"));
    internal::ScopedCrashFilesStateForTesting state;
    test::ScopedSwitch command_line(kSwitch.c_str(), c.feature_switch);
    (void)base::DeleteFile(preferences, /*recursive=*/false);
    if (c.preferences) {
      const int size = static_cast<int>(strlen(c.preferences));
      ASSERT_EQ(size, base::WriteFile(preferences, c.preferences, size));
    }
    internal::ReadBrowserFlagsFor(preferences, c.masks);
    EXPECT_EQ(c.alternative_logging, IsAlternativeCrashLoggingEnabled());
    EXPECT_EQ(c.reporting, IsCrashReportingEnabled());
  }
}

TEST_F(CrashFilesTest, CrashLoggerCapturesItsThreadsLines) {
  test::ScopedCrashLoggerHandler handler;
  EXPECT_EQ(nullptr, CrashLogger::Current());
  CrashLogger outer;
  int outer_line = 0;
  int inner_line = 0;
  {
    CrashLogger inner;
    EXPECT_EQ(&inner, CrashLogger::Current());
    LOG(WARNING) << "inner";
    inner_line = __LINE__ - 1;
    const std::string text = inner.GetText();
    EXPECT_TRUE(base::EndsWith(text,
                               base::StringPrintf(":%d:inner\n", inner_line),
                               base::CompareCase::SENSITIVE))
        << text;
    // Only the file's name is kept.
    EXPECT_EQ(0u, text.find("crash_files_unittest.cc:")) << text;
  }
  EXPECT_EQ(&outer, CrashLogger::Current());
  LOG(WARNING) << "outer";
  outer_line = __LINE__ - 1;
  EXPECT_EQ(
      base::StringPrintf("crash_files_unittest.cc:%d:outer\n", outer_line),
      outer.GetText());

  const base::FilePath report = WideFolder().Append(L"report.txt");
  ASSERT_EQ(6, base::WriteFile(report, "report", 6));
  EXPECT_TRUE(outer.Write(report));
  EXPECT_EQ("report\r\nCrash Logger:\r\n" +
                base::StringPrintf("crash_files_unittest.cc:%d:outer\r\n",
                                   outer_line),
            ReadWholeFile(report));
  EXPECT_EQ("", outer.GetText());
  // Nothing captured: nothing written.
  const base::FilePath untouched = WideFolder().Append(L"untouched.txt");
  EXPECT_TRUE(outer.Write(untouched));
  EXPECT_FALSE(base::PathExists(untouched));
  // A folder that does not exist keeps the capture.
  outer.Append("kept\n");
  EXPECT_FALSE(outer.Write(temp_dir_.GetPath().Append(L"none\\report.txt")));
  EXPECT_EQ("kept\n", outer.GetText());
}

// A running crash test host holding a DumpRequestRecord.
class DumpTargetTest : public CrashFilesTest {
 protected:
  // Starts the host with |assertion_type| in its record; the record's
  // address in the host.
  uint64_t StartTarget(uint32_t assertion_type) {
    return target_.Start(temp_dir_.GetPath(), assertion_type,
                         test::kDumpTargetException);
  }

  DWORD pid() const { return target_.pid(); }

  test::DumpTargetHost target_;
};

TEST_F(DumpTargetTest, MinidumpStreams) {
  const uint64_t record = StartTarget(/*assertion_type=*/1);
  ASSERT_NE(0u, record);
  const base::FilePath folder = WideFolder();

  const base::FilePath from_record = folder.Append(L"record.dmp");
  ASSERT_TRUE(WriteMinidumpFromRecord(pid(), record, from_record,
                                      kClientDumpSizeLimit));
  test::MinidumpStreams dump;
  ASSERT_TRUE(dump.Read(from_record));
  EXPECT_EQ(VersionStream(), dump.Raw(kVersionStream));
  AssertionInfo assertion;
  ASSERT_TRUE(dump.Get(kAssertionStream, &assertion));
  EXPECT_STREQ(L"dump target", assertion.expression);
  EXPECT_EQ(7u, assertion.line);
  EXPECT_TRUE(dump.Has(ExceptionStream));

  // The client's dump reads its fields one by one; without an assertion
  // there is no assertion stream.
  const uint64_t thread_id = record + offsetof(DumpRequestRecord, thread_id);
  const uint64_t pointers =
      record + offsetof(DumpRequestRecord, exception_pointers);
  const base::FilePath client = folder.Append(L"client.dmp");
  ASSERT_TRUE(WriteMinidumpForClient(pid(), thread_id, pointers, 0, client,
                                     kClientDumpSizeLimit));
  ASSERT_TRUE(dump.Read(client));
  EXPECT_EQ(VersionStream(), dump.Raw(kVersionStream));
  EXPECT_FALSE(dump.Has(kAssertionStream));

  // Too large even as a normal dump: both types tried, nothing left.
  {
    DumpWriter recording;
    EXPECT_FALSE(WriteMinidumpForClient(pid(), thread_id, pointers, 0, client,
                                        /*size_limit=*/64));
    EXPECT_EQ(kBothTypes, recording.types());
    EXPECT_FALSE(base::PathExists(client));
  }

  // Unreadable addresses write nothing.
  EXPECT_FALSE(WriteMinidumpForClient(pid(), 8, pointers, 0, client,
                                      kClientDumpSizeLimit));
  EXPECT_FALSE(WriteMinidumpFromRecord(pid(), 8, client, kClientDumpSizeLimit));
}

TEST_F(DumpTargetTest, PureVirtualCallHasOnlyTheVersionStream) {
  const uint64_t record = StartTarget(/*assertion_type=*/2);
  ASSERT_NE(0u, record);
  const base::FilePath path = WideFolder().Append(L"pure.dmp");
  ASSERT_TRUE(
      WriteMinidumpFromRecord(pid(), record, path, kClientDumpSizeLimit));
  test::MinidumpStreams dump;
  ASSERT_TRUE(dump.Read(path));
  EXPECT_EQ(VersionStream(), dump.Raw(kVersionStream));
  EXPECT_FALSE(dump.Has(kAssertionStream));
}

// Every attempt writes in a symbol session of the crashed process that has
// loaded none of its modules: a session of dbghelp's own would load them
// all with their debug information first, which under Wine took longer
// than a crashed process waits for its dump.
TEST_F(DumpTargetTest, WrittenWithoutLoadingTheModules) {
  const uint64_t record = StartTarget(/*assertion_type=*/0);
  ASSERT_NE(0u, record);
  const base::FilePath path = WideFolder().Append(L"session.dmp");
  // Too large at first, so that both types are tried.
  DumpWriter fake(/*full_size=*/200, /*normal_size=*/100, /*error=*/0);
  EXPECT_TRUE(WriteMinidumpFromRecord(pid(), record, path, /*size_limit=*/100));
  EXPECT_EQ(kBothTypes, fake.types());
  ASSERT_EQ(2u, fake.sessions().size());
  for (const DumpWriter::Session& session : fake.sessions()) {
    EXPECT_TRUE(session.open);
    EXPECT_EQ(0, session.modules);
  }
}

// Above the limit the dump is written again as a normal dump; a type the
// system does not support is skipped; still above the limit, or any other
// failure, leaves nothing.
TEST_F(CrashFilesTest, SizeFallback) {
  const std::vector<ULONG32> kFullOnly = {
      MiniDumpWithIndirectlyReferencedMemory};
  struct Case {
    size_t full_size;  // 0: the call fails with |error|.
    size_t normal_size;
    DWORD error;
    bool written;
    std::vector<ULONG32> types;
  } cases[] = {
      {100, 50, 0, true, kFullOnly},
      {200, 100, 0, true, kBothTypes},
      {0, 100, 0x80070057, true, kBothTypes},
      {200, 200, 0, false, kBothTypes},
      {0, 100, ERROR_ACCESS_DENIED, false, kFullOnly},
      {200, 0, ERROR_ACCESS_DENIED, false, kBothTypes},
  };
  const base::FilePath path = WideFolder().Append(L"sized.dmp");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.full_size << " " << c.normal_size);
    DumpWriter fake(c.full_size, c.normal_size, c.error);
    DumpRequestRecord record = {};
    EXPECT_EQ(c.written, WriteMinidumpToPath(::GetCurrentProcess(),
                                             ::GetCurrentProcessId(), record,
                                             path, /*size_limit=*/100));
    EXPECT_EQ(c.types, fake.types());
    int64_t size = 0;
    EXPECT_EQ(c.written, base::GetFileSize(path, &size));
    if (c.written) {
      EXPECT_EQ(static_cast<int64_t>(c.types.size() == 1 ? c.full_size
                                                         : c.normal_size),
                size);
    }
  }
}

TEST_F(DumpTargetTest, TextCrashLog) {
  const uint64_t record = StartTarget(/*assertion_type=*/0);
  ASSERT_NE(0u, record);
  const base::FilePath log = WideFolder().Append(L"crash.txt");
  ASSERT_TRUE(
      WriteCrashFilesFromParent(pid(), record, log, kReporterDumpSizeLimit));
  const std::string contents = ReadWholeFile(log);
  const std::string text =
      "ZORVI-CRASHLOG V1 desktop" +
      installer::Branding::GetInstance()->GetCrashLogProductSuffix() + " " +
      VersionStream() +
      " windows x64 release\r\n"
      "crash_test_host.exe caused exception E0000023 at address "
      "012345678ABC (BASE: 00000000)\r\n"
      "\r\n"
      "metadata:\r\n"
      "process_type=\"crash_reporter\"\r\n"
      "\r\n"
      "minidump:\r\n";
  ASSERT_EQ(text, contents.substr(0, text.size()));
  test::MinidumpStreams dump;
  ASSERT_TRUE(dump.Parse(contents.substr(text.size())));
  EXPECT_EQ(VersionStream(), dump.Raw(kVersionStream));

  // A dump that cannot be made, or an unreadable record, writes no log.
  const base::FilePath none = log.DirName().Append(L"none.txt");
  EXPECT_FALSE(WriteCrashFilesFromParent(pid(), record, none, 64));
  EXPECT_FALSE(WriteCrashFilesFromParent(pid(), 8, none, kClientDumpSizeLimit));
  EXPECT_FALSE(base::PathExists(none));
}

}  // namespace
}  // namespace crash_reporter
