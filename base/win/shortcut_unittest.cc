/*
 * Checks shortcut writing and reading on real link files in a temporary directory, and the
 * property store and taskbar code against fakes that record what they are handed. The file tests
 * share one pattern: ShortcutTest prepares COM, paths and a filled-in basic_, a test writes link_,
 * and Resolve() reads it back for comparison. FakePropertyStore answers with chosen HRESULTs, so
 * outcomes that a real store rarely gives can be tested. The fake shell talks to its test through
 * the global g_shell_request, which must be filled in after ScopedFakeShell is constructed and
 * before the pin function is called.
 */
#include "base/win/shortcut.h"

#include <windows.h>

#include <objbase.h>
#include <propvarutil.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/scoped_comptr.h"
#include "base/win/scoped_propvariant.h"
#include "gtest/gtest.h"

namespace base {
namespace win {

namespace {

// Wine stores no AppUserModel properties and has no pinning verbs; only
// there do those refusals skip the test.
bool RunningUnderWine() {
  // GetModuleHandleW adds no reference, so there is nothing to free. Wine's ntdll exports
  // wine_get_version and the Windows one does not, which makes the export itself the test.
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

bool WriteEmptyFile(const FilePath& path) {
  // Share mode 0 denies other opens while the handle lives, so the handle must be closed before
  // anything else uses the file. CREATE_ALWAYS empties a file that is already there.
  HANDLE file = ::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null.
  if (file == INVALID_HANDLE_VALUE)
    return false;
  ::CloseHandle(file);
  return true;
}

// Also true for a directory. False means that the attributes could not be read, which is how a
// missing file shows.
bool Exists(const FilePath& path) {
  return ::GetFileAttributesW(path.value().c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A path of |length| characters made of names that a file system takes.
FilePath LongPath(size_t length) {
  // Each round adds 41 characters, and names of 40 stay well below the usual limit of 255. For
  // 500, twelve rounds give 2 + 12 * 41 = 494, a thirteenth gives 535, and the resize cuts that to
  // 500. A length of 44 would end in a backslash, so choose new lengths with care.
  string16 text = L"C:";
  while (text.size() < length)
    text += L"\\" + string16(40, L'n');
  text.resize(length);
  return FilePath(text);
}

class ShortcutTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body, so tests may rely on all
    // that is prepared here.
    ASSERT_TRUE(com_.Succeeded());
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    // Only the path is made here. Tests of missing shortcuts depend on no file being there until a
    // test writes one.
    link_ = temp_dir_.GetPath().Append(L"Zorvi.lnk");
    target1_ = temp_dir_.GetPath().Append(L"first.exe");
    target2_ = temp_dir_.GetPath().Append(L"second.exe");
    ASSERT_TRUE(WriteEmptyFile(target1_));
    ASSERT_TRUE(WriteEmptyFile(target2_));

    // Each setter also sets its bit in options, so basic_ ends up with all five PROPERTIES_BASIC
    // bits.
    basic_.set_target(target1_);
    basic_.set_working_dir(temp_dir_.GetPath());
    // The inner quotes and the space would reveal any quoting or splitting of the arguments on
    // their way to the file and back.
    basic_.set_arguments(L"--flag \"quoted value\"");
    basic_.set_description(L"The first program");
    // Index 3 differs from both 0 and the unset value -1, so a lost index cannot pass unnoticed.
    basic_.set_icon(target1_, 3);
  }

  // Reads link_ back for comparison. The checks are EXPECTs because gtest's ASSERT macros return
  // without a value and so cannot be used here; after a failure the caller still gets whatever was
  // read.
  ShortcutProperties Resolve(uint32_t options) {
    ShortcutProperties properties;
    EXPECT_TRUE(ResolveShortcutProperties(link_, options, &properties));
    // An exact match: a property that was not asked for is as much a failure as a missing one.
    EXPECT_EQ(options, properties.options);
    return properties;
  }

  // Declared first and so destroyed last, which keeps COM initialized until the other members are
  // gone.
  ScopedCOMInitializer com_;
  ScopedTempDir temp_dir_;
  FilePath link_;
  FilePath target1_;
  FilePath target2_;
  ShortcutProperties basic_;
};

}  // namespace

TEST_F(ShortcutTest, CreatesAndResolvesBasicProperties) {
  ASSERT_TRUE(
      CreateOrUpdateShortcutLink(link_, basic_, SHORTCUT_CREATE_ALWAYS));

  ShortcutProperties read = Resolve(ShortcutProperties::PROPERTIES_BASIC);
  EXPECT_EQ(target1_, read.target);
  EXPECT_EQ(temp_dir_.GetPath(), read.working_dir);
  EXPECT_EQ(basic_.arguments, read.arguments);
  EXPECT_EQ(basic_.description, read.description);
  EXPECT_EQ(target1_, read.icon);
  EXPECT_EQ(3, read.icon_index);

  // The shorthand for the target alone has to agree with the full read above.
  FilePath target;
  EXPECT_TRUE(ResolveShortcut(link_, &target));
  EXPECT_EQ(target1_, target);
}

TEST_F(ShortcutTest, CreateAlwaysOverwrites) {
  ASSERT_TRUE(
      CreateOrUpdateShortcutLink(link_, basic_, SHORTCUT_CREATE_ALWAYS));
  // No arguments are set here, so anything but an empty text below would have leaked from the
  // first shortcut. This is where creating differs from replacing, which would keep them.
  ShortcutProperties second;
  second.set_target(target2_);
  ASSERT_TRUE(
      CreateOrUpdateShortcutLink(link_, second, SHORTCUT_CREATE_ALWAYS));

  ShortcutProperties read = Resolve(ShortcutProperties::PROPERTIES_TARGET |
                                    ShortcutProperties::PROPERTIES_ARGUMENTS);
  EXPECT_EQ(target2_, read.target);
  EXPECT_EQ(L"", read.arguments);
}

TEST_F(ShortcutTest, NewShortcutsNeedATarget) {
  ShortcutProperties no_target;
  no_target.set_description(L"Nowhere");
  for (ShortcutOperation operation :
       {SHORTCUT_CREATE_ALWAYS, SHORTCUT_REPLACE_EXISTING}) {
    EXPECT_FALSE(CreateOrUpdateShortcutLink(link_, no_target, operation));
    // A refusal must leave no partly written file behind. This also means that the second
    // operation starts from the same empty place as the first.
    EXPECT_FALSE(Exists(link_));
  }
}

TEST_F(ShortcutTest, ReplaceAndUpdateNeedAnExistingShortcut) {
  ShortcutProperties properties;
  // With a target given, the missing file is the only ground left for refusing.
  properties.set_target(target2_);
  for (ShortcutOperation operation :
       {SHORTCUT_REPLACE_EXISTING, SHORTCUT_UPDATE_EXISTING}) {
    EXPECT_FALSE(CreateOrUpdateShortcutLink(link_, properties, operation));
    EXPECT_FALSE(Exists(link_));
  }
}

TEST_F(ShortcutTest, ReplaceKeepsOnlyTheOldArguments) {
  ASSERT_TRUE(
      CreateOrUpdateShortcutLink(link_, basic_, SHORTCUT_CREATE_ALWAYS));
  ShortcutProperties replacement;
  replacement.set_target(target2_);

  ASSERT_TRUE(CreateOrUpdateShortcutLink(link_, replacement,
                                         SHORTCUT_REPLACE_EXISTING));

  ShortcutProperties read = Resolve(ShortcutProperties::PROPERTIES_TARGET |
                                    ShortcutProperties::PROPERTIES_ARGUMENTS |
                                    ShortcutProperties::PROPERTIES_DESCRIPTION);
  EXPECT_EQ(target2_, read.target);
  EXPECT_EQ(basic_.arguments, read.arguments);
  // The old description is lost because a replacement starts from a new shortcut and carries over
  // nothing but the arguments.
  EXPECT_EQ(L"", read.description);
}

TEST_F(ShortcutTest, ReplaceWithArgumentsUsesTheNewOnes) {
  ASSERT_TRUE(
      CreateOrUpdateShortcutLink(link_, basic_, SHORTCUT_CREATE_ALWAYS));
  ShortcutProperties replacement;
  replacement.set_target(target2_);
  // Setting the arguments sets their bit in options, and that is what stops the old ones from
  // being carried over.
  replacement.set_arguments(L"--new");

  ASSERT_TRUE(CreateOrUpdateShortcutLink(link_, replacement,
                                         SHORTCUT_REPLACE_EXISTING));

  EXPECT_EQ(L"--new",
            Resolve(ShortcutProperties::PROPERTIES_ARGUMENTS).arguments);
}

// Arguments longer than a path survive a replacement and a read whole.
TEST_F(ShortcutTest, LongArgumentsAreKeptWhole) {
  // The lengths lie on both sides of 1024 and go up to 32766, the longest text that is still read
  // whole. Every round reuses link_, which the create operation overwrites.
  for (size_t length : {1023u, 1024u, 1500u, 5000u, 32766u}) {
    SCOPED_TRACE(length);
    // The last character differs from the rest, so a text of the right length with a damaged end
    // is noticed too.
    basic_.set_arguments(string16(length - 1, L'a') + L"z");
    ASSERT_TRUE(
        CreateOrUpdateShortcutLink(link_, basic_, SHORTCUT_CREATE_ALWAYS));
    ShortcutProperties replacement;
    replacement.set_target(target2_);

    ASSERT_TRUE(CreateOrUpdateShortcutLink(link_, replacement,
                                           SHORTCUT_REPLACE_EXISTING));
    // The text has been read twice by now, once by the replacement and once by Resolve(), so a cut
    // in either place would show here.
    EXPECT_EQ(basic_.arguments,
              Resolve(ShortcutProperties::PROPERTIES_ARGUMENTS).arguments);
  }
}

// Texts longer than a path buffer come back whole, not cut at its size.
TEST_F(ShortcutTest, LongTextsAreReadWhole) {
  // All three texts exceed MAX_PATH (260): 600, 500 and 650 characters. The different lengths help
  // to tell which one was cut. The long paths name nothing on disk; they are only stored and read
  // back.
  basic_.set_description(string16(599, L'd') + L"z");
  basic_.set_working_dir(LongPath(500));
  basic_.set_icon(LongPath(650), 7);
  ASSERT_TRUE(
      CreateOrUpdateShortcutLink(link_, basic_, SHORTCUT_CREATE_ALWAYS));

  ShortcutProperties read = Resolve(ShortcutProperties::PROPERTIES_BASIC);
  EXPECT_EQ(basic_.description, read.description);
  EXPECT_EQ(basic_.working_dir, read.working_dir);
  EXPECT_EQ(basic_.icon, read.icon);
  EXPECT_EQ(7, read.icon_index);
  EXPECT_EQ(target1_, read.target);
}

// Arguments too long to be read whole (longer than any command line) are
// refused rather than cut off.
TEST_F(ShortcutTest, ArgumentsAreReadWholeOrNotAtAll) {
  // This link lives in memory only, so limits on what a link file can store do not affect the
  // lengths below.
  ScopedComPtr<IShellLinkW> link;
  ASSERT_TRUE(SUCCEEDED(
      link.CreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER)));
  // A Windows command line holds at most 32767 characters including its NUL. So 32766 is the last
  // length that is read, and 32767 the first that is refused.
  struct Case {
    size_t length;
    internal::ReadTextResult expected;
  } const kCases[] = {
      {0, internal::TEXT_READ},         {1023, internal::TEXT_READ},
      {1024, internal::TEXT_READ},      {32766, internal::TEXT_READ},
      {32767, internal::TEXT_TOO_LONG}, {40000, internal::TEXT_TOO_LONG},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    string16 arguments(c.length, L'x');
    ASSERT_TRUE(SUCCEEDED(link->SetArguments(arguments.c_str())));
    // A marker that shows whether the output was touched. Length 0 must replace it with an empty
    // text, while a refusal must leave it alone.
    string16 read = L"unchanged";
    EXPECT_EQ(c.expected, internal::ReadShortcutArguments(link.Get(), &read));
    EXPECT_EQ(
        c.expected == internal::TEXT_READ ? arguments : string16(L"unchanged"),
        read);
  }
}

// A replacement never writes back arguments that it could only read cut off.
TEST_F(ShortcutTest, ReplaceRefusesArgumentsItCannotKeepWhole) {
  basic_.set_arguments(string16(40000, L'x'));
  ASSERT_TRUE(
      CreateOrUpdateShortcutLink(link_, basic_, SHORTCUT_CREATE_ALWAYS));
  // Wine cannot store arguments of 32767 characters or more in a file.
  ScopedComPtr<IShellLinkW> stored;
  // A second interface of the same object: loading the file through it fills the link that is read
  // through |stored|.
  ScopedComPtr<IPersistFile> file;
  ASSERT_TRUE(SUCCEEDED(
      stored.CreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER)));
  ASSERT_TRUE(SUCCEEDED(stored.QueryInterface(&file)));
  ASSERT_TRUE(SUCCEEDED(file->Load(link_.value().c_str(), STGM_READ)));
  string16 read;
  // Unless the file really holds a text that is too long, the replacement has nothing to refuse
  // and the checks below would prove nothing.
  if (internal::ReadShortcutArguments(stored.Get(), &read) !=
      internal::TEXT_TOO_LONG) {
    GTEST_SKIP() << "The platform does not store such long arguments";
  }
  // Both pointers keep the same object alive, so both are let go before the file it was loaded
  // from is to be replaced.
  file.Reset();
  stored.Reset();

