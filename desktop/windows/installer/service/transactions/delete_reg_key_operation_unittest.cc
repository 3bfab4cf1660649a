/*
 * Runs the delete operation on a small tree under a scratch key in HKEY_CURRENT_USER. Most tests
 * take a text picture of the scratch key, delete the tree through ExecuteOperation() and compare
 * the picture after a rollback, so names, values and structure are checked together. Failures are
 * provoked by swapping the deletion function for a limited scope.
 */
#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"

#include <windows.h>

#include <memory>
#include <string>

#include "base/win/registry.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/service/transactions/operation_test_util.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// Deletion stand-ins: one that refuses keys named "Stuck", one that reports
// success without deleting anything.
bool EndsWithStuck(const wchar_t* path) {
  const size_t length = wcslen(path);
  // The length test comes first, as a shorter path would put the comparison before the start of
  // the string.
  return length >= 5 && !wcscmp(path + length - 5, L"Stuck");
}

// L"Tree\\Sub\\Stuck\\Below" does not end in the refused name, so it is really deleted before its
// parent is refused. The rollback then has something to rebuild.
LONG RefuseStuck(HKEY root, const wchar_t* path) {
  return EndsWithStuck(path) ? ERROR_ACCESS_DENIED
                             : ::RegDeleteKeyW(root, path);
}

// The walk meets the same first subkey again after this "success", which is what its repeat check
// has to catch.
LONG PretendToDelete(HKEY root, const wchar_t* path) {
  return ERROR_SUCCESS;
}

class DeleteRegKeyOperationTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(key_.created());
    // The tree starts with two values in the top key, one of them the unnamed default, and one
    // value in a single subkey. The counts expected in SavesEachKeyBeforeItsSubkeys rest on this.
    tree_ = key_.Child(L"Tree");
    Write(L"Tree", L"One", L"1");
    Write(L"Tree", L"", L"default");
    Write(L"Tree\\Sub", L"Two", L"2");
  }
  // Opening a RegKey with write access creates a missing key, so this builds the path as well as
  // the value.
  void Write(const wchar_t* relative,
             const wchar_t* name,
             const wchar_t* text) {
    ASSERT_EQ(ERROR_SUCCESS,
              base::win::RegKey(HKEY_CURRENT_USER, key_.Child(relative).c_str(),
                                KEY_WRITE)
                  .WriteValue(name, text));
  }

  // Read access opens without creating, so asking does not change the answer.
  bool Exists(const base::string16& path) {
    return base::win::RegKey(HKEY_CURRENT_USER, path.c_str(), KEY_READ).Valid();
  }

  std::string Picture() const {
    return test::PictureOfRegistry(HKEY_CURRENT_USER, key_.path());
  }

  std::unique_ptr<Operation> Delete(const base::string16& path) {
    return std::make_unique<DeleteRegKeyOperation>(HKEY_CURRENT_USER, path);
  }

  test::ScopedTestRegistryKey key_;
  base::string16 tree_;
};

TEST_F(DeleteRegKeyOperationTest, MissingKeyIsNothingToDo) {
  auto operation = std::make_unique<DeleteRegKeyOperation>(
      HKEY_CURRENT_USER, key_.Child(L"Missing"));
  // Ownership moves to the list on success, so this pointer is good for as long as |done| holds
  // the operation.
  DeleteRegKeyOperation* raw = operation.get();
  OperationList done;
  ASSERT_TRUE(ExecuteOperation(&done, std::move(operation)));
  EXPECT_TRUE(raw->saved().empty());
}

TEST_F(DeleteRegKeyOperationTest, SavesEachKeyBeforeItsSubkeys) {
  const std::string before = Picture();
  auto operation =
      std::make_unique<DeleteRegKeyOperation>(HKEY_CURRENT_USER, tree_);
  DeleteRegKeyOperation* raw = operation.get();
  OperationList done;
  ASSERT_TRUE(ExecuteOperation(&done, std::move(operation)));
  EXPECT_FALSE(Exists(tree_));

  ASSERT_EQ(2u, raw->saved().size());
  const SavedRegKey& top = *raw->saved()[0];
  const SavedRegKey& sub = *raw->saved()[1];
  EXPECT_EQ(tree_, top.path);
  EXPECT_EQ(tree_ + L"\\Sub", sub.path);
  EXPECT_EQ(2u, top.values.size());
  ASSERT_EQ(1u, sub.values.size());
  EXPECT_EQ(L"Two", sub.values[0]->name);
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), sub.values[0]->type);
  // The text is stored as UTF-16 with its terminator: two units, four bytes. The length is given
  // because the literal contains NULs.
  EXPECT_EQ(std::string("2\0\0\0", 4), std::string(sub.values[0]->data.begin(),
                                                   sub.values[0]->data.end()));
  EXPECT_TRUE(::IsValidSecurityDescriptor(
      const_cast<uint8_t*>(top.security_descriptor.data())));

  // This has to come after the checks above: Rollback() clears the saved records, and |top| and
  // |sub| refer to them.
  RollbackOperations(&done);
  EXPECT_EQ(before, Picture());
}

