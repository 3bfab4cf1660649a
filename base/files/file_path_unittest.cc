/*
 * Pins down the text rules of FilePath with tables of inputs and exact expected outputs, without
 * touching the file system. Most tests loop over a local table, build the paths of a row and
 * compare the result, using EXPECT macros so that a failing row does not hide the rows after it.
 * Results are mostly compared as raw text instead of as paths, because path equality ignores the
 * case of a drive letter and would let such a change slip through. Texts with an embedded NUL need
 * an explicit length, so they have tests of their own outside the tables. The tests share no state
 * and can run in any order.
 */
#include "base/files/file_path.h"

#include <sstream>
#include <string>
#include <vector>

#include "base/macros.h"
#include "base/strings/string16.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// One path in, one text out. The match is exact, including which kind of separator is kept.
struct UnaryTestData {
  const wchar_t* input;
  const wchar_t* expected;
};

struct UnaryBooleanTestData {
  const wchar_t* input;
  bool expected;
};

// inputs[0] is the path worked on and inputs[1] the argument of the operation.
struct BinaryTestData {
  const wchar_t* inputs[2];
  const wchar_t* expected;
};

struct BinaryBooleanTestData {
  const wchar_t* inputs[2];
  bool expected;
};

TEST(FilePathTest, ConstructorCutsAtFirstNul) {
  const wchar_t kText[] = L"C:\\dir\0evil.exe";
  // arraysize counts the terminator of the literal as well, hence the - 1. The piece must get a
  // length: built from the pointer alone it would already end at the embedded NUL, and the
  // constructor would have nothing to cut.
  FilePath path(StringPiece16(kText, arraysize(kText) - 1));
  EXPECT_EQ(L"C:\\dir", path.value());
  EXPECT_TRUE(FilePath(StringPiece16(L"\0x", 2)).empty());
  EXPECT_EQ(L"a", FilePath::FromUTF16Unsafe(StringPiece16(L"a\0b", 3)).value());
  EXPECT_TRUE(FilePath().empty());
}

TEST(FilePathTest, DirName) {
  // A root or a lone drive is its own folder ("/", "C:", "C:\"), and GetComponents relies on that
  // to end its loop. Two leading separators are kept as a network prefix while three collapse to
  // one. "0:" and "A01:" have no drive letter, since that takes an ASCII letter followed directly
  // by a colon, so they count as bare names and give ".".
  const UnaryTestData cases[] = {
      {L"", L"."},
      {L"aa", L"."},
      {L"aa/", L"."},
      {L"aa/bb", L"aa"},
      {L"aa//bb", L"aa"},
      {L"/aa/bb", L"/aa"},
      {L"/aa/bb/", L"/aa"},
      {L"/aa/bb//", L"/aa"},
      {L"/aa", L"/"},
      {L"/", L"/"},
      {L"//", L"//"},
      {L"///", L"/"},
      {L"0:", L"."},
      {L"A01:", L"."},
      {L"C:", L"C:"},
      {L"c:a", L"c:"},
      {L"C:\\", L"C:\\"},
      {L"C:\\\\", L"C:\\\\"},
      {L"C:\\dir", L"C:\\"},
      {L"C:\\dir\\", L"C:\\"},
      {L"C:\\dir\\file.txt", L"C:\\dir"},
      {L"C:/dir/sub", L"C:/dir"},
      {L"\\name", L"\\"},
      {L"\\\\server\\share", L"\\\\server"},
      {L"\\\\server\\share\\", L"\\\\server"},
      {L"\\\\server", L"\\\\"},
      {L"\\\\server\\", L"\\\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.input).DirName().value())
        << "input: " << FilePath(c.input);
  }
}

TEST(FilePathTest, BaseName) {
  // The drive is not part of the last component, so "C:" gives an empty text and "C:\" only its
  // separator. GetComponents depends on both: it skips the empty text and records the separator as
  // the root.
  const UnaryTestData cases[] = {
      {L"", L""},
      {L"aa", L"aa"},
      {L"aa/", L"aa"},
      {L"/aa/bb", L"bb"},
      {L"/aa/bb//", L"bb"},
      {L"/", L"/"},
      {L"//", L"//"},
      {L"///", L"/"},
      {L"0:", L"0:"},
      {L"C:", L""},
      {L"C:a", L"a"},
      {L"C:\\", L"\\"},
      {L"C:\\dir\\", L"dir"},
      {L"C:\\dir\\file.txt", L"file.txt"},
      {L"\\", L"\\"},
      {L"\\\\server", L"server"},
      {L"\\\\server\\share", L"share"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.input).BaseName().value())
        << "input: " << FilePath(c.input);
  }
}

