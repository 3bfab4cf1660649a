/*
 * Checks the path helpers on plain strings, without opening any registry key.
 */
#include "desktop/windows/installer/service/transactions/registry_key_path.h"

#include "gtest/gtest.h"

namespace installer {
namespace {

// Parent and name are checked from the same path, since both depend on one split. Leading,
// trailing and doubled backslashes produce no empty components, and a path of backslashes alone
// has neither parent nor name.
TEST(RegistryKeyPathTest, ParentAndNameSplitAtBackslashesOnly) {
  const struct {
    const wchar_t* path;
    const wchar_t* parent;
    const wchar_t* name;
  } kCases[] = {
      {L"A\\B\\C", L"A\\B", L"C"},
      {L"A\\text/html", L"A", L"text/html"},
      {L"text/html", L"", L"text/html"},
      {L"A", L"", L"A"},
      {L"", L"", L""},
      {L"A\\B\\", L"A", L"B"},
      {L"A\\\\B", L"A", L"B"},
      {L"\\A", L"", L"A"},
      {L"\\", L"", L""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.parent, GetParentKeyPath(c.path));
    EXPECT_EQ(c.name, GetKeyName(c.path));
  }
}

TEST(RegistryKeyPathTest, Append) {
  EXPECT_EQ(L"A\\b/c", AppendKeyPath(L"A", L"b/c"));
  EXPECT_EQ(L"A\\b", AppendKeyPath(L"A\\", L"b"));
  EXPECT_EQ(L"b", AppendKeyPath(L"", L"b"));
}

// HKEY_CURRENT_CONFIG stands for the roots without a prefix: its path comes back unchanged.
TEST(RegistryKeyPathTest, SecurityObjectNames) {
  const struct {
    HKEY root;
    const wchar_t* name;
  } kCases[] = {
      {HKEY_CLASSES_ROOT, L"CLASSES_ROOT\\Software\\X"},
      {HKEY_LOCAL_MACHINE, L"MACHINE\\Software\\X"},
      {HKEY_CURRENT_USER, L"CURRENT_USER\\Software\\X"},
      {HKEY_USERS, L"USERS\\Software\\X"},
      {HKEY_CURRENT_CONFIG, L"Software\\X"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.name, GetKeySecurityObjectName(c.root, L"Software\\X"));
}

TEST(RegistryKeyPathTest, CutAtNul) {
  // The length 5 is given explicitly; built from the pointer alone, the string would already end
  // at the NUL and the cut would go untested.
  EXPECT_EQ(L"ab", CutAtNul(base::string16(L"ab\0cd", 5)));
  EXPECT_EQ(L"ab", CutAtNul(L"ab"));
}

}  // namespace
}  // namespace installer
