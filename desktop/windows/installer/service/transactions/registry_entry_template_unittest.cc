/*
 * Runs table rows through RegistryEntry and checks three results: the operation produced, the
 * value that reaches the registry and the record left in the install log. Most tests use the
 * fixture, whose Apply helper builds an operation and whose Execute helper runs it against a test
 * key under HKEY_CURRENT_USER. FakeExpander stands between them, supplying placeholder values and
 * handing out the fixture's log. Because log and expander live as long as one test, loops and
 * multi-step tests clear the log where earlier rows would blur the result.
 */
#include "desktop/windows/installer/service/transactions/registry_entry_template.h"

#include <map>
#include <vector>

#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"
#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/operation_list.h"
#include "desktop/windows/installer/service/transactions/operation_test_util.h"
#include "desktop/windows/installer/service/transactions/variable_expander.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// Known names from a table; an unknown name comes back as it is, as the
// installer's placeholder resolver does.
class FakeExpander : public VariableExpander {
 public:
  explicit FakeExpander(std::map<base::string16, base::string16> values)
      : values_(std::move(values)), log_(nullptr) {}

  base::string16 ExpandVariable(const base::string16& name) const override {
    auto it = values_.find(name);
    return it == values_.end() ? name : it->second;
  }

  // The root is noted even when the log is null, so a test can tell a row that never asked for a
  // log from one that asked and got none.
  InstallLog::RegistryList* GetRegistryLog(HKEY root) override {
    roots_asked_.push_back(root);
    return log_;
  }

  void set_log(InstallLog::RegistryList* log) { log_ = log; }
  const std::vector<HKEY>& roots_asked() const { return roots_asked_; }

 private:
  std::map<base::string16, base::string16> values_;
  InstallLog::RegistryList* log_;
  std::vector<HKEY> roots_asked_;
};

// Expansion is a single pass from left to right. With Open standing for "{", the text
// "{Open}Product}" becomes "{Product}" and the search resumes at index 1, past the inserted brace,
// so Product is not looked up. "{a{Product}" asks for the unknown name "a{Product", which the fake
// returns unchanged, so just the outer braces vanish.
TEST(ExpandPlaceholdersTest, Texts) {
  const FakeExpander expander({{L"InstallFolder", L"D:\\B"},
                               {L"Product", L"Zorvi"},
                               {L"Stream", L"Beta"},
                               {L"Self", L"{Self}"},
                               {L"Open", L"{"},
                               {L"Empty", L""}});
  const struct {
    const wchar_t* text;
    const wchar_t* expected;
  } kCases[] = {
      {nullptr, L""},
      {L"", L""},
      {L"no placeholder", L"no placeholder"},
      {L"{InstallFolder}\\Launcher.exe,0", L"D:\\B\\Launcher.exe,0"},
      {L"{Product}{Stream}", L"ZorviBeta"},
      {L"{Product} {Stream} {Product}", L"Zorvi Beta Zorvi"},
      {L"a {Product", L"a {Product"},
      {L"{Product} and {", L"Zorvi and {"},
      {L"close} {Product}", L"close} Zorvi"},
      {L"{Unknown}", L"Unknown"},
      {L"{}", L""},
      {L"x{Empty}y", L"xy"},
      {L"{a{Product}", L"a{Product"},
      // Inserted values are taken as they are, so expansion always ends.
      {L"{Self}\\{Self}", L"{Self}\\{Self}"},
      {L"{Open}Product}", L"{Product}"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.text ? test.text : L"(null)");
    EXPECT_EQ(test.expected, ExpandPlaceholders(test.text, expander));
  }
}

class RegistryEntryTest : public ::testing::Test {
 protected:
  RegistryEntryTest()
      : expander_({{L"Base", test_key_.path()},
                   {L"InstallFolder", L"D:\\B"},
                   {L"Product", L"Zorvi"}}) {
    // Set in the body because log_ is declared after expander_ and is not yet constructed while
    // the initializer list runs.
    expander_.set_log(&log_);
  }

  // A fatal assertion in SetUp keeps the test body from running without its key; gtest does not
  // allow one in a constructor.
  void SetUp() override { ASSERT_TRUE(test_key_.created()); }

  // Applies |row| under HKEY_CURRENT_USER in this build on this system.
  std::unique_ptr<Operation> Apply(const RegistryEntryTemplate& row) {
    std::unique_ptr<Operation> operation;
    // EXPECT rather than ASSERT: a fatal assertion needs a function returning void. On failure the
    // caller still receives whatever |operation| holds.
    EXPECT_TRUE(
        RegistryEntry(row, &expander_).Apply(HKEY_CURRENT_USER, &operation));
    return operation;
  }

  bool Execute(std::unique_ptr<Operation> operation) {
    return ExecuteOperation(&done_, std::move(operation));
  }

