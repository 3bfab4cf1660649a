#include "desktop/windows/installer/branding.h"

#include <memory>

#include "base/json/json_reader.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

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
  std::unique_ptr<Branding> branding = Branding::Load(
      "{\"product_name\": 7, \"urls\": {\"help\": \"http://h/\"}, "
      "\"white_labeled\": \"yes\"}");
  EXPECT_EQ("", branding->GetProductName());
  EXPECT_EQ("", branding->GetCompanyName());
  EXPECT_FALSE(branding->IsWhiteLabeled());
  EXPECT_EQ(0, branding->GetMajorDelta());
  EXPECT_EQ("http://h/", branding->GetUrl("help"));
  EXPECT_EQ("", branding->GetUrl("crash"));
  EXPECT_EQ("", branding->GetUrl(""));
}

TEST(BrandingTest, TextThatIsNotAnObjectGivesEmptyValues) {
  for (const char* json : {"", "[1, 2]", "{\"a\": ", "\"text\""}) {
    std::unique_ptr<Branding> branding = Branding::Load(json);
    EXPECT_EQ("", branding->GetProductName()) << json;
    EXPECT_EQ("42.0.2393.65", branding->GetFullVersion()) << json;
  }
}

TEST(BrandingTest, ProductInformation) {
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
  std::unique_ptr<base::Value> root =
      base::JSONReader::Read(LoadBrandingResource());
  ASSERT_TRUE(root);
  base::DictionaryValue* dict = nullptr;
  ASSERT_TRUE(root->GetAsDictionary(&dict));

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
  for (const char* name : kUrls) {
    // Every endpoint is a loopback service of the tests.
    EXPECT_EQ(0u, branding->GetUrl(name).find("http://127.0.0.1:")) << name;
  }
  EXPECT_TRUE(branding->ScheduleAutoupdateTask());
  EXPECT_FALSE(branding->IsWhiteLabeled());
  EXPECT_EQ("ZRV", branding->GetUserAgentName());
  EXPECT_NE(std::string::npos,
            branding->GetDefaultProfilePathTemplate().find("{InternalStream}"));
}

}  // namespace
}  // namespace installer
