/*
 * Pins down the rules for install paths and for the names derived from them: which paths are
 * accepted, how a folder is normalized, compared and made canonical, and what kernel objects and
 * release channels are called. Most tests walk a table of inputs and expected results and stream
 * the input into the failure message, so that a broken row names itself. Only the canonical name
 * needs a real disk, because the long form of a name is known to the file system alone. The tests
 * share no state and can run in any order.
 */
#include "desktop/windows/installer/service/service_utils.h"

#include <windows.h>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/string_util.h"
#include "base/test/scoped_temp_dir.h"
#include "desktop/windows/installer/branding.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// Each row passes |is_folder| as true, since the flag only picks the length limit, which the next
// test covers. The colon at index 1 is skipped with the character before it: "D:x" leaves "x" to
// check, while "D:\a:b" fails on its second colon. "\\server\share" fails because no separator
// ends the share. "." and ".." fall to the rule against a final dot, and "nul.tar.gz" is refused
// because the stem ends at the first dot.
TEST(ServiceUtilsTest, IsValidPath) {
  struct {
    const wchar_t* path;
    bool is_folder;
    bool valid;
  } cases[] = {
      {L"", true, false},
      {L"D:", true, true},
      {L"D:\\", true, true},
      {L"D:\\Program Files\\Zorvi", true, true},
      {L"D:/Program Files/Zorvi", true, true},
      {L"D:\\a\\\\b\\", true, true},  // Repeated separators are skipped.
      {L"relative\\path", true, true},
      {L"D:x", true, true},  // Relative to the drive's current folder.
      {L"\\\\server\\share", true, false},
      {L"\\\\server", true, false},
      {L"\\\\", true, false},
      {L"\\\\server\\share\\", true, true},
      {L"\\\\server\\share\\dir", true, true},
      {L"//server/share/dir", true, true},
      {L"D:\\Program Files\\ x", true, false},
      {L"D:\\a.\\b", true, false},
      {L"D:\\a \\b", true, false},
      {L"D:\\a\\.", true, false},
      {L"D:\\a\\..\\b", true, false},
      {L"D:\\a?b", true, false},
      {L"D:\\a\"b", true, false},
      {L"D:\\a<b", true, false},
      {L"D:\\a>b", true, false},
      {L"D:\\a*b", true, false},
      {L"D:\\a|b", true, false},
      {L"D:\\a:b", true, false},
      {L"D:\\a\x1f"
       L"b",
       true, false},
      {L"D:\\a\tb", true, false},
      {L"D:\\a\\aux.txt", true, false},
      {L"con", true, false},
      {L"Com1.txt", true, false},
      {L"nul.tar.gz", true, false},
      {L"D:\\lpt3\\x", true, false},
      {L"D:\\PRN", true, false},
      {L"console", true, true},
      {L"COM5", true, true},
      {L"LPT4.txt", true, true},
      {L"D:\\a.b.c", true, true},
      {L"D:\\conx.txt", true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.valid, IsValidPath(c.path, c.is_folder)) << c.path;
}

// The limits are exclusive: a folder passes at 247 and fails at 248, a file passes at 259 and
// fails at 260. The file of 248 characters shows that the shorter limit binds folders alone.
TEST(ServiceUtilsTest, IsValidPathLengthLimits) {
  struct {
    size_t length;
    bool is_folder;
    bool valid;
  } cases[] = {
      {247, true, true},   {248, true, false}, {259, false, true},
      {260, false, false}, {248, false, true},
  };
  for (const auto& c : cases) {
    // "C:\" takes three characters, so the row for 247 adds 244 letters. A name made of "a" breaks
    // no other rule, which leaves the length to decide.
    base::string16 path = L"C:\\" + base::string16(c.length - 3, L'a');
    ASSERT_EQ(c.length, path.size());
    EXPECT_EQ(c.valid, IsValidPath(path, c.is_folder))
        << c.length << " " << c.is_folder;
  }
}

TEST(ServiceUtilsTest, IsValidPathRefusesEmbeddedNul) {
  // The length is given because a string built from the pointer alone would end at the NUL. The
  // eleven characters are three for the root, five for the name, the NUL, a separator and "x".
  const base::string16 path(L"C:\\Zorvi\0\\x", 11);
  ASSERT_EQ(11u, path.size());
  EXPECT_FALSE(IsValidPath(path, true));
}

// The prefix keeps its backslash because it is added after the others have become slashes; Windows
// gives a backslash in an object name a meaning of its own. A UNC folder yields three slashes in a
// row: the one after the base name and the two that begin the path.
TEST(ServiceUtilsTest, MakeKernelObjectName) {
  EXPECT_EQ(L"Global\\ZorviInstaller/PackageReady/D:/Apps/Browser",
            MakeKernelObjectName(base::FilePath(L"D:\\Apps\\Browser"),
                                 L"ZorviInstaller/PackageReady", true));
  EXPECT_EQ(
      L"Local\\ZorviInstaller/GiveInstallPermission/Undo/"
      L"//server/share/Zorvi",
      MakeKernelObjectName(base::FilePath(L"\\\\server\\share\\Zorvi"),
                           L"ZorviInstaller/GiveInstallPermission/Undo",
                           false));
  // The case of the folder is kept.
  EXPECT_EQ(L"Local\\a/c:/MiXeD",
            MakeKernelObjectName(base::FilePath(L"c:\\MiXeD"), L"a", false));
}

// Every spelling of one folder, existing in part or not at all, has one
// canonical name; another folder has another.
TEST(ServiceUtilsTest, CanonicalFolderNameOfEverySpelling) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  // A long name, so that the system gives it an 8.3 name where it makes
  // them.
  const base::FilePath parent = temp.GetPath().Append(L"Long Folder Name");
  // Only the parent is created. "Zorvi Sub" stays missing, so WithLongHead() must find the long
  // form of the parent and append the last component as written.
  ASSERT_TRUE(base::CreateDirectory(parent));
  const base::string16 folder = parent.Append(L"Zorvi Sub").value();
  base::string16 with_slashes = folder;
  base::ReplaceChars(folder, L"\\", L"/", &with_slashes);
  base::string16 mixed_case = folder;
  for (size_t i = 0; i < mixed_case.size(); i += 2)
    mixed_case[i] = base::ToLowerASCII(mixed_case[i]);

  const base::string16 expected = base::ToUpperASCII(folder);
  EXPECT_EQ(expected, CanonicalFolderName(base::FilePath(folder)));
  // NormalizeInstallFolder() leaves the inner doubled separator, "." and ".." alone, so those rows
  // depend on the later steps. "Other" need not exist, as GetFullPathNameW resolves ".." from the
  // text.
  const base::string16 spellings[] = {
      base::ToUpperASCII(folder),
      base::ToLowerASCII(folder),
      mixed_case,
      folder + L"\\",
      folder + L"\\\\",
      with_slashes,
      with_slashes + L"/",
      parent.value() + L"\\\\Zorvi Sub",
      parent.value() + L"\\.\\Zorvi Sub",
      parent.value() + L"\\Other\\..\\Zorvi Sub",
  };
  for (const base::string16& spelling : spellings) {
    EXPECT_EQ(expected, CanonicalFolderName(base::FilePath(spelling)))
        << spelling;
  }

  wchar_t short_parent[MAX_PATH];
  const DWORD size =
      ::GetShortPathNameW(parent.value().c_str(), short_parent, MAX_PATH);
  // GetShortPathNameW returns 0 on failure and the size it needs when the buffer is too short;
  // only a result between the two means that |short_parent| was filled.
  ASSERT_GT(size, 0u);
  ASSERT_LT(size, static_cast<DWORD>(MAX_PATH));
  const base::string16 short_folder =
      base::string16(short_parent, size) + L"\\Zorvi Sub";
  // Where the volume has no 8.3 names, the short path equals the long one and has been checked
  // above.
  if (short_folder != folder) {
    EXPECT_EQ(expected, CanonicalFolderName(base::FilePath(short_folder)))
        << short_folder;
  }

  // Near misses: one more character, the parent itself, and a sibling whose name is the start of
  // "Zorvi Sub".
  for (const base::string16& other :
       {folder + L"2", parent.value(), parent.Append(L"Zorvi").value()}) {
    EXPECT_NE(expected, CanonicalFolderName(base::FilePath(other))) << other;
  }
  // A folder none of whose components exist but the drive.
  EXPECT_EQ(
      L"C:\\NO SUCH FOLDER 3141\\ZORVI",
      CanonicalFolderName(base::FilePath(L"c:/No Such Folder 3141/Zorvi/")));
  // An empty folder is returned before the system is asked for any form of it.
  EXPECT_EQ(L"", CanonicalFolderName(base::FilePath()));
}

