// The human-readable crash report: the product build, the crashing module and
// exception, the crash metadata, every thread with its registers and a dump
// of its stack, the loaded modules, and hex dumps of the memory that
// registers and stack values point into, held to a byte budget. Then the
// report zipped as the single entry "crashlog.txt" for upload.
//
//   TextCrashReport report;
//   if (WriteTextCrashReport(&report, state, header, report_path))
//     ZipCrashReport(report_path, zip_path);

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_TEXT_CRASH_REPORT_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_TEXT_CRASH_REPORT_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "base/files/file_path.h"
#include "zip.h"

namespace crash_reporter {

class ProcessState;
class MemoryReader;
class ThreadInfo;
struct CrashReportHeader;

class TextCrashReport {
 public:
  // No thread but the crashed one adds memory once the ranges cover this.
  static constexpr uint64_t kTotalMemoryBudget = 614400;
  // The most memory one thread other than the crashed one may add.
  static constexpr uint64_t kThreadMemoryBudget = 61440;
  // Threads after this many are left out unless crashed.
  static constexpr size_t kThreadLimit = 499;
  // Memory around a pointer into a module's code, each side: a few
  // instructions. Around any other pointer: enough of the object it
  // points to.
  static constexpr uint64_t kCodeWindow = 16;
  static constexpr uint64_t kDataWindow = 1024;
  // The stack read when its size is unknown or larger.
  static constexpr uint64_t kDefaultStackRead = 8192;
  static constexpr uint64_t kCrashedThreadMinStackRead = 512;

  // A memory range to dump, [start, end).
  struct Range {
    uint64_t start;
    uint64_t end;
  };

  TextCrashReport();
  TextCrashReport(const TextCrashReport&) = delete;
  TextCrashReport& operator=(const TextCrashReport&) = delete;
  ~TextCrashReport();

  // Writes the whole report into |file|; false at the first failed write.
  [[nodiscard]] bool WriteAll(const ProcessState& state,
                              const CrashReportHeader& header,
                              FILE* file);

  // Adds the memory around |value| when it points into readable memory of
  // the crashed process; returns the bytes newly covered.
  uint64_t AddPointer(const ProcessState& state, uint64_t value);
  // Adds [start, end), merging with every range it touches; returns the
  // bytes newly covered.
  uint64_t AddRange(uint64_t start, uint64_t end);

  // Sorted by start, disjoint.
  const std::vector<Range>& ranges() const { return ranges_; }
  // The bytes the ranges cover.
  uint64_t total() const { return total_; }

 private:
  // A thread's stack as read from the crashed process.
  struct Stack {
    uint64_t start = 0;
    std::vector<uint8_t> data;
  };

  bool WriteHeader(const ProcessState& state,
                   const CrashReportHeader& header,
                   FILE* file);
  bool WriteMetadata(const CrashReportHeader& header, FILE* file);
  bool WriteThreads(const ProcessState& state, FILE* file);
  bool WriteRegisters(const ThreadInfo& thread, FILE* file);
  bool WriteStackDump(const ThreadInfo& thread, const Stack& stack, FILE* file);
  bool WriteUsedDlls(const ProcessState& state, FILE* file);
  bool WriteMemoryDumps(const ProcessState& state, FILE* file);

  static Stack ReadStack(MemoryReader* reader, const ThreadInfo& thread);

  std::vector<Range> ranges_;
  uint64_t total_ = 0;
};

// Writes the report to |path| (text mode: "\n" is stored as CR LF); removes
// the file when writing failed.
[[nodiscard]] bool WriteTextCrashReport(TextCrashReport* report,
                                        const ProcessState& state,
                                        const CrashReportHeader& header,
                                        const base::FilePath& path);

// Creates |zip_path| holding the report as "crashlog.txt"; leaves no zip
// file when that failed (an empty report fails).
[[nodiscard]] bool ZipCrashReport(const base::FilePath& report_path,
                                  const base::FilePath& zip_path);

// Copies the report into a new deflated entry "crashlog.txt" of |zip|; true
// only when every byte was copied.
[[nodiscard]] bool CopyReportIntoZip(const base::FilePath& report_path,
                                     zipFile zip);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_TEXT_CRASH_REPORT_H_
