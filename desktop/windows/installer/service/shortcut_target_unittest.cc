/*
 * Checks shortcut matching against real ".lnk" files in a temp directory. The fixture writes two
 * different files and a hard link to the first, so that a match by path and a match by file
 * identity can be told apart. The tests then make shortcuts to these files and ask TestShortcut()
 * or the pin search about them. Most pin tests use a private folder directly; the last one
 * redirects the system's pins folder to it.
 */
#include "desktop/windows/installer/service/shortcut_target.h"

#include <windows.h>

#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/shortcut.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/file_identity.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

class ShortcutTargetTest : public testing::Test {
 protected:
  void SetUp() override {
    // COM has to be ready before a shortcut is created or resolved.
    ASSERT_TRUE(com_.Succeeded());
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    target_ = temp_dir_.GetPath().Append(L"zorvi.exe");
    other_ = temp_dir_.GetPath().Append(L"other.exe");
    hard_link_ = temp_dir_.GetPath().Append(L"hardlink.exe");
    ASSERT_EQ(1, base::WriteFile(target_, "a", 1));
    ASSERT_EQ(1, base::WriteFile(other_, "b", 1));
    // The link needs an existing |target_|, so it comes after the writes. It gives the same file a
    // second path, which no comparison of text can match.
    ASSERT_TRUE(::CreateHardLinkW(hard_link_.value().c_str(),
                                  target_.value().c_str(), nullptr));
    ASSERT_TRUE(GetFileInformation(target_, &identity_));
    pins_ = temp_dir_.GetPath().Append(L"TaskBar");
    ASSERT_TRUE(base::CreateDirectory(pins_));
  }

  // Failures are reported with EXPECT because gtest's ASSERT macros return without a value and so
  // cannot be used in a function that returns a path.
  base::FilePath MakeShortcut(const base::FilePath& folder,
                              const wchar_t* name,
                              const base::FilePath& target) {
    base::FilePath shortcut = folder.Append(name);
    base::win::ShortcutProperties properties;
    properties.set_target(target);
    EXPECT_TRUE(base::win::CreateOrUpdateShortcutLink(
        shortcut, properties, base::win::SHORTCUT_CREATE_ALWAYS));
    return shortcut;
  }

  // The file exists but holds nine bytes of plain text, so it passes the check for a missing file
  // and fails only when it is resolved.
  base::FilePath MakeBrokenShortcut(const base::FilePath& folder,
                                    const wchar_t* name) {
    base::FilePath shortcut = folder.Append(name);
    EXPECT_EQ(9, base::WriteFile(shortcut, "not a lnk", 9));
    return shortcut;
  }

  base::FilePath Upper(const base::FilePath& path) {
    return base::FilePath(base::ToUpperASCII(path.value()));
  }

  // Declared first, so it is destroyed last and COM outlives the other members.
  base::win::ScopedCOMInitializer com_;
  base::ScopedTempDir temp_dir_;
  base::FilePath target_;
  base::FilePath other_;
  base::FilePath hard_link_;
  base::FilePath pins_;
  // Read from |target_| in SetUp(); |hard_link_| is the same file and shares it.
  BY_HANDLE_FILE_INFORMATION identity_;
};