// The form every install folder is taken in: no separator after the
// folder, whatever number was stored or typed, and "/" read as "\"; a root
// keeps its own separator, the case and the rest of the text stay.
TEST(ServiceUtilsTest, NormalizeInstallFolderOfEverySpelling) {
  // The drive roots need the most care. Of the three separators in "C:\\\" the strip leaves two,
  // four characters in all, and the cut to three gives "C:\". "C:" gains no separator, since it
  // names the drive's current folder. A doubled separator inside a path is kept.
  const struct {
    const wchar_t* given;
    const wchar_t* normalized;
  } kCases[] = {
      {L"C:\\Apps\\Zorvi", L"C:\\Apps\\Zorvi"},
      {L"C:\\Apps\\Zorvi\\", L"C:\\Apps\\Zorvi"},
      {L"C:\\Apps\\Zorvi\\\\\\", L"C:\\Apps\\Zorvi"},
      {L"C:\\Apps\\Zorvi/", L"C:\\Apps\\Zorvi"},
      {L"c:/apps/ZORVI//", L"c:\\apps\\ZORVI"},
      {L"C:\\Apps\\\\Zorvi", L"C:\\Apps\\\\Zorvi"},
      {L"C:\\", L"C:\\"},
      {L"C:\\\\", L"C:\\"},
      {L"C:\\\\\\", L"C:\\"},
      {L"c://", L"c:\\"},
      {L"C:/", L"C:\\"},
      {L"C:", L"C:"},
      {L"\\", L"\\"},
      {L"\\\\server\\share\\", L"\\\\server\\share"},
      {L"//server/share/Zorvi/", L"\\\\server\\share\\Zorvi"},
      {L"", L""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.normalized,
              NormalizeInstallFolder(base::FilePath(c.given)).value())
        << c.given;
    // Once in the form, it stays.
    EXPECT_EQ(c.normalized,
              NormalizeInstallFolder(base::FilePath(c.normalized)).value())
        << c.given;
  }
}