TEST(FilePathTest, StripTrailingSeparators) {
  // Two separators at the root stay, three or more shrink to one. For "\\\" the protected start is
  // 1: the step at length 3 cuts to 2 and remembers 3, which is start + 2, so the step at length 2
  // may cut as well and leaves "\". For "\\" nothing was cut before, so the pair is kept.
  const UnaryTestData cases[] = {
      {L"", L""},
      {L"a\\", L"a"},
      {L"a\\\\/", L"a"},
      {L"C:\\dir\\\\", L"C:\\dir"},
      {L"\\", L"\\"},
      {L"\\\\", L"\\\\"},
      {L"\\\\\\", L"\\"},
      {L"\\\\\\\\", L"\\"},
      {L"C:", L"C:"},
      {L"C:\\", L"C:\\"},
      {L"C:\\\\", L"C:\\\\"},
      {L"C:\\\\\\", L"C:\\"},
      {L"\\\\server\\", L"\\\\server"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.input).StripTrailingSeparators().value())
        << "input: " << FilePath(c.input);
  }
}

TEST(FilePathTest, Append) {
  // Only the left side is cleaned up: its trailing separators go, even when the component is
  // empty, and a lone "." is dropped. The component is taken as it is, so "\abs" yields a doubled
  // separator and "D:\b" lands in the middle of the path. Slashes already present stay, which
  // makes "C:/dir\x" a mixed result.
  const BinaryTestData cases[] = {
      {{L"", L"x"}, L"x"},
      {{L".", L"x"}, L"x"},
      {{L".", L"C:\\x"}, L"C:\\x"},
      {{L"C:", L"x"}, L"C:x"},
      {{L"C:\\", L"x"}, L"C:\\x"},
      {{L"C:\\dir", L"x"}, L"C:\\dir\\x"},
      {{L"C:\\dir\\", L"x"}, L"C:\\dir\\x"},
      {{L"C:\\dir\\\\", L"x\\y"}, L"C:\\dir\\x\\y"},
      {{L"C:\\dir\\", L""}, L"C:\\dir"},
      {{L"C:/dir/", L"x"}, L"C:/dir\\x"},
      {{L"\\", L"x"}, L"\\x"},
      {{L"\\\\", L"server"}, L"\\\\server"},
      {{L"dir", L"\\abs"}, L"dir\\\\abs"},
      {{L"C:\\a", L"D:\\b"}, L"C:\\a\\D:\\b"},
  };
  for (const auto& c : cases) {
    FilePath root(c.inputs[0]);
    EXPECT_EQ(c.expected, root.Append(c.inputs[1]).value())
        << root << " + " << FilePath(c.inputs[1]);
    // The overload taking a path must agree with the one taking text.
    EXPECT_EQ(c.expected, root.Append(FilePath(c.inputs[1])).value());
  }
  EXPECT_EQ(L"C:\\dir\\file.txt",
            FilePath(L"C:\\dir").AppendASCII("file.txt").value());
}

TEST(FilePathTest, AppendCutsComponentAtNul) {
  const wchar_t kComponent[] = L"x\0y";
  EXPECT_EQ(L"C:\\x",
            FilePath(L"C:\\")
                .Append(StringPiece16(kComponent, arraysize(kComponent) - 1))
                .value());
  // A component that begins with NUL counts as empty, so no separator is added after "C:\dir".
  EXPECT_EQ(L"C:\\dir",
            FilePath(L"C:\\dir\\").Append(StringPiece16(L"\0y", 2)).value());
}

TEST(FilePathTest, AppendOwnText) {
  FilePath path(L"a\\b");
  // The component views the very buffer that the path owns, so base and component overlap in
  // memory.
  EXPECT_EQ(L"a\\b\\a\\b", path.Append(StringPiece16(path.value())).value());
}

