/*
 * Runs the file helpers against the real file system of the machine and checks both their results
 * and what is left on disk. The fixture makes a temporary folder before a test body runs; the
 * helper methods fill it, a call under test changes it, and a listing of relative paths or the
 * contents of a file shows the outcome. System calls are used directly where the helpers refuse to
 * go, such as overlong names and locked files, and those tests undo by hand what the recursive
 * clean-up could not remove. Two pieces of process-wide state, the log handler and the table of
 * rename calls, are swapped for a while and must be restored before the objects they point to are
 * gone.
 */
#include "base/files/file_util.h"

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/logging.h"
#include "base/test/file_links.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace base {

namespace {

// The paths below |root|, relative to it, with '/' between components.
std::set<std::wstring> ListTree(const FilePath& root) {
  // A set makes comparisons independent of the order in which the system lists entries. An empty
  // folder gives an empty set.
  std::set<std::wstring> entries;
  FileEnumerator enumerator(
      root, true, FileEnumerator::FILES | FileEnumerator::DIRECTORIES);
  for (FilePath path = enumerator.Next(); !path.empty();
       path = enumerator.Next()) {
    // The extra 1 skips the separator after |root|, so |root| must not end in one. With root
    // "C:\t" (4 characters), "C:\t\sub\x.txt" is cut at 5 and gives "sub\x.txt", stored as
    // "sub/x.txt".
    std::wstring relative = path.value().substr(root.value().size() + 1);
    for (wchar_t& c : relative) {
      if (c == L'\\')
        c = L'/';
    }
    entries.insert(relative);
  }
  return entries;
}

// gtest builds a new fixture object for each test, so tests share no files. Paths must be built
// from root() after SetUp has run, because the folder has no name before that.
class FileUtilTest : public testing::Test {
 protected:
  // A fatal failure here keeps gtest from running the test body, which would otherwise work on an
  // unset path.
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  const FilePath& root() const { return temp_dir_.GetPath(); }

  // Creates the file |path| (relative names are taken below root()),
  // with its folders.
  FilePath MakeFile(const std::wstring& relative,
                    const std::string& contents = "data") {
    FilePath path = root().Append(relative);
    // EXPECT is used because ASSERT needs a function that returns void. CreateDirectory also makes
    // missing parents and accepts existing folders, so several files can be put in one folder by
    // repeated calls.
    EXPECT_TRUE(CreateDirectory(path.DirName()));
    // WriteFile returns the byte count, or -1 on failure, so the default contents must give 4. An
    // existing file is truncated first, which lets a test call this again for the same name.
    EXPECT_EQ(static_cast<int>(contents.size()),
              WriteFile(path, contents.data(), contents.size()));
    return path;
  }

  // Makes missing parents as well, so L"outer\\inner" needs no earlier call for L"outer". A folder
  // that already exists counts as success.
  FilePath MakeDir(const std::wstring& relative) {
    FilePath path = root().Append(relative);
    EXPECT_TRUE(CreateDirectory(path));
    return path;
  }

  // A failed read is recorded with the path but does not stop the test; the caller's comparison
  // still runs on whatever was read.
  static std::string Contents(const FilePath& path) {
    std::string contents;
    EXPECT_TRUE(ReadFileToString(path, &contents)) << path.value();
    return contents;
  }

