/*
 * Works out which Windows release, edition and processor the process runs on, and keeps the answer
 * for its lifetime. The first call to GetInstance runs the constructor, which queries the system
 * and passes the raw numbers to two pure functions, MajorMinorBuildToVersion and EditionFor. The
 * finished object is published through one atomic pointer, so later calls just load it and take no
 * lock. Several system functions are looked up by name at run time, and a failed query leaves a
 * fallback value instead of raising an error.
 */
#include "base/win/windows_version.h"

#include <windows.h>

#include <atomic>

#include "base/strings/utf_string_conversions.h"

namespace base {
namespace win {

namespace {

// Null until the first instance is fully built; once set, it is not replaced.
std::atomic<OSInfo*> g_os_info{nullptr};

// The true version numbers. GetVersionExW answers what the executable's
// manifest declares support for; RtlGetVersion is not shimmed that way.
bool GetTrueVersionInfo(OSVERSIONINFOEXW* info) {
  ZeroMemory(info, sizeof(*info));
  info->dwOSVersionInfoSize = sizeof(*info);
  typedef LONG(WINAPI * RtlGetVersionFunction)(OSVERSIONINFOEXW*);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  auto rtl_get_version = ntdll ? reinterpret_cast<RtlGetVersionFunction>(
                                     ::GetProcAddress(ntdll, "RtlGetVersion"))
                               : nullptr;
  // Zero is the success status of RtlGetVersion; any other result falls through to GetVersionExW.
  if (rtl_get_version && rtl_get_version(info) == 0)
    return true;
  // Set up again, size field included, because the failed attempt may have written to the
  // structure and GetVersionExW checks the size.
  ZeroMemory(info, sizeof(*info));
  info->dwOSVersionInfoSize = sizeof(*info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(info)) != FALSE;
#pragma GCC diagnostic pop
}

OSInfo::WindowsArchitecture ArchitectureFrom(WORD processor_architecture) {
  switch (processor_architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return OSInfo::X86_ARCHITECTURE;
    case PROCESSOR_ARCHITECTURE_AMD64:
      return OSInfo::X64_ARCHITECTURE;
    case PROCESSOR_ARCHITECTURE_IA64:
      return OSInfo::IA64_ARCHITECTURE;
    default:
      return OSInfo::OTHER_ARCHITECTURE;
  }
}

}  // namespace

// static
OSInfo* OSInfo::GetInstance() {
  OSInfo* info = g_os_info.load(std::memory_order_acquire);
  if (info)
    return info;
  // Several threads may build one at the same time; the first to publish
  // wins and the others throw theirs away. The winner is never freed.
  OSInfo* fresh = new OSInfo();
  // On failure the exchange writes the winner's pointer into |info|, which is what the last line
  // returns. The acquire half of the ordering lets the losing thread see the fields that the
  // winner filled in before publishing.
  if (g_os_info.compare_exchange_strong(info, fresh,
                                        std::memory_order_acq_rel)) {
    return fresh;
  }
  delete fresh;
  return info;
}

// The order of the steps matters: release and edition are derived from the version number, and the
// edition also needs the architecture. If the version query fails, the number stays 0.0.0, which
// yields VERSION_PRE_XP and SUITE_HOME.
OSInfo::OSInfo()
    : version_(VERSION_PRE_XP),
      version_number_{0, 0, 0},
      version_type_(SUITE_HOME),
      service_pack_{0, 0},
      architecture_(OTHER_ARCHITECTURE),
      processors_(0),
      allocation_granularity_(0),
      wow64_status_(GetWOW64StatusForProcess(::GetCurrentProcess())) {
  OSVERSIONINFOEXW version_info;
  if (GetTrueVersionInfo(&version_info)) {
    version_number_.major = static_cast<int>(version_info.dwMajorVersion);
    version_number_.minor = static_cast<int>(version_info.dwMinorVersion);
    version_number_.build = static_cast<int>(version_info.dwBuildNumber);
    service_pack_.major = version_info.wServicePackMajor;
    service_pack_.minor = version_info.wServicePackMinor;
    service_pack_str_ = WideToUTF8(version_info.szCSDVersion);
  }
  version_ = MajorMinorBuildToVersion(
      version_number_.major, version_number_.minor, version_number_.build);

  // The native call describes the real processor even to a 32-bit process under WOW64, where
  // GetSystemInfo would report x86.
  SYSTEM_INFO system_info = {};
  ::GetNativeSystemInfo(&system_info);
  architecture_ = ArchitectureFrom(system_info.wProcessorArchitecture);
  processors_ = static_cast<int>(system_info.dwNumberOfProcessors);
  allocation_granularity_ = system_info.dwAllocationGranularity;

  DWORD product_info = 0;
  // GetProductInfo first appeared with Vista, hence the lookup by name. It is asked just for the
  // major versions whose edition EditionFor takes from it. If it is missing or fails, the 0
  // matches no listed product and the edition becomes SUITE_HOME.
  if (version_number_.major == 6 || version_number_.major == 10) {
    typedef BOOL(WINAPI * GetProductInfoFunction)(DWORD, DWORD, DWORD, DWORD,
                                                  DWORD*);
    auto get_product_info =
        reinterpret_cast<GetProductInfoFunction>(::GetProcAddress(
            ::GetModuleHandleW(L"kernel32.dll"), "GetProductInfo"));
    if (!get_product_info ||
        !get_product_info(version_number_.major, version_number_.minor, 0, 0,
                          &product_info)) {
      product_info = 0;
    }
  }
  version_type_ = EditionFor(version_number_.major, version_number_.minor,
                             product_info, version_info.wProductType,
                             version_info.wSuiteMask, architecture_);
}

OSInfo::~OSInfo() = default;

// static
OSInfo::WOW64Status OSInfo::GetWOW64StatusForProcess(HANDLE process_handle) {
  typedef BOOL(WINAPI * IsWow64ProcessFunction)(HANDLE, BOOL*);
  auto is_wow64_process = reinterpret_cast<IsWow64ProcessFunction>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsWow64Process"));
  // A system without this function has no WOW64, so the answer is a definite no; a call that fails
  // leaves the question open and gives WOW64_UNKNOWN.
  if (!is_wow64_process)
    return WOW64_DISABLED;
  BOOL is_wow64 = FALSE;
  if (!is_wow64_process(process_handle, &is_wow64))
    return WOW64_UNKNOWN;
  return is_wow64 ? WOW64_ENABLED : WOW64_DISABLED;
}

// static
Version OSInfo::MajorMinorBuildToVersion(int major, int minor, int build) {
  if (major < 5 || (major == 5 && minor == 0))
    return VERSION_PRE_XP;
  // 5.0 is already gone, so everything but 5.1 counts as Server 2003, even 5.3.
  if (major == 5)
    return minor == 1 ? VERSION_XP : VERSION_SERVER_2003;
  if (major == 6) {
    switch (minor) {
      case 0:
        return VERSION_VISTA;
      case 1:
        return VERSION_WIN7;
      case 2:
        return VERSION_WIN8;
      // Takes 6.3 and whatever lies above it, such as 6.4.
      default:
        return VERSION_WIN8_1;
    }
  }
  // The build alone decides here: 10585 gives VERSION_WIN10, while 10586 and 19045 give
  // VERSION_WIN10_1511.
  if (major == 10)
    return build < 10586 ? VERSION_WIN10 : VERSION_WIN10_1511;
  return VERSION_WIN_LAST;
}

// static
OSInfo::VersionType OSInfo::EditionFor(int major,
                                       int minor,
                                       uint32_t product_info,
                                       uint8_t product_type,
                                       uint16_t suite_mask,
                                       WindowsArchitecture architecture) {
  if (major == 6 || major == 10) {
    switch (product_info) {
      case 1:   // Ultimate.
      case 4:   // Enterprise.
      case 6:   // Business.
      case 48:  // Professional.
        return SUITE_PROFESSIONAL;
      case 7:   // Standard server.
      case 8:   // Datacenter server.
      case 9:   // Small business server.
      case 10:  // Enterprise server.
      case 12:  // Datacenter server core.
      case 13:  // Standard server core.
      case 14:  // Enterprise server core.
      case 15:  // Enterprise server for Itanium.
      case 17:  // Web server.
      case 18:  // Cluster server.
      case 25:  // Small business server premium.
        return SUITE_SERVER;
      // Unlisted products count as home, among them 28 and the 0 left by a failed query.
      default:
        return SUITE_HOME;
    }
  }
  if (major == 5 && minor == 2) {
    // XP x64 shares 5.2 with the Server 2003 family, so both tests must hold. A 5.2 workstation on
    // x86 goes on to the suite test below.
    if (product_type == VER_NT_WORKSTATION &&
        architecture == X64_ARCHITECTURE) {
      return SUITE_PROFESSIONAL;  // XP Professional x64.
    }
    return (suite_mask & VER_SUITE_WH_SERVER) ? SUITE_HOME : SUITE_SERVER;
  }
  if (major == 5 && minor == 1)
    return (suite_mask & VER_SUITE_PERSONAL) ? SUITE_HOME : SUITE_PROFESSIONAL;
  // Versions such as 5.0 and 11.0 end here with |product_info| unread, even when it is 48.
  return SUITE_HOME;
}

Version GetVersion() {
  return OSInfo::GetInstance()->version();
}

}  // namespace win
}  // namespace base
