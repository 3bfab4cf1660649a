/*
 * Checks the crash key table at byte level: the tests write through the table's setters, then
 * compare whole fields of its page with text built independently. The Expect helpers turn an entry
 * index into a byte offset, so the expected layout is spelled out in plain numbers here and not
 * taken from the table's constants. The table is one object for the whole process, so values
 * written by one test are still there in the next, and the tests avoid relying on what another has
 * left. The environment, formatting and module list helpers are tested on their own, and the last
 * test runs the installer's setup as a whole.
 */
#include "desktop/windows/crash_reporter/crash_keys.h"

#include <windows.h>

#include <tlhelp32.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/test_source_root.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_reporter_client.h"
#include "desktop/windows/installer/branding.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

const wchar_t kTestVariable[] = L"ZORVI_CRASH_KEYS_TEST_VARIABLE";
const wchar_t kZvautoTestVariable[] = L"ZORVI_CRASH_REPORTER_ZVAUTO_TEST";
const wchar_t kOriginVariable[] = L"ZORVI_CRASH_ORIGIN";

// Sets an environment variable for one test and removes it afterwards.
class ScopedVariable {
 public:
  // Keeps only the pointer, so the name must outlive the object; the callers pass constants of
  // static lifetime.
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    EXPECT_TRUE(::SetEnvironmentVariableW(name, value.c_str()));
  }
  // A null value deletes the variable. A value it had before the test is not restored.
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* const name_;
};

// |length| characters, each telling its position, so that a piece in the
// wrong entry or a cut in the wrong place shows.
std::wstring Pattern(size_t length) {
  // Since 63 is no multiple of 26, neighbouring pieces start with different letters: positions 0,
  // 63, 126 and 189 give A, L, W and H.
  std::wstring text;
  for (size_t i = 0; i < length; ++i)
    text += static_cast<wchar_t>(L'A' + i % 26);
  return text;
}

const unsigned char* PageBytes() {
  // Creates the table on first use. The result is null when the table has no page, which
  // ExpectFieldAt checks before reading.
  return reinterpret_cast<const unsigned char*>(
      CrashKeysTable::GetInstance()->GetCustomInfo().entries);
}

// The 128 bytes at |offset| of the page hold |expected| as UTF-16, its
// terminator and zeros: the reporter reads whole fields.
void ExpectFieldAt(size_t offset, const std::wstring& expected) {
  // A field is 64 two-byte characters, and strictly fewer than 64 leaves room for the terminator.
  // The limit also keeps the copy below inside the 128-byte vector.
  ASSERT_LT(expected.size(), 64u);
  std::vector<unsigned char> field(128, 0);
  memcpy(field.data(), expected.data(), expected.size() * sizeof(wchar_t));
  const unsigned char* page = PageBytes();
  ASSERT_TRUE(page);
  EXPECT_EQ(field,
            std::vector<unsigned char>(page + offset, page + offset + 128))
      << "at byte " << offset << ", expected \"" << expected << "\"";
}

void ExpectName(size_t index, const std::wstring& expected) {
  // An entry is a 128-byte name followed by a 128-byte value. Entry 33, for instance, has its name
  // at byte 8448 and its value at 8576.
  ExpectFieldAt(256 * index, expected);
}

void ExpectValue(size_t index, const std::wstring& expected) {
  ExpectFieldAt(256 * index + 128, expected);
}

// The entries |first|..|last| hold |value| in pieces of 63 characters.
void ExpectPieces(size_t first, size_t last, const std::wstring& value) {
  for (size_t index = first; index <= last; ++index) {
    const size_t offset = (index - first) * 63;
    // The comparison guards substr, which throws when the start lies past the end. With 200
    // characters over four entries, the last piece starts at 189 and holds 11.
    ExpectValue(index, offset < value.size() ? value.substr(offset, 63)
                                             : std::wstring());
  }
}

