#include "base/process/launch.h"

#include <windows.h>

#include <stdint.h>
#include <userenv.h>

#include <algorithm>
#include <memory>

#include "base/command_line.h"
#include "base/logging.h"
#include "base/process/kill.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_version.h"

namespace base {

namespace {

// The most handles a launch may pass on.
const size_t kMaxHandlesToInherit = 0x1FFFFFFF;

// How long a child that could not be put in its job may take to die.
const DWORD kJobFailureWaitMilliseconds = 60 * 1000;

// The exit code given to a child that is terminated because its launch
// failed.
const UINT kLaunchFailedExitCode = 1;

// Read size of GetAppOutput.
const DWORD kOutputBufferSize = 1024;

typedef BOOL(WINAPI* InitializeProcThreadAttributeListFunction)(
    LPPROC_THREAD_ATTRIBUTE_LIST attribute_list,
    DWORD attribute_count,
    DWORD flags,
    PSIZE_T size);
typedef BOOL(WINAPI* UpdateProcThreadAttributeFunction)(
    LPPROC_THREAD_ATTRIBUTE_LIST attribute_list,
    DWORD flags,
    DWORD_PTR attribute,
    PVOID value,
    SIZE_T size,
    PVOID previous_value,
    PSIZE_T return_size);
typedef VOID(WINAPI* DeleteProcThreadAttributeListFunction)(
    LPPROC_THREAD_ATTRIBUTE_LIST attribute_list);

// The attribute-list functions of kernel32, looked up once; all null when
// the system lacks them.
struct AttributeListFunctions {
  AttributeListFunctions() {
    HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    if (!kernel32)
      return;
    initialize = reinterpret_cast<InitializeProcThreadAttributeListFunction>(
        reinterpret_cast<void*>(
            ::GetProcAddress(kernel32, "InitializeProcThreadAttributeList")));
    update = reinterpret_cast<UpdateProcThreadAttributeFunction>(
        reinterpret_cast<void*>(
            ::GetProcAddress(kernel32, "UpdateProcThreadAttribute")));
    destroy = reinterpret_cast<DeleteProcThreadAttributeListFunction>(
        reinterpret_cast<void*>(
            ::GetProcAddress(kernel32, "DeleteProcThreadAttributeList")));
    if (!initialize || !update || !destroy) {
      initialize = nullptr;
      update = nullptr;
      destroy = nullptr;
    }
  }

  bool available() const { return initialize != nullptr; }

  InitializeProcThreadAttributeListFunction initialize = nullptr;
  UpdateProcThreadAttributeFunction update = nullptr;
  DeleteProcThreadAttributeListFunction destroy = nullptr;
};

const AttributeListFunctions& GetAttributeListFunctions() {
  static const AttributeListFunctions functions;
  return functions;
}

// A one-entry attribute list naming the only handles a child inherits.
class ScopedHandleListAttribute {
 public:
  ScopedHandleListAttribute() {}
  ~ScopedHandleListAttribute() {
    if (initialized_)
      GetAttributeListFunctions().destroy(list());
  }

  // |handles| must stay alive and unchanged until the child is created.
  bool Init(const HandlesToInheritVector& handles) {
    const AttributeListFunctions& functions = GetAttributeListFunctions();
    if (!functions.available() || handles.empty() ||
        handles.size() > kMaxHandlesToInherit) {
      return false;
    }
    SIZE_T size = 0;
    functions.initialize(nullptr, 1, 0, &size);
    if (size == 0)
      return false;
    buffer_.reset(new char[size]);
    if (!functions.initialize(list(), 1, 0, &size))
      return false;
    initialized_ = true;
    return functions.update(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                            const_cast<HANDLE*>(handles.data()),
                            handles.size() * sizeof(HANDLE), nullptr,
                            nullptr) != FALSE;
  }

  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
  }

 private:
  std::unique_ptr<char[]> buffer_;
  bool initialized_ = false;

  DISALLOW_COPY_AND_ASSIGN(ScopedHandleListAttribute);
};

bool UseExtendedStartupInfo() {
  return win::GetVersion() >= win::VERSION_VISTA &&
         GetAttributeListFunctions().available();
}

// Whether the child of GetAppOutput() can be given the caller's standard
// handle |handle| in its list of handles to inherit.
bool IsListableStandardHandle(HANDLE handle) {
  DWORD flags = 0;
  return handle && handle != INVALID_HANDLE_VALUE &&
         ::GetHandleInformation(handle, &flags) &&
         internal::CanListStandardHandle(handle, flags, ::GetFileType(handle));
}

}  // namespace

