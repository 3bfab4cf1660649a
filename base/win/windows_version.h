#ifndef BASE_WIN_WINDOWS_VERSION_H_
#define BASE_WIN_WINDOWS_VERSION_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/macros.h"

typedef void* HANDLE;

namespace base {
namespace win {

// The Windows releases the code tells apart. The values are ordered so that
// callers can ask "at least Windows 7" with >=.
enum Version {
  VERSION_PRE_XP = 0,  // Before XP, or 5.0 (Windows 2000).
  VERSION_XP = 1,
  VERSION_SERVER_2003 = 2,  // Also XP x64 and Home Server.
  VERSION_VISTA = 3,        // Also Server 2008.
  VERSION_WIN7 = 4,         // Also Server 2008 R2.
  VERSION_WIN8 = 5,         // Also Server 2012.
  VERSION_WIN8_1 = 6,       // Also Server 2012 R2.
  VERSION_WIN10 = 7,        // Threshold 1.
  VERSION_WIN10_1511 = 8,   // Threshold 2, build 10586 and later.
  VERSION_WIN_LAST = 9,     // Anything newer than the releases above.
};

// What the machine runs: release, build, service pack, edition and the
// processor architecture. Read once per process and never changed.
class OSInfo {
 public:
  struct VersionNumber {
    int major;
    int minor;
    int build;
  };

  struct ServicePack {
    int major;
    int minor;
  };

  // The edition, coarsely.
  enum VersionType {
    SUITE_HOME = 0,
    SUITE_PROFESSIONAL = 1,
    SUITE_SERVER = 2,
  };

  enum WindowsArchitecture {
    X86_ARCHITECTURE = 0,
    X64_ARCHITECTURE = 1,
    IA64_ARCHITECTURE = 2,
    OTHER_ARCHITECTURE = 3,
  };

  enum WOW64Status {
    WOW64_DISABLED = 0,
    WOW64_ENABLED = 1,
    WOW64_UNKNOWN = 2,
  };

  // The process's instance, filled on first use from any thread.
  static OSInfo* GetInstance();

  Version version() const { return version_; }
  VersionNumber version_number() const { return version_number_; }
  VersionType version_type() const { return version_type_; }
  ServicePack service_pack() const { return service_pack_; }
  // The service pack text ("Service Pack 1"), UTF-8; empty without one.
  const std::string& service_pack_str() const { return service_pack_str_; }
  WindowsArchitecture architecture() const { return architecture_; }
  int processors() const { return processors_; }
  size_t allocation_granularity() const { return allocation_granularity_; }
  WOW64Status wow64_status() const { return wow64_status_; }

  // Whether |process_handle| runs under WOW64 (a 32-bit process on 64-bit
  // Windows).
  static WOW64Status GetWOW64StatusForProcess(HANDLE process_handle);

  // The release that a version number names. Pure, for tests.
  static Version MajorMinorBuildToVersion(int major, int minor, int build);

  // The edition from what the system reports: |product_info| is the product
  // type of GetProductInfo (used from major version 6 on), |product_type| and
  // |suite_mask| come from the extended version information. Pure, for tests.
  static VersionType EditionFor(int major,
                                int minor,
                                uint32_t product_info,
                                uint8_t product_type,
                                uint16_t suite_mask,
                                WindowsArchitecture architecture);

 private:
  OSInfo();
  ~OSInfo();

  Version version_;
  VersionNumber version_number_;
  VersionType version_type_;
  ServicePack service_pack_;
  std::string service_pack_str_;
  WindowsArchitecture architecture_;
  int processors_;
  size_t allocation_granularity_;
  WOW64Status wow64_status_;

  DISALLOW_COPY_AND_ASSIGN(OSInfo);
};

// The release this process runs on; the everyday question.
Version GetVersion();

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_WINDOWS_VERSION_H_
