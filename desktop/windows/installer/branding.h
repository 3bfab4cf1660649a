#ifndef DESKTOP_WINDOWS_INSTALLER_BRANDING_H_
#define DESKTOP_WINDOWS_INSTALLER_BRANDING_H_

#include <memory>
#include <string>

#include "base/macros.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {
class DictionaryValue;
}

namespace installer {

// Numbers fixed by the product build.
const char kEngineVersion[] = "55.0.2883.44";
const int kInternalVersionMajor = 2393;
const int kInternalVersionMinor = 65;
const char kStreamName[] = "beta";
const char kBuildTimestamp[] = "20161130_180001";
const int kBuildNumber = 758477;
const int kBuildsetNumber = 266234;
// The major version is this base plus the branding's "major_delta".
const int kBaseMajorVersion = 42;

// Release channels of the product.
enum ReleaseChannel {
  CHANNEL_NIGHTLY = 1,
  CHANNEL_DEVELOPER = 2,
  CHANNEL_NEXT = 3,
  CHANNEL_STABLE = 4,
};
const ReleaseChannel kReleaseChannel = CHANNEL_NEXT;

// Every product-specific word of the installer: the branding JSON that the
// program carries as resource "TXT" 133, read once per process and kept.
// Getters give an empty string, false or 0 when a key is missing or of
// another type.
class Branding {
 public:
  // The process-wide instance, loaded from the resource on first use.
  static Branding* GetInstance();

  // Builds an instance over JSON text; for tests and for the loader.
  static std::unique_ptr<Branding> Load(base::StringPiece json);

  ~Branding();

  // |key| is a dotted path into the dictionary.
  std::string GetString(const std::string& key) const;
  bool GetBool(const std::string& key) const;
  int GetInt(const std::string& key) const;

  std::string GetCompanyName() const { return GetString("company_name"); }
  std::string GetCrashLogProductSuffix() const {
    return GetString("crash_log_product_sufix");
  }
  std::string GetDefaultProfilePathTemplate() const {
    return GetString("default_profile_path_template");
  }
  std::string GetDomain() const { return GetString("domain"); }
  std::string GetExpectedSigner() const { return GetString("expected_signer"); }
  std::string GetFileNameBase() const { return GetString("file_name_base"); }
  int GetMajorDelta() const { return GetInt("major_delta"); }
  std::string GetProductName() const { return GetString("product_name"); }
  bool ScheduleAutoupdateTask() const {
    return GetBool("schedule_autoupdate_task");
  }
  std::string GetShortcutSuffix() const { return GetString("shortcut_suffix"); }
  bool UseEngineMajorForMinor() const {
    return GetBool("use_engine_major_for_minor");
  }
  std::string GetUserAgentName() const { return GetString("user_agent_name"); }
  std::string GetVisibleProductName() const {
    return GetString("visible_product_name");
  }
  bool IsWhiteLabeled() const { return GetBool("white_labeled"); }

  // The endpoint named |name| under "urls"; empty when absent.
  std::string GetUrl(const std::string& name) const;

  // "%d.%d.%d.%d": major, minor (the engine's major version when
  // use_engine_major_for_minor, else 0), then the internal version.
  std::string GetFullVersion() const;

 private:
  explicit Branding(std::unique_ptr<base::DictionaryValue> dictionary);

  // Null when the resource is missing or not a JSON object.
  std::unique_ptr<base::DictionaryValue> dictionary_;

  DISALLOW_COPY_AND_ASSIGN(Branding);
};

// The resource text, from the main module or else from the side module
// "_zvautolib.pyd"; empty when neither carries it.
std::string LoadBrandingResource();

std::string GetProductName();
std::string GetFullVersion();
std::string GetVersionString();
// The engine version's first component (55).
int GetEngineVersion();
// "%d.%d" of the internal version numbers.
std::string GetInternalVersion();
std::string GetStreamName();
std::string GetEditionSuffix();
std::string GetVisibleProductNameWithChannel();
std::string GetBuildTimestamp();
int GetBuildNumber();
int GetBuildsetNumber();
int GetMajorVersion();
// The browser's executable: file_name_base followed by ".exe".
std::string GetExeFileName();
// "Software\" followed by the company name: the company's key under a
// registry root.
base::string16 GetCompanyRegistryKey();

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_BRANDING_H_
