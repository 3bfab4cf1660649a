#include "desktop/windows/crash_reporter/crash_keys.h"

#include <psapi.h>
#include <wchar.h>

#include <algorithm>
#include <atomic>

#include "base/lazy_instance.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/branding.h"

namespace crash_reporter {

namespace {

const size_t kPageSize = CrashKeysTable::kEntryCount * sizeof(CustomInfoEntry);
static_assert(kPageSize == 25600, "the reporter reads 100 keys of 256 bytes");

// The process user-mode exception policy: not every system has it, so it is
// looked up at run time.
typedef BOOL(WINAPI* GetProcessUserModeExceptionPolicyFunction)(LPDWORD flags);
typedef BOOL(WINAPI* IsWow64ProcessFunction)(HANDLE process, PBOOL wow64);

// Fixed slots, in the order in which the reporter's tools expect them.
struct NamedRange {
  size_t first;
  size_t last;
  const wchar_t* name;
};
const NamedRange kNamedRanges[] = {
    {5, 5, L"crash_guid"},
    {6, 21, L"active_url"},
    {22, 22, L"gpu_vendor_id"},
    {23, 23, L"gpu_device_id"},
    {24, 24, L"gpu_driver_version"},
    {25, 25, L"gpu_pixel_shader_version"},
    {26, 26, L"gpu_vertex_shader_version"},
    {CrashKeysTable::kProcessTypeIndex, CrashKeysTable::kProcessTypeIndex,
     L"process_type"},
    {CrashKeysTable::kZvautoTestFirst, CrashKeysTable::kZvautoTestLast,
     L"zvauto_test"},
    {CrashKeysTable::kOriginIndex, CrashKeysTable::kOriginIndex, L"origin"},
    {34, 49, L"enabled_extensions"},
    {50, 65, L"disabled_extensions"},
    {66, 69, L"blacklisted_extensions"},
    {70, 73, L"terminated_extensions"},
    {74, 77, L"third_party_installs"},
    {CrashKeysTable::kModulesFirst, CrashKeysTable::kModulesLast, L"modules"},
    {94, 94, L"handle_info_items"},
    {95, 95, L"invalid_handle"},
    {96, 99, L"ab_tests"},
};

// The modules named in the "modules" key after the executable, in order.
const wchar_t* const kModuleNames[] = {
    L"zorvi.dll", L"KernelBase.dll", L"kernel32.dll",
    L"ntdll.dll", L"user32.dll",     L"msvcrt.dll",
};

// Copies at most |length| characters of |source| into |destination|, a field
// of CustomInfoEntry's size, terminated and with the rest zeroed: the
// reporter reads whole fields, and a shorter value must not leave the tail
// of an earlier one behind.
void CopyField(wchar_t* destination, const wchar_t* source, size_t length) {
  const size_t count =
      std::min(length, static_cast<size_t>(CrashKeysTable::kValuePieceLength));
  wmemcpy(destination, source, count);
  wmemset(destination + count, L'\0', CustomInfoEntry::kValueMaxLength - count);
}

void CopyField(wchar_t* destination, const wchar_t* source) {
  CopyField(destination, source, wcslen(source));
}

std::wstring GetIsWow64Value() {
  IsWow64ProcessFunction is_wow64_process =
      reinterpret_cast<IsWow64ProcessFunction>(::GetProcAddress(
          ::GetModuleHandleW(L"kernel32.dll"), "IsWow64Process"));
  BOOL wow64 = FALSE;
  if (!is_wow64_process || !is_wow64_process(::GetCurrentProcess(), &wow64))
    return std::wstring();
  return wow64 ? L"1" : L"0";
}

std::wstring GetExceptionPolicyValue() {
  GetProcessUserModeExceptionPolicyFunction get_policy =
      reinterpret_cast<GetProcessUserModeExceptionPolicyFunction>(
          ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"),
                           "GetProcessUserModeExceptionPolicy"));
  DWORD flags = 0;
  wchar_t text[16];
  if (!get_policy || !get_policy(&flags) ||
      FormatWideString(text, arraysize(text), L"0x%04x", flags) < 0) {
    return std::wstring();
  }
  return text;
}

// One "name:BASE:size:path::" item, or nothing when the module is not
// loaded or cannot be described. An empty |name| takes the file name of the
// module's path (the executable).
std::wstring DescribeModule(HMODULE module, const wchar_t* name) {
  MODULEINFO info = {};
  if (!module || !::GetModuleInformation(::GetCurrentProcess(), module, &info,
                                         sizeof(info))) {
    return std::wstring();
  }
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
  // MAX_PATH means the path was cut.
  if (length == 0 || length == MAX_PATH)
    return std::wstring();
  std::wstring module_name;
  if (name) {
    module_name = name;
  } else {
    const wchar_t* backslash = wcsrchr(path, L'\\');
    if (!backslash || backslash[1] == L'\0')
      return std::wstring();
    module_name = backslash + 1;
  }
  wchar_t numbers[48];
  if (FormatWideString(numbers, arraysize(numbers), L"%016llX:%lx",
                       static_cast<unsigned long long>(
                           reinterpret_cast<uintptr_t>(info.lpBaseOfDll)),
                       static_cast<unsigned long>(info.SizeOfImage)) < 0) {
    return std::wstring();
  }
  return module_name + L":" + numbers + L":" + path + L"::";
}

base::internal::LazyInstanceState g_table_state;

}  // namespace