  // The type and bytes of a value of the test key (|key| empty) or of a key
  // below it; REG_DELETE_VALUE when the value is missing.
  DWORD ReadValue(const wchar_t* key,
                  const wchar_t* name,
                  std::vector<BYTE>* data) {
    const base::string16 path = *key ? test_key_.Child(key) : test_key_.path();
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE,
                        &handle) != ERROR_SUCCESS) {
      // REG_DELETE_VALUE serves as the "missing" marker for an absent key as well as an absent
      // value. |data| is left as it was in both cases.
      return REG_DELETE_VALUE;
    }
    // Values read here must fit in 256 bytes; for a larger one the query returns an error and the
    // value is reported as missing.
    BYTE buffer[256];
    // In and out parameter: the buffer's capacity before the call, the number of bytes stored
    // after it.
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    const LONG result =
        ::RegQueryValueExW(handle, name, nullptr, &type, buffer, &size);
    ::RegCloseKey(handle);
    // Checked after the handle is closed, so success and failure both release it.
    if (result != ERROR_SUCCESS)
      return REG_DELETE_VALUE;
    data->assign(buffer, buffer + size);
    return type;
  }

  // Must stay ahead of expander_: members are constructed in declaration order, and the expander's
  // Base value is read from this key's path.
  test::ScopedTestRegistryKey test_key_;
  FakeExpander expander_;
  InstallLog::RegistryList log_;
  OperationList done_;
};

// Placeholders occur in key, value name and data at once, so this test covers all three expansions
// and the resulting log record.
TEST_F(RegistryEntryTest, StringRowWritesTheExpandedTextWithItsNul) {
  const RegistryEntryTemplate row = {L"{Base}\\{Product}",
                                     L"{Product}Path",
                                     REG_SZ,
                                     L"{InstallFolder}\\Launcher.exe,0",
                                     base::win::VERSION_XP,
                                     nullptr,
                                     0,
                                     1};
  ASSERT_TRUE(Execute(Apply(row)));

  std::vector<BYTE> data;
  ASSERT_EQ(static_cast<DWORD>(REG_SZ),
            ReadValue(L"Zorvi", L"ZorviPath", &data));
  // The expanded text has 19 characters; with the NUL that makes 20 * 2 = 40 bytes.
  ASSERT_EQ(40u, data.size());
  EXPECT_EQ(L"D:\\B\\Launcher.exe,0",
            base::string16(reinterpret_cast<const wchar_t*>(data.data())));

  ASSERT_EQ(1u, log_.size());
  // The log holds UTF-8 strings while registry paths are wide, hence the conversion.
  EXPECT_EQ(base::WideToUTF8(test_key_.Child(L"Zorvi")), log_[0].path);
  EXPECT_EQ(1, log_[0].clean);
  ASSERT_EQ(1u, log_[0].values.size());
  EXPECT_EQ("ZorviPath", log_[0].values[0].name);
  EXPECT_EQ("REG_SZ", log_[0].values[0].type);
  EXPECT_EQ("D:\\B\\Launcher.exe,0", log_[0].values[0].data);
  // The log is requested once, for the same root the operation writes under.
  EXPECT_EQ(std::vector<HKEY>{HKEY_CURRENT_USER}, expander_.roots_asked());
}

