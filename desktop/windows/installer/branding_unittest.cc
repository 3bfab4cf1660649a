/*
 * Checks how branding JSON turns into product values, and that built modules carry the version
 * computed from it. The first tests feed small texts to Branding::Load and read the getters; the
 * next ones compare fixed product information and look through the embedded resource key by key.
 * The last test works on files in the test binary folder: VersionOfSetup computes a version from
 * the branding inside an executable, ReadModuleVersion reads the version resource, and the two
 * must agree.
 */
#include "desktop/windows/installer/branding.h"

#include <windows.h>

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/json/json_reader.h"
#include "base/scoped_native_library.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/test_source_root.h"
#include "base/values.h"
#include "base/win/resource_util.h"
#include "desktop/windows/installer/setup/resource_ids.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// The base version is 42.0.2393.65 and the engine version is 55. A delta of 3 gives 42 + 3 = 45,
// and the engine flag puts 55 in place of the minor 0, so the result is 45.55.2393.65; the last
// two parts never move.
TEST(BrandingTest, VersionFromMajorDeltaAndEngine) {
  struct {
    const char* json;
    const char* version;
  } cases[] = {
      {"{}", "42.0.2393.65"},
      {"{\"major_delta\": 0}", "42.0.2393.65"},
      {"{\"major_delta\": 3, \"use_engine_major_for_minor\": true}",
       "45.55.2393.65"},
      {"{\"major_delta\": \"3\"}", "42.0.2393.65"},  // Wrong type: ignored.
  };
  for (const auto& c : cases) {
    std::unique_ptr<Branding> branding = Branding::Load(c.json);
    EXPECT_EQ(c.version, branding->GetFullVersion()) << c.json;
  }
}

TEST(BrandingTest, GettersOfMissingOrMistypedKeysAreEmpty) {
  // Two ways to reach a default are mixed here: product_name and white_labeled are present with
  // the wrong type, while company_name and major_delta are absent.
  std::unique_ptr<Branding> branding = Branding::Load(
      "{\"product_name\": 7, \"urls\": {\"help\": \"http://h/\"}, "
      "\"white_labeled\": \"yes\"}");
  EXPECT_EQ("", branding->GetProductName());
  EXPECT_EQ("", branding->GetCompanyName());
  EXPECT_FALSE(branding->IsWhiteLabeled());
  EXPECT_EQ(0, branding->GetMajorDelta());
  EXPECT_EQ("http://h/", branding->GetUrl("help"));
  // The "urls" object exists but has no such entry; an unknown name and an empty one both give an
  // empty string.
  EXPECT_EQ("", branding->GetUrl("crash"));
  EXPECT_EQ("", branding->GetUrl(""));
}

TEST(BrandingTest, TextThatIsNotAnObjectGivesEmptyValues) {
  // The empty text and the cut-off object do not parse, while the array and the string parse but
  // are not objects. Load has to return a Branding for all four, because the result is
  // dereferenced straight away.
  for (const char* json : {"", "[1, 2]", "{\"a\": ", "\"text\""}) {
    std::unique_ptr<Branding> branding = Branding::Load(json);
    EXPECT_EQ("", branding->GetProductName()) << json;
    EXPECT_EQ("42.0.2393.65", branding->GetFullVersion()) << json;
  }
}

TEST(BrandingTest, ProductInformation) {
  // These literals describe one particular build, so a change of version, stream or build stamp
  // has to be matched here. The internal version is the last two parts of the full one.
  EXPECT_EQ("42.0.2393.65", GetVersionString());
  EXPECT_EQ("2393.65", GetInternalVersion());
  EXPECT_EQ("beta", GetStreamName());
  EXPECT_EQ(55, GetEngineVersion());
  EXPECT_EQ(42, GetMajorVersion());
  EXPECT_EQ(" (Edition beta)", GetEditionSuffix());
  EXPECT_EQ("Zorvi beta", GetVisibleProductNameWithChannel());
  EXPECT_EQ("zorvi.exe", GetExeFileName());
  EXPECT_EQ("20161130_180001", GetBuildTimestamp());
  EXPECT_EQ(758477, GetBuildNumber());
  EXPECT_EQ(266234, GetBuildsetNumber());
}

