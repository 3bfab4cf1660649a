/*
 * Builds the snapshot of a crashed process through a handle opened with query and read rights.
 * Init does all the gathering in a fixed order: the image path first, because modules are matched
 * against it, then the modules, the exception with its context, the crashed thread, and the other
 * threads. The getters afterwards return what was stored, while IsReadable and the memory reader
 * still go to the process through the same handle. Modules and threads are held twice, in owning
 * vectors and in vectors of plain pointers for callers, so those pointers live as long as this
 * object.
 */
#include "desktop/windows/crash_reporter/process_state_impl.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <new>
#include <utility>

#include "base/logging.h"
#include "desktop/windows/crash_reporter/module_info_impl.h"
#include "desktop/windows/crash_reporter/remote_memory.h"
#include "desktop/windows/crash_reporter/thread_info_impl.h"

namespace crash_reporter {

namespace {

// A module snapshot of a process that is still starting or changing its
// modules fails with ERROR_BAD_LENGTH; another attempt usually succeeds.
const int kModuleSnapshotAttempts = 10;

// Thread32First must fill at least the fields up to th32OwnerProcessID.
const DWORD kMinThreadEntrySize = 16;

// Enough to see that reads fail and where, without filling the log when a
// report walks an unreadable stack.
const size_t kMaxLoggedReadErrors = 100;

// Set only by ScopedModuleSnapshotFailureForTesting.
bool g_module_snapshot_fails = false;

}  // namespace

ProcessStateImpl::ProcessStateImpl() = default;

ProcessStateImpl::~ProcessStateImpl() = default;

// Fails only when the process cannot be opened or its exception cannot be read, since a report is
// of little use without them. Missing memory counters, modules, thread ID or other threads are
// logged and leave a thinner snapshot. The lists are appended to without being cleared, so an
// object takes one Init.
bool ProcessStateImpl::Init(
    DWORD pid,
    uint64_t exception_pointers_address,
    uint64_t thread_id_address,
    const std::vector<FallbackModule>& fallback_modules) {
  process_.Set(
      ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process_.IsValid()) {
    PLOG(ERROR) << "OpenProcess failed for " << pid;
    return false;
  }
  ReadMemoryInfo();
  const base::FilePath image = GetImageFileName(process_.Get());

  std::vector<base::FilePath> paths;
  ReadModules(pid, image, &paths);
  // Only the snapshot gives every module; the client's own list is the
  // next best thing.
  if (modules_.empty()) {
    // Reached when the snapshot failed as well as when its first entry could not be read.
    LOG(INFO) << "Using fallback modules";
    for (const FallbackModule& module : fallback_modules) {
      AddModule(module.name, module.path, module.base, module.size,
                IsMainModule(module.path, image));
      paths.push_back(module.path);
    }
  }
  // With an empty |image| no module could have matched, and GetImageFileName has already logged
  // why.
  if (!main_module_ && !image.empty()) {
    LOG(WARNING) << "Couldn't find main module for '" << image.value() << "'";
    for (const base::FilePath& path : paths)
      LOG(WARNING) << "Module path: " << path.value();
  }

  // The crashed thread's registers are taken from the exception's context, not from the live
  // thread, which has since moved on into exception handling.
  CONTEXT context = {};
  if (!ReadException(exception_pointers_address, &context))
    return false;
  uint32_t crashed_thread_id = 0;
  if (!ReadProcessValue(process_.Get(), thread_id_address,
                        &crashed_thread_id)) {
    // 0 matches no thread of the process, so ReadThreads then skips none, and the crashed thread
    // may be listed a second time under its real ID with its current registers.
    LOG(WARNING) << "Could not read ID of crashed thread";
    crashed_thread_id = 0;
  }
  auto crashed = std::make_unique<ThreadInfoImpl>(crashed_thread_id,
                                                  /*crashed=*/true);
  (void)crashed->InitFromContext(process_.Get(), context);
  // Added before ReadThreads runs, which only appends; that keeps the crashed thread first. It
  // stays in the list even if InitFromContext fails.
  threads_.push_back(crashed.get());
  owned_threads_.push_back(std::move(crashed));

  ReadThreads(pid, crashed_thread_id);
  return true;
}

void ProcessStateImpl::ReadMemoryInfo() {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  // The size tells the call that this is the extended structure; PrivateUsage exists only there.
  counters.cb = sizeof(counters);
  if (!::GetProcessMemoryInfo(
          process_.Get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
          sizeof(counters))) {
    PLOG(ERROR) << "GetProcessMemoryInfo failed";
    return;
  }
  working_set_size_ = counters.WorkingSetSize;
  peak_working_set_size_ = counters.PeakWorkingSetSize;
  private_usage_ = counters.PrivateUsage;
}

// The first match wins: once |main_module_| is set, later modules with the same path are not
// considered. Case is ignored because the two paths come from different system calls and may
// differ in it.
bool ProcessStateImpl::IsMainModule(const base::FilePath& path,
                                    const base::FilePath& image) const {
  return !main_module_ && !image.empty() &&
         base::FilePath::CompareEqualIgnoreCase(path.value(), image.value());
}

void ProcessStateImpl::ReadModules(DWORD pid,
                                   const base::FilePath& image,
                                   std::vector<base::FilePath>* paths) {
  // Only ERROR_BAD_LENGTH is worth another attempt; any other error ends the loop at once. The
  // count logged below tells the cases apart: 9 means that the first attempt failed for another
  // reason, -1 that all ten ran into ERROR_BAD_LENGTH.
  base::win::ScopedHandle snapshot;
  int retries_left = kModuleSnapshotAttempts;
  while (retries_left-- > 0) {
    if (g_module_snapshot_fails)
      ::SetLastError(ERROR_ACCESS_DENIED);
    else
      snapshot.Set(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
    if (snapshot.IsValid() || ::GetLastError() != ERROR_BAD_LENGTH)
      break;
  }
  if (!snapshot.IsValid()) {
    PLOG(ERROR) << "TH32CS_SNAPMODULE failed, retries_left=" << retries_left;
    return;
  }
  MODULEENTRY32W entry = {};
  // Module32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  if (!::Module32FirstW(snapshot.Get(), &entry)) {
    PLOG(ERROR) << "Module32First failed";
    return;
  }
  do {
    const base::FilePath path(entry.szExePath);
    AddModule(entry.szModule, path,
              reinterpret_cast<uintptr_t>(entry.modBaseAddr), entry.modBaseSize,
              IsMainModule(path, image));
    paths->push_back(path);
  } while (::Module32NextW(snapshot.Get(), &entry));
}

// Follows the chain of pointers inside the crashed process: |exception_pointers_address| holds the
// address of an EXCEPTION_POINTERS, which in turn holds those of the record and the context. They
// are addresses in the other process, so each one must be read through the handle and none may be
// dereferenced here.
bool ProcessStateImpl::ReadException(uint64_t exception_pointers_address,
                                     CONTEXT* context) {
  uint64_t pointers_address = 0;
  EXCEPTION_POINTERS pointers = {};
  uint32_t code = 0;
  uint64_t address = 0;
  if (!ReadProcessValue(process_.Get(), exception_pointers_address,
                        &pointers_address) ||
      !ReadProcessValue(process_.Get(), pointers_address, &pointers)) {
    LOG(ERROR) << "Could not read the exception pointers";
    return false;
  }
  const uint64_t record = reinterpret_cast<uintptr_t>(pointers.ExceptionRecord);
  // ExceptionCode is the record's first field, so the record's own address serves for it.
  // ExceptionAddress lies after two 4-byte fields and an 8-byte pointer, at offset 16 on x64.
  if (!ReadProcessValue(process_.Get(), record, &code) ||
      !ReadProcessValue(process_.Get(),
                        record + offsetof(EXCEPTION_RECORD, ExceptionAddress),
                        &address)) {
    LOG(ERROR) << "Could not read the exception record";
    return false;
  }
  if (!ReadProcessValue(process_.Get(),
                        reinterpret_cast<uintptr_t>(pointers.ContextRecord),
                        context)) {
    LOG(ERROR) << "Could not read the exception context";
    return false;
  }
  // Stored only after all the reads have succeeded, so a failure leaves both members as they were.
  exception_code_ = code;
  exception_address_ = address;
  return true;
}

void ProcessStateImpl::ReadThreads(DWORD pid, uint32_t crashed_thread_id) {
  base::win::ScopedHandle snapshot(
      ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, pid));
  if (!snapshot.IsValid()) {
    PLOG(ERROR) << "TH32CS_SNAPTHREAD failed";
    return;
  }
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  // The call writes back how many bytes it filled. th32OwnerProcessID is the fourth 4-byte field
  // and ends at byte 16; with fewer, the filter below would compare an owner that was not filled
  // in.
  if (!::Thread32First(snapshot.Get(), &entry) ||
      entry.dwSize < kMinThreadEntrySize) {
    PLOG(ERROR) << "Thread32First failed, te.dwSize=" << entry.dwSize
                << ", min size=" << kMinThreadEntrySize;
    return;
  }
  do {
    // A snapshot of threads lists those of every process.
    if (entry.th32OwnerProcessID != pid ||
        entry.th32ThreadID == crashed_thread_id) {
      continue;
    }
    auto thread =
        std::make_unique<ThreadInfoImpl>(entry.th32ThreadID, /*crashed=*/false);
    // A thread whose context cannot be had, for example because it has ended since the snapshot,
    // is left out rather than listed without registers.
    if (thread->GetContext(process_.Get())) {
      threads_.push_back(thread.get());
      owned_threads_.push_back(std::move(thread));
    }
    entry.dwSize = sizeof(entry);
  } while (::Thread32Next(snapshot.Get(), &entry));
}