  ShortcutProperties replacement;
  replacement.set_target(target2_);
  EXPECT_FALSE(CreateOrUpdateShortcutLink(link_, replacement,
                                          SHORTCUT_REPLACE_EXISTING));
  ShortcutProperties properties;
  EXPECT_FALSE(ResolveShortcutProperties(
      link_, ShortcutProperties::PROPERTIES_ARGUMENTS, &properties));
  // Finding the first target shows that the refused replacement left the old file in place. It
  // also shows that the long arguments only fail a read that asks for them.
  EXPECT_EQ(target1_, Resolve(ShortcutProperties::PROPERTIES_TARGET).target);
}

TEST_F(ShortcutTest, UpdateChangesOnlyTheGivenProperties) {
  ASSERT_TRUE(
      CreateOrUpdateShortcutLink(link_, basic_, SHORTCUT_CREATE_ALWAYS));
  ShortcutProperties update;
  // Only the description bit is set. The target and the other members of |update| are empty and
  // must not be written over the stored values.
  update.set_description(L"Changed");

  ASSERT_TRUE(
      CreateOrUpdateShortcutLink(link_, update, SHORTCUT_UPDATE_EXISTING));

  ShortcutProperties read = Resolve(ShortcutProperties::PROPERTIES_BASIC);
  EXPECT_EQ(L"Changed", read.description);
  EXPECT_EQ(target1_, read.target);
  EXPECT_EQ(temp_dir_.GetPath(), read.working_dir);
  EXPECT_EQ(basic_.arguments, read.arguments);
  EXPECT_EQ(target1_, read.icon);
  EXPECT_EQ(3, read.icon_index);
}

TEST_F(ShortcutTest, ResolvingAMissingShortcutFails) {
  ShortcutProperties read;
  EXPECT_FALSE(ResolveShortcutProperties(
      link_, ShortcutProperties::PROPERTIES_TARGET, &read));
  FilePath target;
  EXPECT_FALSE(ResolveShortcut(link_, &target));
}

TEST_F(ShortcutTest, AppUserModelProperties) {
  basic_.set_app_id(L"Zorvi.Browser.Test");
  basic_.set_dual_mode(true);
  ASSERT_TRUE(
      CreateOrUpdateShortcutLink(link_, basic_, SHORTCUT_CREATE_ALWAYS));

  ShortcutProperties read;
  // Called directly rather than through Resolve(), whose EXPECT would fail the test before the
  // Wine case could be told apart. On Windows the same failure reaches the ASSERT below.
  bool resolved = ResolveShortcutProperties(
      link_, ShortcutProperties::PROPERTIES_ALL, &read);
  if (!resolved && RunningUnderWine()) {
    // The rest of the shortcut is there.
    EXPECT_EQ(target1_, Resolve(ShortcutProperties::PROPERTIES_BASIC).target);
    GTEST_SKIP() << "Wine takes AppUserModel properties without storing them "
                    "and cannot read them back (E_NOTIMPL)";
  }
  ASSERT_TRUE(resolved);
  EXPECT_EQ(target1_, read.target);
  EXPECT_EQ(L"Zorvi.Browser.Test", read.app_id);
  EXPECT_TRUE(read.dual_mode);
}

namespace {

// A property store that records what it is given.
class FakePropertyStore : public IPropertyStore {
 public:
  FakePropertyStore(HRESULT set_result, HRESULT commit_result)
      : set_result_(set_result), commit_result_(commit_result) {
    // Must come before any PropVariantClear, which would otherwise act on an uninitialized type
    // and pointer.
    PropVariantInit(&value_);
  }
  ~FakePropertyStore() { PropVariantClear(&value_); }