  // Its clean-up is a recursive delete with the same limits as DeleteFile, so entries out of reach
  // of that delete have to be removed by the test itself.
  ScopedTempDir temp_dir_;
};

// Deleting -------------------------------------------------------------------

TEST_F(FileUtilTest, DeleteSimpleCases) {
  // The rows differ in the error GetFileAttributesW reports: file or path not found means nothing
  // is there and counts as success, while another error, as for a malformed name, does not. '<'
  // and '|' are not the wildcards DeleteFile looks for, so those names reach that call too.
  struct Case {
    const char* name;
    FilePath path;
    bool result;
  } const kCases[] = {
      {"empty path", FilePath(), true},
      {"missing file", root().Append(L"missing"), true},
      {"missing folder", root().Append(L"nowhere").Append(L"missing"), true},
      // A name that cannot exist is not "already deleted".
      {"invalid name", root().Append(L"a<b"), false},
      {"invalid name in wildcard-free folder", root().Append(L"a|b"), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both values of the flag must agree, since these paths return before DeleteFile looks at
    // |recursive|.
    EXPECT_EQ(c.result, DeleteFile(c.path, false));
    EXPECT_EQ(c.result, DeleteFile(c.path, true));
  }
}

// Both files take the single-file branch of DeleteFile, which reads the attributes, clears the
// read-only bit if it is set and only then calls DeleteFileW.
TEST_F(FileUtilTest, DeleteFileAndReadOnlyFile) {
  FilePath file = MakeFile(L"plain.txt");
  EXPECT_TRUE(DeleteFile(file, false));
  EXPECT_FALSE(PathExists(file));

  FilePath read_only = MakeFile(L"read_only.txt");
  ASSERT_TRUE(
      ::SetFileAttributesW(read_only.value().c_str(), FILE_ATTRIBUTE_READONLY));
  // The attribute alone keeps the file: DeleteFile must clear it.
  ASSERT_FALSE(::DeleteFileW(read_only.value().c_str()));
  EXPECT_TRUE(DeleteFile(read_only, false));
  EXPECT_FALSE(PathExists(read_only));
}

TEST_F(FileUtilTest, DeleteFileInUseFails) {
  FilePath file = MakeFile(L"busy.txt");
  // A share mode of 0 denies other opens, including the one a delete needs. The handle is closed
  // before the test ends so that the clean-up can remove the file.
  HANDLE handle = ::CreateFileW(file.value().c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  EXPECT_FALSE(DeleteFile(file, false));
  ::CloseHandle(handle);
  EXPECT_TRUE(PathExists(file));
}

TEST_F(FileUtilTest, DeleteTooLongPathFailsAndKeepsTheFile) {
  // Build a real file whose path is at least 260 characters long; the
  // "\\?\" form lets the system reach it.
  FilePath dir = root();
  // A pass adds 41 characters, a separator and 40 letters, and the loop ends with at least
  // kMaxPathLength - 20. The file name adds 31 more, so the full path ends at least 11 over the
  // limit while its single names stay short enough for the file system.
  while (dir.value().size() < kMaxPathLength - 20)
    dir = dir.Append(std::wstring(40, L'd'));
  std::wstring long_dir = L"\\\\?\\" + dir.value();
  // Create the chain of folders one by one.
  std::vector<std::wstring> chain;
  // Walks from the deepest folder up to root() and inserts at the front, so parents come first:
  // CreateDirectoryW makes one level at a time. The loop ends because |dir| was built by appending
  // to root().
  for (FilePath p = dir; p != root(); p = p.DirName())
    chain.insert(chain.begin(), L"\\\\?\\" + p.value());
  for (const std::wstring& folder : chain)
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  FilePath file = dir.Append(std::wstring(30, L'f'));
  ASSERT_GE(file.value().size(), kMaxPathLength);
  std::wstring long_file = L"\\\\?\\" + file.value();
  HANDLE handle = ::CreateFileW(long_file.c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  ::CloseHandle(handle);

  // DeleteFile must turn the path down by its length before asking the system. The plain form
  // could be reported as not found, and that would count as already deleted although the file is
  // there.
  EXPECT_FALSE(DeleteFile(file, false));
  EXPECT_FALSE(DeleteFile(file, true));
  // The lookup needs the prefixed form; the plain path would fail even with the file in place and
  // prove nothing.
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(long_file.c_str()));

  // The recursive clean-up cannot reach this deep either: undo by hand.
  EXPECT_TRUE(::DeleteFileW(long_file.c_str()));
  // Deepest folder first, since RemoveDirectoryW removes only empty folders.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    EXPECT_TRUE(::RemoveDirectoryW(it->c_str()));
}

TEST_F(FileUtilTest, DeleteFolder) {
  FilePath empty = MakeDir(L"empty");
  EXPECT_TRUE(DeleteFile(empty, false));
  EXPECT_FALSE(PathExists(empty));

  FilePath full = MakeDir(L"full");
  MakeFile(L"full\\a.txt");
  MakeFile(L"full\\sub\\b.txt");
  // Two levels below |full|, so the recursive delete has to descend more than once and clear a
  // read-only bit far from the path it was given.
  FilePath read_only = MakeFile(L"full\\sub\\deeper\\c.txt");
  ASSERT_TRUE(
      ::SetFileAttributesW(read_only.value().c_str(), FILE_ATTRIBUTE_READONLY));
  // The attribute alone keeps the file: its deletion must clear it.
  ASSERT_FALSE(::DeleteFileW(read_only.value().c_str()));

  // Without recursion a folder with contents stays.
  EXPECT_FALSE(DeleteFile(full, false));
  // The deepest file is checked because a delete that emptied the folder before giving up would
  // have removed it.
  EXPECT_TRUE(PathExists(read_only));

  // DeleteMatches empties the folder from the inside out with the pattern "*", and
  // RemoveDirectoryW then takes the empty folder itself.
  EXPECT_TRUE(DeleteFile(full, true));
  EXPECT_FALSE(PathExists(full));
}

// Read-only folders go as well, named or met in a recursive delete.
TEST_F(FileUtilTest, DeleteReadOnlyFolder) {
  // The read-only bit is cleared in two places: DeleteFile does it for the path it is given,
  // DeleteMatches for entries it meets. |named| covers the first and |inner| the second.
  FilePath named = MakeDir(L"named");
  FilePath inner = MakeDir(L"outer\\inner");
  MakeFile(L"outer\\inner\\a.txt");
  for (const FilePath& folder : {named, inner}) {
    ASSERT_TRUE(
        ::SetFileAttributesW(folder.value().c_str(), FILE_ATTRIBUTE_READONLY));
  }
  // SetFileAttributesW can report success without the bit being kept, so it is read back before
  // the test relies on it.
  if (!(::GetFileAttributesW(named.value().c_str()) &
        FILE_ATTRIBUTE_READONLY)) {
    GTEST_SKIP() << "the file system keeps no read-only attribute on folders "
                    "(Wine running as root), so they cannot refuse deletion";
  }

  EXPECT_TRUE(DeleteFile(named, false));
  EXPECT_FALSE(PathExists(named));
  EXPECT_TRUE(DeleteFile(root().Append(L"outer"), true));
  EXPECT_FALSE(PathExists(root().Append(L"outer")));
}

// A wildcard in the last component makes DeleteFile split the path into a folder and a pattern.
// The pattern picks entries of that folder alone: "?.txt" takes a.txt but not sub/x.txt, and the
// recursive "*.tmp" takes sub.tmp with y.txt inside, because below a match the pattern becomes
// "*".
TEST_F(FileUtilTest, DeleteWildcards) {
  struct Case {
    const char* name;
    const wchar_t* pattern;
    bool recursive;
    // What ListTree must return afterwards, so a folder that stays is listed along with its
    // contents.
    std::set<std::wstring> left;
  } const kCases[] = {
      {"star",
       L"*",
       false,
       {L"sub", L"sub/x.txt", L"sub.tmp", L"sub.tmp/y.txt"}},
      {"star recursive", L"*", true, {}},
      {"tmp files",
       L"*.tmp",
       false,
       {L"a.txt", L"sub", L"sub/x.txt", L"sub.tmp", L"sub.tmp/y.txt"}},
      // A matching folder goes with everything in it.
      {"tmp recursive", L"*.tmp", true, {L"a.txt", L"sub", L"sub/x.txt"}},
      {"question mark",
       L"?.txt",
       false,
       {L"b.tmp", L"sub", L"sub/x.txt", L"sub.tmp", L"sub.tmp/y.txt"}},
  };
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A separate folder for each row, case0, case1 and so on, keeps the deletions of one row out
    // of the listing of the next.
    std::wstring folder = L"case" + std::to_wstring(index++);
    MakeFile(folder + L"\\a.txt");
    MakeFile(folder + L"\\b.tmp");
    MakeFile(folder + L"\\sub\\x.txt");
    MakeFile(folder + L"\\sub.tmp\\y.txt");
    FilePath dir = root().Append(folder);

    // Success is expected even when a matching folder is left alone. For "*.tmp" without recursion
    // b.tmp is deleted, sub.tmp is skipped, and the result is still true.
    EXPECT_TRUE(DeleteFile(dir.Append(c.pattern), c.recursive));
    // The folder that holds the matches is never a match itself, not even for a recursive "*".
    EXPECT_TRUE(DirectoryExists(dir));
    EXPECT_EQ(c.left, ListTree(dir));
  }
}

// Whether a link can be removed depends on the system, so |deleted| records the first outcome and
// the second delete must agree with it. If the tree went, the link is missing and deleting it
// succeeds trivially; if not, removing the link fails again. The file behind the link must survive
// either way.
TEST_F(FileUtilTest, RecursiveDeleteRemovesLinksNotTheirTargets) {
  FilePath outside = MakeDir(L"outside");
  FilePath kept = MakeFile(L"outside\\keep.txt");
  FilePath tree = MakeDir(L"tree");
  MakeFile(L"tree\\own.txt");
  FilePath link = tree.Append(L"link");
  if (!CreateFolderLink(link, outside))
    GTEST_SKIP() << "no way to make a folder link here";

  // The walk sees the link but never enters it.
  bool deleted = DeleteFile(tree, true);
  EXPECT_TRUE(PathExists(kept));
  if (deleted) {
    EXPECT_FALSE(PathExists(tree));
  } else {
    // Wine cannot remove a host symbolic link from a Windows program, so
    // the delete stops there; what it must never do is empty the target.
    EXPECT_TRUE(PathExists(link));
  }

  // The link itself as the path to delete.
  EXPECT_EQ(deleted, DeleteFile(link, true));
  EXPECT_TRUE(PathExists(kept));

  // Wildcard walks treat links the same way.
  DeleteFile(tree.Append(L"*"), true);
  // The result of the wildcard delete is not checked, as it depends on whether the link can be
  // removed here; the target must be intact regardless.
  EXPECT_TRUE(PathExists(kept));

  // A Windows program cannot remove a host link: let the host do it.
  if (PathExists(link)) {
    // Has to happen before the fixture goes, or the recursive clean-up would stop at the link and
    // leave the temporary folder behind.
    EXPECT_TRUE(RemoveHostSymlink(link));
  }
}

// The link helpers above live here, so the enumerator's handling of links is
// tested here too.
TEST_F(FileUtilTest, EnumeratorReturnsLinksButNeverEntersThem) {
  FilePath outside = MakeDir(L"outside");
  MakeFile(L"outside\\inside_target.txt");
  FilePath tree = MakeDir(L"tree");
  MakeFile(L"tree\\own.txt");
  FilePath link = tree.Append(L"link");
  if (!CreateFolderLink(link, outside))
    GTEST_SKIP() << "no way to make a folder link here";

  // An exact comparison: had the walk entered the link, "link/inside_target.txt" would be in the
  // set as well.
  EXPECT_EQ(std::set<std::wstring>({L"own.txt", L"link"}), ListTree(tree));

  // Asking for folders alone leaves out own.txt, so the link must come first and nothing after it;
  // no listing order is assumed.
  FileEnumerator enumerator(tree, true, FileEnumerator::DIRECTORIES);
  ASSERT_EQ(link, enumerator.Next());
  EXPECT_TRUE(enumerator.GetInfo().IsDirectory());
  // A folder link carries both bits. DeleteMatches depends on this and tests for a reparse point
  // before it tests for a folder, since the other order would empty the target.
  EXPECT_TRUE(enumerator.GetInfo().IsReparsePoint());
  EXPECT_TRUE(enumerator.Next().empty());

  if (!DeleteFile(link, false)) {
    EXPECT_TRUE(RemoveHostSymlink(link));
  }
}

// Copying and moving ---------------------------------------------------------

TEST_F(FileUtilTest, CopyFileUnsafe) {
  FilePath from = MakeFile(L"from.txt", "source");
  FilePath to = root().Append(L"to.txt");
  // Two attributes with different fates: the copy must lose the read-only bit and keep the hidden
  // one, which shows that only one bit is cleared.
  ASSERT_TRUE(::SetFileAttributesW(
      from.value().c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

  ASSERT_TRUE(internal::CopyFileUnsafe(from, to));
  EXPECT_EQ("source", Contents(to));
  DWORD attributes = ::GetFileAttributesW(to.value().c_str());
  EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);

  // An existing target is overwritten.
  ASSERT_TRUE(
      ::SetFileAttributesW(from.value().c_str(), FILE_ATTRIBUTE_NORMAL));
  // The source had to lose both attributes first, because WriteFile opens with CREATE_ALWAYS,
  // which Windows refuses for an existing read-only or hidden file.
  ASSERT_EQ(3, WriteFile(from, "new", 3));
  EXPECT_TRUE(internal::CopyFileUnsafe(from, to));
  // "new" is shorter than "source", so a copy that failed to cut the old tail would read "newrce".
  EXPECT_EQ("new", Contents(to));

  // The system would resolve this path to the existing from.txt; the refusal comes from the parent
  // reference, before the system is asked.
  EXPECT_FALSE(internal::CopyFileUnsafe(
      root().Append(L"sub").Append(L"..").Append(L"from.txt"), to));
  EXPECT_FALSE(internal::CopyFileUnsafe(from, root().Append(L"..")));
  EXPECT_FALSE(internal::CopyFileUnsafe(root().Append(L"missing"), to));
}

// A copy that may only make a new file says why it could not.
TEST_F(FileUtilTest, CopyFileToNewNameUnsafe) {
  const FilePath from = MakeFile(L"from.txt", "source");
  const FilePath taken = MakeFile(L"taken.txt", "old");
  ASSERT_TRUE(
      ::SetFileAttributesW(from.value().c_str(), FILE_ATTRIBUTE_HIDDEN));
  // The rows run in order on the same folder, and the first leaves new.txt for the checks after
  // the loop. ERROR_BAD_PATHNAME is the function's own answer for a path it will not pass on; the
  // other failures come from CopyFileW.
  const struct {
    FilePath from;
    FilePath to;
    DWORD error;
  } cases[] = {
      {from, root().Append(L"new.txt"), ERROR_SUCCESS},
      {from, taken, ERROR_FILE_EXISTS},
      {from, root().Append(L"no folder").Append(L"new.txt"),
       ERROR_PATH_NOT_FOUND},
      {root().Append(L"missing"), root().Append(L"other.txt"),
       ERROR_FILE_NOT_FOUND},
      {root().Append(L"sub").Append(L"..").Append(L"from.txt"),
       root().Append(L"third.txt"), ERROR_BAD_PATHNAME},
      {from, root().Append(L"sub").Append(L"..").Append(L"fourth.txt"),
       ERROR_BAD_PATHNAME},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.to.value());
    // The reason is the return value, so unlike with most calls here GetLastError() is not
    // consulted.
    EXPECT_EQ(test.error,
              internal::CopyFileToNewNameUnsafe(test.from, test.to));
  }
  EXPECT_EQ("source", Contents(root().Append(L"new.txt")));
  EXPECT_TRUE(::GetFileAttributesW(root().Append(L"new.txt").value().c_str()) &
              FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ("old", Contents(taken));
  // A failed copy must not create the missing parent folder on its way.
  EXPECT_FALSE(PathExists(root().Append(L"no folder")));
  EXPECT_FALSE(PathExists(root().Append(L"fourth.txt")));
}

TEST_F(FileUtilTest, CopyDirectoryIntoNewAndExistingFolders) {
  MakeFile(L"src\\a.txt", "A");
  // A read-only source goes through CopyFileUnsafe, which clears the bit on the copy, while a.txt
  // takes the shorter route of a bare CopyFileW. Both branches of CopyTreeFile are thus used.
  FilePath read_only = MakeFile(L"src\\sub\\b.txt", "B");
  // Without files in it, this folder reaches the copy only if folders are created as entries in
  // their own right.
  MakeDir(L"src\\empty");
  FilePath src = root().Append(L"src");
  ASSERT_TRUE(
      ::SetFileAttributesW(read_only.value().c_str(), FILE_ATTRIBUTE_READONLY));
  const std::set<std::wstring> kTree = {L"a.txt", L"sub", L"sub/b.txt",
                                        L"empty"};

  // A new target receives the contents.
  FilePath fresh = root().Append(L"fresh");
  ASSERT_TRUE(CopyDirectory(src, fresh));
  EXPECT_EQ(kTree, ListTree(fresh));
  FilePath copied = fresh.Append(L"sub").Append(L"b.txt");
  EXPECT_EQ("B", Contents(copied));
  // Copies are never read-only.
  EXPECT_FALSE(::GetFileAttributesW(copied.value().c_str()) &
               FILE_ATTRIBUTE_READONLY);

  // An existing folder receives the source folder itself.
  FilePath existing = MakeDir(L"existing");
  // The base that is cut from source paths depends on the target. For a new target it is |src|, so
  // src\sub\b.txt becomes fresh\sub\b.txt; for an existing one it is the parent of |src|, which
  // gives existing\src\sub\b.txt.
  ASSERT_TRUE(CopyDirectory(src, existing));
  EXPECT_EQ(kTree, ListTree(existing.Append(L"src")));

  // Copying again overwrites what is there.
  ASSERT_EQ(1, WriteFile(src.Append(L"a.txt"), "Z", 1));
  // Works a second time because existing folders are accepted and the first copy of b.txt was not
  // left read-only, which would have blocked overwriting it.
  ASSERT_TRUE(CopyDirectory(src, existing));
  EXPECT_EQ("Z", Contents(existing.Append(L"src").Append(L"a.txt")));

  EXPECT_FALSE(CopyDirectory(root().Append(L"missing"), fresh));
}

TEST_F(FileUtilTest, CopyDirectoryNeverCopiesIntoItself) {
  FilePath source = MakeDir(L"Foo");
  MakeFile(L"Foo\\f.txt");
  MakeDir(L"Foo\\existing");
  std::wstring lower = source.value();
  // The replaced length is that of "Foo", so the result names the same folder in another case.
  lower.replace(lower.size() - 3, 3, L"foo");

  // The check is made on where the copy would land. root() exists, so the copy would land at
  // root()\Foo, the source itself, and is refused. "Foobar" starts with "Foo", but the next
  // character is 'b' and not a separator, so it is a sibling and allowed; "Fo" is shorter than the
  // source and cannot lie below it.
  struct Case {
    const char* name;
    FilePath to;
    bool result;
  } const kCases[] = {
      {"below, other case", FilePath(lower).Append(L"sub"), false},
      {"below, existing", source.Append(L"existing"), false},
      {"itself", source, false},
      {"itself, other case", FilePath(lower), false},
      {"its own folder (would copy onto itself)", root(), false},
      {"with forward slashes", FilePath(lower + L"/sub"), false},
      {"sibling sharing a prefix", root().Append(L"Foobar"), true},
      {"sibling that is a prefix", root().Append(L"Fo"), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, CopyDirectory(source, c.to));
  }
  // The refusal comes before the first folder is created, so the rejected rows leave no trace in
  // the source.
  EXPECT_FALSE(PathExists(source.Append(L"sub")));
  EXPECT_EQ(std::set<std::wstring>({L"f.txt", L"existing"}), ListTree(source));
  EXPECT_TRUE(PathExists(root().Append(L"Foobar").Append(L"f.txt")));
}

TEST_F(FileUtilTest, CopyDirectoryRefusesTooLongPaths) {
  FilePath source = MakeDir(L"src");
  // The last name alone has kMaxPathLength characters, so the path is over the limit wherever the
  // temporary folder is.
  FilePath long_target = root().Append(std::wstring(kMaxPathLength, L'x'));
  EXPECT_FALSE(CopyDirectory(source, long_target));
}

// A folder whose name ends in a dot can be made only in the "\\?\" form;
// the plain form drops the dot, so that folder can no longer be searched.
TEST_F(FileUtilTest, CopyDirectoryFailsWhenAFolderCannotBeSearched) {
  MakeFile(L"src\\a.txt", "A");
  // Joined as plain text because the "\\?\" form is passed on without clean-up: it needs
  // backslashes, and the final dot must survive.
  const std::wstring dotted = L"\\\\?\\" + root().value() + L"\\src\\sub.";
  const std::wstring dotted_file = dotted + L"\\b.txt";
  ASSERT_TRUE(::CreateDirectoryW(dotted.c_str(), nullptr));
  {
    // The inner scope closes the handle before the copy starts; it was opened with no sharing and
    // would get in the way of the copy and the clean-up.
    win::ScopedHandle file(::CreateFileW(dotted_file.c_str(), GENERIC_WRITE, 0,
                                         nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file.IsValid());
  }
  // The recursive delete of the temporary folder cannot reach them either.
  struct RemoveDotted {
    // A destructor runs on whatever way the test is left, and before the fixture's own clean-up.
    // The file goes first, since the folder must be empty to be removed.
    ~RemoveDotted() {
      ::DeleteFileW(file->c_str());
      ::RemoveDirectoryW(folder->c_str());
    }
    // Points to a string declared earlier in the test; locals are destroyed in reverse order, so
    // the string is still there when the destructor runs.
    const std::wstring* file;
    const std::wstring* folder;
  } remove_dotted{&dotted_file, &dotted};

  ::SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(CopyDirectory(root().Append(L"src"), root().Append(L"copy")));
  // The walk ends as if it were complete, so CopyDirectory asks the enumerator for its error and
  // sets it as the last error. The reset before the call rules out a value left from earlier.
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), ::GetLastError());
}

// Moving a folder onto an existing one fails: it never nests the source in
// the target, as a copy would.
TEST_F(FileUtilTest, MoveFolderOntoExistingFolderChangesNothing) {
  MakeFile(L"a\\a.txt", "A");
  MakeFile(L"b\\b.txt", "B");
  EXPECT_FALSE(Move(root().Append(L"a"), root().Append(L"b")));
  // The file names differ between the folders, so a merge or a nested copy would show up in one of
  // the two listings.
  EXPECT_EQ(std::set<std::wstring>{L"a.txt"}, ListTree(root().Append(L"a")));
  EXPECT_EQ(std::set<std::wstring>{L"b.txt"}, ListTree(root().Append(L"b")));
}

// Renames that fail with a given error; nothing else is asked of it.
class FailingRenames : public internal::FileMoveCalls {
 public:
  // |error| must not be ERROR_SUCCESS, which callers would take for a rename that was done.
  explicit FailingRenames(DWORD error) : error_(error) {}

  // Touches nothing on disk. The reason is returned and not put in the last error, as
  // FileMoveCalls reports failures through its results.
  DWORD Rename(const FilePath& from, const FilePath& to) override {
    return error_;
  }
  DWORD RenameWithFlags(const FilePath& from,
                        const FilePath& to,
                        DWORD flags) override {
    return error_;
  }
  // Moving a folder has no use for a replace, so a call here fails the test. The error returned
  // keeps the caller from going on as if it had worked.
  DWORD Replace(const FilePath& replaced,
                const FilePath& replacement) override {
    ADD_FAILURE() << "unexpected replace";
    return ERROR_INVALID_FUNCTION;
  }

 private:
  const DWORD error_;
};

// Only a folder bound for another volume is copied and deleted; after any
// other failure (here a file inside in use, which does not stop a rename on
// every system) both folders stay as they were.
TEST_F(FileUtilTest, FolderMoveCopiesOnlyAcrossVolumes) {
  // MoveUnsafe falls back to copy and delete for one error alone, and then only if the source is a
  // folder and the target is missing. The first row meets these conditions; the others break one
  // each.
  struct Case {
    const char* name;
    DWORD error;
    bool target_exists;
    bool moved;
  } const kCases[] = {
      {"other volume", ERROR_NOT_SAME_DEVICE, false, true},
      {"other volume, existing target", ERROR_NOT_SAME_DEVICE, true, false},
      {"file in use", ERROR_SHARING_VIOLATION, false, false},
      {"access denied", ERROR_ACCESS_DENIED, false, false},
  };
  const FilePath from = root().Append(L"from");
  const FilePath to = root().Append(L"to");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Needed after the row that succeeds, which leaves |to| behind; the next rows would otherwise
    // start with a target they do not expect. A missing folder counts as deleted, so the first
    // pass is fine.
    ASSERT_TRUE(DeleteFile(to, true));
    MakeFile(L"from\\sub\\f.txt", "F");
    if (c.target_exists)
      MakeDir(L"to");
    // Declared before the scope object so that it is destroyed after it: the process-wide pointer
    // is put back while |renames| still exists.
    FailingRenames renames(c.error);
    internal::ScopedFileMoveCallsForTesting scoped_renames(&renames);

    ::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(c.moved, Move(from, to));
    if (c.moved) {
      EXPECT_FALSE(PathExists(from));
      EXPECT_EQ("F", Contents(to.Append(L"sub").Append(L"f.txt")));
    } else {
      // MoveUnsafe looks at the disk after the failed rename, which can change the last error, so
      // it has to put the rename's error back.
      EXPECT_EQ(c.error, ::GetLastError());
      EXPECT_EQ(std::set<std::wstring>({L"sub", L"sub/f.txt"}), ListTree(from));
      EXPECT_EQ(c.target_exists, PathExists(to));
      if (c.target_exists) {
        // A copy into an existing folder would have created "from" inside it.
        EXPECT_TRUE(ListTree(to).empty());
      }
    }
  }
}

TEST_F(FileUtilTest, MoveFilesAndFolders) {
  FilePath from = MakeFile(L"from.txt", "moved");
  FilePath to = MakeFile(L"to.txt", "old");
  // Unlike a folder, an existing file at the target is replaced by the move.
  ASSERT_TRUE(Move(from, to));
  EXPECT_FALSE(PathExists(from));
  EXPECT_EQ("moved", Contents(to));

  MakeFile(L"dir\\inner.txt", "inner");
  FilePath moved_dir = root().Append(L"moved_dir");
  ASSERT_TRUE(Move(root().Append(L"dir"), moved_dir));
  EXPECT_EQ("inner", Contents(moved_dir.Append(L"inner.txt")));

  // Windows folds a\..\to.txt to the existing to.txt without looking for "a", so the failure has
  // to come from the parent reference and not from a missing source.
  EXPECT_FALSE(Move(root().Append(L"a").Append(L"..").Append(L"to.txt"),
                    root().Append(L"x.txt")));
  EXPECT_TRUE(PathExists(to));
}

// The reason for a failed rename must reach the caller, so the last error is cleared first and
// then compared.
TEST_F(FileUtilTest, FailedMoveKeepsTheMoveError) {
  ::SetLastError(0);
  EXPECT_FALSE(internal::MoveUnsafe(root().Append(L"missing"),
                                    root().Append(L"target")));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ::GetLastError());

