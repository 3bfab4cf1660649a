/*
 * Chooses where crash files go, names them, settles two reporting settings and writes minidumps
 * and text crash logs of another process. InitCrashDirectories() fills the process-wide paths that
 * the getters return and ReadBrowserFlags() fills the settings; neither takes a lock, so both
 * should finish before other threads ask. The dump writers all end in WriteMinidumpWithDbghelp():
 * those given a process id open the process, read the crash's addresses out of its memory and pass
 * them on with a path. While a thread has a CrashLogger, the log message handler diverts its lines
 * there, and Write() appends them to a report.
 */
#include "desktop/windows/crash_reporter/crash_files.h"

#include <psapi.h>
#include <stdio.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/command_line.h"
#include "base/features/feature_registry.h"
#include "base/files/file_util.h"
#include "base/json/json_file_value_serializer.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/threading/thread_local.h"
#include "base/values.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_metadata.h"
#include "desktop/windows/crash_reporter/crash_report_header.h"
#include "desktop/windows/crash_reporter/dbghelp_session.h"
#include "desktop/windows/crash_reporter/remote_memory.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer_features.h"
#include "desktop/windows/installer/installer_switches.h"

namespace crash_reporter {

const wchar_t kCrashLogDirVariable[] = L"ZORVI_CRASH_LOG_DIR";

namespace {

// The installer's user data folder (DIR_USER_DATA), overridable from the
// command line.
constexpr int kUserDataDirKey = 1002;

// User streams of a minidump: the product's version and build, and the
// assertion of an invalid-parameter report.
constexpr ULONG32 kVersionStreamType = 0x10000;
// Both types lie above 0xFFFF, the end of the range dbghelp reserves for its own streams.
constexpr ULONG32 kAssertionStreamType = 0x10001;

// E_INVALIDARG as MiniDumpWriteDump leaves it in the last error when a dump
// type is not supported.
constexpr DWORD kDumpTypeNotSupported = 0x80070057;

// Filled by InitCrashDirectories() and then only read, apart from the reset between tests. An
// empty path means that the lookup gave none.
struct CrashPaths {
  base::FilePath crash_directory;
  base::FilePath counter_file;
  base::FilePath crash_id_file;
  base::FilePath preferences_file;
  // True only when the folder named by the environment variable is in use; crash id files then get
  // a name of their own for each crash.
  bool custom_directory = false;
};

// Leaky: never destroyed at exit, so a thread still running then can go on using the paths.
base::LazyInstance<CrashPaths>::Leaky g_paths = LAZY_INSTANCE_INITIALIZER;
std::atomic<uint32_t> g_crash_file_number{0};

// One crash-reporting setting.
struct CrashSetting {
  // Null for a setting without a feature flag; the feature table and the command line are then
  // skipped for it.
  const char* flag_name;
  // Looked at only when |flag_name| is null; a flag's preference path is built from its name
  // instead.
  const char* preference_path;
  bool value;
  // When false, the command line and the preferences file cannot change |value|.
  bool configurable;
};

// The order matters: IsCrashReportingEnabled() reads entry 0 and
// IsAlternativeCrashLoggingEnabled() entry 1.
constexpr CrashSetting kInitialSettings[] = {
    {nullptr, "user_experience_metrics.reporting_enabled", true, true},
    {"alternative-crash-logging", nullptr, false, true},
};
// The working copy; the initial values stay untouched so that a test can restore them.
CrashSetting g_settings[] = {kInitialSettings[0], kInitialSettings[1]};

// Holds a plain pointer for each thread, null until a CrashLogger is created there; the slot owns
// nothing.
base::LazyInstance<base::ThreadLocalPointer<CrashLogger>>::Leaky g_logger =
    LAZY_INSTANCE_INITIALIZER;

// Null outside tests, which means that dbghelp's own function is used.
internal::MiniDumpWriteDumpFunction g_write_dump_for_testing = nullptr;

std::string LoweredProductName() {
  return base::ToLowerASCII(installer::GetProductName());
}

// Asks for just the rights to query the process and read its memory, which the record reads and
// the dump need. Null on failure, which callers check through a ScopedHandle.
HANDLE OpenProcessForReading(DWORD process_id) {
  return ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE,
                       process_id);
}

// Rewinds |file| and cuts it to nothing, for the next attempt.
bool EmptyFile(HANDLE file) {
  // A move to offset 0 returns 0 on success, so INVALID_SET_FILE_POINTER can only mean failure
  // here. The rewind must come first, since SetEndOfFile() cuts at the current position.
  return ::SetFilePointer(file, 0, nullptr, FILE_BEGIN) !=
             INVALID_SET_FILE_POINTER &&
         ::SetEndOfFile(file);
}

// Success only means that stdio took the bytes: they may still sit in its buffer, so callers must
// check fclose() as well.
bool WriteAll(FILE* file, const std::string& text) {
  return text.empty() ||
         fwrite(text.data(), 1, text.size(), file) == text.size();
}

}  // namespace

