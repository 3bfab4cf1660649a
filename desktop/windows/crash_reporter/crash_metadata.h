// What the crash reporter says about a crash besides the dump: the upload
// metadata sent as form fields with an upload, and the report metadata
// printed into the text crash report.
//
//   CustomClientInfo keys = client_info->GetCustomInfo();
//   UploadMetadata fields;  // Upload key -> value.
//   AddDumpMetadata(client_info->process_handle(), keys, &fields);
//   // fields["ProductName"] == L"ZorviDesktop", fields["UBN"], ...
//
//   CrashReportHeader header;
//   CollectCrashMetadata(keys, &header);
//   AddMemoryMetadata(working_set, peak_working_set, private_usage, &header);
//
// Upload builders fill the product, channel and build keys only when absent,
// so that a value taken from the crashed client wins; report builders
// append in order.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_METADATA_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_METADATA_H_

#include <windows.h>

#include <stdint.h>

#include <map>
#include <string>

#include "base/macros.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"
#include "desktop/windows/crash_reporter/crash_report_header.h"

namespace crash_reporter {

// Upload key (ASCII) to value.
using UploadMetadata = std::map<std::string, std::wstring>;

// Crash key lookups. Names compare over at most
// CustomInfoEntry::kNameMaxLength characters; values are read up to their
// terminator, at most kValueMaxLength characters.
//
// The first entry named |name|, or null.
const CustomInfoEntry* FindCrashKey(const CustomClientInfo& info,
                                    const wchar_t* name);
// The value of the first entry named |name|; false when there is none.
[[nodiscard]] bool GetCrashKeyValue(const CustomClientInfo& info,
                                    const wchar_t* name,
                                    std::wstring* value);
// The values of all entries named |name|, joined in entry order (a long
// value is split over several keys); false when that is empty.
[[nodiscard]] bool GetJoinedCrashKeyValue(const CustomClientInfo& info,
                                          const wchar_t* name,
                                          std::wstring* value);
// The "process_type" key says "browser".
[[nodiscard]] bool IsBrowserProcess(const CustomClientInfo& info);
// "ZvAuto" for an automated test run, "Vell" for that origin, else empty.
std::wstring GetCrashOrigin(const CustomClientInfo& info);

// What every report of this reporter process shares: the machine's
// description and the key tables. Created on first use, deleted at exit.
class CrashMetadataRegistry {
 public:
  // Crash key name to upload key.
  using KeyTranslation = std::map<std::wstring, std::string>;
  // Environment variable name to upload key.
  using EnvironmentMap = std::map<std::wstring, std::string>;

  static CrashMetadataRegistry* GetInstance();

  // "major.minor.build" of the system.
  const std::wstring& os_version() const { return os_version_; }
  // "major.minor" of the service pack; empty without one.
  const std::wstring& os_service_pack_version() const {
    return os_service_pack_version_;
  }
  // "0x" and lowercase hexadecimal, of the native processor.
  const std::wstring& cpu_architecture() const { return cpu_architecture_; }
  const std::wstring& cpu_level() const { return cpu_level_; }
  const std::wstring& cpu_revision() const { return cpu_revision_; }

  const KeyTranslation& key_translation() const { return key_translation_; }
  // "<PRODUCT>_CRASH_EMAIL" to "Email" for dumps, to "email" for reports.
  const EnvironmentMap& dump_environment() const { return dump_environment_; }
  const EnvironmentMap& report_environment() const {
    return report_environment_;
  }

 private:
  CrashMetadataRegistry();
  ~CrashMetadataRegistry();

  static void* Create(void* unused);
  static void Delete(void* registry);

  std::wstring os_version_;
  std::wstring os_service_pack_version_;
  std::wstring cpu_architecture_;
  std::wstring cpu_level_;
  std::wstring cpu_revision_;
  KeyTranslation key_translation_;
  EnvironmentMap dump_environment_;
  EnvironmentMap report_environment_;

  DISALLOW_COPY_AND_ASSIGN(CrashMetadataRegistry);
};

// Upload metadata.
//
// The minidump of a crashed client (server mode). |process| may be null.
void AddDumpMetadata(HANDLE process,
                     const CustomClientInfo& info,
                     UploadMetadata* metadata);
// The text report of a crashed client (server mode).
void AddReportMetadata(const CustomClientInfo& info, UploadMetadata* metadata);
// "stacktraceId" when |id| is not empty.
void AddStacktraceId(const std::wstring& id, UploadMetadata* metadata);
// The minidump of this reporter, crashed while serving |parent_pid|.
void AddReporterDumpMetadata(DWORD parent_pid, UploadMetadata* metadata);
// The text report of this reporter.
void AddReporterReportMetadata(UploadMetadata* metadata);

// Report metadata.
//
// The client's crash keys that belong in a report, then the machine's
// description; fills the product, version and build the keys left empty.
void CollectCrashMetadata(const CustomClientInfo& info,
                          CrashReportHeader* report);
// Byte counts of the crashed process's memory use.
void AddMemoryMetadata(uint64_t working_set_size,
                       uint64_t peak_working_set_size,
                       uint64_t private_usage,
                       CrashReportHeader* report);
// The report of this reporter's own crash.
void AddReporterMetadata(CrashReportHeader* report);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_METADATA_H_