// Stored bytes and logged text differ in form. The number 0x1234 is stored as 34 12 00 00 but
// logged as "00001234"; binary data is logged as hex pairs joined by commas. Texts are stored with
// their NUL and logged without it, while an empty or null text stores no bytes at all yet keeps
// its type.
TEST_F(RegistryEntryTest, RowsOfEachValueType) {
  const struct {
    const char* name;
    RegistryEntryTemplate row;
    DWORD written_type;
    std::vector<BYTE> bytes;
    const char* logged_type;
    const char* logged_data;
  } kCases[] = {
      {"empty text",
       {L"{Base}", L"text", REG_SZ, L"", 1, nullptr, 0, 0},
       REG_SZ,
       {},
       "REG_SZ",
       ""},
      {"absent text",
       {L"{Base}", L"absent", REG_EXPAND_SZ, nullptr, 1, nullptr, 0, 0},
       REG_EXPAND_SZ,
       {},
       "REG_EXPAND_SZ",
       ""},
      {"expandable text",
       {L"{Base}", L"expand", REG_EXPAND_SZ, L"%P%", 1, nullptr, 0, 0},
       REG_EXPAND_SZ,
       {'%', 0, 'P', 0, '%', 0, 0, 0},
       "REG_EXPAND_SZ",
       "%P%"},
      {"number",
       {L"{Base}", L"number", REG_DWORD, 0x1234u, 1, nullptr, 0, 0},
       REG_DWORD,
       {0x34, 0x12, 0, 0},
       "REG_DWORD",
       "00001234"},
      {"bytes",
       {L"{Base}", L"bytes", REG_BINARY, "\x01\xab", 1, nullptr, 0, 0},
       REG_BINARY,
       {0x01, 0xAB},
       "REG_BINARY",
       "01,ab"},
      {"no data",
       {L"{Base}", L"none", REG_NONE, nullptr, 1, nullptr, 0, 0},
       REG_NONE,
       {},
       "REG_NONE",
       ""},
      {"default value",
       {L"{Base}", nullptr, REG_SZ, L"{Product}", 1, nullptr, 0, 0},
       REG_SZ,
       {'Z', 0, 'o', 0, 'r', 0, 'v', 0, 'i', 0, 0, 0},
       "REG_SZ",
       "Zorvi"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    // The fixture is shared by all cases; without this the count of one logged key below would
    // depend on the earlier cases.
    log_.clear();
    ASSERT_TRUE(Execute(Apply(test.row)));
    // Fresh for each case, since a failed read leaves the vector untouched and old bytes could be
    // mistaken for a result.
    std::vector<BYTE> data;
    // A null value name in the row means the key's default value, which is read back under the
    // empty name.
    EXPECT_EQ(
        test.written_type,
        ReadValue(L"", test.row.value_name ? test.row.value_name : L"", &data));
    EXPECT_EQ(test.bytes, data);
    ASSERT_EQ(1u, log_.size());
    ASSERT_EQ(1u, log_[0].values.size());
    EXPECT_EQ(test.logged_type, log_[0].values[0].type);
    EXPECT_EQ(test.logged_data, log_[0].values[0].data);
  }
}

// Needs an existing value first; otherwise a missing value at the end would prove nothing about
// the deletion.
TEST_F(RegistryEntryTest, DeleteValueRowRemovesTheValueAndRecordsNothing) {
  const RegistryEntryTemplate set = {L"{Base}", L"gone", REG_DWORD, 1,
                                     1,         nullptr, 0,         0};
  ASSERT_TRUE(Execute(Apply(set)));
  // Setting the value was itself recorded, so the log is emptied to leave only what the deleting
  // row adds.
  log_.clear();
  const RegistryEntryTemplate remove = {
      L"{Base}", L"gone", REG_DELETE_VALUE, nullptr, 1, nullptr, 0, 0};
  std::unique_ptr<Operation> operation = Apply(remove);
  // Deleting a value is done by the value-changing operation, not by the one that deletes keys.
  // The cast only looks at the object; |operation| keeps ownership until it is moved into Execute.
  ASSERT_TRUE(dynamic_cast<ChangeRegValueOperation*>(operation.get()));
  ASSERT_TRUE(Execute(std::move(operation)));
  std::vector<BYTE> data;
  EXPECT_EQ(REG_DELETE_VALUE, ReadValue(L"", L"gone", &data));
  // The row does get as far as AddToRegistryLog, with type REG_DELETE_VALUE; the empty log shows
  // that this call adds no record for that type.
  EXPECT_TRUE(log_.empty());
}

TEST_F(RegistryEntryTest, DeleteKeyRowDeletesTheExpandedKeyAndRecordsNothing) {
  // Taken before anything is created, as the state the test key must return to.
  const std::string empty =
      test::PictureOfRegistry(HKEY_CURRENT_USER, test_key_.path());
  // Creates a subkey holding a value below Zorvi, so the deletion has to remove a whole subtree
  // and not just an empty key.
  ASSERT_TRUE(Execute(
      Apply({L"{Base}\\Zorvi\\shell", L"v", REG_SZ, L"x", 1, nullptr, 0, 0})));
  log_.clear();
  std::unique_ptr<Operation> operation =
      Apply({L"{Base}\\{Product}", nullptr, REG_DELETE_KEY, nullptr, 1, nullptr,
             0, 0});
  ASSERT_TRUE(dynamic_cast<DeleteRegKeyOperation*>(operation.get()));
  ASSERT_TRUE(Execute(std::move(operation)));
  // Equal pictures show that Zorvi and its contents are gone and that the test key above it is
  // unchanged.
  EXPECT_EQ(empty,
            test::PictureOfRegistry(HKEY_CURRENT_USER, test_key_.path()));
  EXPECT_TRUE(log_.empty());
}

// Each row is tried twice: first with a version, root or channel that rules it out, then with ones
// that satisfy it. The second pass shows that the rows are otherwise valid, so the first pass was
// not empty for some other reason.
TEST_F(RegistryEntryTest, RowsThatDoNotApply) {
  const struct {
    const char* name;
    RegistryEntryTemplate row;
    base::win::Version os_version;
    int channel;
  } kCases[] = {
      {"Vista row on XP",
       {L"{Base}", L"v", REG_SZ, L"x", base::win::VERSION_VISTA, nullptr, 0, 0},
       base::win::VERSION_XP,
       CHANNEL_NEXT},
      {"machine row under the user's root",
       {L"{Base}", L"v", REG_SZ, L"x", 1, HKEY_LOCAL_MACHINE, 0, 0},
       base::win::VERSION_WIN10,
       CHANNEL_NEXT},
      {"stable row in a Next build",
       {L"{Base}", L"v", REG_SZ, L"x", 1, nullptr, CHANNEL_STABLE, 0},
       base::win::VERSION_WIN10,
       CHANNEL_NEXT},
      {"key deletion for another root",
       {L"{Base}", nullptr, REG_DELETE_KEY, nullptr, 1, HKEY_LOCAL_MACHINE, 0,
        0},
       base::win::VERSION_WIN10,
       CHANNEL_NEXT},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    // Starts non-null on purpose: finding it null afterwards proves that ApplyFor clears the
    // caller's pointer for a skipped row.
    std::unique_ptr<Operation> operation =
        std::make_unique<ChangeRegValueOperation>(HKEY_CURRENT_USER, L"x", L"y",
                                                  nullptr, REG_NONE, 0);
    EXPECT_TRUE(RegistryEntry(test.row, &expander_)
                    .ApplyFor(HKEY_CURRENT_USER, test.os_version, test.channel,
                              &operation));
    EXPECT_FALSE(operation);
    EXPECT_TRUE(log_.empty());
    // No root was asked for, so the row was dropped before the log lookup and not merely left
    // unrecorded.
    EXPECT_TRUE(expander_.roots_asked().empty());
  }

  // The same rows do apply where their conditions hold.
  for (const auto& test : kCases) {
    // The operations are built but never executed, so the rows for HKEY_LOCAL_MACHINE change
    // nothing on the system.
    SCOPED_TRACE(test.name);
    std::unique_ptr<Operation> operation;
    EXPECT_TRUE(RegistryEntry(test.row, &expander_)
                    .ApplyFor(test.row.root_filter ? test.row.root_filter
                                                   : HKEY_CURRENT_USER,
                              base::win::VERSION_WIN10, CHANNEL_STABLE,
                              &operation));
    EXPECT_TRUE(operation);
  }
}

// These types reach the default branch of the switch in ApplyFor. Unlike a skipped row, which
// returns true with a null operation, a refused one returns false, so callers can tell the two
// apart.
TEST_F(RegistryEntryTest, UnsupportedTypeIsRefused) {
  const DWORD kTypes[] = {REG_MULTI_SZ, REG_QWORD, 0x12345};
  for (DWORD type : kTypes) {
    SCOPED_TRACE(type);
    std::unique_ptr<Operation> operation;
    EXPECT_FALSE(RegistryEntry({L"{Base}", L"v", type, L"x", 1, nullptr, 0, 0},
                               &expander_)
                     .Apply(HKEY_CURRENT_USER, &operation));
    EXPECT_FALSE(operation);
  }
  EXPECT_TRUE(log_.empty());
}

// Recording happens in Apply and execution later, so a failed write does not take the record back.
TEST_F(RegistryEntryTest, ValueStaysRecordedWhenTheOperationFails) {
  // Not a key handle: the operation cannot open anything below it.
  const HKEY bogus_root =
      reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234));
  std::unique_ptr<Operation> operation;
  ASSERT_TRUE(RegistryEntry({L"{Base}", L"v", REG_DWORD, 7, 1, nullptr, 0, 3},
                            &expander_)
                  .Apply(bogus_root, &operation));
  ASSERT_TRUE(operation);
  EXPECT_FALSE(Execute(std::move(operation)));
  // The failed operation is not kept in the list of completed ones, which is the list a rollback
  // works through.
  EXPECT_TRUE(done_.empty());
  ASSERT_EQ(1u, log_.size());
  EXPECT_EQ(3, log_[0].clean);
  // The row's 7 is logged as eight hex digits, and its last column, 3, is what the clean check
  // above expects.
  EXPECT_EQ("00000007", log_[0].values[0].data);
  EXPECT_EQ(std::vector<HKEY>{bogus_root}, expander_.roots_asked());
}

// A null log is a valid answer from the expander: the row still yields an operation that can be
// executed, and just the recording is skipped.
TEST_F(RegistryEntryTest, NothingRecordedWithoutARegistryLog) {
  expander_.set_log(nullptr);
  std::unique_ptr<Operation> operation =
      Apply({L"{Base}", L"v", REG_SZ, L"x", 1, nullptr, 0, 0});
  ASSERT_TRUE(operation);
  EXPECT_TRUE(Execute(std::move(operation)));
  EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace installer