namespace internal {

bool CanListStandardHandle(HANDLE handle, DWORD flags, DWORD file_type) {
  // CreateProcess refuses the whole list when it names a console handle:
  // before Windows 8 a pseudo-handle, marked by its two low bits (kernel
  // handles have them clear); since then a handle of a character device.
  // A child that shares the console reaches it without inheriting it.
  const bool console_pseudo_handle =
      (reinterpret_cast<uintptr_t>(handle) & 3) == 3;
  return handle && handle != INVALID_HANDLE_VALUE && !console_pseudo_handle &&
         (flags & HANDLE_FLAG_INHERIT) && file_type != FILE_TYPE_CHAR;
}

}  // namespace internal

LaunchOptions::LaunchOptions()
    : wait(false),
      start_hidden(false),
      handles_to_inherit(nullptr),
      inherit_handles(false),
      as_user(nullptr),
      empty_desktop_name(false),
      job_handle(nullptr),
      stdin_handle(nullptr),
      stdout_handle(nullptr),
      stderr_handle(nullptr),
      force_breakaway_from_job_(false) {}

LaunchOptions::LaunchOptions(const LaunchOptions& other) = default;

LaunchOptions::~LaunchOptions() {}

Process LaunchProcess(const CommandLine& cmdline,
                      const LaunchOptions& options) {
  return LaunchProcess(cmdline.GetCommandLineString(), options);
}

