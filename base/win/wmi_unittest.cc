/*
 * Launches real processes through WMI, so each test initializes COM on its thread first. One
 * confirms that the child actually ran, the other that a missing program yields false and no
 * process id.
 */
#include "base/win/wmi.h"

#include <windows.h>

#include "base/process/test/test_child_process.h"
#include "base/strings/string_number_conversions.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace base {
namespace win {

TEST(WmiLaunchProcessTest, StartsTheCommandLine) {
  ScopedCOMInitializer com;
  ASSERT_TRUE(com.Succeeded());

  // The new process is not our child; it reports through a named event.
  std::wstring name =
      L"Local\\zorvi_wmi_test_" + UintToString16(::GetCurrentProcessId());
  // Created before the launch so that the child finds it. It is a manual-reset event that starts
  // unsignaled, so a signal sent before the wait begins is not lost.
  ScopedHandle started(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(started.IsValid());
  CommandLine command_line = MakeTestChildCommandLine("signal-event");
  command_line.AppendSwitchNative("event", name);

  int process_id = 0;
  {
    ScopedTestChildLaunch child_launch;
    ASSERT_TRUE(
        WmiLaunchProcess(command_line.GetCommandLineString(), &process_id));
  }
  EXPECT_NE(0, process_id);
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(started.Get(), 60 * 1000));
}

TEST(WmiLaunchProcessTest, MissingProgramFails) {
  ScopedCOMInitializer com;
  ASSERT_TRUE(com.Succeeded());
  int process_id = 0;
  EXPECT_FALSE(WmiLaunchProcess(
      L"C:\\no_such_folder_zorvi\\no_such_program.exe", &process_id));
  EXPECT_EQ(0, process_id);
}

}  // namespace win
}  // namespace base
