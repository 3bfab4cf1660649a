/*
 * Supplies the installer's product names, URLs and version strings by combining a JSON resource
 * with constants fixed at build time. The resource text is parsed once into a dictionary held by a
 * process-wide object, and the free functions at the end either ask that object or format the
 * constants. Failed loading still yields a usable object, whose lookups then give empty defaults,
 * so callers need no null check.
 */
#include "desktop/windows/installer/branding.h"

#include <windows.h>

#include <utility>

#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/values.h"
#include "base/win/resource_util.h"
#include "desktop/windows/installer/setup/resource_ids.h"

namespace installer {

namespace {

const wchar_t kSideModuleName[] = L"_zvautolib.pyd";

bool ReadResource(HMODULE module, std::string* text) {
  const void* data = nullptr;
  size_t size = 0;
  if (!base::win::GetResourceFromModule(module, IDR_BRANDING, L"TXT", &data,
                                        &size)) {
    return false;
  }
  // The explicit size matters because resource data carries no terminating null. Copying also
  // frees the result from the module's memory.
  text->assign(static_cast<const char*>(data), size);
  return true;
}

}  // namespace

std::string LoadBrandingResource() {
  std::string text;
  // A null name selects the executable that started the process, even if this code runs from a DLL
  // inside it.
  if (ReadResource(::GetModuleHandleW(nullptr), &text))
    return text;
  // The side module stays loaded: the process may read it again.
  HMODULE side = ::LoadLibraryW(kSideModuleName);
  if (side && ReadResource(side, &text))
    return text;
  LOG(ERROR) << "The branding resource is missing";
  return std::string();
}

Branding::Branding(std::unique_ptr<base::DictionaryValue> dictionary)
    : dictionary_(std::move(dictionary)) {}

// Defined here because the header only forward-declares DictionaryValue, and deleting it through
// unique_ptr needs the complete type.
Branding::~Branding() = default;

// static
Branding* Branding::GetInstance() {
  // Created on the main thread during start-up; only read afterwards. It is
  // meant to live until the process ends.
  static Branding* instance = Load(LoadBrandingResource()).release();
  return instance;
}

// static
std::unique_ptr<Branding> Branding::Load(base::StringPiece json) {
  std::unique_ptr<base::DictionaryValue> dictionary;
  std::unique_ptr<base::Value> root = base::JSONReader::Read(json);
  if (root && root->IsType(base::Value::TYPE_DICTIONARY)) {
    // The type check above makes this downcast valid; release() hands over ownership so the value
    // is not freed twice.
    dictionary.reset(static_cast<base::DictionaryValue*>(root.release()));
  } else if (!json.empty()) {
    LOG(ERROR) << "The branding resource is not a JSON object";
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<Branding>(new Branding(std::move(dictionary)));
}

std::string Branding::GetString(const std::string& key) const {
  std::string value;
  if (!dictionary_ || !dictionary_->GetString(key, &value))
    return std::string();
  return value;
}

bool Branding::GetBool(const std::string& key) const {
  bool value = false;
  if (!dictionary_ || !dictionary_->GetBoolean(key, &value))
    return false;
  return value;
}

int Branding::GetInt(const std::string& key) const {
  int value = 0;
  if (!dictionary_ || !dictionary_->GetInteger(key, &value))
    return 0;
  return value;
}

std::string Branding::GetUrl(const std::string& name) const {
  // The dot makes the lookup descend: "help" becomes "urls.help", the key "help" inside the object
  // "urls".
  return GetString(base::StringPrintf("%s.%s", "urls", name.c_str()));
}

std::string Branding::GetFullVersion() const {
  // With a major_delta of 3 and the flag set, the result is 45.55.2393.65; with the flag clear it
  // is 45.0.2393.65.
  int minor = UseEngineMajorForMinor() ? GetEngineVersion() : 0;
  return base::StringPrintf("%d.%d.%d.%d", kBaseMajorVersion + GetMajorDelta(),
                            minor, kInternalVersionMajor,
                            kInternalVersionMinor);
}

std::string GetProductName() {
  return Branding::GetInstance()->GetProductName();
}

std::string GetFullVersion() {
  return Branding::GetInstance()->GetFullVersion();
}

std::string GetVersionString() {
  return GetFullVersion();
}

int GetEngineVersion() {
  std::string engine(kEngineVersion);
  int major = 0;
  // For "55.0.2883.44" the first dot is at index 2, so "55" is parsed.
  base::StringToInt(engine.substr(0, engine.find('.')), &major);
  return major;
}

std::string GetInternalVersion() {
  return base::StringPrintf("%d.%d", kInternalVersionMajor,
                            kInternalVersionMinor);
}

std::string GetStreamName() {
  return kStreamName;
}

std::string GetEditionSuffix() {
  // The leading space lets the suffix, here " (Edition beta)", be appended directly to a name.
  return " (Edition " + GetStreamName() + ")";
}

base::string16 GetCompanyRegistryKey() {
  return L"Software\\" +
         base::UTF8ToWide(Branding::GetInstance()->GetCompanyName());
}

std::string GetVisibleProductNameWithChannel() {
  return Branding::GetInstance()->GetVisibleProductName() + " " +
         GetStreamName();
}

std::string GetBuildTimestamp() {
  return kBuildTimestamp;
}

int GetBuildNumber() {
  return kBuildNumber;
}

int GetBuildsetNumber() {
  return kBuildsetNumber;
}

int GetMajorVersion() {
  // Must stay the same sum as the first component in Branding::GetFullVersion(), or the two would
  // disagree.
  return kBaseMajorVersion + Branding::GetInstance()->GetMajorDelta();
}

std::string GetExeFileName() {
  return Branding::GetInstance()->GetFileNameBase() + ".exe";
}

}  // namespace installer
