/*
 * Runs RegKey against the real registry and checks opening, creating, reading, writing and
 * deleting, with many values whose type or size does not fit the read. The fixture makes a fresh
 * key for each test and deletes its whole tree afterwards, so child keys need no cleanup of their
 * own. SetRaw stores values with a freely chosen type and byte count, and the tests read them back
 * through a separate RegKey opened with KEY_READ. The table-driven tests preset the output, so
 * they also show that a failed read leaves it alone.
 */
#include "base/win/registry.h"

#include <windows.h>

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace win {
namespace {

// Each test works in its own key under HKCU\Software, removed afterwards.
class RegKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string test_name =
        testing::UnitTest::GetInstance()->current_test_info()->name();
    // Process id, tick count and test name together keep parallel runs and leftovers of an aborted
    // run apart. The name is widened character by character, which is enough for ASCII test names.
    path_ = L"Software\\ZorviRegKeyTest-" +
            std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(::GetTickCount64()) + L"-" +
            string16(test_name.begin(), test_name.end());
    HKEY key = nullptr;
    // Made with the plain API, so the fixture does not depend on the class under test. The handle
    // is closed at once because the tests reach the key through |path_|.
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ::RegCloseKey(key);
  }

  void TearDown() override {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }

  // Stores |size| raw bytes as a value of |type|.
  void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    // KEY_SET_VALUE sends the constructor to Create, which opens the key that SetUp made.
    RegKey key(HKEY_CURRENT_USER, path_.c_str(), KEY_SET_VALUE);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(key.Valid());
    ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(name, data, size, type));
  }

  string16 path_;
};

TEST_F(RegKeyTest, ConstructorCreatesForWritingAndOpensForReading) {
  const string16 child = path_ + L"\\Child";
  RegKey reader(HKEY_CURRENT_USER, child.c_str(), KEY_READ);
  EXPECT_FALSE(reader.Valid());  // Reading never creates.

  RegKey writer(HKEY_CURRENT_USER, child.c_str(), KEY_SET_VALUE);
  EXPECT_TRUE(writer.Valid());
  RegKey reader_again(HKEY_CURRENT_USER, child.c_str(), KEY_READ);
  EXPECT_TRUE(reader_again.Valid());

  // Each of these write bits must lead to Create on its own. The bit's number in the name gives
  // every round a key that does not exist yet (\Other4, then \Other32), so a mere Open would fail.
  for (REGSAM access : {KEY_CREATE_SUB_KEY, KEY_CREATE_LINK}) {
    const string16 other = path_ + L"\\Other" + std::to_wstring(access);
    EXPECT_TRUE(RegKey(HKEY_CURRENT_USER, other.c_str(), access).Valid());
  }
}

// The constructor looks at the null root before the write bits, so KEY_SET_VALUE creates nothing
// here.
TEST_F(RegKeyTest, NullRootKeepsOnlyWow64Bits) {
  RegKey key(nullptr, path_.c_str(),
             KEY_READ | KEY_SET_VALUE | KEY_WOW64_64KEY);
  EXPECT_FALSE(key.Valid());
  EXPECT_EQ(static_cast<REGSAM>(KEY_WOW64_64KEY), key.wow64access());
}

TEST_F(RegKeyTest, OpenKeepsWow64BitsAndCloseClearsThem) {
  RegKey key;
  ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, path_.c_str(),
                                    KEY_READ | KEY_WOW64_32KEY));
  // 0x200 is KEY_WOW64_32KEY; the KEY_READ bits have been masked off.
  EXPECT_EQ(0x200u, key.wow64access());
  key.Close();
  EXPECT_FALSE(key.Valid());
  EXPECT_EQ(0u, key.wow64access());
}

TEST_F(RegKeyTest, FailedOpenKeepsTheHeldKey) {
  RegKey key;
  ASSERT_EQ(ERROR_SUCCESS,
            key.Open(HKEY_CURRENT_USER, path_.c_str(), KEY_ALL_ACCESS));
  // The marker tells the keys apart: it is readable while the key at |path_| is held, and absent
  // once |child| has replaced it.
  ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"marker", 7u));
  HKEY held = key.Handle();

  const string16 missing = path_ + L"\\Missing";
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            key.Open(HKEY_CURRENT_USER, missing.c_str(), KEY_READ));
  EXPECT_EQ(held, key.Handle());
  DWORD value = 0;
  EXPECT_EQ(ERROR_SUCCESS, key.ReadValueDW(L"marker", &value));
  EXPECT_EQ(7u, value);

  // A successful create replaces it.
  const string16 child = path_ + L"\\Child";
  ASSERT_EQ(ERROR_SUCCESS,
            key.Create(HKEY_CURRENT_USER, child.c_str(), KEY_ALL_ACCESS));
  EXPECT_FALSE(key.HasValue(L"marker"));
}

