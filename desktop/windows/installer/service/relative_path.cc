#include "desktop/windows/installer/service/relative_path.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/strings/string16.h"
#include "base/strings/string_util.h"

namespace installer {

namespace {

const wchar_t* const kDeviceNames[] = {L"CON", L"PRN",    L"AUX",
                                       L"NUL", L"CONIN$", L"CONOUT$"};
// COM and LPT ports take a digit 1 to 9, or a superscript 1, 2 or 3, which
// the system maps to the same ports.
const wchar_t* const kNumberedDevices[] = {L"COM", L"LPT"};
const wchar_t kDeviceNumbers[] = L"123456789\u00b9\u00b2\u00b3";

// The name the system makes of |path| (absolute, "." and ".." folded,
// trailing dots and blanks of names dropped), which is what the file calls
// act on; empty when it cannot.
base::string16 FullPathName(const base::FilePath& path) {
  // Most names fit the first buffer: one call then, not a size query first.
  wchar_t buffer[MAX_PATH];
  DWORD size = ::GetFullPathNameW(path.value().c_str(), arraysize(buffer),
                                  buffer, nullptr);
  if (size == 0)
    return base::string16();
  if (size < arraysize(buffer))
    return base::string16(buffer, size);
  base::string16 full(size, L'\0');
  const DWORD length =
      ::GetFullPathNameW(path.value().c_str(), size, &full[0], nullptr);
  if (length == 0 || length >= size)
    return base::string16();
  full.resize(length);
  return full;
}

}  // namespace

bool IsDeviceName(base::StringPiece16 name) {
  // The system looks at the name before its extension or stream, without
  // the spaces that end it.
  base::StringPiece16 stem = name.substr(0, name.find_first_of(L".:"));
  while (!stem.empty() && stem.back() == L' ')
    stem.remove_suffix(1);
  for (const wchar_t* device : kDeviceNames) {
    if (base::EqualsCaseInsensitiveASCII(stem, device))
      return true;
  }
  if (stem.size() != 4 || base::StringPiece16(kDeviceNumbers).find(stem[3]) ==
                              base::StringPiece16::npos) {
    return false;
  }
  for (const wchar_t* device : kNumberedDevices) {
    if (base::EqualsCaseInsensitiveASCII(stem.substr(0, 3), device))
      return true;
  }
  return false;
}

const char* RefuseRelativePath(const base::FilePath& folder,
                               const base::FilePath& relative) {
  return FolderConfinement(folder).Refuse(relative);
}

FolderConfinement::FolderConfinement(const base::FilePath& folder)
    : folder_(folder),
      full_folder_(FullPathName(folder.StripTrailingSeparators())) {}

const char* FolderConfinement::Refuse(const base::FilePath& relative) const {
  const base::string16& text = relative.value();
  if (text.empty())
    return "it is empty";
  if (relative.IsAbsolute() || base::FilePath::IsSeparator(text[0]))
    return "it is rooted";
  // A colon makes a drive-relative name ("C:name") or a stream.
  if (text.find(L':') != base::string16::npos)
    return "it holds a colon";
  // The system cuts a name at a NUL and refuses the others.
  if (std::any_of(text.begin(), text.end(),
                  [](wchar_t c) { return c < L' '; })) {
    return "it holds a control character";
  }
  if (relative.ReferencesParent())
    return "it names a parent folder";
  std::vector<base::string16> components;
  relative.GetComponents(&components);
  if (std::any_of(
          components.begin(), components.end(),
          [](const base::string16& name) { return IsDeviceName(name); })) {
    return "it names a device";
  }
  const base::string16& base = full_folder_;
  const base::string16 full = FullPathName(folder_.Append(relative));
  if (base.empty() || full.size() <= base.size() + 1 ||
      !base::FilePath::IsSeparator(full[base.size()]) ||
      !base::FilePath::CompareEqualIgnoreCase(full.substr(0, base.size()),
                                              base)) {
    return "it does not lie inside the folder";
  }
  return nullptr;
}

}  // namespace installer