TEST(CrashKeysTableTest, PageLayoutByteForByte) {
  const CustomClientInfo info = CrashKeysTable::GetInstance()->GetCustomInfo();
  ASSERT_TRUE(info.entries);
  EXPECT_EQ(100u, info.count);
  EXPECT_EQ(info.entries,
            CrashKeysTable::GetInstance()->GetCustomInfo().entries)
      << "one table per process";

  // A page of its own, read-only between writes.
  MEMORY_BASIC_INFORMATION memory = {};
  ASSERT_NE(0u, ::VirtualQuery(info.entries, &memory, sizeof(memory)));
  // VirtualQuery rounds the address down to a page boundary, so equality shows that the entries
  // start on one.
  EXPECT_EQ(info.entries, memory.BaseAddress);
  EXPECT_EQ(static_cast<DWORD>(PAGE_READONLY), memory.Protect);
  // Protection covers whole system pages, so the region may be larger than the table: with
  // 4096-byte pages, 25600 bytes take up seven, or 28672.
  EXPECT_LE(25600u, memory.RegionSize);

  const struct {
    size_t first;
    size_t last;
    const wchar_t* name;
  } kNames[] = {
      {0, 0, L"version"},
      {1, 1, L"build"},
      {2, 2, L"buildset"},
      {3, 3, L"build_request_time"},
      {4, 4, L"process_type"},
      {5, 5, L"crash_guid"},
      {6, 21, L"active_url"},
      {22, 22, L"gpu_vendor_id"},
      {23, 23, L"gpu_device_id"},
      {24, 24, L"gpu_driver_version"},
      {25, 25, L"gpu_pixel_shader_version"},
      {26, 26, L"gpu_vertex_shader_version"},
      {27, 27, L"is_wow64"},
      {28, 28, L"exception_policy"},
      {29, 32, L"zvauto_test"},
      {33, 33, L"origin"},
      {34, 49, L"enabled_extensions"},
      {50, 65, L"disabled_extensions"},
      {66, 69, L"blacklisted_extensions"},
      {70, 73, L"terminated_extensions"},
      {74, 77, L"third_party_installs"},
      {78, 93, L"modules"},
      {94, 94, L"handle_info_items"},
      {95, 95, L"invalid_handle"},
      {96, 99, L"ab_tests"},
  };
  size_t next = 0;
  for (const auto& range : kNames) {
    // Each range has to start right after the one before, so together with the final check for 100
    // the list covers every entry once, with no gap or overlap.
    ASSERT_EQ(next, range.first);
    for (size_t index = range.first; index <= range.last; ++index)
      ExpectName(index, range.name);
    next = range.last + 1;
  }
  ASSERT_EQ(100u, next);

  // The literal pins the version and has to change along with it; the next line compares the same
  // entry with what the branding code returns.
  ExpectValue(0, L"42.0.2393.65");
  ExpectValue(0, base::UTF8ToWide(installer::GetFullVersion()));
  ExpectValue(1, std::to_wstring(installer::GetBuildNumber()));
  ExpectValue(2, std::to_wstring(installer::GetBuildsetNumber()));
  ExpectValue(3, base::UTF8ToWide(installer::GetBuildTimestamp()));
  // A 64-bit process is never a 32-bit one on a 64-bit system.
  ExpectValue(27, L"0");
  // Wine has no user-mode exception policy: the key stays empty there.
  typedef BOOL(WINAPI * GetPolicy)(LPDWORD);
  // Looked up the same way as in the table's constructor, so the test expects an empty value in
  // the same cases: function missing or call failed.
  GetPolicy get_policy = reinterpret_cast<GetPolicy>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"),
                       "GetProcessUserModeExceptionPolicy"));
  DWORD flags = 0;
  if (get_policy && get_policy(&flags)) {
    wchar_t text[16];
    swprintf(text, 16, L"0x%04x", static_cast<unsigned>(flags));
    ExpectValue(28, text);
  } else {
    ExpectValue(28, L"");
  }
  // The installer's own keys (process type, test key, origin, modules) are
  // the other tests'; every other value stays empty.
  for (size_t index = 5; index < 100; ++index) {
    // Entries 27 and 28 are checked above. The others skipped here may already hold values from
    // another test, as the table outlives them all; entry 4 is left out by starting at 5.
    if (index == 27 || index == 28 || (index >= 29 && index <= 33) ||
        (index >= 78 && index <= 93)) {
      continue;
    }
    ExpectValue(index, L"");
  }
}

