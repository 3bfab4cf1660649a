#include "desktop/windows/crash_reporter/crash_keys.h"

namespace crash_reporter {

CrashKeysTable* CrashKeysTable::GetInstance() {
  return nullptr;
}

CrashKeysTable::CrashKeysTable() = default;

CustomClientInfo CrashKeysTable::GetCustomInfo() const {
  return CustomClientInfo{nullptr, 0};
}

void CrashKeysTable::SetValue(size_t index, const std::wstring& value) {}

void CrashKeysTable::SetValueRange(size_t first,
                                   size_t last,
                                   const std::wstring& value) {}

void CrashKeysTable::NameRange(size_t first, size_t last, const wchar_t* name) {
}

std::wstring GetModulesCrashKey() {
  return std::wstring();
}

std::wstring GetEnvironmentString(const wchar_t* name) {
  return std::wstring();
}

int FormatWideString(wchar_t* buffer, size_t size, const wchar_t* format, ...) {
  return -1;
}

}  // namespace crash_reporter
