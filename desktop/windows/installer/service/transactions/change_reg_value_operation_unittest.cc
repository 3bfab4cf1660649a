/*
 * Runs the operation against keys under HKEY_CURRENT_USER, in a scratch key that the fixture
 * provides. Most tests take a text picture of that key, execute operations into a list, roll the
 * list back and expect the same picture again. The picture must be taken after the test's own
 * preparation and before the first operation, or the comparison would blame the operation for the
 * setup. The last test compares access lists instead and ends the operation without a rollback.
 */
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"

#include <windows.h>

#include <memory>
#include <string>

#include "base/win/registry.h"
#include "desktop/windows/installer/service/transactions/create_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/service/transactions/operation_test_util.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

const wchar_t kText[] = L"text";
const DWORD kNumber = 0x12345678;

std::unique_ptr<Operation> SetString(const base::string16& key,
                                     const base::string16& name,
                                     const wchar_t* text) {
  // The registry wants the size in bytes with the terminator counted: "new" gives (3 + 1) * 2 = 8.
  return std::make_unique<ChangeRegValueOperation>(
      HKEY_CURRENT_USER, key, name, text, REG_SZ,
      static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
}

std::unique_ptr<Operation> DeleteValue(const base::string16& key,
                                       const base::string16& name) {
  return std::make_unique<ChangeRegValueOperation>(
      HKEY_CURRENT_USER, key, name, nullptr, REG_DELETE_VALUE, 0);
}

class ChangeRegValueOperationTest : public testing::Test {
 protected:
  // A fatal failure in SetUp() keeps the test body from running, so no test works on a key that
  // was not created.
  void SetUp() override { ASSERT_TRUE(key_.created()); }

  std::string Picture() const {
    return test::PictureOfRegistry(HKEY_CURRENT_USER, key_.path());
  }

  test::ScopedTestRegistryKey key_;
};

// Each change lands, and a rollback restores the exact old bytes and type.
TEST_F(ChangeRegValueOperationTest, ChangesAndRollsBack) {
  // The sizes are in bytes: kText has five wide characters with its terminator, so 10. The last
  // case has null data but a real type, so it must store a value of zero bytes rather than delete
  // one. Deleting a missing value is the one case that succeeds without reporting a change.
  const struct {
    const char* what;
    bool exists_before;
    DWORD type;
    const void* data;
    DWORD size;
    bool expect_changed;
  } kCases[] = {
      {"string to number", true, REG_DWORD, &kNumber, sizeof(kNumber), true},
      {"new value", false, REG_SZ, kText, sizeof(kText), true},
      {"delete value", true, REG_DELETE_VALUE, nullptr, 0, true},
      {"delete missing value", false, REG_DELETE_VALUE, nullptr, 0, false},
      {"empty binary", true, REG_BINARY, nullptr, 0, true},
  };
  // The empty name is the key's default value, so the five cases run twice.
  for (const wchar_t* name : {L"Value", L""}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.what << " '" << name << "'");
      base::win::RegKey key(HKEY_CURRENT_USER, key_.path().c_str(),
                            KEY_ALL_ACCESS);
      // Clears what the previous case left behind. The result is ignored, since there may be no
      // such value.
      key.DeleteValue(name);
      // Odd bytes: no terminator, so only a byte-exact restore matches.
      if (c.exists_before) {
        ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(name, "abc", 3, REG_SZ));
      }
      // Taken after the preparation, so it shows the old value or its absence.
      const std::string before = Picture();

      auto operation = std::make_unique<ChangeRegValueOperation>(
          HKEY_CURRENT_USER, key_.path(), name, c.data, c.type, c.size);
      // The list takes over the operation, so a plain pointer is kept to ask it afterwards. The
      // question comes before the rollback, which clears the flag.
      ChangeRegValueOperation* raw = operation.get();
      OperationList done;
      ASSERT_TRUE(ExecuteOperation(&done, std::move(operation)));
      EXPECT_EQ(c.expect_changed, raw->changed());

      DWORD type = 0;
      DWORD size = 0;
      // This handle was opened before the operation ran, yet it sees the change, since both
      // handles refer to the same key.
      const LONG result = ::RegQueryValueExW(key.Handle(), name, nullptr, &type,
                                             nullptr, &size);
      if (c.type == REG_DELETE_VALUE) {
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, result);
      } else {
        EXPECT_EQ(ERROR_SUCCESS, result);
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.size, size);
      }

      RollbackOperations(&done);
      EXPECT_EQ(before, Picture());
    }
  }
}

// A value deleted under another spelling comes back in its own.
TEST_F(ChangeRegValueOperationTest, DeletedValueComesBackInItsSpelling) {
  // The temporary key closes at the end of the statement, so the test holds no handle during the
  // operation.
  ASSERT_EQ(ERROR_SUCCESS,
            base::win::RegKey(HKEY_CURRENT_USER, key_.path().c_str(), KEY_WRITE)
                .WriteValue(L"DisplayName", L"Zorvi"));
  const std::string before = Picture();
  OperationList done;
  ASSERT_TRUE(
      ExecuteOperation(&done, DeleteValue(key_.path(), L"displayNAME")));
  RollbackOperations(&done);
  EXPECT_EQ(before, Picture());
}