bool InitCrashDirectories() {
  CrashPaths& paths = g_paths.Get();
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  // The override precedes the lookups below, so that a path derived from the user data folder
  // would follow the switch. Failed lookups are no error: those paths just stay empty.
  if (command_line.HasSwitch(kUserDataDirSwitch)) {
    (void)base::PathService::Override(
        kUserDataDirKey, command_line.GetSwitchValuePath(kUserDataDirSwitch),
        /*is_absolute=*/false, /*create=*/true);
  }
  (void)base::PathService::Get(PATH_CRASH_COUNTER_FILE, &paths.counter_file);
  (void)base::PathService::Get(PATH_PREFERENCES_FILE, &paths.preferences_file);
  (void)base::PathService::Get(PATH_CRASH_ID_FILE, &paths.crash_id_file);

  wchar_t buffer[MAX_PATH];
  DWORD length = ::GetEnvironmentVariableW(kCrashLogDirVariable, buffer,
                                           arraysize(buffer));
  // A value of MAX_PATH characters or more does not fit the buffer (the
  // length returned then counts the terminating NUL).
  if (length > 0 && length < MAX_PATH) {
    base::FilePath directory(base::FilePath::StringType(buffer, length));
    // Also succeeds when the folder exists already. On failure the variable is ignored and the
    // temporary folder below is used.
    if (base::CreateDirectory(directory)) {
      paths.crash_directory = directory;
      // Without a crash id file there is nothing to move into the folder;
      // joining an empty base name would name the folder itself.
      if (!paths.crash_id_file.empty())
        paths.crash_id_file = directory.Append(paths.crash_id_file.BaseName());
      paths.custom_directory = true;
    }
  }
  if (paths.crash_directory.empty())
    return base::GetTempDir(&paths.crash_directory);
  return true;
}

const base::FilePath& GetCrashDirectory() {
  return g_paths.Get().crash_directory;
}

const base::FilePath& GetCrashCounterFilePath() {
  return g_paths.Get().counter_file;
}

const base::FilePath& GetPreferencesFilePath() {
  return g_paths.Get().preferences_file;
}

bool IsCustomCrashDirectory() {
  return g_paths.Get().custom_directory;
}

// In a custom folder, "id.txt" for process 1234 and crash 2 becomes "id-1234-2.txt", so reporters
// sharing the folder do not overwrite each other's file. Otherwise the path is returned as it is
// and |number| has no effect.
base::FilePath GetCrashIdFilePath(uint32_t number) {
  const CrashPaths& paths = g_paths.Get();
  if (paths.crash_id_file.empty() || !paths.custom_directory)
    return paths.crash_id_file;
  return paths.crash_id_file.InsertBeforeExtensionASCII(base::StringPrintf(
      "-%u-%lu", static_cast<unsigned>(::GetCurrentProcessId()),
      static_cast<unsigned long>(number)));
}