void ProcessStateImpl::AddModule(const std::wstring& name,
                                 const base::FilePath& path,
                                 uint64_t base,
                                 uint32_t size,
                                 bool is_main) {
  // Open only while MapFile runs below; the handle is closed on return.
  base::win::ScopedHandle file(::CreateFileW(path.value().c_str(), GENERIC_READ,
                                             FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
  if (!file.IsValid())
    PLOG(ERROR) << "CreateFile failed for " << path.value();
  if (name.empty())
    LOG(WARNING) << "Module " << path.value() << " has no name";
  auto module = std::make_unique<ModuleInfoImpl>();
  // Without its file the module still shows where it lies.
  module->MapFile(name.empty() ? nullptr : name.c_str(), file.Get(), base,
                  size);
  if (is_main)
    main_module_ = module.get();
  // The plain pointer is taken before the move. Moving the unique_ptr does not move the module, so
  // this pointer and |main_module_| stay valid.
  modules_.push_back(module.get());
  owned_modules_.push_back(std::move(module));
}

// static
base::FilePath ProcessStateImpl::GetImageFileName(HANDLE process) {
  wchar_t device_path[MAX_PATH];
  const DWORD length =
      ::GetProcessImageFileNameW(process, device_path, MAX_PATH);
  if (!length) {
    PLOG(ERROR) << "GetProcessImageFileName failed";
    return base::FilePath();
  }
  const std::wstring image(device_path, length);
  const std::vector<std::wstring> drives = GetLogicalDrives();
  std::vector<base::FilePath> devices;
  for (const std::wstring& drive : drives) {
    const base::FilePath device = GetDeviceName(drive);
    devices.push_back(device);
    // Empty when GetDeviceName failed. Such a prefix has to be ruled out below: it would match any
    // image that starts with a backslash and put this drive in front of the whole device path.
    const std::wstring& prefix = device.value();
    // The device must end where a path component does, or
    // \Device\HarddiskVolume1 would also match \Device\HarddiskVolume10.
    if (!prefix.empty() && image.size() > prefix.size() &&
        image[prefix.size()] == L'\\' &&
        base::FilePath::CompareEqualIgnoreCase(image.substr(0, prefix.size()),
                                               prefix)) {
      // The drive string ends in a backslash; the rest starts with one.
      return base::FilePath(drive.substr(0, 2) + image.substr(prefix.size()));
    }
  }
  LOG(WARNING) << "Could not convert process image file name '" << image << "'";
  // Every drive has been tried by now, so |devices| has an entry for each and the index fits both.
  for (size_t i = 0; i < drives.size(); ++i) {
    LOG(INFO) << "Logical drive: " << drives[i];
    LOG(INFO) << "Device name: " << devices[i].value();
  }
  return base::FilePath();
}

// static
std::vector<std::wstring> ProcessStateImpl::GetLogicalDrives() {
  std::vector<std::wstring> drives;
  // Asked with no buffer, the call returns the size needed, including the final NUL.
  const DWORD length = ::GetLogicalDriveStringsW(0, nullptr);
  if (!length) {
    PLOG(ERROR) << "GetLogicalDriveStrings failed";
    return drives;
  }
  std::wstring strings(length, L'\0');
  const DWORD result = ::GetLogicalDriveStringsW(length, &strings[0]);
  if (!result || result >= length) {
    PLOG(ERROR) << "GetLogicalDriveStrings failed, result=" << result
                << ", length=" << length;
    return drives;
  }
  // NUL-separated, ended by an empty string.
  for (size_t start = 0; start < result;) {
    const size_t end = strings.find(L'\0', start);
    if (end == start || end == std::wstring::npos)
      break;
    drives.push_back(strings.substr(start, end - start));
    start = end + 1;
  }
  return drives;
}

// static
base::FilePath ProcessStateImpl::GetDeviceName(const std::wstring& drive) {
  if (drive.size() != 3 || drive[1] != L':' || drive[2] != L'\\' ||
      !((drive[0] >= L'A' && drive[0] <= L'Z') ||
        (drive[0] >= L'a' && drive[0] <= L'z'))) {
    LOG(WARNING) << "GetDeviceName: '" << drive << "'";
    return base::FilePath();
  }
  // QueryDosDevice takes the drive without its trailing backslash, C: for C:\.
  const std::wstring letter_colon = drive.substr(0, 2);
  wchar_t device[MAX_PATH];
  if (!::QueryDosDeviceW(letter_colon.c_str(), device, MAX_PATH)) {
    PLOG(ERROR) << "QueryDosDevice failed for '" << letter_colon << "' (from '"
                << drive << "')";
    return base::FilePath();
  }
  // The call can return several NUL-separated names. The first is the current mapping, and the
  // conversion stops at its NUL.
  return base::FilePath(device);
}

// Tries a real read of one byte, so each call costs a trip to the other process. False before Init
// has opened it.
bool ProcessStateImpl::IsReadable(uint64_t address) const {
  uint8_t byte = 0;
  return process_.IsValid() && ReadProcessValue(process_.Get(), address, &byte);
}

uint32_t ProcessStateImpl::GetExceptionCode() const {
  return exception_code_;
}

const char* ProcessStateImpl::GetExceptionName() const {
  return nullptr;
}

uint64_t ProcessStateImpl::GetExceptionAddress() const {
  return exception_address_;
}

const std::vector<const ThreadInfo*>& ProcessStateImpl::GetThreads() const {
  return threads_;
}

const ModuleInfo* ProcessStateImpl::GetMainModule() const {
  return main_module_;
}

const std::vector<const ModuleInfo*>& ProcessStateImpl::GetModules() const {
  return modules_;
}

std::unique_ptr<MemoryReader> ProcessStateImpl::CreateMemoryReader() const {
  if (!process_.IsValid())
    return nullptr;
  // The reader gets the plain handle, which this object owns and closes, so it must not be used
  // after this object is gone.
  return std::make_unique<ProcessMemoryReader>(process_.Get());
}

ScopedModuleSnapshotFailureForTesting::ScopedModuleSnapshotFailureForTesting() {
  // The destructor clears the flag outright instead of restoring an earlier value, so two of these
  // must not overlap.
  DCHECK(!g_module_snapshot_fails);
  g_module_snapshot_fails = true;
}

ScopedModuleSnapshotFailureForTesting::
    ~ScopedModuleSnapshotFailureForTesting() {
  g_module_snapshot_fails = false;
}

ProcessMemoryReader::ProcessMemoryReader(HANDLE process) : process_(process) {}

ProcessMemoryReader::~ProcessMemoryReader() = default;

// One buffer serves all reads and only grows, which is why a result is overwritten by the next
// call. A |size| of 0 gives null and counts as an error, since no byte arrives.
const uint8_t* ProcessMemoryReader::Read(uint64_t address,
                                         size_t size,
                                         size_t* bytes_read) {
  *bytes_read = 0;
  if (size > buffer_size_) {
    // An address or size taken from a corrupt process may be absurdly large; without nothrow a
    // failed allocation would throw here. On failure the old buffer and its size stay in step.
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[size]);
    if (!grown)
      return nullptr;
    buffer_ = std::move(grown);
    buffer_size_ = size;
  }
  SIZE_T count = 0;
  if (::ReadProcessMemory(process_, reinterpret_cast<const void*>(address),
                          buffer_.get(), size, &count) &&
      count > 0) {
    *bytes_read = count;
    return buffer_.get();
  }
  // Counts every failed read but logs the first 100: 250 failures give 100 error lines and one
  // note that the limit was reached.
  ++error_count_;
  if (error_count_ <= kMaxLoggedReadErrors) {
    PLOG(ERROR) << "ReadProcessMemory failed for address 0x" << std::hex
                << address << " and size " << std::dec << size
                << ", bytes_read=" << count;
    if (error_count_ == kMaxLoggedReadErrors)
      LOG(INFO) << "Reached limit of logged memory read errors";
  }
  return nullptr;
}

}  // namespace crash_reporter
