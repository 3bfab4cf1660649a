#include "desktop/windows/installer/installer_modes.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/test_source_root.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// The golden file is the help text as the product's users see it; a change
// of a single character there is a change of the product.
TEST(InstallerModesTest, HelpTextMatchesGoldenFile) {
  const base::FilePath golden = base::GetTestSourceRoot()
                                    .Append(L"test")
                                    .Append(L"data")
                                    .Append(L"help")
                                    .Append(L"installer_help.txt");
  std::string expected;
  ASSERT_TRUE(base::ReadFileToString(golden, &expected)) << golden.value();
  EXPECT_EQ(expected, FormatHelpText({L"en-US", L"de", L"nb"}));
}

TEST(InstallerModesTest, HelpTextWithoutLanguagesKeepsItsLines) {
  const std::string text = FormatHelpText({});
  EXPECT_NE(std::string::npos,
            text.find("Languages available for the language option:\n\n\n"
                      "Features available through command-line switches:\n"));
}

TEST(InstallerModesTest, FormatWithProductName) {
  const struct {
    const char* format;
    bool lower_case;
    const char* expected;
  } kCases[] = {
      {"%s Installer", false, "Zorvi Installer"},
      {"%s_installer", true, "zorvi_installer"},
      {"True for %s Stable.", false, "True for Zorvi Stable."},
      {"No name here.", false, "No name here."},
  };
  for (const auto& test_case : kCases) {
    EXPECT_EQ(test_case.expected,
              FormatWithProductName(test_case.format, test_case.lower_case))
        << test_case.format;
  }
}

TEST(InstallerModesTest, InstallerTempFolderName) {
  EXPECT_EQ(L"Zorvi Installer", GetInstallerTempFolderName());
}

base::Time::Exploded MakeExploded() {
  base::Time::Exploded now = {};
  now.year = 2026;
  now.month = 3;
  now.day_of_month = 7;
  now.hour = 5;
  now.minute = 4;
  now.second = 9;
  return now;
}

TEST(InstallerModesTest, LogPathInInstallerFolderOfTemp) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath folder = temp.GetPath().Append(L"Zorvi Installer");
  EXPECT_EQ(folder.Append(L"zorvi_installer_20260307050409.log").value(),
            MakeInstallerLogPath(temp.GetPath(), MakeExploded()).value());
  EXPECT_TRUE(base::DirectoryExists(folder));
  // An existing folder is used as it is.
  EXPECT_EQ(folder.Append(L"zorvi_installer_20260307050409.log").value(),
            MakeInstallerLogPath(temp.GetPath(), MakeExploded()).value());
}

TEST(InstallerModesTest, LogPathIsBareNameWithoutFolder) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  // A file where the folder should be.
  const base::FilePath file = temp.GetPath().Append(L"Zorvi Installer");
  ASSERT_EQ(1, base::WriteFile(file, "x", 1));
  EXPECT_EQ(L"zorvi_installer_20260307050409.log",
            MakeInstallerLogPath(temp.GetPath(), MakeExploded()).value());
  EXPECT_EQ(L"zorvi_installer_20260307050409.log",
            MakeInstallerLogPath(base::FilePath(), MakeExploded()).value());
}

TEST(InstallerModesTest, LogFileOfThisRunLiesInTemp) {
  const base::FilePath path = InitInstallerLogging();
  base::FilePath temp;
  ASSERT_TRUE(base::GetTempDir(&temp));
  EXPECT_EQ(temp.Append(L"Zorvi Installer").value(), path.DirName().value());
  const base::string16 name = path.BaseName().value();
  // "zorvi_installer_" + 14 digits + ".log".
  ASSERT_EQ(16u + 14u + 4u, name.size()) << name;
  EXPECT_EQ(0u, name.find(L"zorvi_installer_"));
  EXPECT_EQ(std::wstring::npos,
            name.substr(16, 14).find_first_not_of(L"0123456789"));
  EXPECT_EQ(L".log", name.substr(30));
}

DWORD g_asked_feature;

BOOL WINAPI FeatureAbsent(DWORD feature) {
  g_asked_feature = feature;
  return FALSE;
}

BOOL WINAPI FeaturePresent(DWORD feature) {
  g_asked_feature = feature;
  return TRUE;
}

TEST(InstallerModesTest, ProcessorNeedsSse2) {
  g_asked_feature = 0;
  EXPECT_FALSE(IsProcessorSupported(&FeatureAbsent));
  EXPECT_EQ(static_cast<DWORD>(PF_XMMI64_INSTRUCTIONS_AVAILABLE),
            g_asked_feature);
  EXPECT_TRUE(IsProcessorSupported(&FeaturePresent));
  EXPECT_TRUE(IsProcessorSupported(&::IsProcessorFeaturePresent));
}

}  // namespace
}  // namespace installer
