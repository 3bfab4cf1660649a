#include "desktop/windows/installer/service/transactions/registry_key_path.h"

namespace installer {

base::string16 GetParentKeyPath(const base::string16& key_path) {
  size_t end = key_path.find_last_not_of(L'\\');
  if (end == base::string16::npos)
    return base::string16();
  size_t separator = key_path.rfind(L'\\', end);
  if (separator == base::string16::npos)
    return base::string16();
  size_t parent_end = key_path.find_last_not_of(L'\\', separator);
  if (parent_end == base::string16::npos)
    return base::string16();
  return key_path.substr(0, parent_end + 1);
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

base::string16 CutAtNul(const base::string16& text) {
  return text.substr(0, text.find(L'\0'));
}

}  // namespace installer
