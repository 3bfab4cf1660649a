// Registry values as rows of static tables: a key, a value name and data
// with {Name} placeholders, and the conditions under which the row applies.
// A RegistryEntry couples a row with the VariableExpander that fills the
// placeholders and turns it into the registry operation to execute:
//
//   const RegistryEntryTemplate kRows[] = {
//       {L"{Uninstall}", L"DisplayName", REG_SZ, L"{Product} {Version}",
//        base::win::VERSION_XP, nullptr, 0, 1},
//   };
//   for (const RegistryEntryTemplate& row : kRows) {
//     std::unique_ptr<Operation> operation;
//     if (!RegistryEntry(row, &expander).Apply(root, &operation) ||
//         (operation && !ExecuteOperation(&done, std::move(operation)))) {
//       RollbackOperations(&done);
//       return false;
//     }
//   }

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_REGISTRY_ENTRY_TEMPLATE_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_REGISTRY_ENTRY_TEMPLATE_H_

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#include <memory>

#include "base/strings/string16.h"
#include "base/win/windows_version.h"

namespace installer {

class Operation;
class VariableExpander;

// A row type asking for the key to be deleted with everything below it.
// (REG_DELETE_VALUE, 0xFFFFFFFF, asks for the value to be deleted.)
const DWORD REG_DELETE_KEY = 0xFFFFFFFE;

// The data column of a row; which member counts depends on the row's type.
// The constructors are implicit so that table rows read naturally.
struct RegistryEntryData {
  constexpr RegistryEntryData() : text(nullptr), bytes(nullptr), number(0) {}
  constexpr RegistryEntryData(std::nullptr_t) : RegistryEntryData() {}
  // REG_SZ and REG_EXPAND_SZ: a text with placeholders.
  constexpr RegistryEntryData(const wchar_t* text)
      : text(text), bytes(nullptr), number(0) {}
  // REG_BINARY: the bytes up to the terminating NUL.
  constexpr RegistryEntryData(const char* bytes)
      : text(nullptr), bytes(bytes), number(0) {}
  // REG_DWORD.
  constexpr RegistryEntryData(int number)
      : text(nullptr), bytes(nullptr), number(static_cast<uint32_t>(number)) {}
  constexpr RegistryEntryData(unsigned int number)
      : text(nullptr), bytes(nullptr), number(number) {}
  constexpr RegistryEntryData(unsigned long number)
      : text(nullptr), bytes(nullptr), number(static_cast<uint32_t>(number)) {}

  const wchar_t* text;
  const char* bytes;
  uint32_t number;
};

// One row of a registry table.
struct RegistryEntryTemplate {
  // Key path relative to the root, with placeholders.
  const wchar_t* key;
  // Value name with placeholders; null or empty for the default value.
  const wchar_t* value_name;
  // A registry value type, REG_DELETE_VALUE or REG_DELETE_KEY.
  DWORD type;
  RegistryEntryData data;
  // The oldest Windows release (a base::win::Version) the row applies to.
  int min_os_version;
  // The only root the row applies under; null for every root.
  HKEY root_filter;
  // The lowest release channel of the build (installer::ReleaseChannel) the
  // row applies to.
  int min_channel;
  // How thoroughly an uninstallation cleans the key up; recorded in the
  // install log.
  int clean;
};

// One row bound to the expander of its placeholders, which must outlive it.
class RegistryEntry {
 public:
  RegistryEntry(const RegistryEntryTemplate& row, VariableExpander* expander);
  ~RegistryEntry();

  // Turns the row into the operation that writes it under |root|. True with
  // a null |*operation| when the row does not apply (older Windows, another
  // root, an earlier release channel); true with an operation that the
  // caller is to execute; false for a row of a type that cannot be written.
  // The value is recorded in the expander's registry log for |root| here,
  // before the operation runs. Nothing is recorded for a key deletion.
  bool Apply(HKEY root, std::unique_ptr<Operation>* operation) const;

  // Apply() as if running on |os_version| in a build of |channel|.
  bool ApplyFor(HKEY root,
                base::win::Version os_version,
                int channel,
                std::unique_ptr<Operation>* operation) const;

 private:
  const RegistryEntryTemplate row_;
  VariableExpander* const expander_;
};

// |text| (null counts as empty) with every "{Name}" replaced by the
// expander's value for Name. The search goes on after each inserted value,
// so a value holding braces is taken as it is and expansion always ends. An
// opening brace without a closing one after it stays in the text.
base::string16 ExpandPlaceholders(const wchar_t* text,
                                  const VariableExpander& expander);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_REGISTRY_ENTRY_TEMPLATE_H_
