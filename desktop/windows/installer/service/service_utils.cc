#include "desktop/windows/installer/service/service_utils.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/lazy_instance.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"
#include "desktop/windows/installer/branding.h"

namespace installer {

const size_t kMaxFolderPathLength = 248;

namespace {

const size_t kMaxFilePathLength = 260;

const wchar_t* const kReservedDeviceNames[] = {
    L"CON",  L"AUX",  L"COM1", L"COM2", L"COM3", L"COM4",
    L"LPT1", L"LPT2", L"LPT3", L"PRN",  L"NUL",
};

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool IsForbiddenCharacter(wchar_t c) {
  // NUL too: the system would cut the path there.
  if (c < 32)
    return true;
  switch (c) {
    case L'?':
    case L'"':
    case L'<':
    case L'>':
    case L'*':
    case L'|':
    case L':':
      return true;
    default:
      return false;
  }
}

bool IsReservedDeviceName(base::StringPiece16 stem) {
  if (stem.size() != 3 && stem.size() != 4)
    return false;
  for (const wchar_t* name : kReservedDeviceNames) {
    base::StringPiece16 reserved(name);
    if (stem.size() == reserved.size() &&
        std::equal(
            stem.begin(), stem.end(), reserved.begin(),
            [](wchar_t a, wchar_t b) { return base::ToUpperASCII(a) == b; })) {
      return true;
    }
  }
  return false;
}

bool IsValidComponent(base::StringPiece16 component) {
  if (std::any_of(component.begin(), component.end(), IsForbiddenCharacter))
    return false;
  if (component.front() == L' ')
    return false;
  if (component.back() == L' ' || component.back() == L'.')
    return false;
  return !IsReservedDeviceName(component.substr(0, component.find(L'.')));
}

// Moves |position| past the next separator; false when there is none.
bool SkipNameAndSeparator(base::StringPiece16 path, size_t* position) {
  size_t end = *position;
  while (end < path.size() && !IsSeparator(path[end]))
    ++end;
  if (end == path.size())
    return false;
  *position = end + 1;
  return true;
}

// The system's form of |path| from GetFullPathNameW or GetLongPathNameW
// (|long_form|); empty when it has none (GetLongPathNameW: the path does
// not exist). Both return the size needed when the buffer is short and 0
// on failure; a path may grow between the two calls, hence the loop.
base::string16 AskPathForm(const base::string16& path, bool long_form) {
  base::string16 buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD capacity = static_cast<DWORD>(buffer.size());
    const DWORD size =
        long_form
            ? ::GetLongPathNameW(path.c_str(), &buffer[0], capacity)
            : ::GetFullPathNameW(path.c_str(), capacity, &buffer[0], nullptr);
    if (size == 0)
      return base::string16();
    if (size < capacity) {
      buffer.resize(size);
      return buffer;
    }
    buffer.resize(size);
  }
  return base::string16();
}

// |path| with the longest head that exists in its long form; the rest of
// the components as written.
base::string16 WithLongHead(const base::string16& path) {
  base::string16 head = path;
  std::vector<base::string16> tail;
  while (!head.empty()) {
    // "D:" alone names the drive's current folder, not its root.
    const base::string16 probe = head.back() == L':' ? head + L'\\' : head;
    const base::string16 long_head = AskPathForm(probe, /*long_form=*/true);
    if (!long_head.empty()) {
      head = long_head;
      break;
    }
    const size_t last = head.find_last_of(L'\\');
    if (last == base::string16::npos)
      break;
    tail.push_back(head.substr(last + 1));
    head.resize(last);
  }
  for (auto component = tail.rbegin(); component != tail.rend(); ++component)
    head += L'\\' + *component;
  return head;
}

}  // namespace