  // GetValue answers |result| and a copy of |value| for every key.
  void SetStoredValue(HRESULT result, const PROPVARIANT& value) {
    get_result_ = result;
    PropVariantClear(&value_);
    // PropVariantCopy duplicates strings, so the fake owns its copy and can clear it even when the
    // caller's value points to a literal.
    PropVariantCopy(&value_, &value);
  }

  // IUnknown; the object lives on the test's stack.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid,
                                           void** object) override {
    *object = nullptr;
    // COM expects the out pointer to be null when an interface is refused.
    return E_NOINTERFACE;
  }
  // The counts are constant and Release deletes nothing, since the object ends with its scope.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // IPropertyStore.
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key,
                                     PROPVARIANT* value) override {
    // Noted before the result is looked at, so failed reads are counted as well.
    asked_ids_.push_back(key.pid);
    // On failure the caller's value is left as it was. On success the caller receives its own copy
    // and has to clear it.
    if (get_result_ == S_OK)
      PropVariantCopy(value, &value_);
    return get_result_;
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key,
                                     REFPROPVARIANT value) override {
    // Key and value are kept even when set_result_ is a failure, so a test can check what was
    // offered in every case. The value is copied because the caller may clear its own after the
    // call.
    key_ = key;
    PropVariantClear(&value_);
    PropVariantCopy(&value_, &value);
    return set_result_;
  }
  HRESULT STDMETHODCALLTYPE Commit() override {
    ++commits_;
    return commit_result_;
  }