TEST_F(RegKeyTest, ReadValueDW) {
  const DWORD dword = 0x12345678;
  const unsigned long long qword = 0x1122334455667788ull;
  // With its terminator this is 4 bytes, the size of a DWORD, so only the type can get it refused.
  const wchar_t text[] = L"1";
  SetRaw(L"dword", REG_DWORD, &dword, 4);
  SetRaw(L"binary4", REG_BINARY, &dword, 4);
  // Eight bytes overflow the 4-byte buffer, and ReadValueDW turns the resulting ERROR_MORE_DATA
  // into ERROR_CANTREAD. The 2-byte value below does fit and is refused by the size check instead.
  SetRaw(L"dword8", REG_DWORD, &qword, 8);  // A mistyped QWORD.
  SetRaw(L"qword", REG_QWORD, &qword, 8);
  SetRaw(L"dword2", REG_DWORD, &dword, 2);
  SetRaw(L"text", REG_SZ, text, sizeof(text));
  SetRaw(L"text4", REG_SZ, &dword, 4);

  struct Case {
    const wchar_t* name;
    LONG result;
  } cases[] = {
      {L"dword", ERROR_SUCCESS},   {L"binary4", ERROR_SUCCESS},
      {L"dword8", ERROR_CANTREAD}, {L"qword", ERROR_CANTREAD},
      {L"dword2", ERROR_CANTREAD}, {L"text", ERROR_CANTREAD},
      {L"text4", ERROR_CANTREAD},  {L"missing", ERROR_FILE_NOT_FOUND},
  };
  RegKey key(HKEY_CURRENT_USER, path_.c_str(), KEY_READ);
  for (const Case& c : cases) {
    // ReadValueDW reads into a local first, so even |dword2|, whose two bytes do arrive, must
    // leave this pattern whole.
    DWORD out = 0xCCCCCCCC;
    EXPECT_EQ(c.result, key.ReadValueDW(c.name, &out)) << c.name;
    EXPECT_EQ(c.result == ERROR_SUCCESS ? dword : 0xCCCCCCCC, out) << c.name;
  }
}

TEST_F(RegKeyTest, ReadValueStrings) {
  wchar_t system_root[MAX_PATH];
  DWORD root_length =
      ::GetEnvironmentVariableW(L"SystemRoot", system_root, MAX_PATH);
  ASSERT_GT(root_length, 0u);
  const string16 root(system_root, root_length);

  // Sizes count two bytes per character. 12 bytes hold "hello" and its terminator, 6 stop after
  // "abc", and 7 add half a character, which 7 / 2 = 3 drops. In |expand_no_nul| 28 bytes are 14
  // characters, so the text ends after the "x" and "yz" is not stored.
  struct Case {
    const wchar_t* name;
    DWORD type;
    const wchar_t* data;
    DWORD bytes;  // Stored bytes; may leave out the terminator.
    // Null stands for the value of SystemRoot followed by "\x", which is known only at run time.
    const wchar_t* expected;
  } cases[] = {
      {L"plain", REG_SZ, L"hello", 12, L"hello"},
      {L"empty", REG_SZ, L"", 0, L""},
      {L"inner_nul", REG_SZ, L"ab\0cd", 12, L"ab"},
      {L"no_terminator", REG_SZ, L"abcdef", 6, L"abc"},
      {L"odd_size", REG_SZ, L"abcdef", 7, L"abc"},
      {L"one_byte", REG_SZ, L"abcdef", 1, L""},
      {L"expand", REG_EXPAND_SZ, L"%SystemRoot%\\x", 30, nullptr},
      {L"expand_no_nul", REG_EXPAND_SZ, L"%SystemRoot%\\xyz", 28, nullptr},
      {L"expand_plain", REG_EXPAND_SZ, L"no variables", 26, L"no variables"},
  };
  for (const Case& c : cases)
    SetRaw(c.name, c.type, c.data, c.bytes);

  RegKey key(HKEY_CURRENT_USER, path_.c_str(), KEY_READ);
  for (const Case& c : cases) {
    string16 expected = c.expected ? c.expected : root + L"\\x";
    // Not empty, so that |empty| and |one_byte| show that an empty result is really assigned.
    string16 out = L"untouched";
    EXPECT_EQ(ERROR_SUCCESS, key.ReadValue(c.name, &out)) << c.name;
    EXPECT_EQ(expected, out) << c.name;
  }
}