Process LaunchProcess(const string16& cmdline, const LaunchOptions& options) {
  STARTUPINFOEXW startup_info_ex = {};
  STARTUPINFOW* startup_info = &startup_info_ex.StartupInfo;
  startup_info->cb = UseExtendedStartupInfo() ? sizeof(startup_info_ex)
                                              : sizeof(*startup_info);
  DWORD flags = 0;
  bool inherit_handles = options.inherit_handles;

  ScopedHandleListAttribute handle_list;
  if (options.handles_to_inherit) {
    const HandlesToInheritVector& handles = *options.handles_to_inherit;
    if (handles.empty()) {
      inherit_handles = false;
    } else {
      if (handles.size() > kMaxHandlesToInherit) {
        LOG(ERROR) << "Too many handles to inherit: " << handles.size();
        return Process();
      }
      for (HANDLE handle : handles) {
        CHECK(::SetHandleInformation(handle, HANDLE_FLAG_INHERIT,
                                     HANDLE_FLAG_INHERIT))
            << "Cannot make a handle inheritable";
      }
      if (!UseExtendedStartupInfo() || !handle_list.Init(handles)) {
        PLOG(ERROR) << "Cannot restrict the handles a child inherits";
        return Process();
      }
      startup_info_ex.lpAttributeList = handle_list.list();
      inherit_handles = true;
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
  }

  if (options.empty_desktop_name)
    startup_info->lpDesktop = const_cast<wchar_t*>(L"");
  startup_info->dwFlags = STARTF_USESHOWWINDOW;
  startup_info->wShowWindow = options.start_hidden ? SW_HIDE : SW_SHOW;

  if (options.stdin_handle || options.stdout_handle || options.stderr_handle) {
    startup_info->dwFlags |= STARTF_USESTDHANDLES;
    startup_info->hStdInput = options.stdin_handle;
    startup_info->hStdOutput = options.stdout_handle;
    startup_info->hStdError = options.stderr_handle;
  }

  if (options.job_handle) {
    // The child must not run before it is in the job.
    flags |= CREATE_SUSPENDED;
    // Before Windows 8 a process can be in one job only, so a child of a
    // process in a job must leave that job to join another.
    if (win::GetVersion() < win::VERSION_WIN8)
      flags |= CREATE_BREAKAWAY_FROM_JOB;
  }
  if (options.force_breakaway_from_job_)
    flags |= CREATE_BREAKAWAY_FROM_JOB;

  // CreateProcess may write into the command line.
  string16 writable_cmdline(cmdline);
  const wchar_t* current_directory =
      options.current_directory.empty()
          ? nullptr
          : options.current_directory.value().c_str();

  PROCESS_INFORMATION process_info = {};
  if (options.as_user) {
    flags |= CREATE_UNICODE_ENVIRONMENT;
    void* environment_block = nullptr;
    if (!::CreateEnvironmentBlock(&environment_block, options.as_user, FALSE)) {
      PLOG(ERROR) << "CreateEnvironmentBlock failed";
      return Process();
    }
    BOOL launched = ::CreateProcessAsUserW(
        options.as_user, nullptr, &writable_cmdline[0], nullptr, nullptr,
        inherit_handles, flags, environment_block, current_directory,
        startup_info, &process_info);
    DWORD error = ::GetLastError();
    ::DestroyEnvironmentBlock(environment_block);
    if (!launched) {
      ::SetLastError(error);
      PLOG(ERROR) << "CreateProcessAsUser failed";
      return Process();
    }
  } else {
    if (!::CreateProcessW(nullptr, &writable_cmdline[0], nullptr, nullptr,
                          inherit_handles, flags, nullptr, current_directory,
                          startup_info, &process_info)) {
      PLOG(ERROR) << "CreateProcess failed";
      return Process();
    }
  }
  win::ScopedHandle process(process_info.hProcess);
  win::ScopedHandle thread(process_info.hThread);

  if (options.job_handle) {
    if (!::AssignProcessToJobObject(options.job_handle, process.Get())) {
      PLOG(ERROR) << "Cannot put the child in its job";
      ::TerminateProcess(process.Get(), kLaunchFailedExitCode);
      ::WaitForSingleObject(process.Get(), kJobFailureWaitMilliseconds);
      return Process();
    }
    ::ResumeThread(thread.Get());
  }

  if (options.wait)
    ::WaitForSingleObject(process.Get(), INFINITE);

  return Process(process.Take());
}

bool GetAppOutput(const CommandLine& cl, std::string* output) {
  SECURITY_ATTRIBUTES security_attributes = {};
  security_attributes.nLength = sizeof(security_attributes);
  security_attributes.bInheritHandle = TRUE;
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  if (!::CreatePipe(&read_raw, &write_raw, &security_attributes, 0)) {
    PLOG(ERROR) << "Cannot create the output pipe";
    return false;
  }
  win::ScopedHandle out_read(read_raw);
  win::ScopedHandle out_write(write_raw);
  // Only the child's end is inherited.
  if (!::SetHandleInformation(out_read.Get(), HANDLE_FLAG_INHERIT, 0)) {
    PLOG(ERROR) << "Cannot keep the read end of the pipe";
    return false;
  }

  // The child inherits its output pipe and the caller's own standard input
  // and error when the caller shares them with children anyway and they
  // can be listed; nothing else, so that no other handle of this process
  // stays open in it.
  HANDLE std_input = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE std_error = ::GetStdHandle(STD_ERROR_HANDLE);
  HandlesToInheritVector handles(1, out_write.Get());
  for (HANDLE handle : {std_input, std_error}) {
    if (IsListableStandardHandle(handle) &&
        std::find(handles.begin(), handles.end(), handle) == handles.end()) {
      handles.push_back(handle);
    }
  }
  ScopedHandleListAttribute handle_list;
  if (!UseExtendedStartupInfo() || !handle_list.Init(handles)) {
    PLOG(ERROR) << "Cannot restrict the handles a child inherits";
    return false;
  }

  STARTUPINFOEXW startup_info_ex = {};
  startup_info_ex.StartupInfo.cb = sizeof(startup_info_ex);
  startup_info_ex.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup_info_ex.StartupInfo.hStdInput = std_input;
  startup_info_ex.StartupInfo.hStdOutput = out_write.Get();
  startup_info_ex.StartupInfo.hStdError = std_error;
  startup_info_ex.lpAttributeList = handle_list.list();

  string16 writable_cmdline(cl.GetCommandLineString());
  PROCESS_INFORMATION process_info = {};
  if (!::CreateProcessW(nullptr, &writable_cmdline[0], nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup_info_ex.StartupInfo, &process_info)) {
    PLOG(ERROR) << "CreateProcess failed";
    return false;
  }
  win::ScopedHandle process(process_info.hProcess);
  win::ScopedHandle thread(process_info.hThread);

  // Without our copy of the write end, the read ends when the child (and
  // whatever it passed the pipe on to) is done.
  out_write.Close();

  char buffer[kOutputBufferSize];
  for (;;) {
    DWORD bytes_read = 0;
    if (!::ReadFile(out_read.Get(), buffer, kOutputBufferSize, &bytes_read,
                    nullptr) ||
        bytes_read == 0) {
      break;
    }
    output->append(buffer, bytes_read);
  }

  ::WaitForSingleObject(process.Get(), INFINITE);
  TerminationStatus status = GetTerminationStatus(process.Get(), nullptr);
  return status != PROCESS_CRASHED && status != ABNORMAL_TERMINATION;
}

}  // namespace base