uint32_t NextCrashFileNumber() {
  // fetch_add() returns the value before the addition: the first caller gets 0 + 1 = 1, and
  // threads calling at once get different numbers.
  return g_crash_file_number.fetch_add(1) + 1;
}

// For a product "Abc", process 1234, number 2 and ".dmp" this gives "abc-crashlog-1234-2.dmp". The
// extension brings its own dot.
std::string MakeCrashLogName(uint32_t number, const char* extension) {
  return base::StringPrintf("%s-crashlog-%u-%lu%s",
                            LoweredProductName().c_str(),
                            static_cast<unsigned>(::GetCurrentProcessId()),
                            static_cast<unsigned long>(number), extension);
}

std::string MakeTextCrashFileName(uint32_t number) {
  return MakeCrashLogName(number, ".txt");
}

std::string MakeDumpCrashFileName(uint32_t number) {
  return MakeCrashLogName(number, ".dmp");
}

void ReadBrowserFlags(const base::FilePath& path) {
  internal::ReadBrowserFlagsFor(path, installer::GetDistributionMasks());
}

namespace internal {

// Applies three sources in turn, the later one winning: the feature table, the command line, the
// preferences file. A flag with "on" on the command line and state 2 in the file ends up off.
void ReadBrowserFlagsFor(const base::FilePath& path,
                         const installer::DistributionMasks& masks) {
  for (CrashSetting& setting : g_settings) {
    if (!setting.flag_name)
      continue;
    const installer::FeatureRow* row =
        installer::FindBrowserFeature(setting.flag_name);
    // A flag missing from the table keeps its current value and stays as configurable as it was.
    if (row) {
      setting.value = installer::internal::IsEnabledByDefaultFor(*row, masks);
      setting.configurable =
          installer::internal::IsConfigurableFor(*row, masks);
    }
  }
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  for (CrashSetting& setting : g_settings) {
    if (!setting.flag_name || !setting.configurable)
      continue;
    // A missing switch gives an empty string, which, like any text other than "on" and "off",
    // changes nothing.
    std::string value = command_line.GetSwitchValueASCII(
        base::MakeFeatureSwitch(setting.flag_name));
    if (value == "off")
      setting.value = false;
    else if (value == "on")
      setting.value = true;
  }

  int error = 0;
  std::string message;
  std::unique_ptr<base::Value> root =
      base::JSONFileValueDeserializer(path).Deserialize(&error, &message);
  // Points into |root|, which must stay alive while the settings are read. With a missing file,
  // malformed JSON or a root that is no object, the values found so far stand.
  const base::DictionaryValue* preferences = nullptr;
  if (!root || !root->GetAsDictionary(&preferences))
    return;
  for (CrashSetting& setting : g_settings) {
    if (!setting.configurable)
      continue;
    if (setting.flag_name) {
      int state = 0;
      // The dots separate nested dictionaries: "browser.flags.alternative-crash-logging" is looked
      // up as browser, then flags, then the flag's name.
      if (preferences->GetInteger(
              std::string("browser.flags.") + setting.flag_name, &state)) {
        // Only 1 and 2 decide; any other state leaves the value from the table or the command
        // line.
        if (state == 1)
          setting.value = true;
        else if (state == 2)
          setting.value = false;
      }
    } else if (setting.preference_path) {
      bool value = false;
      if (preferences->GetBoolean(setting.preference_path, &value))
        setting.value = value;
    }
  }
}

}  // namespace internal

bool IsCrashReportingEnabled() {
  return g_settings[0].value;
}

bool IsAlternativeCrashLoggingEnabled() {
  return g_settings[1].value;
}

base::string16 UintToWideString(uint32_t value) {
  return base::UintToString16(value);
}