  const PROPERTYKEY& key() const { return key_; }
  // The reference, and any string inside it, holds only until the next SetValue or SetStoredValue
  // clears the value.
  const PROPVARIANT& value() const { return value_; }
  int commits() const { return commits_; }
  const std::vector<DWORD>& asked_ids() const { return asked_ids_; }

 private:
  HRESULT set_result_;
  HRESULT commit_result_;
  // Reads fail until SetStoredValue is called.
  HRESULT get_result_ = E_NOTIMPL;
  std::vector<DWORD> asked_ids_;
  PROPERTYKEY key_ = {};
  PROPVARIANT value_;
  int commits_ = 0;
};

const PROPERTYKEY kTestKey = {
    {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}},
    42};

}  // namespace

TEST(PropertyStoreTest, SettersCommitOnlyWhatWasTaken) {
  struct Case {
    HRESULT set_result;
    HRESULT commit_result;
    int expected_commits;
    bool expected_result;
  } const kCases[] = {
      {S_OK, S_OK, 1, true},
      // Taken, but not saved.
      {S_OK, E_FAIL, 1, false},
      // Anything but S_OK is not committed; S_FALSE still counts as success.
      {S_FALSE, S_OK, 0, true},
      {E_INVALIDARG, S_OK, 0, false},
  };
  for (const Case& c : kCases) {
    // A new store for each check keeps the commit count from adding up across cases.
    FakePropertyStore strings(c.set_result, c.commit_result);
    EXPECT_EQ(c.expected_result,
              SetStringValueForPropertyStore(&strings, kTestKey, L"app.id"));
    EXPECT_EQ(c.expected_commits, strings.commits());
    EXPECT_TRUE(IsEqualPropertyKey(kTestKey, strings.key()));
    // Fatal on a mismatch, because pwszVal is meaningful only for this type.
    ASSERT_EQ(VT_LPWSTR, strings.value().vt);
    EXPECT_STREQ(L"app.id", strings.value().pwszVal);

    // Both values matter because VARIANT_TRUE is -1, not 1, so a plain cast from bool would store
    // the wrong number.
    for (bool flag : {true, false}) {
      FakePropertyStore booleans(c.set_result, c.commit_result);
      EXPECT_EQ(c.expected_result,
                SetBooleanValueForPropertyStore(&booleans, kTestKey, flag));
      EXPECT_EQ(c.expected_commits, booleans.commits());
      ASSERT_EQ(VT_BOOL, booleans.value().vt);
      EXPECT_EQ(flag ? VARIANT_TRUE : VARIANT_FALSE, booleans.value().boolVal);
    }
  }
}