TEST(FilePathTest, Extension) {
  // A compressed suffix takes the part before it along only when the two dots are 2 to 5
  // characters apart. In "archive.tar.gz" they are at 7 and 11, distance 4, so ".tar.gz" is kept
  // whole; "a.backup.gz" has distance 7 and "a..gz" distance 1, so both give ".gz". "user.js" has
  // a single dot and therefore no double extension. Dots in folder names do not count, because
  // only the last component is examined.
  const UnaryTestData cases[] = {
      {L"setup.exe", L".exe"},
      {L"C:\\dir\\archive.tar.gz", L".tar.gz"},
      {L"archive.TAR.GZ", L".TAR.GZ"},
      {L"a.b.bz2", L".b.bz2"},
      {L"a.tar.z", L".tar.z"},
      {L"a.backup.gz", L".gz"},
      {L"a..gz", L".gz"},
      {L"a.b.tgz", L".tgz"},
      {L"page.user.js", L".user.js"},
      {L"page.USER.JS", L".USER.JS"},
      {L"user.js", L".js"},
      {L".bashrc", L".bashrc"},
      {L"a.", L"."},
      {L"noext", L""},
      {L"C:\\dir.x\\file", L""},
      {L"C:\\dir.x\\file.gz", L".gz"},
      {L"C:\\dir.x\\", L".x"},
      {L".", L""},
      {L"..", L""},
      {L"C:\\dir\\..", L""},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.input).Extension())
        << "input: " << FilePath(c.input);
  }
}

TEST(FilePathTest, RemoveExtension) {
  // A name that begins with its only dot is all extension, so "C:\dir\.bashrc" leaves just the
  // folder and its separator. The trailing separator of "C:\dir.x\" goes together with the
  // extension.
  const UnaryTestData cases[] = {
      {L"setup.exe", L"setup"},
      {L"C:\\dir\\archive.tar.gz", L"C:\\dir\\archive"},
      {L"C:\\dir.x\\file", L"C:\\dir.x\\file"},
      {L"C:\\dir.x\\", L"C:\\dir"},
      {L"C:\\dir\\.bashrc", L"C:\\dir\\"},
      {L"a.", L"a"},
      {L"..", L".."},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.input).RemoveExtension().value())
        << "input: " << FilePath(c.input);
  }
}

TEST(FilePathTest, InsertBeforeExtension) {
  // The suffix goes in front of a double extension as a whole, giving "archive (1).tar.gz". After
  // a trailing separator it still joins the last name: "C:\dir\" becomes "C:\dirXX", not
  // "C:\dir\XX".
  const BinaryTestData cases[] = {
      {{L"", L"XX"}, L""},
      {{L".", L"XX"}, L""},
      {{L"C:\\dir\\..", L"XX"}, L""},
      {{L"foo.dll", L""}, L"foo.dll"},
      {{L"foo.dll", L"XX"}, L"fooXX.dll"},
      {{L"C:\\dir\\archive.tar.gz", L" (1)"}, L"C:\\dir\\archive (1).tar.gz"},
      {{L"C:\\dir\\noext", L"XX"}, L"C:\\dir\\noextXX"},
      {{L"C:\\dir\\", L"XX"}, L"C:\\dirXX"},
      {{L"C:\\dir.x\\", L"XX"}, L"C:\\dirXX.x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected,
              FilePath(c.inputs[0]).InsertBeforeExtension(c.inputs[1]).value())
        << FilePath(c.inputs[0]) << " + " << FilePath(c.inputs[1]);
  }
  EXPECT_EQ(L"foo_old.dll",
            FilePath(L"foo.dll").InsertBeforeExtensionASCII("_old").value());
}

TEST(FilePathTest, AddExtension) {
  // A dot is inserted only when neither side brings one. When both do, both stay, as in
  // "foo..txt". An existing extension is kept, and an added one may hold several dots.
  const BinaryTestData cases[] = {
      {{L"", L"txt"}, L""},
      {{L"..", L"txt"}, L""},
      {{L"foo", L""}, L"foo"},
      {{L"foo", L"."}, L"foo"},
      {{L"foo", L"txt"}, L"foo.txt"},
      {{L"foo", L".txt"}, L"foo.txt"},
      {{L"foo.", L"txt"}, L"foo.txt"},
      {{L"foo.", L".txt"}, L"foo..txt"},
      {{L"C:\\x\\launcher.exe", L".1480000000.old"},
       L"C:\\x\\launcher.exe.1480000000.old"},
      {{L"C:\\dir\\", L"old"}, L"C:\\dir.old"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected,
              FilePath(c.inputs[0]).AddExtension(c.inputs[1]).value())
        << FilePath(c.inputs[0]) << " + " << FilePath(c.inputs[1]);
  }
}