TEST(CrashKeysTableTest, SetValueKeepsAtMostSixtyThreeCharacters) {
  const struct {
    size_t length;
    // The short lengths come after 200 on purpose: the whole field is compared, so characters left
    // over from the longer value would show.
    size_t kept;
  } kCases[] = {{63, 63}, {64, 63}, {200, 63}, {1, 1}, {0, 0}};
  CrashKeysTable* keys = CrashKeysTable::GetInstance();
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.length);
    keys->SetValue(CrashKeysTable::kOriginIndex, Pattern(test_case.length));
    ExpectValue(CrashKeysTable::kOriginIndex, Pattern(test_case.kept));
    // The name stays, and the page is read-only again.
    ExpectName(CrashKeysTable::kOriginIndex, L"origin");
    MEMORY_BASIC_INFORMATION memory = {};
    // Asked after each write, because a write makes the page writable for a moment and must
    // restore the protection.
    ASSERT_NE(0u, ::VirtualQuery(PageBytes(), &memory, sizeof(memory)));
    EXPECT_EQ(static_cast<DWORD>(PAGE_READONLY), memory.Protect);
  }
}

TEST(CrashKeysTableTest, SetValueRangeSpreadsAndCuts) {
  const struct {
    size_t length;
    std::vector<size_t> pieces;
  } kCases[] = {
      {200, {63, 63, 63, 11}}, {300, {63, 63, 63, 63}},  // Cut to 252.
      {252, {63, 63, 63, 63}}, {64, {63, 1, 0, 0}},
      {10, {10, 0, 0, 0}},  // A shorter value empties the rest.
      {0, {0, 0, 0, 0}},
  };
  CrashKeysTable* keys = CrashKeysTable::GetInstance();
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.length);
    const std::wstring value = Pattern(test_case.length);
    keys->SetValueRange(CrashKeysTable::kZvautoTestFirst,
                        CrashKeysTable::kZvautoTestLast, value);
    size_t offset = 0;
    for (size_t i = 0; i < test_case.pieces.size(); ++i) {
      // For an empty piece the offset may equal the length, as with 64 after pieces of 63 and 1;
      // substr allows that and returns an empty string.
      ExpectValue(CrashKeysTable::kZvautoTestFirst + i,
                  value.substr(offset, test_case.pieces[i]));
      offset += test_case.pieces[i];
    }
  }
}

TEST(CrashKeysTest, EnvironmentStringBelowFiveHundredTwelveCharacters) {
  const struct {
    size_t length;
    bool taken;
  } kCases[] = {{511, true}, {512, false}, {600, false}, {1, true}};
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.length);
    ScopedVariable variable(kTestVariable, Pattern(test_case.length));
    EXPECT_EQ(test_case.taken ? Pattern(test_case.length) : std::wstring(),
              GetEnvironmentString(kTestVariable));
  }
  // The loop's last ScopedVariable is gone by now, so the variable no longer exists.
  EXPECT_EQ(L"", GetEnvironmentString(kTestVariable)) << "missing";
}

TEST(CrashKeysTest, FormatWideStringFailsWhenCut) {
  wchar_t buffer[38];
  // The longest pipe name: the prefix and a ten-digit pid fill all 38.
  EXPECT_EQ(37, FormatWideString(buffer, 38, L"%ls%u", kCrashReporterPipePrefix,
                                 4294967295u));
  EXPECT_STREQ(L"\\\\.\\pipe\\ZorviCrashReporter4294967295", buffer);
  // The text needs 37 characters plus a terminator, so a size of 37 is one short. The buffer is
  // emptied as well, so no cut name is left in it.
  EXPECT_EQ(-1, FormatWideString(buffer, 37, L"%ls%u", kCrashReporterPipePrefix,
                                 4294967295u));
  EXPECT_STREQ(L"", buffer);
  EXPECT_EQ(6, FormatWideString(buffer, 38, L"0x%04x", 0x1u));
  EXPECT_STREQ(L"0x0001", buffer);
}

