/*
 * Tests what does not depend on one scheduler: task names, the choice of implementation by Windows
 * version, and the check for a program that has gone. Most tests walk a table of inputs and print
 * the failing row. One test connects to the machine's real task service and therefore needs COM on
 * its thread; the check for missing programs uses real files in a temporary folder.
 */
#include "desktop/windows/installer/service/task_scheduler.h"

#include <windows.h>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_com_initializer.h"
#include "desktop/windows/installer/service/task_scheduler_v1.h"
#include "desktop/windows/installer/service/task_scheduler_v2.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// A drive letter that names no drive on this machine; empty when all do.
base::string16 GetUnusedDriveRoot() {
  DWORD drives = ::GetLogicalDrives();
  for (wchar_t letter = L'Z'; letter >= L'D'; --letter) {
    // Bit 0 stands for drive A, so Z tests bit 25. The search runs down from Z and stops at D.
    if (!(drives & (1u << (letter - L'A'))))
      return base::string16(1, letter) + L":\\";
  }
  return base::string16();
}

TEST(TaskSchedulerTest, TaskNameIsProductScheduledSuffix) {
  EXPECT_EQ(L"Zorvi scheduled Autoupdate 1480521601",
            GetTaskName(L"Autoupdate 1480521601"));
  // The trailing space stays even with an empty suffix; IsProductTaskName() uses this very string
  // as its prefix.
  EXPECT_EQ(L"Zorvi scheduled ", GetTaskName(L""));
}

TEST(TaskSchedulerTest, ProductTaskNamesMatchThePrefixIgnoringCase) {
  const struct {
    const wchar_t* name;
    bool expected;
  } kCases[] = {
      {L"Zorvi scheduled Autoupdate 1480521601", true},
      {L"ZORVI SCHEDULED autoupdate 1", true},
      {L"zorvi Scheduled ", true},
      {L"Zorvi scheduled Autoupdate 7.job", true},
      // Other products' tasks that merely contain the infix stay alone.
      {L"Other scheduled Autoupdate 1", false},
      {L"My Zorvi scheduled Autoupdate", false},
      {L"Zorvi scheduled", false},
      {L"Zorvischeduled x", false},
      {L"", false},
  };
  for (const auto& test_case : kCases) {
    EXPECT_EQ(test_case.expected, IsProductTaskName(test_case.name))
        << test_case.name;
  }
}

TEST(TaskSchedulerTest, ImplementationFollowsTheWindowsVersion) {
  const struct {
    base::win::Version version;
    bool expect_v2;
  } kCases[] = {
      {base::win::VERSION_XP, false},   {base::win::VERSION_SERVER_2003, false},
      {base::win::VERSION_VISTA, true}, {base::win::VERSION_WIN7, true},
      {base::win::VERSION_WIN10, true},
  };
  for (const auto& test_case : kCases) {
    // The object is created but not initialized, so versions other than the running one can be
    // asked for.
    std::unique_ptr<TaskScheduler> scheduler =
        internal::CreateTaskSchedulerForVersion(test_case.version);
    ASSERT_TRUE(scheduler);
    EXPECT_EQ(test_case.expect_v2,
              dynamic_cast<TaskSchedulerV2*>(scheduler.get()) != nullptr)
        << test_case.version;
    EXPECT_EQ(!test_case.expect_v2,
              dynamic_cast<TaskSchedulerV1*>(scheduler.get()) != nullptr)
        << test_case.version;
  }
}

TEST(TaskSchedulerTest, CreateGivesAServiceThatConnects) {
  // Declared before the scheduler so that it is destroyed after it: interfaces must be released
  // before COM is shut down.
  base::win::ScopedCOMInitializer com;
  ASSERT_TRUE(com.Succeeded());
  std::unique_ptr<TaskScheduler> scheduler = TaskScheduler::Create();
  ASSERT_TRUE(scheduler);
  EXPECT_TRUE(scheduler->Init());
}

TEST(TaskSchedulerTest, ProgramCountsAsMissingOnlyWhenSurelyGone) {
  base::ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  base::FilePath program = temp_dir.GetPath().Append(L"launcher.exe");
  // WriteFile() returns the number of bytes written, so 0 is success here and -1 would be failure.
  // An empty file is enough, as the check looks at existence alone.
  ASSERT_EQ(0, base::WriteFile(program, "", 0));
  const base::string16 folder = temp_dir.GetPath().value();
  const base::string16 unused_drive = GetUnusedDriveRoot();

  // The folder itself counts as present, because its attributes can be read. The path below the
  // absent "gone" folder covers the path-not-found error next to the file-not-found one. If every
  // letter from D to Z is taken, the last row repeats the existing program and still expects
  // false.
  const struct {
    base::string16 path;
    bool expected;
  } kCases[] = {
      {program.value(), false},
      {L"\"" + program.value() + L"\"", false},
      {folder, false},
      {folder + L"\\gone.exe", true},
      {L"\"" + folder + L"\\gone.exe\"", true},
      {folder + L"\\gone\\launcher.exe", true},
      {L"", true},
      // A drive that is not there now, as an unplugged removable drive.
      {unused_drive.empty() ? program.value()
                            : unused_drive + L"Zorvi\\launcher.exe",
       false},
  };
  for (const auto& test_case : kCases) {
    EXPECT_EQ(test_case.expected,
              internal::IsTaskProgramMissing(test_case.path))
        << test_case.path;
  }
}

}  // namespace
}  // namespace installer