TEST(FilePathTest, ReplaceExtension) {
  // An empty extension or a lone dot only removes the old one, and a name without an extension
  // simply gains the new one. A double extension is replaced as a unit, so "archive.tar.gz"
  // becomes "archive.zip" and not "archive.tar.zip".
  const BinaryTestData cases[] = {
      {{L"", L"txt"}, L""},
      {{L".", L"txt"}, L""},
      {{L"foo.dll", L""}, L"foo"},
      {{L"foo.dll", L"."}, L"foo"},
      {{L"foo.dll", L"txt"}, L"foo.txt"},
      {{L"foo.dll", L".txt"}, L"foo.txt"},
      {{L"foo", L"txt"}, L"foo.txt"},
      {{L"C:\\dir\\archive.tar.gz", L"zip"}, L"C:\\dir\\archive.zip"},
      {{L"C:\\dir.x\\file", L"txt"}, L"C:\\dir.x\\file.txt"},
      {{L"C:\\dir\\", L"txt"}, L"C:\\dir.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected,
              FilePath(c.inputs[0]).ReplaceExtension(c.inputs[1]).value())
        << FilePath(c.inputs[0]) << " + " << FilePath(c.inputs[1]);
  }
}

TEST(FilePathTest, ExtensionOperationsCutAtNul) {
  EXPECT_EQ(L"fooX.dll", FilePath(L"foo.dll")
                             .InsertBeforeExtension(StringPiece16(L"X\0Y", 3))
                             .value());
  // The cut comes before the test for emptiness, so this argument counts as empty and the old
  // extension is removed.
  EXPECT_EQ(L"foo", FilePath(L"foo.dll")
                        .ReplaceExtension(StringPiece16(L"\0txt", 4))
                        .value());
  EXPECT_EQ(L"foo.t",
            FilePath(L"foo").AddExtension(StringPiece16(L"t\0xt", 4)).value());
}