// The shipped resource carries every key the installer and the browser read,
// each of its type.
TEST(BrandingTest, ShippedResourceHasEveryKey) {
  // The raw JSON is parsed instead of asking Branding, whose getters turn a missing or mistyped
  // key into an empty value and would hide the gap.
  std::unique_ptr<base::Value> root =
      base::JSONReader::Read(LoadBrandingResource());
  ASSERT_TRUE(root);
  // Borrowed from |root|, which has to stay alive while |dict| is used.
  base::DictionaryValue* dict = nullptr;
  ASSERT_TRUE(root->GetAsDictionary(&dict));

  // A dot in a name is a path step: "app_container_sid_prefixes.beta" is the key "beta" inside the
  // nested object. Case counts, hence the capital in "Stable".
  const char* const kStrings[] = {
      "company_name",
      "crash_log_product_sufix",
      "default_profile_path_template",
      "domain",
      "expected_signer",
      "file_name_base",
      "product_name",
      "shortcut_suffix",
      "user_agent_name",
      "visible_product_name",
      "partner_image_download_url_parameter",
      "sitecheck_host",
      "webui_scheme",
      "app_container_sid_prefixes.nightly",
      "app_container_sid_prefixes.developer",
      "app_container_sid_prefixes.beta",
      "app_container_sid_prefixes.Stable",
  };
  for (const char* key : kStrings) {
    std::string value;
    // Presence and type are checked, not content, so an empty string passes. EXPECT lets one run
    // report every missing key.
    EXPECT_TRUE(dict->GetString(key, &value)) << key;
  }
  const char* const kBools[] = {
      "schedule_autoupdate_task",
      "use_engine_major_for_minor",
      "white_labeled",
      "pref_defaults.tab_top_spacing_disabled",
      "pref_defaults.show_bookmark_bar",
  };
  for (const char* key : kBools) {
    bool value;
    EXPECT_TRUE(dict->GetBoolean(key, &value)) << key;
  }
  const char* const kInts[] = {
      "major_delta",
      "welcome_page_timeout",
      "ui_constants.opaque_frame_extra_border",
      "ui_constants.speed_dial_height",
      "ui_constants.speed_dial_width",
  };
  for (const char* key : kInts) {
    int value;
    EXPECT_TRUE(dict->GetInteger(key, &value)) << key;
  }
  const char* const kUrls[] = {
      "autoupdate",
      "crash",
      "download",
      "download_full_windows",
      "homepage",
      "uninstall_survey",
      "firstrun",
      "flash_ppapi_update_site",
      "flash_update_site",
      "geolocation",
      "geolocation_privacy",
      "search_favicon",
      "help",
      "partner_redirect",
      "product_eula",
      "product_privacy_policy",
      "report_issue",
      "survey",
      "upgrade",
  };
  Branding* branding = Branding::GetInstance();
  // A find result of 0 means that the URL starts with the prefix. A missing name fails as well,
  // since searching the empty string gives npos.
  for (const char* name : kUrls) {
    // Every endpoint is a loopback service of the tests.
    EXPECT_EQ(0u, branding->GetUrl(name).find("http://127.0.0.1:")) << name;
  }
  EXPECT_TRUE(branding->ScheduleAutoupdateTask());
  EXPECT_FALSE(branding->IsWhiteLabeled());
  EXPECT_EQ("ZRV", branding->GetUserAgentName());
  // The template must still hold its placeholder, not a stream name already filled in.
  EXPECT_NE(std::string::npos,
            branding->GetDefaultProfilePathTemplate().find("{InternalStream}"));
}

// What the version resource of a module says: the fixed file and product
// versions, and the strings of its first translation.
struct ModuleVersion {
  // Both versions are dotted text with four parts, so that they compare directly with
  // GetVersionString().
  std::string file_version;
  std::string product_version;
  // Keyed by the resource's string names. A string that the module lacks gets no entry.
  std::map<std::string, std::string> strings;
};