// The expected "modules" item of the module that Toolhelp lists as |name|
// (the first module, the executable, when |name| is null); empty when it is
// not loaded.
std::wstring ExpectedModuleItem(const wchar_t* name) {
  // Toolhelp is a second source for base, size and path, independent of the calls that
  // GetModulesCrashKey makes.
  base::win::ScopedHandle snapshot(
      ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, ::GetCurrentProcessId()));
  EXPECT_TRUE(snapshot.IsValid());
  MODULEENTRY32W module = {};
  // Module32FirstW fails unless the structure's size is filled in first.
  module.dwSize = sizeof(module);
  for (BOOL more = ::Module32FirstW(snapshot.Get(), &module); more;
       more = ::Module32NextW(snapshot.Get(), &module)) {
    if (name &&
        !base::EqualsCaseInsensitiveASCII(base::WideToUTF8(module.szModule),
                                          base::WideToUTF8(name))) {
      continue;
    }
    wchar_t numbers[48];
    swprintf(numbers, 48, L"%016llX:%lx",
             static_cast<unsigned long long>(
                 reinterpret_cast<uintptr_t>(module.modBaseAddr)),
             static_cast<unsigned long>(module.modBaseSize));
    // Uses the caller's spelling of the name, as the key does, even if the system lists the module
    // in another case.
    return std::wstring(name ? name : module.szModule) + L":" + numbers + L":" +
           module.szExePath + L"::";
  }
  return std::wstring();
}

TEST(CrashKeysTest, ModulesKeyListsTheLoadedModules) {
  // The installer library, as in an installer process.
  const base::FilePath library = base::GetTestBinDir().Append(L"zorvi.dll");
  if (!base::GetTestBinDir().empty()) {
    // Loaded before either string is built, so both see the same modules. It is not unloaded
    // afterwards.
    EXPECT_TRUE(::LoadLibraryW(library.value().c_str())) << library.value();
  }

  std::wstring expected = ExpectedModuleItem(nullptr);
  EXPECT_TRUE(base::EndsWith(expected.substr(0, expected.find(L':')),
                             L"crash_reporter_unittests.exe",
                             base::CompareCase::INSENSITIVE_ASCII))
      << expected;
  // The whole strings are compared, so this list must match the key's own list in both names and
  // order.
  for (const wchar_t* name : {L"zorvi.dll", L"KernelBase.dll", L"kernel32.dll",
                              L"ntdll.dll", L"user32.dll", L"msvcrt.dll"}) {
    expected += ExpectedModuleItem(name);
  }
  // Modules that are not loaded add nothing on either side; this makes sure the comparison covers
  // at least one system module.
  EXPECT_NE(std::wstring::npos, expected.find(L"kernel32.dll:"));
  if (!base::GetTestBinDir().empty()) {
    EXPECT_NE(std::wstring::npos, expected.find(L"zorvi.dll:"));
  }
  EXPECT_EQ(expected, GetModulesCrashKey());
}

TEST(CrashKeysTest, InstallerKeys) {
  const std::wstring zvauto_test = Pattern(200);
  ScopedVariable zvauto(kZvautoTestVariable, zvauto_test);
  ScopedVariable origin(kOriginVariable, L"example.com");
  SetInstallerCrashKeys();
  ExpectValue(CrashKeysTable::kProcessTypeIndex, L"installer");
  ExpectPieces(CrashKeysTable::kZvautoTestFirst,
               CrashKeysTable::kZvautoTestLast, zvauto_test);
  ExpectValue(CrashKeysTable::kOriginIndex, L"example.com");
  // At most 16 pieces of 63 characters of the modules are kept.
  const std::wstring modules = GetModulesCrashKey();
  // An empty key would match empty entries and prove nothing.
  ASSERT_FALSE(modules.empty());
  ExpectPieces(CrashKeysTable::kModulesFirst, CrashKeysTable::kModulesLast,
               modules.substr(0, 16 * 63));
}

}  // namespace
}  // namespace crash_reporter
