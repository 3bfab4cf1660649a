#include "desktop/windows/installer/service/transactions/create_reg_key_operation.h"

#include <windows.h>

#include <memory>
#include <string>

#include "base/win/registry.h"
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/service/transactions/operation_test_util.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

class CreateRegKeyOperationTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(key_.created());
    ASSERT_TRUE(base::win::RegKey(HKEY_CURRENT_USER, key_.Child(L"P").c_str(),
                                  KEY_WRITE)
                    .Valid());
  }

  std::string Picture() const {
    return test::PictureOfRegistry(HKEY_CURRENT_USER, key_.path());
  }

  test::ScopedTestRegistryKey key_;
};

// The topmost missing key is remembered, the rollback removes it with
// everything below; key names may hold '/'.
TEST_F(CreateRegKeyOperationTest, CreatesAndRollsBackFromTheTopmostNewKey) {
  const struct {
    const wchar_t* path;
    const wchar_t* first_created;
  } kCases[] = {
      {L"P", nullptr},
      {L"P\\Q\\R", L"P\\Q"},
      {L"P\\Q", L"P\\Q"},
      {L"N\\text/html", L"N"},
      {L"P\\text/html", L"P\\text/html"},
      {L"P\\a/b\\c/d", L"P\\a/b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::string before = Picture();
    auto operation = std::make_unique<CreateRegKeyOperation>(
        HKEY_CURRENT_USER, key_.Child(c.path));
    CreateRegKeyOperation* raw = operation.get();
    OperationList done;
    ASSERT_TRUE(ExecuteOperation(&done, std::move(operation)));
    EXPECT_EQ(c.first_created ? key_.Child(c.first_created) : L"",
              raw->first_created());
    EXPECT_TRUE(base::win::RegKey(HKEY_CURRENT_USER, key_.Child(c.path).c_str(),
                                  KEY_READ)
                    .Valid());
    RollbackOperations(&done);
    EXPECT_EQ(before, Picture());
  }
}

TEST_F(CreateRegKeyOperationTest, CommitKeepsTheKey) {
  {
    OperationList done;
    ASSERT_TRUE(
        ExecuteOperation(&done, std::make_unique<CreateRegKeyOperation>(
                                    HKEY_CURRENT_USER, key_.Child(L"X\\Y"))));
  }
  EXPECT_TRUE(base::win::RegKey(HKEY_CURRENT_USER, key_.Child(L"X\\Y").c_str(),
                                KEY_READ)
                  .Valid());
}

// A key right below the root has the root as its existing ancestor (the
// root here is an opened key, so that the test stays inside its own key).
TEST_F(CreateRegKeyOperationTest, KeyRightBelowTheRoot) {
  base::win::RegKey root(HKEY_CURRENT_USER, key_.path().c_str(),
                         KEY_ALL_ACCESS);
  ASSERT_TRUE(root.Valid());
  const std::string before = Picture();
  auto operation =
      std::make_unique<CreateRegKeyOperation>(root.Handle(), L"Top");
  CreateRegKeyOperation* raw = operation.get();
  OperationList done;
  ASSERT_TRUE(ExecuteOperation(&done, std::move(operation)));
  EXPECT_EQ(L"Top", raw->first_created());
  EXPECT_TRUE(base::win::RegKey(root.Handle(), L"Top", KEY_READ).Valid());
  RollbackOperations(&done);
  EXPECT_EQ(before, Picture());
}

// Several operations of one transaction widen the list of one key, each
// saving what the one before had widened; siblings created under a key
// need one grant between them. Rollback and commit alike must leave the
// list as it was, though the operations are destroyed oldest first.
TEST_F(CreateRegKeyOperationTest, GrantsOnOneKeyLeaveNothingBehind) {
  const struct {
    const wchar_t* parent;
    bool commit;
  } kCases[] = {{L"RolledBack", false}, {L"Committed", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.parent);
    const base::string16 parent = key_.Child(c.parent);
    ASSERT_TRUE(base::win::RegKey(HKEY_CURRENT_USER, parent.c_str(), KEY_WRITE)
                    .Valid());
    ASSERT_TRUE(test::SetDacl(parent, L"D:(A;;KR;;;WD)"));
    const base::string16 dacl = test::DaclText(parent);
    test::FileSecurityStore store;  // Counts the writes.
    {
      OperationList done;
      for (const wchar_t* child : {L"\\A", L"\\B\\C"}) {
        ASSERT_TRUE(
            ExecuteOperation(&done, std::make_unique<CreateRegKeyOperation>(
                                        HKEY_CURRENT_USER, parent + child)));
      }
      ASSERT_TRUE(ExecuteOperation(
          &done, std::make_unique<ChangeRegValueOperation>(
                     HKEY_CURRENT_USER, parent, L"v", L"x", REG_SZ,
                     static_cast<DWORD>(sizeof(L"x")))));
      // One grant to create keys, one to set values.
      EXPECT_EQ(2, store.dacl_writes());
      if (c.commit)
        DeleteOperations(&done);
      else
        RollbackOperations(&done);
    }
    EXPECT_EQ(dacl, test::DaclText(parent));
    EXPECT_EQ(c.commit,
              base::win::RegKey(HKEY_CURRENT_USER, (parent + L"\\B\\C").c_str(),
                                KEY_READ)
                  .Valid());
  }
}

}  // namespace
}  // namespace installer