  FilePath long_path = root().Append(std::wstring(kMaxPathLength, L'x'));
  // An overlong path is turned down before the rename. No error is compared, because that branch
  // sets none.
  EXPECT_FALSE(internal::MoveUnsafe(long_path, root().Append(L"target")));
}

TEST_F(FileUtilTest, ReplaceFile) {
  FilePath from = MakeFile(L"from.txt", "first");
  FilePath to = root().Append(L"to.txt");
  // Onto a missing file: a move.
  ASSERT_TRUE(ReplaceFile(from, to));
  EXPECT_FALSE(PathExists(from));
  EXPECT_EQ("first", Contents(to));

  // Onto an existing file: a replace.
  from = MakeFile(L"from.txt", "second");
  // The plain rename tried first fails because to.txt exists, and that sends ReplaceFile on to the
  // system's replace.
  ASSERT_TRUE(ReplaceFile(from, to));
  EXPECT_FALSE(PathExists(from));
  EXPECT_EQ("second", Contents(to));

  EXPECT_FALSE(ReplaceFile(root().Append(L"missing"), to));
  // With no source, neither the rename nor the replace can work, and the old target must come
  // through unharmed.
  EXPECT_EQ("second", Contents(to));
}

// Folders and temporary files ------------------------------------------------

TEST_F(FileUtilTest, CreateDirectoryWithParents) {
  FilePath deep = root().Append(L"a").Append(L"b").Append(L"c");
  File::Error error = File::FILE_OK;
  // The call recurses upwards until it meets a folder that exists, here root(), then creates a, b
  // and c on the way back.
  ASSERT_TRUE(CreateDirectoryAndGetError(deep, &error));
  EXPECT_TRUE(DirectoryExists(deep));
  // Existing folders are fine.
  EXPECT_TRUE(CreateDirectory(deep));
  EXPECT_TRUE(CreateDirectory(root()));

  FilePath file = MakeFile(L"file.txt");
  // |error| is written on failure only, so it still holds FILE_OK at this point.
  EXPECT_FALSE(CreateDirectoryAndGetError(file, &error));
  EXPECT_EQ(File::FILE_ERROR_NOT_A_DIRECTORY, error);
  // The recursion checks the parent first, finds a file there and gives up before it creates
  // anything.
  EXPECT_FALSE(CreateDirectoryAndGetError(file.Append(L"below"), &error));
  EXPECT_FALSE(CreateDirectory(file.Append(L"below")));
}