TEST_F(ShortcutTargetTest, TestShortcut) {
  base::FilePath direct =
      MakeShortcut(temp_dir_.GetPath(), L"direct.lnk", target_);
  base::FilePath via_link =
      MakeShortcut(temp_dir_.GetPath(), L"via_link.lnk", hard_link_);
  base::FilePath broken = MakeBrokenShortcut(temp_dir_.GetPath(), L"bad.lnk");

  EXPECT_TRUE(TestShortcut(direct, target_, nullptr));
  EXPECT_TRUE(TestShortcut(direct, Upper(target_), nullptr));
  EXPECT_TRUE(TestShortcut(direct, target_, &identity_));
  EXPECT_FALSE(TestShortcut(direct, other_, nullptr));
  // Another name of the same file counts only by identity.
  EXPECT_FALSE(TestShortcut(via_link, target_, nullptr));
  EXPECT_TRUE(TestShortcut(via_link, target_, &identity_));

  EXPECT_FALSE(TestShortcut(base::FilePath(), target_, nullptr));
  // A given identity must not rescue a shortcut that is missing or, below, broken: both fail
  // before any comparison.
  EXPECT_FALSE(TestShortcut(temp_dir_.GetPath().Append(L"missing.lnk"), target_,
                            &identity_));
  EXPECT_FALSE(TestShortcut(broken, target_, &identity_));
  // An unresolvable shortcut is not one "to nothing".
  EXPECT_FALSE(TestShortcut(broken, base::FilePath(), nullptr));
  EXPECT_FALSE(TestShortcut(direct, base::FilePath(), nullptr));
}

TEST_F(ShortcutTargetTest, FindTaskbarPinInFolder) {
  // The broken pin and the one to another file have names that sort before the match. Where the
  // folder is listed by name, the walk has to get past both to reach it.
  MakeBrokenShortcut(pins_, L"a broken.lnk");
  MakeShortcut(pins_, L"b other.lnk", other_);
  base::FilePath pin = MakeShortcut(pins_, L"c zorvi.lnk", target_);
  // Not a ".lnk": never looked at.
  MakeShortcut(temp_dir_.GetPath(), L"elsewhere.lnk", target_);

  EXPECT_EQ(pin, internal::FindTaskbarPinInFolder(pins_, target_, nullptr));
  EXPECT_EQ(pin,
            internal::FindTaskbarPinInFolder(pins_, Upper(target_), nullptr));
  // With no match the walk runs to its end and gives an empty path.
  EXPECT_EQ(base::FilePath(),
            internal::FindTaskbarPinInFolder(
                pins_, temp_dir_.GetPath().Append(L"none.exe"), nullptr));
  // An empty target matches no pin, not even when the folder holds some that resolve.
  EXPECT_EQ(base::FilePath(),
            internal::FindTaskbarPinInFolder(pins_, base::FilePath(), nullptr));
}

TEST_F(ShortcutTargetTest, FindTaskbarPinByIdentity) {
  base::FilePath pin = MakeShortcut(pins_, L"zorvi.lnk", hard_link_);
  // The pin leads to "hardlink.exe", so its path differs from that of |target_| and only the
  // identity can connect them.
  EXPECT_EQ(base::FilePath(),
            internal::FindTaskbarPinInFolder(pins_, target_, nullptr));
  EXPECT_EQ(pin, internal::FindTaskbarPinInFolder(pins_, target_, &identity_));
}

TEST_F(ShortcutTargetTest, FindTaskbarPinUsesTheUsersPinsFolder) {
  base::FilePath pin = MakeShortcut(pins_, L"zorvi.lnk", target_);
  // The last argument tells PathService not to create the folder. That matters for the second
  // override, which needs a folder that stays missing.
  ASSERT_TRUE(
      base::PathService::Override(base::DIR_TASKBAR_PINS, pins_, true, false));
  base::FilePath found = FindTaskbarPin(target_, nullptr);
  ASSERT_TRUE(base::PathService::Override(
      base::DIR_TASKBAR_PINS, temp_dir_.GetPath().Append(L"missing"), true,
      false));
  base::FilePath not_found = FindTaskbarPin(target_, nullptr);
  // The override holds for the whole process, so it is removed before the results are compared;
  // otherwise later code would look for pins in this test's folder.
  ASSERT_TRUE(base::PathService::RemoveOverride(base::DIR_TASKBAR_PINS));

  // Before Windows 7 the search gives up before it looks at the folder, so even a matching pin is
  // not found.
  if (base::win::GetVersion() < base::win::VERSION_WIN7) {
    EXPECT_EQ(base::FilePath(), found);
  } else {
    EXPECT_EQ(pin, found);
  }
  EXPECT_EQ(base::FilePath(), not_found);
}

}  // namespace
}  // namespace installer
