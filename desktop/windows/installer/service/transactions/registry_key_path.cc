/*
 * Splits and joins registry key paths and looks up names below an open key. GetParentKeyPath and
 * GetKeyName share FindLastComponent, so they agree on where the last component begins.
 * ListRegistryNames and GetStoredName share one enumeration loop and differ in their visitor: the
 * first lets it run to the end, the second stops it at a match. The key handle stays the caller's
 * and is not closed here.
 */
#include "desktop/windows/installer/service/transactions/registry_key_path.h"

#include <vector>

namespace installer {

namespace {

// Where the last component of |key_path| starts and where it ends (one past
// its last character), trailing backslashes left out; false when there is
// none.
bool FindLastComponent(const base::string16& key_path,
                       size_t* start,
                       size_t* end) {
  // For "A\B\" this finds index 2 and the separator before it is at 1, giving start 2 and end 3:
  // "B".
  const size_t last = key_path.find_last_not_of(L'\\');
  if (last == base::string16::npos)
    return false;
  const size_t separator = key_path.rfind(L'\\', last);
  *start = separator == base::string16::npos ? 0 : separator + 1;
  *end = last + 1;
  return true;
}

}  // namespace

base::string16 GetParentKeyPath(const base::string16& key_path) {
  size_t start = 0;
  size_t end = 0;
  // A start of 0 means a single component without a parent; testing it here also keeps start - 1
  // below from wrapping around.
  if (!FindLastComponent(key_path, &start, &end) || start == 0)
    return base::string16();
  // Skips a whole run of separators, so a doubled backslash between A and B still gives "A". If
  // nothing but backslashes precede the name, the parent is the root.
  size_t parent_end = key_path.find_last_not_of(L'\\', start - 1);
  if (parent_end == base::string16::npos)
    return base::string16();
  return key_path.substr(0, parent_end + 1);
}

base::string16 GetKeyName(const base::string16& key_path) {
  size_t start = 0;
  size_t end = 0;
  if (!FindLastComponent(key_path, &start, &end))
    return base::string16();
  return key_path.substr(start, end - start);
}

base::string16 AppendKeyPath(const base::string16& key_path,
                             const base::string16& name) {
  if (key_path.empty())
    return name;
  if (key_path.back() == L'\\')
    return key_path + name;
  return key_path + L'\\' + name;
}

base::string16 GetKeySecurityObjectName(HKEY root,
                                        const base::string16& key_path) {
  const wchar_t* prefix = L"";
  if (root == HKEY_CLASSES_ROOT)
    prefix = L"CLASSES_ROOT\\";
  else if (root == HKEY_LOCAL_MACHINE)
    prefix = L"MACHINE\\";
  else if (root == HKEY_CURRENT_USER)
    prefix = L"CURRENT_USER\\";
  else if (root == HKEY_USERS)
    prefix = L"USERS\\";
  return prefix + key_path;
}

namespace {

// Calls |visit| with each subkey or value name of |key| (its characters and
// their count) until it returns true; whether one did.
template <typename Visit>
bool VisitRegistryNames(HKEY key, RegistryNameKind kind, Visit visit) {
  DWORD max_subkey = 0;
  DWORD max_value = 0;
  // The reported maximum lengths leave out the terminating NUL, hence the + 1 for the buffer.
  if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &max_subkey,
                         nullptr, nullptr, &max_value, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS) {
    return false;
  }
  std::vector<wchar_t> buffer(
      (kind == RegistryNameKind::kSubkey ? max_subkey : max_value) + 1);
  for (DWORD index = 0;; ++index) {
    // Reset on each turn, because the call replaces the capacity with the length of the name it
    // returned.
    DWORD length = static_cast<DWORD>(buffer.size());
    const LONG result =
        kind == RegistryNameKind::kSubkey
            ? ::RegEnumKeyExW(key, index, buffer.data(), &length, nullptr,
                              nullptr, nullptr, nullptr)
            : ::RegEnumValueW(key, index, buffer.data(), &length, nullptr,
                              nullptr, nullptr, nullptr);
    // The normal end of the list arrives here too, as an error code, and is not told apart from a
    // real failure.
    if (result != ERROR_SUCCESS)
      return false;
    if (visit(buffer.data(), length))
      return true;
  }
}

}  // namespace

std::vector<base::string16> ListRegistryNames(HKEY key, RegistryNameKind kind) {
  std::vector<base::string16> names;
  VisitRegistryNames(key, kind, [&names](const wchar_t* name, DWORD length) {
    names.emplace_back(name, length);
    return false;
  });
  return names;
}

base::string16 GetStoredName(HKEY key,
                             RegistryNameKind kind,
                             const base::string16& name) {
  base::string16 stored;
  const bool found = VisitRegistryNames(
      key, kind, [&name, &stored](const wchar_t* candidate, DWORD length) {
        // Both lengths are passed, so the names are compared in full rather than up to a NUL; TRUE
        // makes the comparison ignore case.
        if (::CompareStringOrdinal(candidate, static_cast<int>(length),
                                   name.c_str(), static_cast<int>(name.size()),
                                   TRUE) != CSTR_EQUAL) {
          return false;
        }
        stored.assign(candidate, length);
        return true;
      });
  return found ? stored : name;
}

base::string16 CutAtNul(const base::string16& text) {
  // Without a NUL, find returns npos and substr then yields the whole text.
  return text.substr(0, text.find(L'\0'));
}

}  // namespace installer