// Returns void because the ASSERT macros leave the function with a plain return. The caller has to
// wrap the call in ASSERT_NO_FATAL_FAILURE to stop on such a failure.
void ReadModuleVersion(const base::FilePath& path, ModuleVersion* version) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.value().c_str(), &ignored);
  ASSERT_NE(0u, size) << "no version resource, error " << ::GetLastError();
  // VerQueryValueW hands out pointers into this buffer, so whatever is kept must be copied into
  // |version| before the function returns.
  std::vector<uint8_t> data(size);
  ASSERT_TRUE(
      ::GetFileVersionInfoW(path.value().c_str(), 0, size, data.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\",
                               reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(*fixed));
  EXPECT_EQ(VS_FFI_SIGNATURE, static_cast<DWORD>(fixed->dwSignature));
  // Each DWORD packs two 16-bit parts, the more significant one first. For 42.0.2393.65 the high
  // DWORD is 0x002A0000 and the low one 0x09590041.
  auto join = [](DWORD high, DWORD low) {
    return base::StringPrintf(
        "%u.%u.%u.%u", static_cast<unsigned>(HIWORD(high)),
        static_cast<unsigned>(LOWORD(high)), static_cast<unsigned>(HIWORD(low)),
        static_cast<unsigned>(LOWORD(low)));
  };
  version->file_version = join(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  version->product_version =
      join(fixed->dwProductVersionMS, fixed->dwProductVersionLS);

  struct Translation {
    WORD language;
    WORD code_page;
  }* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation),
                               &length));
  // The block is an array of language and code page pairs. This makes sure that the first pair,
  // the one used below, is really there.
  ASSERT_GE(length, sizeof(*translation));
  for (const char* key : {"CompanyName", "FileVersion", "OriginalFilename",
                          "ProductName", "ProductVersion"}) {
    // The table name is both numbers as four hex digits each, padded with zeros: language 0x0409
    // with code page 0x04b0 gives "\StringFileInfo\040904b0\CompanyName".
    const base::string16 query = base::StringPrintf(
        L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
        translation->code_page, base::UTF8ToWide(key).c_str());
    wchar_t* value = nullptr;
    if (::VerQueryValueW(data.data(), query.c_str(),
                         reinterpret_cast<void**>(&value), &length) &&
        length) {
      version->strings[key] = base::WideToUTF8(value);
    }
  }
}

// The version that the setup executable |path| prints for "--version",
// made from the branding it carries, as the library it loads makes it.
std::string VersionOfSetup(const base::FilePath& path) {
  // Mapped as data, the executable runs no code and loads no dependencies. The scoped library
  // unmaps it on return.
  base::ScopedNativeLibrary module(::LoadLibraryExW(
      path.value().c_str(), nullptr,
      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  const void* data = nullptr;
  size_t size = 0;
  if (!module.is_valid() ||
      !base::win::GetResourceFromModule(module.get(), IDR_BRANDING, L"TXT",
                                        &data, &size)) {
    // An empty string reports failure; the caller has to tell it apart from a version.
    return std::string();
  }
  // The resource is not relied on to end in a null, so its size goes along. |data| points into
  // |module|, which is still mapped while Load reads it.
  return Branding::Load(base::StringPiece(static_cast<const char*>(data), size))
      ->GetFullVersion();
}

// The setup executables and the library carry the version that "--version"
// prints, in the fixed information of their version resource and in the
// strings that crash reports and the file's properties show. The library is
// the one of the setup executable built beside it; the next sample
// package's setup executable has a version of its own.
TEST(ModuleVersionTest, ModulesCarryTheVersionTheProgramPrints) {
  const base::FilePath bin = base::GetTestBinDir();
  ASSERT_FALSE(bin.empty()) << "ZORVI_BIN_DIR is not set";
  const base::FilePath next_setup =
      bin.Append(L"sample_package_next").Append(L"installer.exe");
  const std::string next_version = VersionOfSetup(next_setup);
  // Must come before the inequality below, which an empty version would satisfy without proving
  // anything.
  ASSERT_FALSE(next_version.empty());
  EXPECT_NE(GetVersionString(), next_version);
  EXPECT_EQ(GetVersionString(), VersionOfSetup(bin.Append(L"installer.exe")));
  const struct {
    base::FilePath path;
    const char* file_name;
    std::string version;
  } kCases[] = {
      {bin.Append(L"installer.exe"), "installer.exe", GetVersionString()},
      {bin.Append(L"zorvi.dll"), "zorvi.dll", GetVersionString()},
      {next_setup, "installer.exe", next_version},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path.value());
    // A new object for each module, so that strings read from one cannot stand in for strings
    // missing in the next.
    ModuleVersion version;
    ASSERT_NO_FATAL_FAILURE(ReadModuleVersion(c.path, &version));
    EXPECT_EQ(c.version, version.file_version);
    EXPECT_EQ(c.version, version.product_version);
    // Indexing the map gives an empty string for a missing entry, so a module without the string
    // fails the comparison.
    EXPECT_EQ(c.version, version.strings["FileVersion"]);
    EXPECT_EQ(c.version, version.strings["ProductVersion"]);
    EXPECT_EQ(c.file_name, version.strings["OriginalFilename"]);
    EXPECT_EQ(GetProductName(), version.strings["ProductName"]);
    EXPECT_EQ(Branding::GetInstance()->GetCompanyName(),
              version.strings["CompanyName"]);
  }
}

}  // namespace
}  // namespace installer