bool IsValidPath(base::StringPiece16 path, bool is_folder) {
  const size_t limit = is_folder ? kMaxFolderPathLength : kMaxFilePathLength;
  if (path.empty() || path.size() >= limit)
    return false;

  size_t position = 0;
  if (path.size() >= 2 && path[1] == L':') {
    position = 2;
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // A UNC path: the server and the share must each end with a separator.
    position = 2;
    if (!SkipNameAndSeparator(path, &position) ||
        !SkipNameAndSeparator(path, &position)) {
      return false;
    }
  }

  while (position < path.size()) {
    size_t end = position;
    while (end < path.size() && !IsSeparator(path[end]))
      ++end;
    if (end > position &&
        !IsValidComponent(path.substr(position, end - position))) {
      return false;
    }
    position = end + 1;
  }
  return true;
}

base::FilePath NormalizeInstallFolder(const base::FilePath& folder) {
  const base::FilePath stripped =
      folder.NormalizePathSeparators().StripTrailingSeparators();
  // The strip keeps two separators after a drive ("C:\\"), which it takes
  // for the start of a network path; a drive's root keeps one.
  const base::string16& text = stripped.value();
  if (text.size() > 3 && text[1] == L':' && base::IsAsciiAlpha(text[0]) &&
      text.find_first_not_of(L'\\', 2) == base::string16::npos) {
    return base::FilePath(text.substr(0, 3));
  }
  return stripped;
}

bool IsSameFolder(const base::FilePath& a, const base::FilePath& b) {
  return base::FilePath::CompareEqualIgnoreCase(
      NormalizeInstallFolder(a).value(), NormalizeInstallFolder(b).value());
}

base::string16 CanonicalFolderName(const base::FilePath& folder) {
  base::string16 path = NormalizeInstallFolder(folder).value();
  if (path.empty())
    return path;
  const base::string16 full = AskPathForm(path, /*long_form=*/false);
  if (!full.empty())
    path = full;
  path = WithLongHead(path);

  // One separator between components; a leading pair (a UNC name) stays.
  base::string16 collapsed;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == L'\\' && i > 1 && path[i - 1] == L'\\')
      continue;
    collapsed += path[i];
  }
  while (!collapsed.empty() && collapsed.back() == L'\\')
    collapsed.pop_back();
  if (collapsed.empty())
    return collapsed;

  // Upper case without the user's language, as the file system compares
  // names: "i" and "I" are one name for it in every locale.
  base::string16 upper(collapsed.size(), L'\0');
  const int size =
      ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, collapsed.c_str(),
                      static_cast<int>(collapsed.size()), &upper[0],
                      static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (size <= 0)
    return base::ToUpperASCII(collapsed);
  upper.resize(size);
  return upper;
}

base::string16 MakeKernelObjectName(const base::FilePath& folder,
                                    base::StringPiece16 base_name,
                                    bool global) {
  base::string16 name = base_name.as_string();
  name += L'/';
  name += folder.value();
  std::replace(name.begin(), name.end(), L'\\', L'/');
  return (global ? L"Global\\" : L"Local\\") + name;
}

std::string GetChannelStreamName() {
  return internal::GetStreamNameForChannel(kReleaseChannel);
}

base::Lock* GetProcessLaunchLock() {
  static base::LazyInstance<base::Lock> lock = LAZY_INSTANCE_INITIALIZER;
  return lock.Pointer();
}

base::FilePath GetComponentInstallerPath(const base::FilePath& folder,
                                         const std::string& name) {
  static const wchar_t kSuffix[] = L"_installer.exe";
  const base::FilePath installer =
      folder.Append(base::UTF8ToWide(name) + kSuffix);
  if (name != "suite" || base::PathExists(installer))
    return installer;
  return folder.Append(base::string16(L"assistant") + kSuffix);
}

namespace internal {

std::string GetStreamNameForChannel(int channel) {
  switch (channel) {
    case CHANNEL_NIGHTLY:
      return "Nightly";
    case CHANNEL_DEVELOPER:
      return "Developer";
    case CHANNEL_NEXT:
      return "Next";
    case CHANNEL_STABLE:
      return "Stable";
    default:
      return GetStreamName();
  }
}

}  // namespace internal

}  // namespace installer