TEST_F(FileUtilTest, CreateDirectoryOnMissingDriveFails) {
  DWORD drives = ::GetLogicalDrives();
  wchar_t letter = 0;
  // Bit 0 of the mask stands for A, so 25 is Z and 3 is D. The search runs downwards, stops at the
  // first free letter and leaves A to C alone.
  for (int i = 25; i >= 3 && !letter; --i) {
    if (!(drives & (1u << i)))
      letter = static_cast<wchar_t>(L'A' + i);
  }
  ASSERT_TRUE(letter);
  std::wstring path = std::wstring(1, letter) + L":\\zorvi\\dir";
  File::Error error = File::FILE_OK;
  EXPECT_FALSE(CreateDirectoryAndGetError(FilePath(path), &error));
  // The recursion climbs to the root of the drive, whose DirName() is itself. That is where it
  // stops with this error, without trying to create a folder.
  EXPECT_EQ(File::FILE_ERROR_NOT_FOUND, error);
}

TEST_F(FileUtilTest, TempFilesAndFolders) {
  FilePath temp_dir;
  ASSERT_TRUE(GetTempDir(&temp_dir));
  EXPECT_TRUE(DirectoryExists(temp_dir));
  // GetTempPathW returns a trailing backslash, which GetTempDir strips. The comparison with
  // DirName() further down relies on that.
  EXPECT_FALSE(FilePath::IsSeparator(temp_dir.value().back()));

  FilePath in_dir;
  ASSERT_TRUE(CreateTemporaryFileInDir(root(), &in_dir));
  // The file path comes back in its long form when the system can give one, so this comparison
  // also needs root() in long form.
  EXPECT_EQ(root(), in_dir.DirName());
  // Starts at -1 so that the expected 0 can only come from the call.
  int64_t size = -1;
  ASSERT_TRUE(GetFileSize(in_dir, &size));
  EXPECT_EQ(0, size);

  FilePath in_temp;
  ASSERT_TRUE(CreateTemporaryFile(&in_temp));
  EXPECT_TRUE(PathExists(in_temp));
  // This file lies outside root(), so the fixture will not remove it.
  EXPECT_TRUE(DeleteFile(in_temp, false));

  EXPECT_FALSE(CreateTemporaryFileInDir(root().Append(L"missing"), &in_dir));

  FilePath dir1, dir2;
  ASSERT_TRUE(CreateTemporaryDirInDir(root(), L"prefix", &dir1));
  ASSERT_TRUE(CreateTemporaryDirInDir(root(), L"prefix", &dir2));
  // Prefix and process id are the same for both, so the random part of the name has to tell them
  // apart.
  EXPECT_NE(dir1, dir2);
  EXPECT_TRUE(DirectoryExists(dir1));
  EXPECT_EQ(0u, dir1.BaseName().value().find(L"prefix"));

  FilePath new_temp;
  ASSERT_TRUE(CreateNewTempDirectory(L"zorvi_test", &new_temp));
  EXPECT_EQ(temp_dir, new_temp.DirName());
  // A delete without recursion is enough, as the new folder is empty.
  EXPECT_TRUE(DeleteFile(new_temp, false));
}

