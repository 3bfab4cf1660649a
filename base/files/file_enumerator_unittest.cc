/*
 * Runs FileEnumerator over a small real tree that is built anew for each test in a temporary
 * folder. Walk() calls Next() until the end and cuts the root off each path; WalkSet() puts a
 * fresh enumerator through Walk() and returns a set, because the order of entries within a folder
 * is up to the system. Tests that look at order, at GetInfo() or at the state after the end create
 * their own enumerator.
 */
#include "base/files/file_enumerator.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace base {

namespace {

class FileEnumeratorTest : public testing::Test {
 protected:
  // root\a.txt (3 bytes), root\b.tmp, root\sub.tmp\c.txt,
  // root\sub.tmp\deeper\d.txt, root\sub2\e.txt.
  void SetUp() override {
    // A failed ASSERT leaves only the function it stands in, but googletest skips the test body
    // after a fatal failure in SetUp(), so no test runs on a partial tree.
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    MakeFile(L"a.txt", "abc");
    MakeFile(L"b.tmp", "");
    MakeFile(L"sub.tmp\\c.txt", "");
    MakeFile(L"sub.tmp\\deeper\\d.txt", "");
    MakeFile(L"sub2\\e.txt", "");
  }

  const FilePath& root() const { return temp_dir_.GetPath(); }

  void MakeFile(const std::wstring& relative, const std::string& contents) {
    FilePath path = root().Append(relative);
    // For a.txt this is root() itself, so CreateDirectory has to succeed on a folder that exists
    // already.
    ASSERT_TRUE(CreateDirectory(path.DirName()));
    ASSERT_EQ(static_cast<int>(contents.size()),
              WriteFile(path, contents.data(), contents.size()));
  }

  // Every path the enumerator returns, relative to root(), in order.
  std::vector<std::wstring> Walk(FileEnumerator* enumerator) {
    std::vector<std::wstring> paths;
    for (FilePath path = enumerator->Next(); !path.empty();
         path = enumerator->Next()) {
      EXPECT_EQ(0u, path.value().find(root().value()));
      // The extra 1 drops the separator: root\sub2\e.txt becomes sub2\e.txt. This needs a root()
      // without a separator at its end.
      paths.push_back(path.value().substr(root().value().size() + 1));
    }
    return paths;
  }

  std::set<std::wstring> WalkSet(bool recursive,
                                 int file_type,
                                 const std::wstring& pattern = L"") {
    FileEnumerator enumerator(root(), recursive, file_type, pattern);
    std::vector<std::wstring> paths = Walk(&enumerator);
    std::set<std::wstring> set(paths.begin(), paths.end());
    // The set would hide a repeated entry, so its size is compared with that of the list.
    EXPECT_EQ(paths.size(), set.size()) << "an entry came twice";
    return set;
  }

  ScopedTempDir temp_dir_;
};

TEST_F(FileEnumeratorTest, TypesAndRecursion) {
  const int kBoth = FileEnumerator::FILES | FileEnumerator::DIRECTORIES;
  struct Case {
    const char* name;
    bool recursive;
    int file_type;
    const wchar_t* pattern;
    std::set<std::wstring> expected;
  } const kCases[] = {
      {"files", false, FileEnumerator::FILES, L"", {L"a.txt", L"b.tmp"}},
      {"folders",
       false,
       FileEnumerator::DIRECTORIES,
       L"",
       {L"sub.tmp", L"sub2"}},
      {"both", false, kBoth, L"", {L"a.txt", L"b.tmp", L"sub.tmp", L"sub2"}},
      {"recursive files",
       true,
       FileEnumerator::FILES,
       L"",
       {L"a.txt", L"b.tmp", L"sub.tmp\\c.txt", L"sub.tmp\\deeper\\d.txt",
        L"sub2\\e.txt"}},
      {"recursive folders",
       true,
       FileEnumerator::DIRECTORIES,
       L"",
       {L"sub.tmp", L"sub.tmp\\deeper", L"sub2"}},
      {"pattern", false, kBoth, L"*.tmp", {L"b.tmp", L"sub.tmp"}},
      // The pattern picks the entries of the root; a matching folder is
      // then listed in full.
      {"recursive pattern",
       true,
       kBoth,
       L"*.tmp",
       {L"b.tmp", L"sub.tmp", L"sub.tmp\\c.txt", L"sub.tmp\\deeper",
        L"sub.tmp\\deeper\\d.txt"}},
      {"pattern without match", true, kBoth, L"*.none", {}},
  };
  // Both sides are sets, so a missing entry and an unexpected one each fail the case.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, WalkSet(c.recursive, c.file_type, c.pattern));
  }
}

