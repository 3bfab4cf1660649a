/*
 * Checks, on real files in a temporary folder, how a file is renamed aside, brought back by a
 * rollback and removed at commit. The fixture pins the clock, so that a set-aside name can be
 * written out in advance, and takes a text picture of the folder to compare before and after.
 * Operations run directly or through an OperationList; destroying one whose done() is still true
 * is what commits it, so scopes and the order of locals matter here. Two larger helpers serve the
 * harder cases: one takes entries out of the system's restart list, the other runs a copy of this
 * program as a child and talks to it through two named events.
 */
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/test/scoped_temp_dir.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/transactions/copy_file_operation.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/service/transactions/operation_test_util.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// Ends up in the temporary names: "data.txt" becomes "data.txt.1480000000.old". The literals in
// the tests repeat these digits and must change with it.
const time_t kFixedSeconds = 1480000000;

base::Time FixedTime() {
  return base::Time::FromTimeT(kFixedSeconds);
}

// One second later gives a different name, ending in ".1480000001.old", which shows which clock
// was asked.
base::Time LaterTime() {
  return base::Time::FromTimeT(kFixedSeconds + 1);
}

// Switches of the child that keeps a copy of this program running.
const char kChildReadySwitch[] = "ops-child-ready";
const char kChildQuitSwitch[] = "ops-child-quit";