TEST_F(RegKeyTest, ReadValueRefusals) {
  const DWORD dword = 1;
  SetRaw(L"dword", REG_DWORD, &dword, 4);
  // Proper text under a binary type: the type decides, not the bytes.
  SetRaw(L"binary", REG_BINARY, L"text", 10);
  SetRaw(L"multi", REG_MULTI_SZ, L"a\0b\0", 10);

  // 1023 characters and a terminator fill the 2048-byte buffer exactly; one
  // more character does not fit, with or without terminator.
  // (The registry itself counts a terminator that follows the given bytes,
  // so the unterminated value comes from a longer string.)
  const string16 fits(1023, L'x');
  // Also the expected result of |fits_no_nul|: 2048 bytes of |longer| are 1024 characters, and
  // ReadValue's buffer has one more slot for the terminator it adds.
  const string16 too_long(1024, L'y');
  const string16 longer(1025, L'y');
  SetRaw(L"fits", REG_SZ, fits.c_str(), 2048);
  SetRaw(L"fits_no_nul", REG_SZ, longer.c_str(), 2048);
  SetRaw(L"too_long", REG_SZ, too_long.c_str(), 2050);

  // Expansions that need more than 1024 characters with their terminator.
  const string16 variable =
      L"ZORVI_REGKEY_TEST_" + std::to_wstring(::GetCurrentProcessId());
  const string16 variable_value(600, L'v');
  // The expansion uses this process's environment, so the variable must be set before the reads;
  // it is removed at the end of the test.
  ASSERT_TRUE(
      ::SetEnvironmentVariableW(variable.c_str(), variable_value.c_str()));
  // The stored text is short and is read in full. Expanded it needs 600 + 600 characters and a
  // terminator, 1201 in all, so it is the expansion that fails.
  const string16 long_expansion = L"%" + variable + L"%%" + variable + L"%";
  SetRaw(L"expand_long", REG_EXPAND_SZ, long_expansion.c_str(),
         static_cast<DWORD>((long_expansion.size() + 1) * 2));
  // 600 + 423 characters and the terminator make exactly 1024, the size of the expansion buffer,
  // so this one still succeeds.
  const string16 exact_expansion = L"%" + variable + L"%" + string16(423, 'e');
  SetRaw(L"expand_exact", REG_EXPAND_SZ, exact_expansion.c_str(),
         static_cast<DWORD>((exact_expansion.size() + 1) * 2));

  struct Case {
    const wchar_t* name;
    LONG result;
    string16 expected;
  } cases[] = {
      {L"dword", ERROR_CANTREAD, L"untouched"},
      {L"binary", ERROR_CANTREAD, L"untouched"},
      {L"multi", ERROR_CANTREAD, L"untouched"},
      {L"missing", ERROR_FILE_NOT_FOUND, L"untouched"},
      {L"fits", ERROR_SUCCESS, fits},
      {L"fits_no_nul", ERROR_SUCCESS, too_long},
      {L"too_long", ERROR_MORE_DATA, L"untouched"},
      {L"expand_long", ERROR_MORE_DATA, L"untouched"},
      {L"expand_exact", ERROR_SUCCESS, variable_value + string16(423, 'e')},
  };
  RegKey key(HKEY_CURRENT_USER, path_.c_str(), KEY_READ);
  for (const Case& c : cases) {
    string16 out = L"untouched";
    EXPECT_EQ(c.result, key.ReadValue(c.name, &out)) << c.name;
    EXPECT_EQ(c.expected, out) << c.name;
  }
  ::SetEnvironmentVariableW(variable.c_str(), nullptr);
}

TEST_F(RegKeyTest, WriteHasAndDeleteValue) {
  RegKey key(HKEY_CURRENT_USER, path_.c_str(), KEY_ALL_ACCESS);
  ASSERT_TRUE(key.Valid());
  EXPECT_FALSE(key.HasValue(L"name"));
  EXPECT_EQ(ERROR_SUCCESS, key.WriteValue(L"name", L"value"));
  EXPECT_TRUE(key.HasValue(L"name"));
  string16 out;
  EXPECT_EQ(ERROR_SUCCESS, key.ReadValue(L"name", &out));
  EXPECT_EQ(L"value", out);
  EXPECT_EQ(ERROR_SUCCESS, key.DeleteValue(L"name"));
  EXPECT_FALSE(key.HasValue(L"name"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.DeleteValue(L"name"));
}

// RegKey passes its null handle on to the registry functions and relies on them to report the
// error, which HasValue turns into false.
TEST_F(RegKeyTest, OperationsWithoutKeyFail) {
  RegKey key;
  DWORD dword = 0;
  string16 text;
  EXPECT_NE(ERROR_SUCCESS, key.ReadValueDW(L"x", &dword));
  EXPECT_NE(ERROR_SUCCESS, key.ReadValue(L"x", &text));
  EXPECT_NE(ERROR_SUCCESS, key.WriteValue(L"x", 1u));
  EXPECT_FALSE(key.HasValue(L"x"));
}

}  // namespace
}  // namespace win
}  // namespace base