TEST_F(FileEnumeratorTest, FolderContentsComeBeforeSubfolderContents) {
  FileEnumerator enumerator(
      root(), true, FileEnumerator::FILES | FileEnumerator::DIRECTORIES);
  std::vector<std::wstring> paths = Walk(&enumerator);
  // Four entries in the root, c.txt and deeper in sub.tmp, d.txt in deeper and e.txt in sub2: 4 +
  // 2 + 1 + 1 = 8.
  ASSERT_EQ(8u, paths.size());

  std::map<std::wstring, size_t> position;
  for (size_t i = 0; i < paths.size(); ++i)
    position[paths[i]] = i;
  // The four entries of the root come first.
  for (const wchar_t* top : {L"a.txt", L"b.tmp", L"sub.tmp", L"sub2"})
    EXPECT_LT(position[top], 4u) << top;
  // A folder is returned when it is found and entered only later, so it precedes its contents. All
  // of sub.tmp is listed before deeper is opened, which puts c.txt ahead of d.txt. Whether sub.tmp
  // or sub2 is entered first depends on the system's order and isn't checked.
  EXPECT_LT(position[L"sub.tmp\\deeper"], position[L"sub.tmp\\deeper\\d.txt"]);
  EXPECT_LT(position[L"sub.tmp\\c.txt"], position[L"sub.tmp\\deeper\\d.txt"]);

  // Done means done.
  EXPECT_TRUE(enumerator.Next().empty());
}

TEST_F(FileEnumeratorTest, DotDotOnlyWhenAsked) {
  std::set<std::wstring> without = WalkSet(false, FileEnumerator::DIRECTORIES);
  EXPECT_EQ(0u, without.count(L".."));

  std::set<std::wstring> with = WalkSet(
      false, FileEnumerator::DIRECTORIES | FileEnumerator::INCLUDE_DOT_DOT);
  // The entry's path is root\.., which Walk() shortens to "..".
  EXPECT_EQ(1u, with.count(L".."));
  EXPECT_EQ(0u, with.count(L"."));

  // ".." is never descended into, so a recursive walk still ends; every
  // folder reports its own "..".
  FileEnumerator recursive(
      root(), true,
      FileEnumerator::DIRECTORIES | FileEnumerator::INCLUDE_DOT_DOT);
  std::vector<std::wstring> paths = Walk(&recursive);
  // The root gives "..", sub.tmp and sub2; sub.tmp gives ".." and deeper; deeper and sub2 give
  // ".." each: 3 + 2 + 1 + 1 = 7.
  EXPECT_EQ(7u, paths.size());
}

TEST_F(FileEnumeratorTest, MissingRootGivesNothing) {
  FileEnumerator enumerator(root().Append(L"missing"), true,
                            FileEnumerator::FILES);
  // The failed search counts as a used-up folder, and with nothing else waiting the walk ends at
  // once.
  EXPECT_TRUE(enumerator.Next().empty());
  EXPECT_EQ(0u, enumerator.GetInfo().find_data().dwFileAttributes);
}

TEST_F(FileEnumeratorTest, GetInfoDescribesTheCurrentEntry) {
  FileEnumerator enumerator(root(), false,
                            FileEnumerator::FILES | FileEnumerator::DIRECTORIES,
                            L"*.txt");
  // Before the first Next() there is no current entry, so the name is empty.
  EXPECT_EQ(L"", enumerator.GetInfo().GetName().value());

  FilePath path = enumerator.Next();
  ASSERT_EQ(root().Append(L"a.txt"), path);
  FileEnumerator::FileInfo info = enumerator.GetInfo();
  EXPECT_EQ(L"a.txt", info.GetName().value());
  // The length of "abc", which SetUp() wrote.
  EXPECT_EQ(3, info.GetSize());
  EXPECT_FALSE(info.IsDirectory());
  EXPECT_FALSE(info.IsReparsePoint());
  EXPECT_FALSE(info.GetLastModifiedTime().is_null());

  EXPECT_TRUE(enumerator.Next().empty());
  // The end of the walk clears the entry; the 3 bytes of a.txt must not show through.
  EXPECT_EQ(0, enumerator.GetInfo().GetSize());

  // A pattern without wildcards picks the one entry of that name, here the folder itself and not
  // what is in it.
  FileEnumerator folders(root(), false, FileEnumerator::DIRECTORIES, L"sub2");
  ASSERT_FALSE(folders.Next().empty());
  EXPECT_TRUE(folders.GetInfo().IsDirectory());
}

}  // namespace

}  // namespace base