TEST_F(FileUtilTest, HomeAndCurrentFolders) {
  FilePath home = GetHomeDir();
  EXPECT_FALSE(home.empty());
  EXPECT_TRUE(DirectoryExists(home));

  FilePath current;
  ASSERT_TRUE(GetCurrentDirectory(&current));
  wchar_t buffer[MAX_PATH];
  ASSERT_TRUE(::GetCurrentDirectoryW(MAX_PATH, buffer));
  EXPECT_EQ(FilePath(buffer).StripTrailingSeparators(), current);
}

TEST_F(FileUtilTest, MakeAbsoluteFilePath) {
  FilePath current;
  ASSERT_TRUE(GetCurrentDirectory(&current));
  // The path is resolved as text, so "a" need not exist in the current folder.
  EXPECT_EQ(current.Append(L"b"), MakeAbsoluteFilePath(FilePath(L"a\\..\\b")));
  EXPECT_EQ(FilePath(L"C:\\x\\z"),
            MakeAbsoluteFilePath(FilePath(L"C:\\x\\y\\..\\z")));
}

// Tests and information ------------------------------------------------------

TEST_F(FileUtilTest, ExistenceTests) {
  FilePath file = MakeFile(L"file.txt");
  struct Case {
    FilePath path;
    bool exists;
    bool is_dir;
  } const kCases[] = {
      {file, true, false},
      {root(), true, true},
      {root().Append(L"missing"), false, false},
      {FilePath(), false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path.value());
    EXPECT_EQ(c.exists, PathExists(c.path));
    EXPECT_EQ(c.is_dir, DirectoryExists(c.path));
  }
  // Tested by opening the folder with the right to add files, so nothing is written. The open
  // accepts existing paths only, which makes a missing folder not writable.
  EXPECT_TRUE(PathIsWritable(root()));
  EXPECT_FALSE(PathIsWritable(root().Append(L"missing")));
}

