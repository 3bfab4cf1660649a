// Where the crash reporter puts the files of a crash and how it names them,
// its minidump writers, the text crash log, the crash-reporting settings and
// the reporter's own log with its per-crash capture of log lines.
//
//   crash_reporter::InitCrashReporterLog();
//   if (!crash_reporter::InitCrashDirectories()) return;
//   crash_reporter::ReadBrowserFlags(crash_reporter::GetPreferencesFilePath());
//   if (!crash_reporter::IsCrashReportingEnabled()) return;
//   uint32_t number = crash_reporter::NextCrashFileNumber();
//   base::FilePath dump = crash_reporter::GetCrashDirectory().AppendASCII(
//       crash_reporter::MakeDumpCrashFileName(number));
//   crash_reporter::CrashLogger logger;  // this thread's log lines
//   bool written = crash_reporter::WriteMinidumpForClient(
//       pid, thread_id_address, pointers_address, /*assertion_address=*/0,
//       dump, crash_reporter::kClientDumpSizeLimit);
//   LOG_IF(ERROR, !written) << "no dump";  // captured by |logger|
//   (void)logger.Write(text_report_path);

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_FILES_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_FILES_H_

#include <windows.h>

#include <dbghelp.h>
#include <stdint.h>

#include <sstream>
#include <string>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/strings/string16.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"
#include "desktop/windows/installer/installer_features.h"

namespace crash_reporter {

// Path-service keys of the crash files. The installer registers no provider
// for them, so their paths are empty unless a test or an embedder sets one.
enum CrashPathKey {
  PATH_CRASH_COUNTER_FILE = 2015,
  PATH_CRASH_ID_FILE = 2016,
  PATH_PREFERENCES_FILE = 2017,
};

// The folder named by this variable (1 to 259 characters, creatable) takes
// the crash files instead of the temporary folder.
extern const wchar_t kCrashLogDirVariable[];  // L"ZORVI_CRASH_LOG_DIR"

// The dump size limits of a client's crash and of the reporter's own.
constexpr size_t kClientDumpSizeLimit = 3072000;
constexpr size_t kReporterDumpSizeLimit = 512000;

// Fills the crash paths below from the command line, the path service and
// the environment. False only when no temporary folder can be found.
[[nodiscard]] bool InitCrashDirectories();
const base::FilePath& GetCrashDirectory();
const base::FilePath& GetCrashCounterFilePath();
const base::FilePath& GetPreferencesFilePath();
bool IsCustomCrashDirectory();

// The crash id file of crash |number|: in a custom crash folder one per
// reporter process and crash, "<name>-<pid>-<number><extension>". Empty
// when there is no crash id file (no path-service provider): the caller
// skips it.
base::FilePath GetCrashIdFilePath(uint32_t number);

// Process-wide, safe from any thread: 1 for the first crash, then 2, ...
uint32_t NextCrashFileNumber();

// "<product>-crashlog-<reporter pid>-<number><extension>", the product name
// lowered.
std::string MakeCrashLogName(uint32_t number, const char* extension);
std::string MakeTextCrashFileName(uint32_t number);
std::string MakeDumpCrashFileName(uint32_t number);

// Reads the two crash-reporting settings from the browser's feature table,
// the command line's feature switches and the preferences file at |path|.
void ReadBrowserFlags(const base::FilePath& path);
bool IsCrashReportingEnabled();
bool IsAlternativeCrashLoggingEnabled();

// Decimal digits, no sign or padding.
base::string16 UintToWideString(uint32_t value);

// The reporter's own log: "<product>_crashreporter.log" in the temporary
// folder (else the system debug log), everything logged, lines captured by a
// CrashLogger of the thread.
void InitCrashReporterLog();

// The log message handler: takes the line into the thread's CrashLogger,
// if there is one.
bool CrashLoggerMessageHandler(int severity,
                               const char* file,
                               int line,
                               size_t message_start,
                               const std::string& text);

// Captures the log lines of its thread while it lives ("<file>:<line>:"
// and the message), so that they can be appended to the crash's report.
class CrashLogger {
 public:
  CrashLogger();
  ~CrashLogger();

  // The logger of the calling thread, or null.
  static CrashLogger* Current();

  void Append(const std::string& text) { text_ << text; }
  std::string GetText() const { return text_.str(); }

  // Appends "\nCrash Logger:\n" and the captured text to |path| in text
  // mode (line ends become CR LF). True when nothing was captured or all was
  // written (the capture is then cleared).
  [[nodiscard]] bool Write(const base::FilePath& path);

 private:
  std::ostringstream text_;
  CrashLogger* previous_;

  DISALLOW_COPY_AND_ASSIGN(CrashLogger);
};

// Writes a minidump of |process| for |record| (addresses in that process) to
// |file|; when the dump with indirectly referenced memory is above
// |size_limit| bytes, a normal dump instead.
[[nodiscard]] bool WriteMinidumpWithDbghelp(HANDLE process,
                                            DWORD process_id,
                                            const DumpRequestRecord& record,
                                            HANDLE file,
                                            size_t size_limit);

// The same into a new file at |path|, deleted when writing failed.
[[nodiscard]] bool WriteMinidumpToPath(HANDLE process,
                                       DWORD process_id,
                                       const DumpRequestRecord& record,
                                       const base::FilePath& path,
                                       size_t size_limit);

// A dump of a client whose thread id, exception pointers and (optional)
// assertion are read at the given addresses in the client.
[[nodiscard]] bool WriteMinidumpForClient(DWORD process_id,
                                          uint64_t thread_id_address,
                                          uint64_t exception_pointers_address,
                                          uint64_t assertion_address,
                                          const base::FilePath& path,
                                          size_t size_limit);

// A dump of a process whose DumpRequestRecord lies at |record_address|.
[[nodiscard]] bool WriteMinidumpFromRecord(DWORD process_id,
                                           uint64_t record_address,
                                           const base::FilePath& path,
                                           size_t size_limit);

// The text crash log of a process whose DumpRequestRecord lies at
// |record_address|: a two-line header, the metadata and the raw minidump.
[[nodiscard]] bool WriteCrashFilesFromParent(DWORD process_id,
                                             uint64_t record_address,
                                             const base::FilePath& log_path,
                                             size_t size_limit);

namespace internal {

// ReadBrowserFlags() for the distribution of |masks| instead of this build's.
void ReadBrowserFlagsFor(const base::FilePath& path,
                         const installer::DistributionMasks& masks);

// dbghelp's MiniDumpWriteDump, replaced for a test while the object lives:
// dumps of one process are of much the same size whatever their type on
// some systems, which hides the fallback to the smaller type.
using MiniDumpWriteDumpFunction = decltype(&::MiniDumpWriteDump);
class ScopedMiniDumpWriteDumpForTesting {
 public:
  explicit ScopedMiniDumpWriteDumpForTesting(
      MiniDumpWriteDumpFunction function);
  ~ScopedMiniDumpWriteDumpForTesting();

 private:
  const MiniDumpWriteDumpFunction previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedMiniDumpWriteDumpForTesting);
};

// Starts a test with the crash paths, the crash number and the settings of
// a new process, and leaves them so for the next.
class ScopedCrashFilesStateForTesting {
 public:
  ScopedCrashFilesStateForTesting();
  ~ScopedCrashFilesStateForTesting();

 private:
  static void Reset();

  DISALLOW_COPY_AND_ASSIGN(ScopedCrashFilesStateForTesting);
};

}  // namespace internal

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_FILES_H_
