/*
 * Turns one table row into at most one registry operation. Apply hands the running Windows version
 * and the build's channel to ApplyFor, which tests the row's conditions, expands the placeholders
 * and packs the data as raw bytes. Key deletions leave early; a value row is also entered in the
 * expander's log before the caller gets to execute the operation.
 */
#include "desktop/windows/installer/service/transactions/registry_entry_template.h"

#include <string.h>

#include <vector>

#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"
#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/variable_expander.h"

namespace installer {

RegistryEntry::RegistryEntry(const RegistryEntryTemplate& row,
                             VariableExpander* expander)
    : row_(row), expander_(expander) {}

RegistryEntry::~RegistryEntry() {}

bool RegistryEntry::Apply(HKEY root,
                          std::unique_ptr<Operation>* operation) const {
  return ApplyFor(root, base::win::GetVersion(), kReleaseChannel, operation);
}

bool RegistryEntry::ApplyFor(HKEY root,
                             base::win::Version os_version,
                             int channel,
                             std::unique_ptr<Operation>* operation) const {
  // Cleared before any return, so a skipped or refused row yields null even if the caller passed
  // in an earlier operation.
  operation->reset();
  if (os_version < row_.min_os_version ||
      (row_.root_filter && row_.root_filter != root) ||
      channel < row_.min_channel) {
    return true;
  }

  const base::string16 key = ExpandPlaceholders(row_.key, *expander_);
  // Returns ahead of the data switch and the log lookup, so the row's value name and data are
  // ignored.
  if (row_.type == REG_DELETE_KEY) {
    *operation = std::make_unique<DeleteRegKeyOperation>(root, key);
    return true;
  }

  std::vector<uint8_t> data;
  switch (row_.type) {
    case REG_NONE:
    case REG_DELETE_VALUE:
      break;
    case REG_SZ:
    case REG_EXPAND_SZ: {
      // Written with its terminating NUL; an empty text as no data at all.
      const base::string16 text =
          ExpandPlaceholders(row_.data.text, *expander_);
      // The size counts bytes including the NUL: "%P%" gives (3 + 1) * 2 = 8.
      if (!text.empty()) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
        data.assign(bytes, bytes + (text.size() + 1) * sizeof(base::char16));
      }
      break;
    }
    case REG_BINARY:
      if (row_.data.bytes) {
        const uint8_t* bytes =
            reinterpret_cast<const uint8_t*>(row_.data.bytes);
        data.assign(bytes, bytes + strlen(row_.data.bytes));
      }
      break;
    case REG_DWORD: {
      // Copied in memory order, low byte first: 0x1234 becomes 34 12 00 00.
      const uint8_t* bytes =
          reinterpret_cast<const uint8_t*>(&row_.data.number);
      data.assign(bytes, bytes + sizeof(row_.data.number));
      break;
    }
    default:
      return false;
  }

  const base::string16 name = ExpandPlaceholders(row_.value_name, *expander_);
  const DWORD size = static_cast<DWORD>(data.size());
  // data() of an empty vector need not be null, so null is passed explicitly along with size 0.
  const void* bytes = data.empty() ? nullptr : data.data();
  *operation = std::make_unique<ChangeRegValueOperation>(root, key, name, bytes,
                                                         row_.type, size);
  InstallLog::RegistryList* log = expander_->GetRegistryLog(root);
  if (log)
    AddToRegistryLog(log, key, name, bytes, row_.type, size, row_.clean);
  return true;
}

base::string16 ExpandPlaceholders(const wchar_t* text,
                                  const VariableExpander& expander) {
  base::string16 result = text ? text : L"";
  size_t position = 0;
  for (;;) {
    const size_t open = result.find(L'{', position);
    if (open == base::string16::npos)
      break;
    // The name runs to the first closing brace, inner opening braces included: "{a{Product}" looks
    // up "a{Product".
    const size_t close = result.find(L'}', open);
    if (close == base::string16::npos)
      break;
    const base::string16 value =
        expander.ExpandVariable(result.substr(open + 1, close - open - 1));
    result.replace(open, close - open + 1, value);
    // Go on after the inserted value: it is never expanded again.
    position = open + value.size();
  }
  return result;
}

}  // namespace installer