TEST_F(FileUtilTest, GetFileInfoAndSize) {
  FilePath file = MakeFile(L"file.txt", "0123456789");
  File::Info info;
  ASSERT_TRUE(GetFileInfo(file, &info));
  EXPECT_EQ(10, info.size);
  EXPECT_FALSE(info.is_directory);
  EXPECT_FALSE(info.last_modified.is_null());
  EXPECT_FALSE(info.creation_time.is_null());

  ASSERT_TRUE(GetFileInfo(root(), &info));
  EXPECT_TRUE(info.is_directory);

  // A value no call here would produce: finding it again after the failure shows that the output
  // was left alone.
  int64_t size = 42;
  EXPECT_FALSE(GetFileSize(root().Append(L"missing"), &size));
  EXPECT_EQ(42, size);
  ASSERT_TRUE(GetFileSize(file, &size));
  EXPECT_EQ(10, size);
}

// Whole-file reads and writes ------------------------------------------------

TEST_F(FileUtilTest, WriteAndReadFile) {
  FilePath file = root().Append(L"file.bin");
  // Nothing is written, but opening with CREATE_ALWAYS still creates the file.
  EXPECT_EQ(0, WriteFile(file, "", 0));
  EXPECT_TRUE(PathExists(file));
  EXPECT_EQ("", Contents(file));

  EXPECT_EQ(6, WriteFile(file, "abcdef", 6));
  char buffer[16];
  EXPECT_EQ(4, ReadFile(file, buffer, 4));
  // The read adds no terminating zero, so the length has to be given.
  EXPECT_EQ("abcd", std::string(buffer, 4));
  // Asking for 16 bytes of a 6-byte file is no error; the count says how much of the buffer is
  // filled.
  EXPECT_EQ(6, ReadFile(file, buffer, sizeof(buffer)));
  EXPECT_EQ(-1, ReadFile(root().Append(L"missing"), buffer, 4));
  // Refused before the conversion to DWORD, where -1 would turn into 4294967295.
  EXPECT_EQ(-1, ReadFile(file, buffer, -1));

  // Writing truncates.
  EXPECT_EQ(2, WriteFile(file, "xy", 2));
  EXPECT_EQ("xy", Contents(file));

  EXPECT_EQ(-1, WriteFile(root(), "xy", 2));
  // The size is checked before the file is opened, since opening it would already have emptied it.
  EXPECT_EQ(-1, WriteFile(file, "xy", -1));
}