// Both sides are normalized and then compared without case, beyond ASCII too, as the row with the
// Cyrillic letter shows. "C:\" and "C:" differ because a root keeps its separator.
TEST(ServiceUtilsTest, IsSameFolderOfManySpellings) {
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  } cases[] = {
      {L"C:\\Programs\\Zorvi", L"C:\\Programs\\Zorvi", true},
      {L"C:\\Programs\\Zorvi", L"c:\\PROGRAMS\\zorvi", true},
      {L"C:\\Programs\\Zorvi\\", L"C:\\Programs\\Zorvi", true},
      {L"C:\\Programs\\Zorvi/", L"c:\\programs\\zorvi", true},
      // Older versions stored the folder with separators after it.
      {L"C:\\Programs\\Zorvi\\\\", L"C:\\Programs\\Zorvi", true},
      {L"C:\\Programs\\Zorvi\\\\\\", L"c:/programs/zorvi/", true},
      {L"C:\\Programs\\Zorvi\\\\", L"C:\\Programs", false},
      {L"C:\\Programs\\\\Zorvi", L"C:\\Programs\\Zorvi\\Sub", false},
      {L"C:\\Programs\\Zorvi", L"C:\\Programs\\Zorvi2", false},
      {L"C:\\Programs\\Zorvi", L"D:\\Programs\\Zorvi", false},
      {L"C:\\", L"c:\\", true},
      {L"C:\\", L"C:", false},
      {L"C:\\\\", L"C:/", true},
      {L"C:\\\\", L"C:", false},
      {L"\\\u0416\u4e2d", L"\\\u0436\u4e2d\\", true},
      {L"", L"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.same, IsSameFolder(base::FilePath(c.a), base::FilePath(c.b)))
        << c.a << " " << c.b;
    // The answer must not depend on which folder comes first.
    EXPECT_EQ(c.same, IsSameFolder(base::FilePath(c.b), base::FilePath(c.a)))
        << c.b << " " << c.a;
  }
}

// The expected strings are the branding's own, so a change of company key or release channel has
// to be made here too.
TEST(ServiceUtilsTest, NamesFromTheBranding) {
  EXPECT_EQ(L"Software\\Zorvi Software", GetCompanyRegistryKey());
  EXPECT_EQ("Next", GetChannelStreamName());
}

// 0 and 5 are channels that the switch does not name; they must fall back to the branding's stream
// name.
TEST(ServiceUtilsTest, StreamNamesOfChannels) {
  struct {
    int channel;
    const char* name;
  } cases[] = {
      {CHANNEL_NIGHTLY, "Nightly"},
      {CHANNEL_DEVELOPER, "Developer"},
      {CHANNEL_NEXT, "Next"},
      {CHANNEL_STABLE, "Stable"},
      {0, kStreamName},
      {5, kStreamName},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.name, internal::GetStreamNameForChannel(c.channel))
        << c.channel;
}

}  // namespace
}  // namespace installer
