/*
 * Checks the version code on two levels. The pure mapping functions run over tables of fixed
 * numbers, so their results do not depend on the machine, while the live test compares the shared
 * instance with direct Windows calls and expects a 64-bit process on x64. Two more tests cover
 * concurrent use of GetInstance and a handle that cannot be queried. The instance outlives the
 * test that creates it, so no test may assume that it is the first to ask.
 */
#include "base/win/windows_version.h"

#include <windows.h>

#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace win {
namespace {

// The rows sit close to the places where the mapping changes: 5.0 against 5.1, and build 10585
// against 10586. Others pin the catch-all branches, with minor versions that have no case of their
// own (5.3, 6.4) and unlisted major versions (7, 9, 11).
TEST(WindowsVersionTest, MajorMinorBuildToVersion) {
  struct Case {
    int major, minor, build;
    Version expected;
  } cases[] = {
      {4, 0, 1381, VERSION_PRE_XP},       {5, 0, 2195, VERSION_PRE_XP},
      {5, 1, 2600, VERSION_XP},           {5, 2, 3790, VERSION_SERVER_2003},
      {5, 3, 0, VERSION_SERVER_2003},     {6, 0, 6002, VERSION_VISTA},
      {6, 1, 7601, VERSION_WIN7},         {6, 2, 9200, VERSION_WIN8},
      {6, 3, 9600, VERSION_WIN8_1},       {6, 4, 9841, VERSION_WIN8_1},
      {10, 0, 10240, VERSION_WIN10},      {10, 0, 10585, VERSION_WIN10},
      {10, 0, 10586, VERSION_WIN10_1511}, {10, 0, 19045, VERSION_WIN10_1511},
      {7, 0, 0, VERSION_WIN_LAST},        {9, 0, 0, VERSION_WIN_LAST},
      {11, 0, 0, VERSION_WIN_LAST},
  };
  for (const Case& c : cases) {
    // The numbers are streamed because one assertion serves the whole table and would not
    // otherwise tell which row failed.
    EXPECT_EQ(c.expected,
              OSInfo::MajorMinorBuildToVersion(c.major, c.minor, c.build))
        << c.major << "." << c.minor << "." << c.build;
  }
}

TEST(WindowsVersionTest, OrderingAnswersAtLeastQuestions) {
  // VERSION_WIN10 is 7 and VERSION_WIN7 is 4, so the comparison holds. Giving the enumerators
  // another order would break callers that compare this way.
  EXPECT_GE(OSInfo::MajorMinorBuildToVersion(10, 0, 10240), VERSION_WIN7);
  EXPECT_GE(OSInfo::MajorMinorBuildToVersion(10, 0, 10586), VERSION_WIN7);
  // Vista is refused by the installer, which needs Windows 7.
  EXPECT_LT(OSInfo::MajorMinorBuildToVersion(6, 0, 6002), VERSION_WIN7);
}

// For major versions 6 and 10 |product_info| decides alone, so the other inputs of those rows have
// no effect. For 5.1 and 5.2 it is ignored and stays 0. The 5.2 workstation appears twice,
// differing just in architecture: x64 gives SUITE_PROFESSIONAL and x86 gives SUITE_SERVER.
TEST(WindowsVersionTest, EditionFor) {
  const OSInfo::WindowsArchitecture x86 = OSInfo::X86_ARCHITECTURE;
  const OSInfo::WindowsArchitecture x64 = OSInfo::X64_ARCHITECTURE;
  struct Case {
    int major, minor;
    uint32_t product_info;
    uint8_t product_type;
    uint16_t suite_mask;
    OSInfo::WindowsArchitecture architecture;
    OSInfo::VersionType expected;
  } cases[] = {
      // Vista and later: by the product type of GetProductInfo.
      {6, 1, 1, 1, 0, x64, OSInfo::SUITE_PROFESSIONAL},
      {6, 1, 4, 1, 0, x64, OSInfo::SUITE_PROFESSIONAL},
      {6, 1, 6, 1, 0, x64, OSInfo::SUITE_PROFESSIONAL},
      {10, 0, 48, 1, 0, x64, OSInfo::SUITE_PROFESSIONAL},
      {6, 0, 7, 3, 0, x64, OSInfo::SUITE_SERVER},
      {6, 2, 8, 3, 0, x64, OSInfo::SUITE_SERVER},
      {6, 3, 9, 3, 0, x64, OSInfo::SUITE_SERVER},
      {6, 3, 10, 3, 0, x64, OSInfo::SUITE_SERVER},
      {6, 3, 12, 3, 0, x64, OSInfo::SUITE_SERVER},
      {6, 3, 13, 3, 0, x64, OSInfo::SUITE_SERVER},
      {6, 3, 14, 3, 0, x64, OSInfo::SUITE_SERVER},
      {6, 3, 15, 3, 0, x64, OSInfo::SUITE_SERVER},
      {6, 3, 17, 3, 0, x64, OSInfo::SUITE_SERVER},
      {6, 3, 18, 3, 0, x64, OSInfo::SUITE_SERVER},
      {10, 0, 25, 3, 0, x64, OSInfo::SUITE_SERVER},
      {6, 1, 28, 1, 0, x64, OSInfo::SUITE_HOME},  // Ultimate N: not listed.
      {6, 1, 3, 1, 0, x64, OSInfo::SUITE_HOME},   // Home premium.
      {6, 1, 0, 1, 0, x64, OSInfo::SUITE_HOME},   // Unknown product.
      // Server 2003 family.
      {5, 2, 0, VER_NT_WORKSTATION, 0, x64, OSInfo::SUITE_PROFESSIONAL},
      {5, 2, 0, VER_NT_WORKSTATION, 0, x86, OSInfo::SUITE_SERVER},
      {5, 2, 0, VER_NT_SERVER, 0, x64, OSInfo::SUITE_SERVER},
      {5, 2, 0, VER_NT_SERVER, VER_SUITE_WH_SERVER, x86, OSInfo::SUITE_HOME},
      // XP.
      {5, 1, 0, VER_NT_WORKSTATION, VER_SUITE_PERSONAL, x86,
       OSInfo::SUITE_HOME},
      {5, 1, 0, VER_NT_WORKSTATION, 0, x86, OSInfo::SUITE_PROFESSIONAL},
      // Anything else, whatever the product type says.
      {5, 0, 48, VER_NT_SERVER, 0, x86, OSInfo::SUITE_HOME},
      {11, 0, 48, VER_NT_WORKSTATION, 0, x64, OSInfo::SUITE_HOME},
  };
  for (const Case& c : cases) {
    // |product_type| is widened to int because a uint8_t would be printed as a character.
    EXPECT_EQ(c.expected,
              OSInfo::EditionFor(c.major, c.minor, c.product_info,
                                 c.product_type, c.suite_mask, c.architecture))
        << c.major << "." << c.minor << " product " << c.product_info
        << " type " << int{c.product_type} << " suite " << c.suite_mask;
  }
}

// The live query: whatever this system reports, the fields must agree with
// each other and with the plain Windows calls.
TEST(WindowsVersionTest, LiveQuery) {
  OSInfo* info = OSInfo::GetInstance();
  // Stops the test at once, since the checks below dereference the pointer.
  ASSERT_TRUE(info);
  EXPECT_EQ(info, OSInfo::GetInstance());

  OSInfo::VersionNumber number = info->version_number();
  EXPECT_GE(number.major, 5);
  // Maps the reported number again, which ties the stored release to the stored number without
  // naming a particular Windows version.
  EXPECT_EQ(OSInfo::MajorMinorBuildToVersion(number.major, number.minor,
                                             number.build),
            info->version());
  EXPECT_EQ(info->version(), GetVersion());

  // This is the same native query that the constructor makes, so processor count and granularity
  // must match exactly.
  SYSTEM_INFO system_info;
  ::GetNativeSystemInfo(&system_info);
  EXPECT_EQ(static_cast<int>(system_info.dwNumberOfProcessors),
            info->processors());
  EXPECT_EQ(system_info.dwAllocationGranularity,
            info->allocation_granularity());
  // This is a 64-bit build: the machine is x64 and the process not WOW64.
  EXPECT_EQ(OSInfo::X64_ARCHITECTURE, info->architecture());
  EXPECT_EQ(OSInfo::WOW64_DISABLED, info->wow64_status());

  // The service pack text goes with the service pack number.
  EXPECT_EQ(info->service_pack().major == 0 && info->service_pack().minor == 0,
            info->service_pack_str().empty())
      << info->service_pack_str();
}

TEST(WindowsVersionTest, FirstUseFromManyThreadsGivesOneInstance) {
  // The instance may already exist from another test; the threads must all
  // see the same one either way.
  std::vector<OSInfo*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes just its own element and the vector is not resized meanwhile, so no lock is
  // needed. |i| is captured by value because the loop goes on changing it.
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = OSInfo::GetInstance(); });
  // Joining also makes the threads' writes visible here, so |seen| may be read only afterwards.
  for (std::thread& thread : threads)
    thread.join();
  for (OSInfo* info : seen)
    EXPECT_EQ(OSInfo::GetInstance(), info);
}

// IsWow64Process fails on a null handle, and that must stay distinct from the ordinary answer
// WOW64_DISABLED.
TEST(WindowsVersionTest, WOW64StatusOfBadHandleIsUnknown) {
  EXPECT_EQ(OSInfo::WOW64_UNKNOWN, OSInfo::GetWOW64StatusForProcess(nullptr));
}

}  // namespace
}  // namespace win
}  // namespace base