CrashKeysTable* CrashKeysTable::GetInstance() {
  uintptr_t value = g_table_state.load(std::memory_order_acquire);
  if (value > base::internal::kLazyInstanceStateCreating)
    return reinterpret_cast<CrashKeysTable*>(value);
  uintptr_t expected = 0;
  if (!g_table_state.compare_exchange_strong(
          expected, base::internal::kLazyInstanceStateCreating)) {
    return reinterpret_cast<CrashKeysTable*>(
        base::internal::WaitForInstance(&g_table_state));
  }
  CrashKeysTable* table = new CrashKeysTable();
  g_table_state.store(reinterpret_cast<uintptr_t>(table),
                      std::memory_order_release);
  return table;
}

CrashKeysTable::CrashKeysTable() {
  // A page of its own, so that it can be made read-only between writes: a
  // stray write elsewhere in the process cannot garble what the reporter
  // reads after a crash.
  page_ = static_cast<CustomInfoEntry*>(::VirtualAlloc(
      nullptr, kPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!page_)
    return;

  const struct {
    size_t index;
    const wchar_t* name;
    std::wstring value;
  } kFilled[] = {
      {0, L"version", base::UTF8ToWide(installer::GetFullVersion())},
      {1, L"build", std::to_wstring(installer::GetBuildNumber())},
      {2, L"buildset", std::to_wstring(installer::GetBuildsetNumber())},
      {3, L"build_request_time",
       base::UTF8ToWide(installer::GetBuildTimestamp())},
      {27, L"is_wow64", GetIsWow64Value()},
      {28, L"exception_policy", GetExceptionPolicyValue()},
  };
  for (const auto& entry : kFilled) {
    CopyField(page_[entry.index].name, entry.name);
    CopyField(page_[entry.index].value, entry.value.c_str(),
              entry.value.size());
  }
  for (const NamedRange& range : kNamedRanges)
    NameRange(range.first, range.last, range.name);

  DWORD old_protection = 0;
  ::VirtualProtect(page_, kPageSize, PAGE_READONLY, &old_protection);
}

CustomClientInfo CrashKeysTable::GetCustomInfo() const {
  if (!page_)
    return CustomClientInfo{nullptr, 0};
  return CustomClientInfo{page_, kEntryCount};
}

void CrashKeysTable::SetValue(size_t index, const std::wstring& value) {
  SetValueRange(index, index, value);
}

void CrashKeysTable::SetValueRange(size_t first,
                                   size_t last,
                                   const std::wstring& value) {
  if (!page_ || first > last || last >= kEntryCount)
    return;
  base::AutoLock lock(lock_);
  DWORD old_protection = 0;
  if (!::VirtualProtect(page_, kPageSize, PAGE_READWRITE, &old_protection))
    return;
  size_t offset = 0;
  for (size_t index = first; index <= last; ++index) {
    const size_t length =
        offset < value.size()
            ? std::min(value.size() - offset, size_t{kValuePieceLength})
            : 0;
    CopyField(page_[index].value, value.c_str() + offset, length);
    offset += length;
  }
  ::VirtualProtect(page_, kPageSize, PAGE_READONLY, &old_protection);
}

void CrashKeysTable::NameRange(size_t first, size_t last, const wchar_t* name) {
  for (size_t index = first; index <= last; ++index) {
    CopyField(page_[index].name, name ? name : L"");
    CopyField(page_[index].value, L"");
  }
}

std::wstring GetModulesCrashKey() {
  std::wstring modules = DescribeModule(::GetModuleHandleW(nullptr), nullptr);
  for (const wchar_t* name : kModuleNames)
    modules += DescribeModule(::GetModuleHandleW(name), name);
  return modules;
}

std::wstring GetEnvironmentString(const wchar_t* name) {
  // Values of 512 characters or more are no crash key: a longer variable is
  // not the one the test tools set.
  wchar_t buffer[512];
  const DWORD length =
      ::GetEnvironmentVariableW(name, buffer, arraysize(buffer));
  if (length == 0 || length >= arraysize(buffer))
    return std::wstring();
  return std::wstring(buffer, length);
}

int FormatWideString(wchar_t* buffer, size_t size, const wchar_t* format, ...) {
  if (!buffer || size == 0)
    return -1;
  va_list arguments;
  va_start(arguments, format);
  const int result = vswprintf(buffer, size, format, arguments);
  va_end(arguments);
  if (result < 0 || static_cast<size_t>(result) >= size) {
    buffer[0] = L'\0';
    return -1;
  }
  return result;
}

}  // namespace crash_reporter