// |share| decides what the operation can still do while the handle is open: without
// FILE_SHARE_DELETE the rename is refused, without FILE_SHARE_WRITE an open for writing is.
base::win::ScopedHandle OpenShared(const base::FilePath& path, DWORD share) {
  return base::win::ScopedHandle(
      ::CreateFileW(path.value().c_str(), GENERIC_READ, share, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

class DeleteFileOperationTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  base::FilePath Path(const wchar_t* relative) const {
    return temp_dir_.GetPath().Append(relative);
  }
  // Tests compare two of these texts to show that a failure or a rollback left the folder as it
  // was; an empty text stands for an empty folder.
  std::string Picture() const {
    return test::PictureOfFolder(temp_dir_.GetPath());
  }

  // Set before the test body runs and lifted after it, so operations local to a test never see the
  // system clock unless they override this one.
  DeleteFileOperation::ScopedClockForTesting clock_{&FixedTime};
  base::ScopedTempDir temp_dir_;
};

TEST_F(DeleteFileOperationTest, MissingFileIsNothingToDo) {
  {
    // Both options are on, yet neither may act: Do() returns before it chooses a name or sets
    // done_.
    DeleteFileOperation operation(Path(L"missing.txt"), true, true);
    OperationList sub_ops;
    EXPECT_TRUE(operation.Do(&sub_ops));
    EXPECT_FALSE(operation.done());
    EXPECT_TRUE(operation.moved_path().empty());
  }
  // With done() false the destructor does not commit. A commit would have looked for empty
  // parents, and this folder is empty.
  EXPECT_TRUE(base::DirectoryExists(temp_dir_.GetPath()));
}

TEST_F(DeleteFileOperationTest, MovesAsideAndRollbackRestores) {
  const base::FilePath file = Path(L"x\\launcher.exe");
  // The read-only attribute matters because the name ends in .exe: the in-use test must lift it to
  // open the file for writing, then put it back.
  ASSERT_TRUE(test::CreateTestFile(
      file, "old", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  const std::string before = Picture();

  OperationList done;
  auto operation = std::make_unique<DeleteFileOperation>(file, true, true);
  // The list takes the operation over below; this pointer is for reading moved_path() and is not
  // used after the rollback.
  DeleteFileOperation* raw = operation.get();
  ASSERT_TRUE(ExecuteOperation(&done, std::move(operation)));
  EXPECT_EQ(file.value() + L".1480000000.old", raw->moved_path().value());
  EXPECT_FALSE(base::PathExists(file));
  EXPECT_EQ("old", test::ReadTestFile(raw->moved_path()));

  RollbackOperations(&done);
  EXPECT_EQ(before, Picture());
}

// A clock override gives back the one before it when it ends.
TEST_F(DeleteFileOperationTest, ClockOverrideEndsWithItsScope) {
  const base::FilePath file = Path(L"data.txt");
  ASSERT_TRUE(test::CreateTestFile(file, "old"));
  const struct {
    bool later;
    const wchar_t* suffix;
  } kCases[] = {{true, L".1480000001.old"}, {false, L".1480000000.old"}};
  // The first round nests LaterTime inside the fixture's clock. When |later| ends with that round,
  // FixedTime must be back, which the second round proves by its suffix without setting a clock
  // itself.
  for (const auto& c : kCases) {
    std::unique_ptr<DeleteFileOperation::ScopedClockForTesting> later;
    if (c.later) {
      later = std::make_unique<DeleteFileOperation::ScopedClockForTesting>(
          &LaterTime);
    }
    DeleteFileOperation operation(file, false, false);
    OperationList sub_ops;
    ASSERT_TRUE(operation.Do(&sub_ops));
    EXPECT_EQ(file.value() + c.suffix, operation.moved_path().value());
    // Clears done_, so the destructor does not commit and the file is there again for the next
    // round.
    operation.Rollback();
  }
}

// The names Do() sets files aside under are told from every other name:
// another file's, one without seconds, or with more than seconds.
TEST_F(DeleteFileOperationTest, SetAsideNamesAreToldApart) {
  // The space and the extension inside the name show that the original is taken whole, not cut at
  // its first dot.
  const base::FilePath file = Path(L"Zorvi beta.lnk");
  ASSERT_TRUE(test::CreateTestFile(file, "link"));
  {
    DeleteFileOperation operation(file, false, false);
    OperationList sub_ops;
    ASSERT_TRUE(operation.Do(&sub_ops));
    EXPECT_TRUE(DeleteFileOperation::IsSetAsideName(
        operation.moved_path().BaseName().value(), L"Zorvi beta.lnk"));
    operation.Rollback();
  }
  // Parsing goes from the end: strip ".old", then collect digits, then require a dot. "Zorvi
  // beta.lnk.12.old.old" fails because the text left after stripping ends in "d", not a digit;
  // ".-12.old" fails because "-" stands before the digits; "lnk12.old" because "k" does. The rows
  // with another file's name do parse, and fail on the comparison with the original.
  const struct {
    const wchar_t* name;
    bool set_aside;
  } kCases[] = {
      {L"Zorvi beta.lnk.1480000000.old", true},
      {L"Zorvi beta.lnk.7.old", true},
      {L"zorvi BETA.LNK.7.OLD", true},
      {L"Zorvi beta.lnk.old", false},
      {L"Zorvi beta.lnk..old", false},
      {L"Zorvi beta.lnk.12x.old", false},
      {L"Zorvi beta.lnk.-12.old", false},
      {L"Zorvi beta.lnk.12.old.old", false},
      {L"Zorvi beta.lnk.12.old2", false},
      {L"Zorvi beta.lnk.12", false},
      {L"Zorvi beta.lnk", false},
      {L"Zorvi beta.lnk12.old", false},
      {L"xZorvi beta.lnk.12.old", false},
      {L"Other.lnk.123.old", false},
      {L"Zorvi beta 42.lnk.123.old", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.set_aside,
              DeleteFileOperation::IsSetAsideName(c.name, L"Zorvi beta.lnk"))
        << c.name;
  }
  // Without its extension the name is ".1": the digits begin at index 1, and at least 2 is
  // required, so that one character of a name precedes the dot. An empty original therefore never
  // matches, although the texts would agree.
  EXPECT_FALSE(DeleteFileOperation::IsSetAsideName(L".1.old", L""));
}

// Read the other way, a set-aside name gives back the name of the file it
// stands for, and its seconds, in one way only.
TEST_F(DeleteFileOperationTest, SetAsideNamesGiveTheirFile) {
  // Only the last run of digits counts as seconds. In "a.1.2.old" the part before ".old" is
  // "a.1.2"; its digits begin at index 4, so the original is the first three characters, "a.1". In
  // "x..5.old" just one dot is dropped, which leaves "x.".
  const struct {
    const wchar_t* name;
    // Null when the name is no set-aside one.
    const wchar_t* original;
    // Compared as text: the row with many leading zeros would lose them if the seconds were turned
    // into a number.
    const wchar_t* seconds;
  } kCases[] = {
      {L"launcher.exe.1480000000.old", L"launcher.exe", L"1480000000"},
      {L"a.1.2.old", L"a.1", L"2"},
      {L"data.2024.7.OLD", L"data.2024", L"7"},
      {L"x..5.old", L"x.", L"5"},
      {L"zorvi.old.12.old", L"zorvi.old", L"12"},
      {L"n.000000000000000000000000001.old", L"n",
       L"000000000000000000000000001"},
      {L"zorvi.old", nullptr, nullptr},
      {L"a.txt..old", nullptr, nullptr},
      {L"a.txt.12a.old", nullptr, nullptr},
      {L"a.txt12.old", nullptr, nullptr},
      {L".12.old", nullptr, nullptr},
      {L"12.old", nullptr, nullptr},
      {L".old", nullptr, nullptr},
      {L"", nullptr, nullptr},
  };
  for (const auto& c : kCases) {
    base::string16 original;
    base::string16 seconds;
    EXPECT_EQ(c.original != nullptr, DeleteFileOperation::ParseSetAsideName(
                                         c.name, &original, &seconds))
        << c.name;
    // The two outputs are written only on success, so there is nothing to compare for a refused
    // name.
    if (c.original) {
      EXPECT_EQ(c.original, original) << c.name;
      EXPECT_EQ(c.seconds, seconds) << c.name;
    }
  }
}

TEST_F(DeleteFileOperationTest, CommitRemovesTheMovedFile) {
  const base::FilePath file = Path(L"data.txt");
  // Read-only, so the commit also has to cope with an attribute that makes a plain DeleteFileW()
  // fail.
  ASSERT_TRUE(test::CreateTestFile(file, "old", FILE_ATTRIBUTE_READONLY));
  OperationList done;
  ASSERT_TRUE(ExecuteOperation(
      &done, std::make_unique<DeleteFileOperation>(file, false, false)));
  // Nothing is removed before the commit.
  EXPECT_EQ(1u, done.size());
  EXPECT_TRUE(base::PathExists(Path(L"data.txt.1480000000.old")));

  // Destroys the operation while done_ is set, which is the one way to reach Commit().
  DeleteOperations(&done);
  EXPECT_EQ("", Picture());
}

// The climb starts at the deleted file's own folder, c, and ends at the first folder that is not
// empty or at |top|, which itself stays. With "a\b" as the top, c goes and b stays; with "a\b\c"
// the starting folder is already the top, so nothing goes.
TEST_F(DeleteFileOperationTest, CommitRemovesEmptiedParentsWhenAsked) {
  const struct {
    bool remove_empty_parents;
    // The folder the removal stops below; empty for none.
    const wchar_t* top;
    bool c_stays;
    bool b_stays;
  } kCases[] = {
      {false, L"", true, true},
      {true, L"", false, false},
      {true, L"a\\b", false, true},
      {true, L"a\\b\\c", true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.remove_empty_parents << " " << c.top);
    // Keeps a from ever being empty. In the row without a top this is what ends the climb before
    // it reaches the temporary folder.
    ASSERT_TRUE(test::CreateTestFile(Path(L"a\\keep.txt"), "k"));
    ASSERT_TRUE(test::CreateTestFile(Path(L"a\\b\\c\\gone.txt"), "g"));
    {
      // Declared in a scope of its own, so that the list ends, and the deletion commits, before
      // the folders are looked at.
      OperationList done;
      ASSERT_TRUE(ExecuteOperation(
          &done, std::make_unique<DeleteFileOperation>(
                     Path(L"a\\b\\c\\gone.txt"), /*check_in_use=*/false,
                     c.remove_empty_parents,
                     *c.top ? Path(c.top) : base::FilePath())));
    }
    EXPECT_EQ(c.c_stays, base::DirectoryExists(Path(L"a\\b\\c")));
    EXPECT_EQ(c.b_stays, base::DirectoryExists(Path(L"a\\b")));
    EXPECT_EQ("k", test::ReadTestFile(Path(L"a\\keep.txt")));
    ASSERT_TRUE(base::DeleteFile(Path(L"a"), true));
  }
}

TEST_F(DeleteFileOperationTest, TemporaryNameTakenFails) {
  const base::FilePath file = Path(L"data.txt");
  ASSERT_TRUE(test::CreateTestFile(file, "first"));
  OperationList done;
  ASSERT_TRUE(ExecuteOperation(
      &done, std::make_unique<DeleteFileOperation>(file, false, false)));
  // The first file is only set aside so far, which leaves its old name free for a new file.
  ASSERT_TRUE(test::CreateTestFile(file, "second"));

  // Within the same second the second deletion finds its name taken.
  EXPECT_FALSE(ExecuteOperation(
      &done, std::make_unique<DeleteFileOperation>(file, false, false)));
  // The refused rename replaced nothing and moved nothing, so the newer file keeps its name.
  EXPECT_EQ("second", test::ReadTestFile(file));

  // Moving back replaces what is at the original path: "first" takes the place of "second".
  RollbackOperations(&done);
  EXPECT_EQ("first", test::ReadTestFile(file));
}

// Access that moving a file aside needed is widened only while the file may
// still go: it is taken back when the file stays (rollback, a failed
// rename, a file found in use, the old file that a copy put aside), and goes
// with the file at commit.
TEST_F(DeleteFileOperationTest, AccessIsWidenedOnlyWhileTheFileMayGo) {
  // A security descriptor in SDDL form. Its one entry, for everyone, grants neither writing nor
  // deleting, so Do() has to widen the access to get the file out of the way.
  const wchar_t kLocked[] = L"O:SYG:SYD:(A;;0x1200A9;;;WD)";
  // Each failing row stops at a different point: with the name taken, the rename itself fails
  // after access was widened; with the library held open, the rename succeeds and the in-use test
  // then makes Do() move the file back.
  const struct {
    const char* what;
    const wchar_t* name;
    bool copy_over;
    bool name_taken;
    bool held_open;
    bool expect_success;
  } kCases[] = {
      {"rolled back", L"data.txt", false, false, false, true},
      {"copied over, rolled back", L"data.txt", true, false, false, true},
      {"temporary name taken", L"data.txt", false, true, false, false},
      {"in use", L"library.dll", false, false, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    test::FileSecurityStore store;
    const base::FilePath file = Path(c.name);
    ASSERT_TRUE(test::CreateTestFile(file, "old"));
    ASSERT_TRUE(store.SetFileSecurity(file, kLocked));
    const std::string security = store.FileSecurityText(file);
    if (c.name_taken) {
      ASSERT_TRUE(test::CreateTestFile(
          Path(c.name).AddExtension(L".1480000000.old"), "taken"));
    }
    if (c.copy_over) {
      ASSERT_TRUE(test::CreateTestFile(Path(L"new.txt"), "new"));
    }
    // Taken after the extra files of the row exist, so they must survive the rollback too.
    const std::string before = Picture();
    {
      // Declared before the list, so it is closed after it: the file is still held while the
      // operation fails and the rollback runs.
      base::win::ScopedHandle holder;
      if (c.held_open)
        holder = OpenShared(file, FILE_SHARE_READ | FILE_SHARE_DELETE);
      std::unique_ptr<Operation> operation;
      if (c.copy_over) {
        operation = std::make_unique<CopyFileOperation>(Path(L"new.txt"), file);
      } else {
        // The in-use check is on for data.txt as well, where it has no effect, since it looks at
        // .exe and .dll names only.
        operation = std::make_unique<DeleteFileOperation>(file, true, false);
      }
      OperationList done;
      EXPECT_EQ(c.expect_success,
                ExecuteOperation(&done, std::move(operation)));
      // Widened once, and back.
      EXPECT_EQ(c.expect_success ? 1 : 2, store.dacl_writes());
      // After a success this brings the second write, the one that restores the old list. After a
      // failure the restoring has already happened, and the count must stay at 2.
      RollbackOperations(&done);
    }
    EXPECT_EQ(2, store.dacl_writes());
    EXPECT_EQ(security, store.FileSecurityText(file));
    EXPECT_EQ(before, Picture());
    EXPECT_EQ("old", test::ReadTestFile(file));
    // Wipes what the row left, such as the "taken" file, and creates the folder again under the
    // same path for the next row.
    ASSERT_TRUE(base::DeleteFile(temp_dir_.GetPath(), true));
    ASSERT_TRUE(base::CreateDirectory(temp_dir_.GetPath()));
  }
}

// A committed deletion does not write the list back: the file is gone.
TEST_F(DeleteFileOperationTest, CommitDropsTheWidenedAccess) {
  test::FileSecurityStore store;
  const base::FilePath file = Path(L"data.txt");
  ASSERT_TRUE(test::CreateTestFile(file, "old"));
  ASSERT_TRUE(store.SetFileSecurity(file, L"O:SYG:SYD:(A;;0x1200A9;;;WD)"));
  OperationList done;
  ASSERT_TRUE(ExecuteOperation(
      &done, std::make_unique<DeleteFileOperation>(file, false, false)));
  DeleteOperations(&done);
  // The single write is the grant. Commit() discards the saved security instead of writing it
  // back.
  EXPECT_EQ(1, store.dacl_writes());
  EXPECT_EQ("", Picture());
}

// Files held open by someone else: without FILE_SHARE_DELETE they cannot be
// renamed at all; an .exe or .dll that cannot be opened for writing counts
// as in use when asked.
TEST_F(DeleteFileOperationTest, FilesInUse) {
  // The in-use test opens the file for writing and shares nothing but deletion. A reader that does
  // not share writing blocks it, and so does one that shares everything, because the test itself
  // does not share reading. The last row fails earlier, at the rename, whatever the check says.
  // "program.EXE" shows that the case of the extension does not matter.
  const struct {
    const wchar_t* name;
    DWORD share;
    bool check_in_use;
    bool expect_success;
  } kCases[] = {
      {L"data.txt", FILE_SHARE_READ | FILE_SHARE_DELETE, true, true},
      {L"library.dll", FILE_SHARE_READ | FILE_SHARE_DELETE, true, false},
      {L"program.EXE", FILE_SHARE_READ | FILE_SHARE_DELETE, true, false},
      {L"library.dll", FILE_SHARE_READ | FILE_SHARE_DELETE, false, true},
      // Any other open handle makes a library count as in use.
      {L"library.dll", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
       true, false},
      {L"data.txt", FILE_SHARE_READ | FILE_SHARE_WRITE, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.name << " " << c.share << " " << c.check_in_use);
    const base::FilePath file = Path(c.name);
    ASSERT_TRUE(test::CreateTestFile(file, "contents"));
    const std::string before = Picture();
    {
      base::win::ScopedHandle holder = OpenShared(file, c.share);
      ASSERT_TRUE(holder.IsValid());
      OperationList done;
      EXPECT_EQ(c.expect_success,
                ExecuteOperation(&done, std::make_unique<DeleteFileOperation>(
                                            file, c.check_in_use, false)));
      // The set-aside name exists exactly when Do() succeeded; a file found in use has been moved
      // back by then.
      EXPECT_EQ(
          c.expect_success,
          base::PathExists(Path(c.name).AddExtension(L".1480000000.old")));
      // Runs while the other handle is still open, so a successful rename has to be undone under
      // the same sharing as it was made.
      RollbackOperations(&done);
    }
    EXPECT_EQ(before, Picture());
    ASSERT_TRUE(base::DeleteFile(file, false));
  }
}

// Reads the restart list, removing the entries of |moved_path|; true when
// there was one.
bool TakeRestartDeletion(const base::FilePath& moved_path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    // Counts as no entry found, so a test run without the right to change this key fails at its
    // expectation.
    return false;
  }
  const wchar_t kValue[] = L"PendingFileRenameOperations";
  DWORD size = 0;
  DWORD type = 0;
  bool found = false;
  if (::RegQueryValueExW(key, kValue, nullptr, &type, nullptr, &size) ==
      ERROR_SUCCESS) {
    // The size is in bytes. The two extra zero characters make sure that reading an entry ends
    // inside the buffer even if the stored text lacks its terminator.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    ::RegQueryValueExW(key, kValue, nullptr, &type,
                       reinterpret_cast<BYTE*>(data.data()), &size);
    // Pairs of source and target; an empty target means deletion.
    std::vector<base::string16> entries;
    // Deletions store an empty target, so an empty string does not mark the end here, as it would
    // in an ordinary list of strings; the walk is bounded by the size instead. "src", zero, zero,
    // zero gives three entries: "src", the empty target and the list's own end.
    for (const wchar_t* p = data.data();
         p < data.data() + size / sizeof(wchar_t);) {
      base::string16 entry(p);
      p += entry.size() + 1;
      entries.push_back(entry);
    }
    std::vector<base::string16> kept;
    // Steps by pairs; the lone entry from the list's end has no partner and is left out by the
    // bound.
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
      const base::string16& source = entries[i];
      // The system stores the source with a prefix before the path, so only its end is compared.
      // The length is tested first because the subtraction below would wrap around for a shorter
      // source.
      if (source.size() >= moved_path.value().size() &&
          base::FilePath::CompareEqualIgnoreCase(
              source.substr(source.size() - moved_path.value().size()),
              moved_path.value()) &&
          entries[i + 1].empty()) {
        found = true;
        continue;
      }
      // Pairs that belong to others are kept whole and in their order, which the system follows at
      // restart.
      kept.push_back(entries[i]);
      kept.push_back(entries[i + 1]);
    }
    // Without a match the value is not written at all.
    if (found) {
      base::string16 text;
      for (const base::string16& entry : kept)
        text += entry + L'\0';
      // Closes the list, after each entry, empty targets included, got its own terminator.
      text += L'\0';
      if (kept.empty()) {
        ::RegDeleteValueW(key, kValue);
      } else {
        ::RegSetValueExW(key, kValue, 0, REG_MULTI_SZ,
                         reinterpret_cast<const BYTE*>(text.data()),
                         static_cast<DWORD>(text.size() * sizeof(wchar_t)));
      }
    }
  }
  ::RegCloseKey(key);
  return found;
}

// A removal that fails at commit is left to the next restart, also for a
// temporary name of 260 characters or more, which only the long-path form
// of names can reach.
TEST_F(DeleteFileOperationTest, CommitThatCannotRemoveSchedulesRestart) {
  const size_t kSuffix = std::wstring(L".1480000000.old").size();
  // 259 is the longest name used in its plain form, 260 the first that needs the long-path form,
  // and 270 lies clearly beyond.
  for (size_t moved_length : {259u, 260u, 270u}) {
    SCOPED_TRACE(moved_length);
    const size_t folder_length = temp_dir_.GetPath().value().size() + 1;
    // Guards the unsigned subtraction below, which would wrap around if the temporary folder's
    // path were too long.
    ASSERT_LT(folder_length + kSuffix + 1, moved_length);
    // With a folder path of 60 characters, folder_length is 61 with the separator, and for 260 the
    // name gets 260 - 15 - 61 = 184 letters: 245 characters in full, 260 once the suffix is added.
    // Even for 270 the original has 255, short enough for the file helpers to create it.
    const base::FilePath file = temp_dir_.GetPath().Append(
        std::wstring(moved_length - kSuffix - folder_length, L'n'));
    ASSERT_EQ(moved_length, file.value().size() + kSuffix);
    ASSERT_TRUE(test::CreateTestFile(file, "locked"));

    auto operation = std::make_unique<DeleteFileOperation>(file, false, false);
    DeleteFileOperation* raw = operation.get();
    OperationList done;
    ASSERT_TRUE(ExecuteOperation(&done, std::move(operation)));
    // A copy, because DeleteOperations() destroys the operation that |raw| points to.
    const base::FilePath moved_path = raw->moved_path();
    ASSERT_EQ(moved_length, moved_path.value().size());
    {
      // Held open without FILE_SHARE_DELETE, the file cannot be removed.
      base::win::ScopedHandle holder =
          OpenShared(moved_path, FILE_SHARE_READ | FILE_SHARE_WRITE);
      ASSERT_TRUE(holder.IsValid());
      DeleteOperations(&done);
    }
    // The file helpers refuse long names.
    const base::string16 long_name = L"\\\\?\\" + moved_path.value();
    // The file outlived the commit, so the entry looked for next comes from the fallback.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(long_name.c_str()));
    // Also takes the entry out again, so that the test leaves nothing in the machine's restart
    // list.
    EXPECT_TRUE(TakeRestartDeletion(moved_path));
    EXPECT_TRUE(::DeleteFileW(long_name.c_str()));
  }
}

// A name of 260 characters or more is moved aside and back, and removed at
// commit.
TEST_F(DeleteFileOperationTest, LongNamesRollBackAndCommit) {
  // The separator adds one more character, so the path has MAX_PATH + 1 = 261 of them: already the
  // original name needs the long-path form, not just the set-aside one.
  const base::FilePath file = temp_dir_.GetPath().Append(
      std::wstring(MAX_PATH - temp_dir_.GetPath().value().size(), L'n'));
  ASSERT_GE(file.value().size(), static_cast<size_t>(MAX_PATH));
  const base::string16 long_name = L"\\\\?\\" + file.value();
  {
    // The file helpers refuse such names.
    base::win::ScopedHandle created(
        ::CreateFileW(long_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(created.IsValid());
  }
  OperationList done;
  ASSERT_TRUE(ExecuteOperation(
      &done, std::make_unique<DeleteFileOperation>(file, true, false)));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(long_name.c_str()));
  RollbackOperations(&done);
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(long_name.c_str()));

  // The clock stands still, so this run picks the same temporary name as the first; it is free
  // again because the rollback renamed that file back.
  ASSERT_TRUE(ExecuteOperation(
      &done, std::make_unique<DeleteFileOperation>(file, true, false)));
  DeleteOperations(&done);
  EXPECT_EQ("", Picture());
}

// The helper that runs inside the child: it acts only when started by the
// test below.
TEST(DeleteFileOperationChild, Run) {
  const base::CommandLine command_line =
      base::CommandLine::FromString(::GetCommandLineW());
  if (!command_line.HasSwitch(kChildReadySwitch))
    GTEST_SKIP() << "runs only as the program that RunningProgram starts";
  base::win::ScopedHandle ready(::OpenEventW(
      EVENT_MODIFY_STATE, FALSE,
      command_line.GetSwitchValueNative(kChildReadySwitch).c_str()));
  base::win::ScopedHandle quit(::OpenEventW(
      SYNCHRONIZE, FALSE,
      command_line.GetSwitchValueNative(kChildQuitSwitch).c_str()));
  // Exiting at once lets the parent's wait end on the process handle instead of running to its
  // timeout.
  if (!ready.IsValid() || !quit.IsValid())
    ::ExitProcess(2);
  ::SetEvent(ready.Get());
  // Bounded, so that a lost parent never leaves the child behind for long.
  ::WaitForSingleObject(quit.Get(), 120 * 1000);
  ::ExitProcess(0);
}

// Runs a copy of this test program from a folder of the test until the end
// of its life.
class RunningProgram {
 public:
  explicit RunningProgram(const base::FilePath& path) : path_(path) {}

  // The program file cannot be deleted while the child runs, so the child must be gone before the
  // fixture removes its folder. It gets 30 seconds to leave by itself and is then ended by force.
  ~RunningProgram() {
    if (quit_.IsValid())
      ::SetEvent(quit_.Get());
    if (process_.IsValid() && !process_.WaitForExitWithTimeout(
                                  base::TimeDelta::FromSeconds(30), nullptr)) {
      ::TerminateProcess(process_.Handle(), 1);
      // TerminateProcess() only starts the ending; this waits until it is complete.
      process_.WaitForExit(nullptr);
    }
  }

  // Copies the program to the path and starts it; returns when it runs.
  void Start() {
    wchar_t self[MAX_PATH];
    ASSERT_NE(0u, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
    ASSERT_TRUE(::CopyFileW(self, path_.value().c_str(), TRUE));

    // The process id and the tick count keep the event names apart from those of other test runs
    // in the same session.
    const base::string16 prefix = L"Local\\ZorviOpsTest-" +
                                  std::to_wstring(::GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(::GetTickCount64());
    // Both events are manual-reset and start unsignalled. They exist before the child is launched,
    // because the child opens them by name and gives up when one is missing.
    ready_.Set(
        ::CreateEventW(nullptr, TRUE, FALSE, (prefix + L"-ready").c_str()));
    quit_.Set(
        ::CreateEventW(nullptr, TRUE, FALSE, (prefix + L"-quit").c_str()));
    ASSERT_TRUE(ready_.IsValid() && quit_.IsValid());

    base::CommandLine command_line(path_);
    // Limits the child to its helper; without the filter it would run the whole suite, this test
    // included.
    command_line.AppendSwitchASCII("gtest_filter",
                                   "DeleteFileOperationChild.Run");
    command_line.AppendSwitchNative(kChildReadySwitch, prefix + L"-ready");
    command_line.AppendSwitchNative(kChildQuitSwitch, prefix + L"-quit");

    // The child's output would mix with ours.
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    base::win::ScopedHandle null_device(
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                      OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(null_device.IsValid());
    // Names the one handle the child inherits. The events are not among them, since it opens those
    // by name.
    base::HandlesToInheritVector handles = {null_device.Get()};
    base::LaunchOptions options;
    options.handles_to_inherit = &handles;
    options.stdin_handle = null_device.Get();
    options.stdout_handle = null_device.Get();
    options.stderr_handle = null_device.Get();
    {
      // GoogleTest's sharding would make the child skip its helper.
      ScopedVariableRemoval shards(L"GTEST_TOTAL_SHARDS");
      ScopedVariableRemoval index(L"GTEST_SHARD_INDEX");
      // Launched inside this scope, so the child copies an environment without the sharding
      // variables; the parent gets them back at the closing brace.
      process_ = base::LaunchProcess(command_line, options);
    }
    ASSERT_TRUE(process_.IsValid());

    // Waiting for the process too shows an early exit at once: that returns WAIT_OBJECT_0 + 1 and
    // fails the assertion, as does a timeout after 60 seconds.
    HANDLE handles_to_wait[] = {ready_.Get(), process_.Handle()};
    ASSERT_EQ(WAIT_OBJECT_0,
              ::WaitForMultipleObjects(2, handles_to_wait, FALSE, 60 * 1000));
  }

  bool IsRunning() const {
    return process_.IsValid() &&
           ::WaitForSingleObject(process_.Handle(), 0) == WAIT_TIMEOUT;
  }

 private:
  class ScopedVariableRemoval {
   public:
    explicit ScopedVariableRemoval(const wchar_t* name) : name_(name) {
      wchar_t value[256];
      DWORD length = ::GetEnvironmentVariableW(name, value, 256);
      // 0 means unset or empty, and 256 or more means that the buffer was too small and holds no
      // usable value. In both cases the destructor leaves the variable alone.
      had_ = length > 0 && length < 256;
      if (had_)
        value_.assign(value, length);
      ::SetEnvironmentVariableW(name, nullptr);
    }
    ~ScopedVariableRemoval() {
      if (had_)
        ::SetEnvironmentVariableW(name_, value_.c_str());
    }

   private:
    // Not a copy: the text must outlive the object, as the literals passed in Start() do.
    const wchar_t* name_;
    bool had_;
    base::string16 value_;
  };

  const base::FilePath path_;
  base::win::ScopedHandle ready_;
  base::win::ScopedHandle quit_;
  base::Process process_;
};

// A running program can be renamed but not opened for writing: only the
// in-use check notices it.
TEST_F(DeleteFileOperationTest, RunningProgram) {
  const base::FilePath program = Path(L"launcher.exe");
  // Declared before the list, so the child is still running when the list is destroyed.
  RunningProgram running(program);
  // A failed assertion inside Start() returns only from Start(); this wrapper ends the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(running.Start());
  const std::string before = Picture();

  OperationList done;
  // The rename succeeds even here. The failure comes from opening the renamed file for writing,
  // after which Do() moves it back, so the picture is unchanged.
  EXPECT_FALSE(ExecuteOperation(
      &done, std::make_unique<DeleteFileOperation>(program, true, false)));
  EXPECT_EQ(before, Picture());
  EXPECT_TRUE(running.IsRunning());

  // Without the check the rename goes through, and is undone.
  ASSERT_TRUE(ExecuteOperation(
      &done, std::make_unique<DeleteFileOperation>(program, false, false)));
  EXPECT_FALSE(base::PathExists(program));
  RollbackOperations(&done);
  EXPECT_EQ(before, Picture());
  EXPECT_TRUE(running.IsRunning());
}

}  // namespace
}  // namespace installer