void InitCrashReporterLog() {
  // Creates the thread-local slot up front, before the message handler installed below can ask for
  // it.
  g_logger.Get();
  base::string16 name =
      base::UTF8ToUTF16(LoweredProductName()) + L"_crashreporter.log";
  wchar_t directory[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(arraysize(directory), directory);
  base::string16 log_path;
  // A length of 0 is a failure and one beyond the buffer means that nothing usable was copied. The
  // temporary path ends in a backslash, so the name is joined without a separator.
  if (length > 0 && length < arraysize(directory) &&
      length + name.size() <= MAX_PATH) {
    log_path = base::string16(directory, length) + name;
  }
  logging::LoggingSettings settings;
  settings.logging_dest = log_path.empty() ? logging::LOG_TO_SYSTEM_DEBUG_LOG
                                           : logging::LOG_TO_FILE;
  // Borrows the characters of |log_path|, which therefore has to outlive the InitLogging() call.
  settings.log_file = log_path.empty() ? nullptr : log_path.c_str();
  settings.lock_log = logging::LOCK_LOG_FILE;
  settings.delete_old = logging::DELETE_OLD_LOG_FILE;
  (void)logging::InitLogging(settings);
  logging::SetLogItems(/*enable_process_id=*/true, /*enable_thread_id=*/true,
                       /*enable_timestamp=*/true, /*enable_tickcount=*/true);
  logging::SetMinLogLevel(0);
  logging::SetLogMessageHandler(&CrashLoggerMessageHandler);
}

// Returning true tells the logging library that the line has been dealt with, so a captured line
// does not reach the reporter's own log as well. Without a logger on this thread, false lets it
// take the usual way.
bool CrashLoggerMessageHandler(int severity,
                               const char* file,
                               int line,
                               size_t message_start,
                               const std::string& text) {
  CrashLogger* logger = CrashLogger::Current();
  if (!logger)
    return false;
  // Only the file's name: sources built elsewhere than on Windows carry
  // forward slashes in their paths.
  const char* name = file ? file : "";
  for (const char* c = name; *c; ++c) {
    if (*c == '\\' || *c == '/')
      name = c + 1;
  }
  logger->Append(base::StringPrintf("%s:%d:", name, line));
  // |message_start| skips the prefix with process, thread and time that logging puts before the
  // message.
  if (message_start < text.size())
    logger->Append(text.substr(message_start));
  return true;
}

// Remembers the logger it replaces, so that loggers can nest on one thread: the innermost
// captures, and its destructor hands back to the outer one. They must be destroyed on the thread
// that created them, in reverse order.
CrashLogger::CrashLogger() : previous_(g_logger.Get().Get()) {
  g_logger.Get().Set(this);
}

CrashLogger::~CrashLogger() {
  g_logger.Get().Set(previous_);
}

// static
CrashLogger* CrashLogger::Current() {
  return g_logger.Get().Get();
}

// With nothing captured the file is not even created. After a failure the capture is kept, but
// part of it may already be in the file, so a second call can repeat text.
bool CrashLogger::Write(const base::FilePath& path) {
  std::string text = text_.str();
  if (text.empty())
    return true;
  FILE* file = _wfopen(path.value().c_str(), L"a");
  if (!file)
    return false;
  bool written = WriteAll(file, "\nCrash Logger:\n") && WriteAll(file, text);
  // Closed even after a failed write, to release the file; closing also flushes the buffer, so a
  // full disk may show up only here.
  bool closed = fclose(file) == 0;
  if (!written || !closed)
    return false;
  text_.str(std::string());
  return true;
}

// Tries the richer dump type first and the normal one second. |file| must be open for writing;
// after a false return it may hold a partial dump, which WriteMinidumpToPath() deletes.
bool WriteMinidumpWithDbghelp(HANDLE process,
                              DWORD process_id,
                              const DumpRequestRecord& record,
                              HANDLE file,
                              size_t size_limit) {
  HMODULE dbghelp = ::LoadLibraryW(L"dbghelp.dll");
  if (!dbghelp)
    return false;
  // Declared before the dbghelp session below, so it is destroyed after it: the library stays
  // loaded until the session has ended.
  std::unique_ptr<HMODULE, void (*)(HMODULE*)> library_owner(
      &dbghelp, [](HMODULE* module) { ::FreeLibrary(*module); });
  auto write_dump = reinterpret_cast<internal::MiniDumpWriteDumpFunction>(
      reinterpret_cast<void*>(::GetProcAddress(dbghelp, "MiniDumpWriteDump")));
  // Replaces the function only after the library has loaded, so a test with a fake still needs
  // dbghelp.dll.
  if (g_write_dump_for_testing)
    write_dump = g_write_dump_for_testing;
  if (!write_dump)
    return false;

  MINIDUMP_EXCEPTION_INFORMATION exception = {};
  exception.ThreadId = record.thread_id;
  exception.ExceptionPointers = record.exception_pointers;
  // The exception pointers are addresses in the crashed process, so dbghelp has to read them there
  // and not in the reporter.
  exception.ClientPointers = TRUE;

  std::string version = installer::GetFullVersion() + " " +
                        base::IntToString(installer::GetBuildNumber());
  // A local copy, because the stream's buffer pointer is not const while |record| is. Like
  // |version|, it must live until the last dump attempt.
  AssertionInfo assertion = record.assertion;
  MINIDUMP_USER_STREAM streams[2] = {};
  streams[0].Type = kVersionStreamType;
  streams[0].BufferSize = static_cast<ULONG>(version.size());
  streams[0].Buffer = &version[0];
  streams[1].Type = kAssertionStreamType;
  streams[1].BufferSize = sizeof(assertion);
  streams[1].Buffer = &assertion;
  MINIDUMP_USER_STREAM_INFORMATION user_streams = {};
  // The assertion stream goes in only for type 1. A zeroed record, as for a client that gave no
  // assertion address, has type 0 and yields the version stream alone.
  user_streams.UserStreamCount = assertion.type == 1 ? 2 : 1;
  user_streams.UserStreamArray = streams;

  // Both attempts in one session, which keeps dbghelp from loading the
  // process's modules for each of them.
  ScopedDbghelpSession session(dbghelp, process,
                               ScopedDbghelpSession::Locking::kSerialized);
  // The dump with indirectly referenced memory shows the most; when it is too
  // large for the collector, a normal dump is written instead.
  for (MINIDUMP_TYPE type :
       {MiniDumpWithIndirectlyReferencedMemory, MiniDumpNormal}) {
    if (write_dump(process, process_id, file, type, &exception, &user_streams,
                   nullptr)) {
      // The size is known only once the dump is written. With a limit of 3072000, a first dump of
      // 5000000 bytes is emptied and a normal one of 100000 is kept; a dump of exactly the limit
      // passes.
      DWORD size = ::GetFileSize(file, nullptr);
      if (size == INVALID_FILE_SIZE)
        return false;
      if (size <= size_limit)
        return true;
    } else if (::GetLastError() != kDumpTypeNotSupported) {
      return false;
    }
    // Needed between attempts: a shorter second dump over the first would leave the old tail
    // behind, and the size check would still see the old length.
    if (!EmptyFile(file))
      return false;
  }
  return false;
}

bool WriteMinidumpToPath(HANDLE process,
                         DWORD process_id,
                         const DumpRequestRecord& record,
                         const base::FilePath& path,
                         size_t size_limit) {
  bool written = false;
  {
    // The inner scope closes the handle before the deletion below. It does not share delete
    // access, so a file still open here could not be deleted.
    base::win::ScopedHandle file(
        ::CreateFileW(path.value().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
      return false;
    written = WriteMinidumpWithDbghelp(process, process_id, record, file.Get(),
                                       size_limit);
  }
  if (!written)
    (void)base::DeleteFile(path, /*recursive=*/false);
  return written;
}

namespace {

// Opens the process, lets |read_record| fill the record from it and writes
// the dump.
template <typename ReadRecord>
bool WriteMinidumpOfProcess(DWORD process_id,
                            ReadRecord read_record,
                            const base::FilePath& path,
                            size_t size_limit) {
  base::win::ScopedHandle process(OpenProcessForReading(process_id));
  // Zeroed, so that whatever |read_record| does not fill, such as an absent assertion, reads as
  // none.
  DumpRequestRecord record = {};
  if (!process.IsValid() || !read_record(process.Get(), &record))
    return false;
  return WriteMinidumpToPath(process.Get(), process_id, record, path,
                             size_limit);
}

}  // namespace

// The addresses are the client's, so each value is copied out of its memory first. Failing to read
// any of them, including a given assertion, ends the attempt before a file is created.
bool WriteMinidumpForClient(DWORD process_id,
                            uint64_t thread_id_address,
                            uint64_t exception_pointers_address,
                            uint64_t assertion_address,
                            const base::FilePath& path,
                            size_t size_limit) {
  auto read_record = [&](HANDLE process, DumpRequestRecord* record) {
    uint64_t pointers = 0;
    if (!ReadProcessValue(process, exception_pointers_address, &pointers) ||
        !ReadProcessValue(process, thread_id_address, &record->thread_id)) {
      return false;
    }
    // Only carries the client's address in pointer form; it must not be dereferenced in this
    // process.
    record->exception_pointers =
        reinterpret_cast<EXCEPTION_POINTERS*>(pointers);
    return !assertion_address ||
           ReadProcessValue(process, assertion_address, &record->assertion);
  };
  return WriteMinidumpOfProcess(process_id, read_record, path, size_limit);
}

// Unlike WriteMinidumpForClient(), copies the whole record in one read, so the assertion's type is
// whatever the process stored there.
bool WriteMinidumpFromRecord(DWORD process_id,
                             uint64_t record_address,
                             const base::FilePath& path,
                             size_t size_limit) {
  auto read_record = [&](HANDLE process, DumpRequestRecord* record) {
    return ReadProcessValue(process, record_address, record);
  };
  return WriteMinidumpOfProcess(process_id, read_record, path, size_limit);
}

// The dump goes through a temporary file and into memory before the log is opened, so a failed
// dump leaves |log_path| untouched. The log is written last and deleted if any part of it fails.
bool WriteCrashFilesFromParent(DWORD process_id,
                               uint64_t record_address,
                               const base::FilePath& log_path,
                               size_t size_limit) {
  base::win::ScopedHandle process(OpenProcessForReading(process_id));
  if (!process.IsValid())
    return false;
  wchar_t image[MAX_PATH];
  DWORD length =
      ::GetProcessImageFileNameW(process.Get(), image, arraysize(image));
  if (length == 0)
    return false;
  // The image name is a device path; only its last component is wanted.
  base::string16 image_name(image, length);
  // "\Device\HarddiskVolume2\app\a.exe" becomes "a.exe"; a name without a backslash is kept whole.
  size_t slash = image_name.find_last_of(L'\\');
  if (slash != base::string16::npos)
    image_name.erase(0, slash + 1);

  DumpRequestRecord record;
  if (!ReadProcessValue(process.Get(), record_address, &record))
    return false;

  std::vector<char> dump;
  base::FilePath dump_path;
  if (!base::CreateTemporaryFile(&dump_path))
    return false;
  if (WriteMinidumpToPath(process.Get(), process_id, record, dump_path,
                          size_limit)) {
    int64_t size = 0;
    // The upper bound keeps the cast to int below from cutting the size.
    if (base::GetFileSize(dump_path, &size) && size > 0 && size <= INT_MAX) {
      dump.resize(static_cast<size_t>(size));
      // A short read counts as no dump: the buffer is cleared, and the check after the temporary
      // file's deletion returns false.
      if (base::ReadFile(dump_path, dump.data(), static_cast<int>(size)) !=
          size) {
        dump.clear();
      }
    }
  }
  (void)base::DeleteFile(dump_path, /*recursive=*/false);
  if (dump.empty())
    return false;

  EXCEPTION_POINTERS pointers = {};
  EXCEPTION_RECORD exception = {};
  // 32 bytes up to the parameters, padding included, plus 15 parameters of 8 bytes make 152. The
  // record is copied raw from the other process, so both sides must agree on this layout.
  static_assert(sizeof(EXCEPTION_RECORD) == 152, "the x64 exception record");
  // Two steps, since the first structure only holds the address of the second in the other
  // process. If either read fails, the log is still written, with code 0 and address 0.
  if (!ReadProcessValue(process.Get(),
                        reinterpret_cast<uint64_t>(record.exception_pointers),
                        &pointers) ||
      !ReadProcessValue(process.Get(),
                        reinterpret_cast<uint64_t>(pointers.ExceptionRecord),
                        &exception)) {
    exception = {};
  }

  // The reporter's own crash: the only metadata it can vouch for.
  CrashReportHeader header;
  AddReporterMetadata(&header);

  // Binary mode, because text mode would put a CR before each 0x0A byte of the raw dump. That is
  // why the lines below spell out their "\r\n".
  FILE* file = _wfopen(log_path.value().c_str(), L"wb");
  if (!file)
    return false;
  // Code 0xC0000005 prints as "C0000005"; the address is padded to 12 digits, so 0x1234 prints as
  // "000000001234".
  bool written = WriteAll(
      file,
      base::StringPrintf(
          "ZORVI-CRASHLOG V1 desktop%s %s %s windows x64 release\r\n"
          "%s caused exception %lX at address %012llX (BASE: 00000000)\r\n",
          header.product_suffix.c_str(), header.version.c_str(),
          header.build_number.c_str(), base::UTF16ToUTF8(image_name).c_str(),
          static_cast<unsigned long>(exception.ExceptionCode),
          static_cast<unsigned long long>(
              reinterpret_cast<uintptr_t>(exception.ExceptionAddress))));
  if (written && !header.metadata.empty()) {
    written = WriteAll(file, "\r\nmetadata:\r\n");
    for (const auto& entry : header.metadata) {
      if (!written)
        break;
      written = WriteAll(
          file, base::StringPrintf("%s=\"%s\"\r\n", entry.first.c_str(),
                                   entry.second.c_str()));
    }
  }
  // The dump comes last and without a length: it runs from the line after "minidump:" to the end
  // of the file.
  written = written && WriteAll(file, "\r\nminidump:\r\n") &&
            fwrite(dump.data(), 1, dump.size(), file) == dump.size();
  bool closed = fclose(file) == 0;
  if (!written || !closed) {
    (void)base::DeleteFile(log_path, /*recursive=*/false);
    return false;
  }
  return true;
}

namespace internal {

// Keeps the function it replaces, so nested replacements unwind correctly when destroyed in
// reverse order.
ScopedMiniDumpWriteDumpForTesting::ScopedMiniDumpWriteDumpForTesting(
    MiniDumpWriteDumpFunction function)
    : previous_(g_write_dump_for_testing) {
  g_write_dump_for_testing = function;
}

ScopedMiniDumpWriteDumpForTesting::~ScopedMiniDumpWriteDumpForTesting() {
  g_write_dump_for_testing = previous_;
}

ScopedCrashFilesStateForTesting::ScopedCrashFilesStateForTesting() {
  Reset();
}

ScopedCrashFilesStateForTesting::~ScopedCrashFilesStateForTesting() {
  Reset();
}

// Overwrites the paths in place, so references taken earlier from the getters see the emptied
// paths. The log, the thread's CrashLogger and the replaced dump function are left alone.
void ScopedCrashFilesStateForTesting::Reset() {
  g_paths.Get() = CrashPaths();
  g_crash_file_number = 0;
  g_settings[0] = kInitialSettings[0];
  g_settings[1] = kInitialSettings[1];
}

}  // namespace internal

}  // namespace crash_reporter