// The log handler is a plain function without room for context, so it finds its destination here.
// Null means lines are not collected; reset it before the vector it points to goes away.
std::vector<std::string>* g_log_lines = nullptr;

// Keeps lines logged from the file helpers alone, so messages from elsewhere cannot upset the
// count. The text before |message_start| is the log prefix, which varies from run to run, and is
// cut off.
bool CaptureLogLine(int severity,
                    const char* file,
                    int line,
                    size_t message_start,
                    const std::string& text) {
  if (g_log_lines && strstr(file, "file_util_win"))
    g_log_lines->push_back(text.substr(message_start));
  return true;
}

TEST_F(FileUtilTest, AppendToFile) {
  FilePath file = MakeFile(L"log.txt", "ab");
  EXPECT_TRUE(AppendToFile(file, "cd", 2));
  EXPECT_TRUE(AppendToFile(file, "", 0));
  EXPECT_EQ("abcd", Contents(file));

  std::vector<std::string> lines;
  g_log_lines = &lines;
  int old_level = logging::GetMinLogLevel();
  logging::LogMessageHandlerFunction old_handler =
      logging::GetLogMessageHandler();
  // VPLOG(1) logs at severity -1, so the minimum has to come down that far for the message to be
  // produced.
  logging::SetMinLogLevel(-1);
  logging::SetLogMessageHandler(&CaptureLogLine);

  FilePath missing = root().Append(L"missing.txt");
  EXPECT_FALSE(AppendToFile(missing, "x", 1));

  // Restored ahead of the checks below: a failing ASSERT leaves the test at once and would leave
  // the handler with a pointer to a destroyed vector.
  logging::SetLogMessageHandler(old_handler);
  logging::SetMinLogLevel(old_level);
  g_log_lines = nullptr;

  EXPECT_FALSE(PathExists(missing));
  ASSERT_EQ(1u, lines.size());
  // Position 0 means the message starts with this text. The system's description of the error
  // follows and is not compared, as its wording can vary.
  EXPECT_EQ(0u, lines[0].find("CreateFile failed for path " +
                              missing.AsUTF8Unsafe() + ": "))
      << lines[0];
}