TEST(PropertyStoreTest, ReadsAppUserModelProperties) {
  PROPVARIANT empty;
  PropVariantInit(&empty);
  PROPVARIANT text;
  PropVariantInit(&text);
  text.vt = VT_LPWSTR;
  // The cast is needed because pwszVal is not const. As it points to a literal, |text| must never
  // go to PropVariantClear.
  text.pwszVal = const_cast<wchar_t*>(L"Zorvi.Id");
  PROPVARIANT yes;
  PropVariantInit(&yes);
  yes.vt = VT_BOOL;
  yes.boolVal = VARIANT_TRUE;
  PROPVARIANT number;
  PropVariantInit(&number);
  number.vt = VT_UI4;
  number.ulVal = 7;

  const uint32_t kAppId = ShortcutProperties::PROPERTIES_APP_ID;
  const uint32_t kDualMode = ShortcutProperties::PROPERTIES_DUAL_MODE;
  // In the rows with a failing get_result the fake copies nothing out. A reader that ignored the
  // HRESULT could then take the untouched value for an empty one and report success.
  struct Case {
    uint32_t option;
    HRESULT get_result;
    const PROPVARIANT* stored;
    bool expected_result;
    const wchar_t* expected_app_id;
    bool expected_dual_mode;
  } const kCases[] = {
      {kAppId, S_OK, &text, true, L"Zorvi.Id", false},
      {kAppId, S_OK, &empty, true, L"", false},
      {kAppId, S_OK, &number, false, L"", false},
      {kAppId, E_NOTIMPL, &text, false, L"", false},
      {kDualMode, S_OK, &yes, true, L"", true},
      {kDualMode, S_OK, &empty, true, L"", false},
      {kDualMode, S_OK, &text, false, L"", false},
      {kDualMode, E_FAIL, &yes, false, L"", false},
  };
  for (size_t i = 0; i < arraysize(kCases); ++i) {
    const Case& c = kCases[i];
    // Names the row by its index when a check fails.
    SCOPED_TRACE(i);
    FakePropertyStore store(S_OK, S_OK);
    store.SetStoredValue(c.get_result, *c.stored);
    ShortcutProperties properties;
    EXPECT_EQ(c.expected_result, internal::ReadAppUserModelProperties(
                                     &store, c.option, &properties));
    // The application id is property 5, dual mode 11.
    ASSERT_EQ(1u, store.asked_ids().size());
    EXPECT_EQ(c.option == kAppId ? 5u : 11u, store.asked_ids()[0]);
    if (!c.expected_result)
      continue;
    EXPECT_EQ(c.option, properties.options);
    EXPECT_EQ(c.expected_app_id, properties.app_id);
    EXPECT_EQ(c.expected_dual_mode, properties.dual_mode);
  }
}