TEST_F(ChangeRegValueOperationTest, MissingKeyIsCreatedAndRemovedAgain) {
  const std::string before = Picture();
  OperationList done;
  ASSERT_TRUE(ExecuteOperation(
      &done, SetString(key_.Child(L"A\\B\\C"), L"Name", kText)));
  // The first entry is the key creation and the second the value write; the cast below relies on
  // that order. The creation reports A, the topmost key that was missing, so removing that one
  // takes B and C with it.
  ASSERT_EQ(2u, done.size());
  EXPECT_EQ(key_.Child(L"A"),
            static_cast<CreateRegKeyOperation*>(done[0])->first_created());
  base::string16 value;
  EXPECT_EQ(ERROR_SUCCESS,
            base::win::RegKey(HKEY_CURRENT_USER, key_.Child(L"A\\B\\C").c_str(),
                              KEY_READ)
                .ReadValue(L"Name", &value));
  EXPECT_EQ(kText, value);

  RollbackOperations(&done);
  EXPECT_EQ(before, Picture());
}

// A key name may hold '/': the rollback removes exactly the key it made.
TEST_F(ChangeRegValueOperationTest, KeyNameWithSlash) {
  // The missing parent comes first, because the second pass creates MIME itself and leaves it
  // there.
  for (bool parent_exists : {false, true}) {
    SCOPED_TRACE(parent_exists);
    if (parent_exists) {
      ASSERT_TRUE(base::win::RegKey(HKEY_CURRENT_USER,
                                    key_.Child(L"MIME").c_str(), KEY_WRITE)
                      .Valid());
    }
    const std::string before = Picture();
    OperationList done;
    ASSERT_TRUE(ExecuteOperation(
        &done,
        SetString(key_.Child(L"MIME\\text/html"), L"Extension", L".html")));
    // Only a backslash separates keys, so "text/html" is a single name. Without MIME the topmost
    // new key is MIME; with it, only the child is new.
    EXPECT_EQ(
        parent_exists ? key_.Child(L"MIME\\text/html") : key_.Child(L"MIME"),
        static_cast<CreateRegKeyOperation*>(done[0])->first_created());
    RollbackOperations(&done);
    EXPECT_EQ(before, Picture());
  }
}

TEST_F(ChangeRegValueOperationTest, DeletingUnderMissingKeyCreatesNothing) {
  const std::string before = Picture();
  OperationList done;
  ASSERT_TRUE(ExecuteOperation(&done, DeleteValue(key_.Child(L"A\\B"), L"x")));
  // Just the deletion itself is listed; a second entry would mean that a key creation had run.
  EXPECT_EQ(1u, done.size());
  EXPECT_EQ(before, Picture());
}

// Operations rolled back before this one may delete and rebuild the key:
// the old value must still arrive in the rebuilt key.
TEST_F(ChangeRegValueOperationTest, RollbackReachesARebuiltKey) {
  ASSERT_EQ(
      ERROR_SUCCESS,
      base::win::RegKey(HKEY_CURRENT_USER, key_.Child(L"K").c_str(), KEY_WRITE)
          .WriteValue(L"v", L"old"));
  const std::string before = Picture();
  OperationList done;
  ASSERT_TRUE(
      ExecuteOperation(&done, SetString(key_.Child(L"K"), L"v", L"new")));
  // The list now holds the write and then the key deletion. Rolled back in reverse, K returns with
  // "new" in it, and then the write's rollback puts "old" back.
  ASSERT_TRUE(
      ExecuteOperation(&done, std::make_unique<DeleteRegKeyOperation>(
                                  HKEY_CURRENT_USER, key_.Child(L"K"))));
  RollbackOperations(&done);
  EXPECT_EQ(before, Picture());
}

// A key that only lets everyone read: writing needs a grant, which lasts as
// long as the operation does.
TEST_F(ChangeRegValueOperationTest, ReadOnlyKeyIsGrantedForTheOperation) {
  const base::string16 locked = key_.Child(L"Locked");
  ASSERT_TRUE(
      base::win::RegKey(HKEY_CURRENT_USER, locked.c_str(), KEY_WRITE).Valid());
  ASSERT_TRUE(test::SetDacl(locked, L"D:(A;;KR;;;WD)"));
  const base::string16 dacl = test::DaclText(locked);
  // Proves that the setup works: if the key could still be opened for writing, the test would pass
  // without any grant.
  ASSERT_NE(ERROR_SUCCESS,
            base::win::RegKey().Open(HKEY_CURRENT_USER, locked.c_str(),
                                     KEY_SET_VALUE));
  {
    // The list lives only in this block. Its end destroys the operation, which restores the access
    // list but keeps the written value, since nothing was rolled back.
    OperationList done;
    ASSERT_TRUE(ExecuteOperation(&done, SetString(locked, L"v", L"written")));
    EXPECT_NE(dacl, test::DaclText(locked));
  }
  EXPECT_EQ(dacl, test::DaclText(locked));
  base::string16 value;
  EXPECT_EQ(ERROR_SUCCESS,
            base::win::RegKey(HKEY_CURRENT_USER, locked.c_str(), KEY_READ)
                .ReadValue(L"v", &value));
  EXPECT_EQ(L"written", value);
  // Gives everyone full access again, since the read-only list carries no right to delete the key.
  ASSERT_TRUE(test::SetDacl(locked, L"D:P(A;;KA;;;WD)"));
}

}  // namespace
}  // namespace installer