TEST_F(FileUtilTest, ReadFileToStringWithMaxSize) {
  const std::string kTwenty = "01234567890123456789";
  FilePath twenty = MakeFile(L"twenty.txt", kTwenty);
  FilePath ten = MakeFile(L"ten.txt", kTwenty.substr(0, 10));
  FilePath empty = MakeFile(L"empty.txt", "");

  std::string contents = "junk";
  // Going over the limit is a failure, yet the first 10 bytes are still delivered in place of the
  // old contents.
  EXPECT_FALSE(ReadFileToStringWithMaxSize(twenty, &contents, 10));
  EXPECT_EQ(kTwenty.substr(0, 10), contents);

  // A file of exactly the maximum size is within the limit.
  EXPECT_TRUE(ReadFileToStringWithMaxSize(ten, &contents, 10));
  EXPECT_EQ(kTwenty.substr(0, 10), contents);

  EXPECT_TRUE(ReadFileToStringWithMaxSize(empty, &contents, 10));
  EXPECT_EQ("", contents);

  EXPECT_FALSE(ReadFileToStringWithMaxSize(twenty, &contents, 0));
  EXPECT_EQ("", contents);

  // Only asks whether the file can be read.
  EXPECT_TRUE(ReadFileToString(twenty, nullptr));

  contents = "junk";
  // A failed read must clear the string, so a caller that ignores the result does not go on with
  // old data.
  EXPECT_FALSE(ReadFileToString(root().Append(L"missing"), &contents));
  EXPECT_EQ("", contents);
  contents = "junk";
  EXPECT_FALSE(ReadFileToString(
      root().Append(L"sub").Append(L"..").Append(L"ten.txt"), &contents));
  EXPECT_EQ("", contents);
}

TEST_F(FileUtilTest, ReadFileToStringReadsManyBlocks) {
  std::string big(200000, '\0');
  // 7 is odd, so the low byte takes all 256 values before it repeats, zero included: indexes 0 and
  // 256 both give 0. Blocks that are lost, swapped or cut at a zero byte show up in the
  // comparison.
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7);
  FilePath file = MakeFile(L"big.bin", big);
  std::string contents;
  ASSERT_TRUE(ReadFileToString(file, &contents));
  EXPECT_EQ(big, contents);

  // The limit falls well inside the data, so a large read has to stop at exactly 100000 bytes.
  EXPECT_FALSE(ReadFileToStringWithMaxSize(file, &contents, 100000));
  EXPECT_EQ(big.substr(0, 100000), contents);
}

TEST_F(FileUtilTest, OpenFileSharesWithOthers) {
  FilePath file = MakeFile(L"shared.txt", "abc");
  // Sharing is agreed from both sides: this handle allows other readers, and OpenFile must in turn
  // allow an existing writer, which it does by opening with _SH_DENYNO.
  HANDLE writer = ::CreateFileW(file.value().c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  FILE* stream = OpenFile(file, "rb");
  ASSERT_TRUE(stream);
  char buffer[4] = {};
  EXPECT_EQ(3u, fread(buffer, 1, 3, stream));
  EXPECT_TRUE(CloseFile(stream));
  ::CloseHandle(writer);
  EXPECT_EQ(nullptr, OpenFile(root().Append(L"missing"), "rb"));
}

}  // namespace

}  // namespace base