TEST(FilePathTest, IsAbsolute) {
  // A path that still depends on the current drive or folder is not absolute, which rules out "\a"
  // and "C:a". Two leading separators are enough by themselves, whatever follows, so "\\?\C:\long"
  // qualifies. "1:\a" has neither a drive letter nor such a prefix.
  const UnaryBooleanTestData cases[] = {
      {L"", false},
      {L"a", false},
      {L"C:", false},
      {L"C:a", false},
      {L"C:\\", true},
      {L"c:/", true},
      {L"C:\\a\\b", true},
      {L"\\", false},
      {L"\\a", false},
      {L"\\\\", true},
      {L"//server/share", true},
      {L"\\\\?\\C:\\long", true},
      {L"1:\\a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.input).IsAbsolute())
        << "input: " << FilePath(c.input);
  }
}

TEST(FilePathTest, Equality) {
  // Nothing is normalized before comparing: a trailing separator, the kind of separator or the
  // case of a folder or server name makes two paths differ. Only the case of a drive letter is
  // ignored.
  const BinaryBooleanTestData cases[] = {
      {{L"", L""}, true},
      {{L"C:\\dir", L"C:\\dir"}, true},
      {{L"C:\\dir", L"c:\\dir"}, true},
      {{L"C:\\Dir", L"C:\\dir"}, false},
      {{L"C:\\dir\\", L"C:\\dir"}, false},
      {{L"C:", L"c:"}, true},
      {{L"C:\\dir", L"C:/dir"}, false},
      {{L"\\\\server", L"\\\\Server"}, false},
      {{L"a", L"A"}, false},
  };
  for (const auto& c : cases) {
    FilePath a(c.inputs[0]);
    FilePath b(c.inputs[1]);
    EXPECT_EQ(c.expected, a == b) << a << " == " << b;
    EXPECT_EQ(!c.expected, a != b) << a << " != " << b;
    EXPECT_EQ(c.expected,
              EqualDriveLetterCaseInsensitive(c.inputs[0], c.inputs[1]));
  }
}

TEST(FilePathTest, GetComponents) {
  // "C:a\b" is walked as "C:a\b", "C:a", "C:", collecting "b" and "a". At "C:" the folder equals
  // the path, so the loop ends, the drive is added and the order is reversed. No root entry
  // appears, which keeps "C:a" distinct from "C:\a".
  struct {
    const wchar_t* input;
    std::vector<string16> expected;
  } const cases[] = {
      {L"", {}},
      {L".", {}},
      {L"a", {L"a"}},
      {L"a\\b\\", {L"a", L"b"}},
      {L"C:", {L"C:"}},
      {L"C:a\\b", {L"C:", L"a", L"b"}},
      {L"C:\\a\\b", {L"C:", L"\\", L"a", L"b"}},
      {L"C:\\a\\\\b", {L"C:", L"\\", L"a", L"b"}},
      {L"/a/b", {L"/", L"a", L"b"}},
      {L"\\\\server\\share\\x", {L"\\\\", L"server", L"share", L"x"}},
      {L"C:\\..\\x", {L"C:", L"\\", L"..", L"x"}},
  };
  for (const auto& c : cases) {
    std::vector<string16> components;
    // The old entry must be gone afterwards, also for the empty path, where GetComponents returns
    // early.
    components.push_back(L"stale");
    FilePath(c.input).GetComponents(&components);
    EXPECT_EQ(c.expected, components) << "input: " << FilePath(c.input);
  }
}

TEST(FilePathTest, IsParentAndAppendRelativePath) {
  struct {
    const wchar_t* parent;
    const wchar_t* child;
    bool expected;
    // The part of the child below the parent; not read when expected is false.
    const wchar_t* relative;
  } const cases[] = {
      {L"C:\\a", L"c:\\a\\b", true, L"b"},
      {L"c:\\a", L"C:\\a\\b\\c", true, L"b\\c"},
      {L"C:\\a\\", L"C:\\a\\b", true, L"b"},
      {L"C:\\a", L"C:\\a/b", true, L"b"},
      // Roots are compared as written.
      {L"C:\\a", L"C:/a/b", false, L""},
      {L"C:\\", L"C:\\a", true, L"a"},
      {L"C:\\a", L"C:\\A\\b", false, L""},
      {L"C:\\a", L"C:\\a", false, L""},
      {L"C:\\a", L"C:\\a\\", false, L""},
      {L"C:\\a\\b", L"C:\\a", false, L""},
      {L"C:\\a", L"D:\\a\\b", false, L""},
      {L"C:\\a", L"C:\\ab", false, L""},
      {L"C:\\a", L"\\a\\b", false, L""},
      {L"", L"a", false, L""},
      {L"\\\\server\\share", L"\\\\server\\share\\x", true, L"x"},
  };
  for (const auto& c : cases) {
    FilePath parent(c.parent);
    FilePath child(c.child);
    EXPECT_EQ(c.expected, parent.IsParent(child)) << parent << " / " << child;
    // Starting from a path with content shows that the relative part is appended to it and does
    // not replace it.
    FilePath out(L"X:\\base");
    EXPECT_EQ(c.expected, parent.AppendRelativePath(child, &out));
    if (c.expected) {
      EXPECT_EQ(FilePath(L"X:\\base").Append(c.relative), out);
    } else {
      // A failed call must leave the output path untouched.
      EXPECT_EQ(L"X:\\base", out.value());
    }
  }
}

TEST(FilePathTest, ReferencesParent) {
  // A component counts when it consists only of dots and the listed whitespace and also holds two
  // adjacent dots. "..." and ".. " qualify; ". ." lacks the adjacent pair, and "..a" holds another
  // character.
  const UnaryBooleanTestData cases[] = {
      {L"..", true},      {L"C:\\a\\..\\b", true}, {L"C:/a/../b", true},
      {L"...", true},     {L"a\\.. ", true},       {L"a\\ ..\\b", true},
      {L"a\\..\t", true}, {L".", false},           {L"a..b", false},
      {L"a\\. .", false}, {L"a\\.\\b", false},     {L"..a", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.input).ReferencesParent())
        << "input: " << FilePath(c.input);
  }
}

