// A realistic transaction (files into a new folder tree and over existing
// ones, a move, a deletion, registry values and whole keys, some of them
// read-only or owned by the system, named in another case than stored) with
// a failure injected at every position in turn: after each rollback the
// files, their contents, attributes and security, and the registry with its
// names, owners and access lists must be exactly as before; after a commit
// no moved-aside file and no widened access list may be left.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/privileges.h"
#include "desktop/windows/installer/service/security_util.h"
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"
#include "desktop/windows/installer/service/transactions/copy_file_operation.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/move_file_operation.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/service/transactions/operation_test_util.h"
#include "desktop/windows/installer/service/transactions/registry_key_path.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// Fails without changing anything.
class FailingOperation : public Operation {
 public:
  bool Do(OperationList* sub_ops) override { return false; }
  void Rollback() override {}
};

// Refuses to delete keys named "Stuck".
LONG RefuseStuck(HKEY root, const wchar_t* path) {
  const size_t length = wcslen(path);
  if (length >= 5 && !wcscmp(path + length - 5, L"Stuck"))
    return ERROR_ACCESS_DENIED;
  return ::RegDeleteKeyW(root, path);
}

const DWORD kSize = 4321;

// Everyone may read, nobody may write or delete.
const wchar_t kReadOnlyFile[] = L"O:SYG:SYD:(A;;0x1200A9;;;WD)";
// Keys that only let everyone read, and a system-owned key open to all.
const struct {
  const wchar_t* key;
  const wchar_t* sddl;
} kKeySecurity[] = {
    {L"Classes\\ZorviHTML", L"D:(A;;KR;;;WD)"},
    {L"MIME\\Content Type", L"D:(A;;KR;;;WD)"},
    {L"Uninstall\\Zorvi", L"D:(A;;KR;;;WD)"},
    {L"Obsolete", L"O:SYD:(A;;KA;;;WD)"},
};

class RollbackTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    ASSERT_TRUE(key_.created());

    // The unpacked package.
    ASSERT_TRUE(test::CreateTestFile(Package(L"bin\\app.exe"), "new app"));
    ASSERT_TRUE(test::CreateTestFile(Package(L"bin\\engine.dll"), "engine"));
    ASSERT_TRUE(test::CreateTestFile(Package(L"res\\main.pak"), "new main"));
    ASSERT_TRUE(
        test::CreateTestFile(Package(L"res\\locales\\de.pak"), "deutsch"));
    ASSERT_TRUE(test::CreateTestFile(Package(L"readme.txt"), "read me",
                                     FILE_ATTRIBUTE_READONLY));

    // The installation being updated.
    ASSERT_TRUE(
        test::CreateTestFile(Install(L"bin\\app.exe"), "old app",
                             FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(test::CreateTestFile(Install(L"res\\main.pak"), "old main"));
    ASSERT_TRUE(test::CreateTestFile(Install(L"obsolete.dll"), "obsolete"));
    ASSERT_TRUE(test::CreateTestFile(Install(L"installation_status.xml"),
                                     "<status/>", FILE_ATTRIBUTE_HIDDEN));

    // Its registry entries.
    WriteText(L"Classes\\ZorviHTML", L"", L"Zorvi HTML Document");
    WriteText(L"Classes\\ZorviHTML\\DefaultIcon", L"", L"app.exe,1");
    ASSERT_TRUE(base::win::RegKey(HKEY_CURRENT_USER,
                                  key_.Child(L"MIME\\Content Type").c_str(),
                                  KEY_WRITE)
                    .Valid());
    WriteText(L"Uninstall\\Zorvi", L"DisplayName", L"Zorvi");
    WriteText(L"Uninstall\\Zorvi", L"DisplayVersion", L"1.0");
    WriteText(L"Uninstall\\Zorvi", L"EstimatedSize", L"1234");
    WriteText(L"Uninstall\\Zorvi\\Details", L"Channel", L"next");
    WriteText(L"Obsolete\\Capabilities", L"Name", L"old");
    WriteText(L"Obsolete\\Capabilities\\URLAssociations", L"http", L"ZorviURL");
    WriteText(L"Obsolete\\Capabilities\\text/html", L"", L"x");
    WriteText(L"Obsolete\\Stuck", L"s", L"1");

    // Locked files and keys, so that every grant path runs.
    for (const wchar_t* file :
         {L"bin\\app.exe", L"res\\main.pak", L"obsolete.dll"}) {
      ASSERT_TRUE(file_security_.SetFileSecurity(Install(file), kReadOnlyFile));
    }
    for (const auto& k : kKeySecurity)
      ASSERT_TRUE(test::SetDacl(key_.Child(k.key), k.sddl));
  }

  void TearDown() override {
    // Whatever a test left behind, taking ownership lets it go.
    for (const auto& k : kKeySecurity) {
      const base::string16 path = key_.Child(k.key);
      if (TakeOwnership(GetKeySecurityObjectName(HKEY_CURRENT_USER, path),
                        SE_REGISTRY_KEY)) {
        test::SetDacl(path, L"D:(A;OICI;KA;;;WD)");
      }
    }
  }

  // The owner and access list of a key as SDDL text.
  std::string KeySecurity(const wchar_t* relative) const {
    base::win::RegKey key(HKEY_CURRENT_USER, key_.Child(relative).c_str(),
                          READ_CONTROL);
    return key.Valid() ? test::KeySecurityText(key.Handle()) : "<missing>";
  }

  void WriteText(const wchar_t* relative,
                 const wchar_t* name,
                 const wchar_t* text) {
    ASSERT_EQ(ERROR_SUCCESS,
              base::win::RegKey(HKEY_CURRENT_USER, key_.Child(relative).c_str(),
                                KEY_WRITE)
                  .WriteValue(name, text));
  }

  base::FilePath Package(const wchar_t* relative) const {
    return temp_dir_.GetPath().Append(L"package").Append(relative);
  }
  base::FilePath Install(const wchar_t* relative) const {
    return temp_dir_.GetPath().Append(L"install").Append(relative);
  }

  std::unique_ptr<Operation> SetText(const wchar_t* relative,
                                     const wchar_t* name,
                                     const wchar_t* text) {
    return std::make_unique<ChangeRegValueOperation>(
        HKEY_CURRENT_USER, key_.Child(relative), name, text, REG_SZ,
        static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
  }

  // The installation's changes, in the order the installer makes them.
  std::vector<std::unique_ptr<Operation>> MakeTransaction() {
    std::vector<std::unique_ptr<Operation>> ops;
    // Files over existing ones, into existing and new folders.
    ops.push_back(std::make_unique<CopyFileOperation>(
        Package(L"bin\\app.exe"), Install(L"bin\\app.exe")));
    ops.push_back(std::make_unique<CopyFileOperation>(
        Package(L"bin\\engine.dll"), Install(L"bin\\engine.dll")));
    ops.push_back(std::make_unique<CopyFileOperation>(
        Package(L"res\\locales\\de.pak"), Install(L"res\\locales\\de.pak")));
    ops.push_back(std::make_unique<CopyFileOperation>(
        Package(L"res\\main.pak"), Install(L"res\\main.pak")));
    ops.push_back(std::make_unique<CopyFileOperation>(
        Package(L"readme.txt"), Install(L"docs\\en\\readme.txt")));
    // The old status file goes aside, an obsolete library away.
    ops.push_back(std::make_unique<MoveFileOperation>(
        Install(L"installation_status.xml"),
        Install(L"old_status\\installation_status.xml.1")));
    ops.push_back(std::make_unique<DeleteFileOperation>(
        Install(L"obsolete.dll"), true, true));
    // Registry values: changed, new under new keys (one with a '/' in its
    // name), deleted, changed in type.
    ops.push_back(SetText(L"Classes\\ZorviHTML", L"", L"Zorvi HTML"));
    ops.push_back(SetText(L"Classes\\ZorviHTML\\shell\\open\\command", L"",
                          L"\"app.exe\" -- \"%1\""));
    ops.push_back(
        SetText(L"MIME\\Content Type\\text/html", L"Extension", L".html"));
    ops.push_back(std::make_unique<ChangeRegValueOperation>(
        HKEY_CURRENT_USER, key_.Child(L"Uninstall\\Zorvi"), L"displayversion",
        nullptr, REG_DELETE_VALUE, 0));
    ops.push_back(std::make_unique<ChangeRegValueOperation>(
        HKEY_CURRENT_USER, key_.Child(L"Uninstall\\Zorvi"), L"EstimatedSize",
        &kSize, REG_DWORD, static_cast<DWORD>(sizeof(kSize))));
    // Whole keys: an obsolete tree, and the key just changed, which is then
    // written anew.
    ops.push_back(std::make_unique<DeleteRegKeyOperation>(
        HKEY_CURRENT_USER, key_.Child(L"OBSOLETE")));
    ops.push_back(std::make_unique<DeleteRegKeyOperation>(
        HKEY_CURRENT_USER, key_.Child(L"Uninstall\\Zorvi")));
    ops.push_back(SetText(L"Uninstall\\Zorvi", L"DisplayName", L"Zorvi 2"));
    return ops;
  }

  // Runs the transaction with |fail_at| (an index, or -1 for none) replaced
  // by a failing operation; true when it all succeeded. On failure the
  // list is rolled back, as the installer does.
  bool Run(int fail_before, OperationList* done) {
    std::vector<std::unique_ptr<Operation>> ops = MakeTransaction();
    for (size_t i = 0; i <= ops.size(); ++i) {
      if (static_cast<int>(i) == fail_before) {
        EXPECT_FALSE(
            ExecuteOperation(done, std::make_unique<FailingOperation>()));
        RollbackOperations(done);
        return false;
      }
      if (i == ops.size())
        break;
      if (!ExecuteOperation(done, std::move(ops[i]))) {
        RollbackOperations(done);
        return false;
      }
    }
    return true;
  }

  std::string Picture() {
    std::string files;
    for (const wchar_t* file :
         {L"bin\\app.exe", L"res\\main.pak", L"obsolete.dll"}) {
      files += base::WideToUTF8(file) +
               " security=" + file_security_.FileSecurityText(Install(file)) +
               "\n";
    }
    return test::PictureOfFolder(temp_dir_.GetPath()) + files +
           test::PictureOfRegistry(HKEY_CURRENT_USER, key_.path());
  }

  base::ScopedTempDir temp_dir_;
  test::ScopedTestRegistryKey key_;
  test::FileSecurityStore file_security_;
};

TEST_F(RollbackTest, FailureAtEveryPositionRestoresEverything) {
  const std::string before = Picture();
  const int count = static_cast<int>(MakeTransaction().size());
  for (int fail_before = 0; fail_before <= count; ++fail_before) {
    SCOPED_TRACE(fail_before);
    OperationList done;
    EXPECT_FALSE(Run(fail_before, &done));
    EXPECT_TRUE(done.empty());
    ASSERT_EQ(before, Picture());
  }
}

// Failures of the operations themselves, in the middle of the list: files
// held open without sharing, and a key tree that cannot be deleted whole.
TEST_F(RollbackTest, RealFailuresRestoreEverything) {
  const std::string before = Picture();
  const struct {
    const char* what;
    const wchar_t* locked_file;
    bool stuck_key;
  } kCases[] = {
      {"file to replace in use", L"res\\main.pak", false},
      {"file to delete in use", L"obsolete.dll", false},
      {"file to move in use", L"installation_status.xml", false},
      {"key tree cannot go", nullptr, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    {
      base::win::ScopedHandle holder;
      if (c.locked_file) {
        holder.Set(::CreateFileW(Install(c.locked_file).value().c_str(),
                                 GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder.IsValid());
      }
      DeleteRegKeyOperation::ScopedDeleteKeyFunctionForTesting scoped_delete(
          c.stuck_key ? &RefuseStuck : nullptr);
      OperationList done;
      EXPECT_FALSE(Run(-1, &done));
    }
    ASSERT_EQ(before, Picture());
  }
}

// Every file of the folder tree whose name marks it as moved aside.
std::vector<base::FilePath> FindMovedAside(const base::FilePath& folder) {
  std::vector<base::FilePath> found;
  base::FileEnumerator enumerator(
      folder, true,
      base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath path = enumerator.Next(); !path.empty();
       path = enumerator.Next()) {
    const base::FilePath::StringType& name = path.value();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, L".old") == 0)
      found.push_back(path);
  }
  return found;
}

TEST_F(RollbackTest, CommitLeavesNoMovedAsideFile) {
  OperationList done;
  ASSERT_TRUE(Run(-1, &done));
  EXPECT_FALSE(FindMovedAside(temp_dir_.GetPath()).empty());
  DeleteOperations(&done);
  EXPECT_TRUE(FindMovedAside(temp_dir_.GetPath()).empty());

  EXPECT_EQ("new app", test::ReadTestFile(Install(L"bin\\app.exe")));
  EXPECT_EQ("new main", test::ReadTestFile(Install(L"res\\main.pak")));
  EXPECT_EQ("read me", test::ReadTestFile(Install(L"docs\\en\\readme.txt")));
  EXPECT_FALSE(base::PathExists(Install(L"obsolete.dll")));
  EXPECT_EQ(
      "<status/>",
      test::ReadTestFile(Install(L"old_status\\installation_status.xml.1")));

  base::string16 name;
  base::win::RegKey uninstall(
      HKEY_CURRENT_USER, key_.Child(L"Uninstall\\Zorvi").c_str(), KEY_READ);
  EXPECT_EQ(ERROR_SUCCESS, uninstall.ReadValue(L"DisplayName", &name));
  EXPECT_EQ(L"Zorvi 2", name);
  EXPECT_FALSE(uninstall.HasValue(L"EstimatedSize"));
  EXPECT_FALSE(base::win::RegKey(HKEY_CURRENT_USER,
                                 key_.Child(L"Obsolete").c_str(), KEY_READ)
                   .Valid());
  EXPECT_TRUE(
      base::win::RegKey(HKEY_CURRENT_USER,
                        key_.Child(L"MIME\\Content Type\\text/html").c_str(),
                        KEY_READ)
          .Valid());
}

// The keys that stay keep their owners and lists, though several grants
// widened them.
TEST_F(RollbackTest, CommitLeavesNoWidenedAccess) {
  std::vector<std::string> before;
  for (const wchar_t* key : {L"Classes\\ZorviHTML", L"MIME\\Content Type"})
    before.push_back(KeySecurity(key));
  OperationList done;
  ASSERT_TRUE(Run(-1, &done));
  // Every locked object was widened: the three files, the class key twice
  // (a value, a subkey), the content-type key once (a subkey), the
  // uninstall key twice (a value, its deletion).
  EXPECT_EQ(8, file_security_.dacl_writes());
  DeleteOperations(&done);
  EXPECT_EQ(before[0], KeySecurity(L"Classes\\ZorviHTML"));
  EXPECT_EQ(before[1], KeySecurity(L"MIME\\Content Type"));
}

}  // namespace
}  // namespace installer