TEST_F(DeleteRegKeyOperationTest, DeepTreeWithSlashesRollsBackAndCommits) {
  // A slash is an ordinary character in a key name, so L"text/html" is one key and L"a/b" is one
  // key below it.
  Write(L"Tree\\text/html\\a/b", L"x", L"y");
  Write(L"Tree\\text/html\\c", L"", L"z");
  Write(L"Tree\\Sub\\Deeper\\Deepest", L"w", L"v");
  const std::string before = Picture();

  OperationList done;
  ASSERT_TRUE(ExecuteOperation(&done, Delete(tree_)));
  RollbackOperations(&done);
  EXPECT_EQ(before, Picture());

  // The second deletion works on the rebuilt tree, and dropping the operations without a rollback
  // makes it final.
  ASSERT_TRUE(ExecuteOperation(&done, Delete(tree_)));
  DeleteOperations(&done);
  EXPECT_FALSE(Exists(tree_));
}

// An empty path would name the root: everything below it would go.
TEST_F(DeleteRegKeyOperationTest, RefusesTheRoot) {
  // The scratch key's own handle serves as the root, so a refusal that fails would cost the
  // scratch key and not the whole user hive.
  base::win::RegKey root(HKEY_CURRENT_USER, key_.path().c_str(),
                         KEY_ALL_ACCESS);
  ASSERT_TRUE(root.Valid());
  const std::string before = Picture();
  for (const wchar_t* path : {L"", L"\\"}) {
    OperationList done;
    EXPECT_FALSE(ExecuteOperation(
        &done, std::make_unique<DeleteRegKeyOperation>(root.Handle(), path)));
  }
  EXPECT_EQ(before, Picture());
}

// A key that cannot be deleted fails the operation, which then rolls back
// what it had deleted already; a deletion that is reported but does not
// happen cannot make the walk endless.
TEST_F(DeleteRegKeyOperationTest, KeyLeftBehindFailsAndRollsBack) {
  Write(L"Tree\\Sub\\Gone", L"g", L"1");
  Write(L"Tree\\Sub\\Stuck", L"s", L"2");
  Write(L"Tree\\Sub\\Stuck\\Below", L"b", L"3");
  const std::string before = Picture();
  // With RefuseStuck the walk fails at L"Stuck" once L"Below" is gone. With PretendToDelete it
  // fails when a leaf it has just "deleted" is listed again, and the tree stays whole.
  for (auto delete_key : {&RefuseStuck, &PretendToDelete}) {
    {
      // The inner scope brings the real deletion back before the next round. RollbackOperations()
      // is not called, since a failed ExecuteOperation() has to undo its own work.
      DeleteRegKeyOperation::ScopedDeleteKeyFunctionForTesting scoped_delete(
          delete_key);
      OperationList done;
      EXPECT_FALSE(ExecuteOperation(&done, Delete(tree_)));
    }
    EXPECT_EQ(before, Picture());
  }
}

// A key that only lets everyone read is granted what deleting needs; a
// rollback gives the rebuilt key its old access list.
TEST_F(DeleteRegKeyOperationTest, LockedKeyGetsItsAccessListBack) {
  const base::string16 locked = tree_ + L"\\Sub";
  ASSERT_TRUE(test::SetDacl(locked, L"D:(A;;KR;;;WD)"));
  const base::string16 dacl = test::DaclText(locked);
  const std::string before = Picture();

  OperationList done;
  ASSERT_TRUE(ExecuteOperation(&done, Delete(tree_)));
  EXPECT_FALSE(Exists(tree_));
  RollbackOperations(&done);
  EXPECT_EQ(before, Picture());
  EXPECT_EQ(dacl, test::DaclText(locked));

  // The list that was put back locks the key again, so this deletion needs a grant of its own.
  ASSERT_TRUE(ExecuteOperation(&done, Delete(tree_)));
  DeleteOperations(&done);
  EXPECT_FALSE(Exists(tree_));
}

// The rebuilt keys have their old owners and lists, and the top key the
// spelling the registry stored, not the caller's.
TEST_F(DeleteRegKeyOperationTest, RollbackKeepsOwnersAndStoredNames) {
  // The two keys get different owners, the system here and the administrators below, so a rollback
  // that gave both the same owner would be noticed. This list is also inheritable, while the one
  // on the subkey is not.
  ASSERT_TRUE(test::SetDacl(tree_, L"O:SYD:(A;OICI;KA;;;WD)"));
  ASSERT_TRUE(test::SetDacl(tree_ + L"\\Sub", L"O:BAD:(A;;KA;;;WD)"));
  const std::string before = Picture();
  OperationList done;
  // Key names match without regard to case, so L"TREE" finds L"Tree". A rollback that used the
  // caller's spelling would change the picture.
  ASSERT_TRUE(ExecuteOperation(&done, Delete(key_.Child(L"TREE"))));
  EXPECT_FALSE(Exists(tree_));
  RollbackOperations(&done);
  EXPECT_EQ(before, Picture());
}

}  // namespace
}  // namespace installer
