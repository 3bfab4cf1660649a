#include "desktop/windows/installer/service/service_utils.h"

#include <algorithm>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/lazy_instance.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"
#include "desktop/windows/installer/branding.h"

namespace installer {

namespace {

const size_t kMaxFolderPathLength = 248;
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