TEST(TaskbarPinTest, PinningIsOfferedFromWindows7BeforeWindows10) {
  // Windows 7 is inside the range and Windows 10 outside it. The later Windows 10 release shows
  // that the upper end is a bound and not a single excluded version.
  struct Case {
    Version version;
    bool expected;
  } const kCases[] = {
      {VERSION_VISTA, false},      {VERSION_WIN7, true},
      {VERSION_WIN8_1, true},      {VERSION_WIN10, false},
      {VERSION_WIN10_1511, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.expected, internal::CanPinShortcutToTaskbarOnVersion(c.version))
        << c.version;
  }
  // Ties the public function to the rule for whatever release the test runs on.
  EXPECT_EQ(internal::CanPinShortcutToTaskbarOnVersion(GetVersion()),
            CanPinShortcutToTaskbar());
}

namespace {

// What the pin functions asked of the shell.
struct ShellRequest {
  int calls = 0;
  HWND window = nullptr;
  std::wstring verb;
  std::wstring file;
  // Not null, so that the null checks in the test pass only if the call really handed over null.
  // The -1 in show_command serves the same purpose against the expected 0.
  const wchar_t* parameters = L"unset";
  const wchar_t* directory = L"unset";
  INT show_command = -1;
  // The one member that the test sets and the fake only reads.
  intptr_t result = 0;
};
// Global because a plain function pointer has no room for state of its own.
ShellRequest g_shell_request;

HINSTANCE WINAPI FakeShellExecute(HWND window,
                                  const wchar_t* verb,
                                  const wchar_t* file,
                                  const wchar_t* parameters,
                                  const wchar_t* directory,
                                  INT show_command) {
  ++g_shell_request.calls;
  g_shell_request.window = window;
  // Building a std::wstring from a null pointer is undefined, so null is recorded as an empty
  // text.
  g_shell_request.verb = verb ? verb : L"";
  g_shell_request.file = file ? file : L"";
  // Kept as bare pointers, which tells null from an empty string. They are only compared, never
  // read through.
  g_shell_request.parameters = parameters;
  g_shell_request.directory = directory;
  g_shell_request.show_command = show_command;
  // ShellExecuteW returns a number dressed up as an HINSTANCE, so the chosen result is cast the
  // same way.
  return reinterpret_cast<HINSTANCE>(g_shell_request.result);
}

class ScopedFakeShell {
 public:
  ScopedFakeShell() {
    // Also resets the result to 0, which the pin functions treat as an error, so the wanted result
    // has to be set after this.
    g_shell_request = ShellRequest();
    internal::SetShellExecuteForTesting(&FakeShellExecute);
  }
  // As a destructor this also runs on a continue or a failed ASSERT, so no later test meets the
  // fake.
  ~ScopedFakeShell() { internal::SetShellExecuteForTesting(nullptr); }
};

}  // namespace