TEST(FilePathTest, NarrowForms) {
  EXPECT_EQ("C:\\dir", FilePath(L"C:\\dir").MaybeAsASCII());
  // One character outside ASCII empties the whole result, so a caller cannot mistake a partial
  // text for the path.
  EXPECT_EQ("", FilePath(L"C:\\d\u00e9j\u00e0").MaybeAsASCII());
  EXPECT_EQ("C:\\d\xc3\xa9j\xc3\xa0",
            FilePath(L"C:\\d\u00e9j\u00e0").AsUTF8Unsafe());
  EXPECT_EQ(L"C:\\d\u00e9j\u00e0",
            FilePath::FromUTF8Unsafe("C:\\d\xc3\xa9j\xc3\xa0").value());

  // A lone surrogate must not break the conversion.
  const std::string utf8 = FilePath(L"a\xd800z").AsUTF8Unsafe();
  // Only the neighbours are checked, leaving open what the conversion writes in place of the
  // surrogate.
  EXPECT_EQ('a', utf8.front());
  EXPECT_EQ('z', utf8.back());

  std::ostringstream stream;
  stream << FilePath(L"C:\\x");
  EXPECT_EQ("C:\\x", stream.str());
}

TEST(FilePathTest, NormalizePathSeparators) {
  // Separators are exchanged one for one, so the trailing one is kept.
  EXPECT_EQ(L"C:\\a\\b\\",
            FilePath(L"C:/a\\b/").NormalizePathSeparators().value());
  EXPECT_EQ(L"C:/a/b",
            FilePath(L"C:\\a/b").NormalizePathSeparatorsTo(L'/').value());
  // A NUL separator cannot enter a path.
  EXPECT_EQ(L"C:", FilePath(L"C:\\a").NormalizePathSeparatorsTo(L'\0').value());
}

TEST(FilePathTest, CompareIgnoreCase) {
  // The shorter text comes first only when it matches the start of the longer one. The accented
  // and Cyrillic rows need an upper-casing table that reaches beyond ASCII. In the last row "a"
  // becomes "A" (0x41), below "_" (0x5F); lower-casing would give 0x61 and reverse the order.
  struct {
    const wchar_t* inputs[2];
    int expected;
  } const cases[] = {
      {{L"", L""}, 0},
      {{L"", L"a"}, -1},
      {{L"a", L""}, 1},
      {{L"abc", L"ABC"}, 0},
      {{L"C:\\Program Files", L"c:\\program files"}, 0},
      {{L"abc", L"abd"}, -1},
      {{L"ABD", L"abc"}, 1},
      {{L"ab", L"ABC"}, -1},
      {{L"\u00e9t\u00e9", L"\u00c9T\u00c9"}, 0},
      {{L"\u0444", L"\u0424"}, 0},
      // "_" lies between the upper- and lower-case letters: comparison is on
      // the upper-cased characters.
      {{L"a", L"_"}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, FilePath::CompareIgnoreCase(c.inputs[0], c.inputs[1]))
        << FilePath(c.inputs[0]) << " vs " << FilePath(c.inputs[1]);
    // Swapping the arguments must flip the sign, otherwise the comparison could not serve as a
    // sort order.
    EXPECT_EQ(-c.expected,
              FilePath::CompareIgnoreCase(c.inputs[1], c.inputs[0]));
  }
  EXPECT_TRUE(FilePath::CompareEqualIgnoreCase(L"X", L"x"));
  // Exact order would put "B" (0x42) before "a" (0x61); upper-casing turns that around.
  EXPECT_TRUE(FilePath::CompareLessIgnoreCase(L"a", L"B"));
}

TEST(FilePathTest, VeryLongPath) {
  // The drive and 4000 times "\ab" make 2 + 4000 * 3 = 12002 characters, far more than MAX_PATH,
  // which must not limit pure text operations.
  string16 text = L"C:";
  for (int i = 0; i < 4000; ++i)
    text += L"\\ab";
  FilePath path(text);
  std::vector<string16> components;
  path.GetComponents(&components);
  // 4000 names plus the drive and the root separator.
  EXPECT_EQ(4002u, components.size());
  EXPECT_EQ(L"ab", path.BaseName().value());
  EXPECT_TRUE(path.DirName().IsParent(path));
  EXPECT_FALSE(path.ReferencesParent());
}

}  // namespace
}  // namespace base
