// The crash keys of an installer process: 100 name/value pairs on a page of
// their own, which the crash reporter reads out of a crashed process. The
// page's layout is a wire format (CustomInfoEntry, 256 bytes each); its
// address and count go to the reporter at registration.
//
//   CrashKeysTable* keys = CrashKeysTable::GetInstance();
//   keys->SetValue(kProcessTypeIndex, L"installer");
//   keys->SetValueRange(kModulesFirst, kModulesLast, GetModulesCrashKey());

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEYS_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEYS_H_

#include <windows.h>

#include <stdarg.h>
#include <stddef.h>

#include <string>

#include "base/macros.h"
#include "base/synchronization/lock.h"
#include "desktop/windows/crash_reporter/crash_protocol.h"

namespace crash_reporter {

class CrashKeysTable {
 public:
  static const size_t kEntryCount = 100;
  // Values longer than this are cut, or spread over a range of entries.
  static const size_t kValuePieceLength = CustomInfoEntry::kValueMaxLength - 1;

  // Indices of the entries the installer writes after construction.
  static const size_t kProcessTypeIndex = 4;
  static const size_t kZvautoTestFirst = 29;
  static const size_t kZvautoTestLast = 32;
  static const size_t kOriginIndex = 33;
  static const size_t kModulesFirst = 78;
  static const size_t kModulesLast = 93;

  // Created on first use, thread-safe, never destroyed.
  static CrashKeysTable* GetInstance();

  // The page and its entry count, or {nullptr, 0} without a page.
  CustomClientInfo GetCustomInfo() const;

  // Stores |value| in entry |index|, cut to kValuePieceLength characters.
  void SetValue(size_t index, const std::wstring& value);
  // Spreads |value| over entries |first|..|last| in pieces of
  // kValuePieceLength characters; unused entries get an empty value, what
  // does not fit is cut.
  void SetValueRange(size_t first, size_t last, const std::wstring& value);

 private:
  CrashKeysTable();
  ~CrashKeysTable() = delete;

  // Construction only, before the page is made read-only.
  void NameRange(size_t first, size_t last, const wchar_t* name);

  CustomInfoEntry* page_ = nullptr;
  base::Lock lock_;

  DISALLOW_COPY_AND_ASSIGN(CrashKeysTable);
};

// The "modules" key: "name:BASE:size:path::" for the executable, zorvi.dll
// and the system modules that are loaded.
std::wstring GetModulesCrashKey();

// The variable's value; empty when it is missing or has 512 characters or
// more.
std::wstring GetEnvironmentString(const wchar_t* name);

// vswprintf into a fixed buffer of |size| characters; -1 on error or when
// the text does not fit.
int FormatWideString(wchar_t* buffer, size_t size, const wchar_t* format, ...);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEYS_H_