TEST(TaskbarPinTest, RunsTheShellVerbOnTheShortcut) {
  // Need not exist, as the fake shell never opens it.
  const FilePath shortcut(L"C:\\Users\\Public\\Zorvi.lnk");
  // 33 is the lowest success and 32 the highest error, which pins the comparison down from both
  // sides.
  struct Case {
    bool pin;
    intptr_t shell_result;
    const wchar_t* expected_verb;
    bool expected_result;
  } const kCases[] = {
      {true, 42, L"taskbarpin", true},
      {true, 33, L"taskbarpin", true},
      // 32 and below are the shell's errors.
      {true, 32, L"taskbarpin", false},
      {true, SE_ERR_NOASSOC, L"taskbarpin", false},
      {false, 42, L"taskbarunpin", true},
      {false, 2, L"taskbarunpin", false},
  };
  for (const Case& c : kCases) {
    // Built anew in each round, so the call count starts from zero for every row.
    ScopedFakeShell fake_shell;
    g_shell_request.result = c.shell_result;
    bool result = c.pin ? TaskbarPinShortcutLink(shortcut)
                        : TaskbarUnpinShortcutLink(shortcut);
    // Only unpinning checks the release by itself. Pinning reaches the shell on every version, so
    // its rows are checked in full everywhere.
    if (!c.pin && GetVersion() < VERSION_WIN7) {
      // Unpinning is not tried before Windows 7.
      EXPECT_FALSE(result);
      EXPECT_EQ(0, g_shell_request.calls);
      continue;
    }
    EXPECT_EQ(c.expected_result, result);
    EXPECT_EQ(1, g_shell_request.calls);
    EXPECT_EQ(nullptr, g_shell_request.window);
    EXPECT_EQ(c.expected_verb, g_shell_request.verb);
    EXPECT_EQ(shortcut.value(), g_shell_request.file);
    EXPECT_EQ(nullptr, g_shell_request.parameters);
    EXPECT_EQ(nullptr, g_shell_request.directory);
    EXPECT_EQ(0, g_shell_request.show_command);
  }
}

TEST_F(ShortcutTest, PinsThroughTheShell) {
  if (!CanPinShortcutToTaskbar())
    GTEST_SKIP() << "this Windows version lets no program pin to the taskbar";
  ASSERT_TRUE(
      CreateOrUpdateShortcutLink(link_, basic_, SHORTCUT_CREATE_ALWAYS));
  // Both calls run before either result is judged, so the real taskbar is put back even when a
  // check then fails.
  bool pinned = TaskbarPinShortcutLink(link_);
  bool unpinned = TaskbarUnpinShortcutLink(link_);
  // Skips only when both verbs were refused. If just one worked, the checks below report the
  // other.
  if (RunningUnderWine() && !pinned && !unpinned)
    GTEST_SKIP() << "Wine's shell has neither pinning verb";
  EXPECT_TRUE(pinned);
  EXPECT_TRUE(unpinned);
}

}  // namespace win
}  // namespace base
