// The resources of the setup executables and the library, read from the
// built files: only the string tables carry a language. Windows picks a
// resource of a module by the user's language and falls back to the neutral
// one; a dialog or an icon that carried a language of its own would be that
// language's alone, and tools showing the file would name it.

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/scoped_native_library.h"
#include "base/strings/string_util.h"
#include "base/test/test_source_root.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// Resource type, then name, each as "#<number>" or as its text, then the
// languages it comes in, in the order of the file.
using ResourceLanguages =
    std::map<base::string16, std::map<base::string16, std::vector<LANGID>>>;

base::string16 ResourceKey(const wchar_t* key) {
  if (IS_INTRESOURCE(key))
    return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(key));
  return key;
}

BOOL CALLBACK AddLanguage(HMODULE module,
                          LPCWSTR type,
                          LPCWSTR name,
                          WORD language,
                          LONG_PTR param) {
  auto* resources = reinterpret_cast<ResourceLanguages*>(param);
  (*resources)[ResourceKey(type)][ResourceKey(name)].push_back(language);
  return TRUE;
}

BOOL CALLBACK AddName(HMODULE module,
                      LPCWSTR type,
                      LPWSTR name,
                      LONG_PTR param) {
  return ::EnumResourceLanguagesW(module, type, name, AddLanguage, param);
}

BOOL CALLBACK AddType(HMODULE module, LPWSTR type, LONG_PTR param) {
  return ::EnumResourceNamesW(module, type, AddName, param);
}

// Every resource of |module|; false, with the error in |error|, when the
// enumeration fails.
[[nodiscard]] bool ReadResourceLanguages(HMODULE module,
                                         ResourceLanguages* resources,
                                         DWORD* error) {
  if (::EnumResourceTypesW(module, AddType,
                           reinterpret_cast<LONG_PTR>(resources))) {
    return true;
  }
  *error = ::GetLastError();
  return false;
}

const LANGID kNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);

// Each module that carries resources of the program: the setup executable,
// the next sample package's (built from a resource script of its own), the
// library, and this test program, which carries the setup executable's
// resources for the code under test. The string tables come in every
// language of the list, once each; every other resource once, neutral.
TEST(SetupResourcesTest, OnlyStringTablesCarryALanguage) {
  const base::FilePath bin = base::GetTestBinDir();
  ASSERT_FALSE(bin.empty()) << "ZORVI_BIN_DIR is not set";
  std::set<LANGID> languages;
  for (const base::string16& tag : LoadTxtResource()) {
    EXPECT_NE(0, LookupLcid(tag)) << tag;
    languages.insert(LookupLcid(tag));
  }
  ASSERT_EQ(56u, languages.size());

  // The types besides the string tables (RT_STRING, "#6"), so that a
  // resource the reading misses cannot pass unseen: icons (3), dialogs (5),
  // the icon group (14), the version (16) and the manifest (24).
  const std::set<base::string16> kProgramTypes = {L"#14", L"#24", L"#3", L"#5",
                                                  L"JPG", L"PNG", L"TXT"};
  std::set<base::string16> setup_types = kProgramTypes;
  setup_types.insert(L"#16");
  const struct {
    base::FilePath path;  // Empty: this program.
    std::set<base::string16> other_types;
  } kModules[] = {
      {bin.Append(L"installer.exe"), setup_types},
      {bin.Append(L"sample_package_next").Append(L"installer.exe"),
       setup_types},
      {bin.Append(L"zorvi.dll"), {L"#16"}},
      {base::FilePath(), kProgramTypes},
  };
  for (const auto& module : kModules) {
    SCOPED_TRACE(module.path.empty() ? L"this program" : module.path.value());
    base::ScopedNativeLibrary library(
        module.path.empty()
            ? nullptr
            : ::LoadLibraryExW(
                  module.path.value().c_str(), nullptr,
                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(module.path.empty() || library.is_valid()) << ::GetLastError();
    const HMODULE handle =
        module.path.empty() ? ::GetModuleHandleW(nullptr) : library.get();
    ResourceLanguages resources;
    DWORD error = 0;
    ASSERT_TRUE(ReadResourceLanguages(handle, &resources, &error)) << error;

    std::set<base::string16> other_types;
    for (const auto& type : resources) {
      for (const auto& name : type.second) {
        SCOPED_TRACE(type.first + L" " + name.first);
        if (type.first == L"#6") {
          EXPECT_EQ(languages.size(), name.second.size());
          EXPECT_EQ(languages,
                    std::set<LANGID>(name.second.begin(), name.second.end()));
        } else {
          EXPECT_EQ(std::vector<LANGID>{kNeutral}, name.second);
        }
      }
      if (type.first != L"#6")
        other_types.insert(type.first);
    }
    EXPECT_EQ(1u, resources.count(L"#6"));
    EXPECT_EQ(module.other_types, other_types);
  }
}

// The names of the DLLs, in lower case, that the image mapped at |base|
// loads with itself: its import directory holds one descriptor a DLL,
// ended by a zeroed one, each naming its DLL at an RVA. (The DLLs it loads
// on first use are in descriptors of their own that the linker leaves out
// of the image's directories.)
std::set<std::string> DllsLoadedAtStart(const uint8_t* base) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::set<std::string> names;
  for (const auto* descriptor =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
               base + directory.VirtualAddress);
       directory.VirtualAddress != 0 && descriptor->Name != 0; ++descriptor) {
    names.insert(base::ToLowerASCII(
        reinterpret_cast<const char*>(base + descriptor->Name)));
  }
  return names;
}

// Each role runs in a process of its own, and most never draw a window, go
// on the network or check a signature: the DLLs for those load on their
// first call, not at every process start (about 0.1 s each under Wine).
TEST(SetupImportsTest, ProgramsLoadTheRarerDllsOnFirstUse) {
  const char* const kOnFirstUse[] = {
      "comctl32.dll", "crypt32.dll", "msimg32.dll",
      "secur32.dll",  "uxtheme.dll", "winhttp.dll",
      "wininet.dll",  "winmm.dll",   "wintrust.dll"};
  const base::FilePath bin = base::GetTestBinDir();
  for (const wchar_t* name : {L"zorvi.dll", L"installer.exe"}) {
    SCOPED_TRACE(name);
    // Mapped as an image, so that an RVA is an offset from the base; the
    // handle's low bits say how it was mapped.
    base::ScopedNativeLibrary library(
        ::LoadLibraryExW(bin.Append(name).value().c_str(), nullptr,
                         LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(library.is_valid()) << ::GetLastError();
    const std::set<std::string> at_start =
        DllsLoadedAtStart(reinterpret_cast<const uint8_t*>(
            reinterpret_cast<ULONG_PTR>(library.get()) & ~ULONG_PTR{3}));
    EXPECT_EQ(1u, at_start.count("kernel32.dll"));
    for (const char* dll : kOnFirstUse)
      EXPECT_EQ(0u, at_start.count(dll)) << dll;
  }
}

}  // namespace
}  // namespace installer
