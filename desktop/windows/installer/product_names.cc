/*
 * Builds the shortcut's file name from the branding, and fills the stream's name into the registry
 * names of an older engine's install log.
 */
#include "desktop/windows/installer/product_names.h"

#include <string>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/branding.h"

namespace installer {

base::string16 ShortcutPath(bool with_version) {
  std::string name = GetVisibleProductNameWithChannel();
  if (with_version)
    name += " " + base::IntToString(GetMajorVersion());
  name += Branding::GetInstance()->GetShortcutSuffix() + ".lnk";
  return base::ASCIIToUTF16(name);
}

base::string16 StreamName(int product_type) {
  switch (product_type) {
    case 0:
      return base::string16();
    case 1:
      return L"Next";
    case 2:
      return L"Labs";
    default:
      return L"Invalid";
  }
}

InstallLog::RegistryKey ExpandOldEngineRecord(
    const InstallLog::RegistryKey& record,
    int product_type) {
  const base::string16 stream = StreamName(product_type);
  // In these records "{Product}" stands for the stream, and "{SPProduct}" for the stream after a
  // space: for type 1, "App{SPProduct}" becomes "App Next". Each is replaced once in a string,
  // where it first occurs.
  auto expand = [&stream](std::string* name) {
    base::string16 result = base::UTF8ToUTF16(*name);
    base::ReplaceFirstSubstringAfterOffset(&result, 0, L"{Product}", stream);
    base::ReplaceFirstSubstringAfterOffset(&result, 0, L"{SPProduct}",
                                           L" " + stream);
    *name = base::UTF16ToUTF8(result);
  };
  // The caller's record stays as it is; in the copy, only the path and the values' names change.
  InstallLog::RegistryKey expanded = record;
  expand(&expanded.path);
  for (InstallLog::RegistryValue& value : expanded.values)
    expand(&value.name);
  return expanded;
}

}  // namespace installer
