/*
 * Two tables of names pin down what the path check accepts and the exact reason it gives for each
 * refusal. One feeds single components to IsDeviceName, the other whole relative paths to
 * RefuseRelativePath, which builds a FolderConfinement anew for each row. A failed EXPECT_EQ does
 * not end the loop, so one run reports each row that is wrong.
 */
#include "desktop/windows/installer/service/relative_path.h"

#include <string>

#include "base/files/file_path.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// The false rows mark the edges of the match: "COM10" is not four characters long, "COM0" has a
// digit outside 1 to 9, and " nul" keeps its leading space because only trailing ones are
// stripped.
TEST(RelativePathTest, IsDeviceName) {
  const struct {
    const wchar_t* name;
    bool device;
  } kCases[] = {
      {L"nul", true},
      {L"NUL", true},
      {L"Con", true},
      {L"prn", true},
      {L"aux", true},
      {L"conin$", true},
      {L"CONOUT$", true},
      {L"COM1", true},
      {L"com9", true},
      {L"LPT1", true},
      {L"lpt9", true},
      {L"COM\u00b9", true},
      {L"lpt\u00b3", true},
      // An extension, a stream, and dots and spaces after the name change
      // nothing.
      {L"nul.txt", true},
      {L"CON.tar.gz", true},
      {L"aux.", true},
      {L"nul. ", true},
      {L"com7  ", true},
      {L"con .txt", true},
      {L"NUL:stream", true},
      // Longer or other names are files.
      {L"console", false},
      {L"nul_", false},
      {L"nulx.txt", false},
      {L"COM10", false},
      {L"COM0", false},
      {L"COM", false},
      {L"LPT", false},
      {L"COMA", false},
      {L" nul", false},
      {L"x.nul", false},
      {L"", false},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(base::WideToUTF8(test_case.name));
    EXPECT_EQ(test_case.device, IsDeviceName(test_case.name));
  }
}

// Reasons are compared word for word, so the rows also fix the order of the checks: "C:\x.dll"
// holds a colon too, but must be reported as rooted.
TEST(RelativePathTest, RefuseRelativePath) {
  // Need not exist on disk: the system normalises the name as text.
  const base::FilePath folder(L"C:\\Program Files\\Zorvi");
  const struct {
    const wchar_t* relative;
    const char* refusal;  // null: accepted
  } kCases[] = {
      {L"zorvi.exe", nullptr},
      {L"resources\\locales\\en-US.pak", nullptr},
      {L"resources/en-US.pak", nullptr},
      {L"a..b.txt", nullptr},
      {L"console.txt", nullptr},
      {L"", "it is empty"},
      {L"\\x.dll", "it is rooted"},
      {L"/x.dll", "it is rooted"},
      {L"C:\\x.dll", "it is rooted"},
      {L"\\\\server\\share\\x.dll", "it is rooted"},
      {L"\\\\?\\C:\\x.dll", "it is rooted"},
      {L"C:x.dll", "it holds a colon"},
      {L"x.dll:stream", "it holds a colon"},
      {L"x.dll::$DATA", "it holds a colon"},
      {L"a\tb.dll", "it holds a control character"},
      {L"..", "it names a parent folder"},
      {L"..\\..\\x.dll", "it names a parent folder"},
      {L"a\\..\\..\\x", "it names a parent folder"},
      {L"a/../../x", "it names a parent folder"},
      {L"a\\... \\x", "it names a parent folder"},
      {L"nul", "it names a device"},
      {L"sub\\CON.txt", "it names a device"},
      {L"lpt1\\x.dll", "it names a device"},
      {L"com3 .log", "it names a device"},
      {L".", "it does not lie inside the folder"},
      {L"a\\.\\..", "it names a parent folder"},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(base::WideToUTF8(test_case.relative));
    const char* refusal =
        RefuseRelativePath(folder, base::FilePath(test_case.relative));
    // A std::string cannot be made from null, so an accepted path is compared as "(none)".
    EXPECT_EQ(std::string(test_case.refusal ? test_case.refusal : "(none)"),
              std::string(refusal ? refusal : "(none)"));
  }
}

}  // namespace
}  // namespace installer
