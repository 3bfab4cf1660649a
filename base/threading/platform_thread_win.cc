#include "base/threading/platform_thread.h"

#include <string.h>

#include <atomic>

#include "base/debug/activity_tracker.h"
#include "base/debug/alias.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "base/threading/thread_id_name_manager.h"
#include "base/tracked_objects.h"
#include "base/win/wrapped_window_proc.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace base {

namespace {

// The exception through which a debugger learns a thread's name.
constexpr DWORD kVCThreadNameException = 0x406D1388;

struct ThreadNameInfo {
  DWORD type;  // Always 0x1000.
  LPCSTR name;
  DWORD thread_id;
  DWORD flags;
};

struct ThreadParams {
  PlatformThread::Delegate* delegate;
  bool joinable;
  ThreadPriority priority;
};

int ThreadPriorityToWindows(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::BACKGROUND:
      return THREAD_PRIORITY_LOWEST;
    case ThreadPriority::NORMAL:
      return THREAD_PRIORITY_NORMAL;
    case ThreadPriority::DISPLAY:
      return THREAD_PRIORITY_ABOVE_NORMAL;
    case ThreadPriority::REALTIME_AUDIO:
      return THREAD_PRIORITY_TIME_CRITICAL;
  }
  return THREAD_PRIORITY_NORMAL;
}

intptr_t RaiseThreadNameException(void* argument) {
  ThreadNameInfo* info = static_cast<ThreadNameInfo*>(argument);
  ::RaiseException(kVCThreadNameException, 0, sizeof(*info) / sizeof(ULONG_PTR),
                   reinterpret_cast<ULONG_PTR*>(info));
  return 0;
}

// The naming exception is a message to a debugger; nobody else must see it.
int ContinueAfterThreadNameException(EXCEPTION_POINTERS* pointers) {
  return pointers->ExceptionRecord->ExceptionCode == kVCThreadNameException
             ? EXCEPTION_CONTINUE_EXECUTION
             : EXCEPTION_CONTINUE_SEARCH;
}

// Tells an attached debugger the name of the thread |thread_id|.
void SetNameForDebugger(PlatformThreadId thread_id, const char* name) {
  ThreadNameInfo info = {0x1000, name, thread_id, 0};
  win::internal::CallWithExceptionFilter(&RaiseThreadNameException, &info,
                                         &ContinueAfterThreadNameException);
}

// Whether this module was rewritten by an instrumenting tool, whose
// runtime wants the naming exception even without a debugger: such a
// module has both a ".thunks" and a ".syzygy" section. Computed once.
bool IsModuleInstrumented() {
  enum : int { kUnknown = 0, kYes = 1, kNo = 2 };
  static std::atomic<int> cached{kUnknown};
  int state = cached.load(std::memory_order_relaxed);
  if (state != kUnknown)
    return state == kYes;

  const char* base = reinterpret_cast<const char*>(&__ImageBase);
  const IMAGE_NT_HEADERS* nt_headers =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + __ImageBase.e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt_headers);
  static const char kThunks[IMAGE_SIZEOF_SHORT_NAME] = ".thunks";
  static const char kSyzygy[IMAGE_SIZEOF_SHORT_NAME] = ".syzygy";
  bool has_thunks = false;
  bool has_syzygy = false;
  for (WORD i = 0; i < nt_headers->FileHeader.NumberOfSections; ++i) {
    if (memcmp(section[i].Name, kThunks, IMAGE_SIZEOF_SHORT_NAME) == 0)
      has_thunks = true;
    if (memcmp(section[i].Name, kSyzygy, IMAGE_SIZEOF_SHORT_NAME) == 0)
      has_syzygy = true;
  }
  bool instrumented = has_thunks && has_syzygy;
  cached.store(instrumented ? kYes : kNo, std::memory_order_relaxed);
  return instrumented;
}

// SetThreadDescription exists from Windows 10 1607 on; looked up at run
// time so that the module still loads on older systems.
void SetThreadDescriptionIfAvailable(const std::string& name) {
  typedef HRESULT(WINAPI * SetThreadDescriptionFunc)(HANDLE, PCWSTR);
  static const SetThreadDescriptionFunc set_thread_description =
      reinterpret_cast<SetThreadDescriptionFunc>(
          reinterpret_cast<void*>(::GetProcAddress(
              ::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_thread_description)
    set_thread_description(::GetCurrentThread(), UTF8ToWide(name).c_str());
}

DWORD WINAPI ThreadFunc(void* params) {
  ThreadParams* thread_params = static_cast<ThreadParams*>(params);
  PlatformThread::Delegate* delegate = thread_params->delegate;

  if (thread_params->priority != ThreadPriority::NORMAL)
    PlatformThread::SetCurrentThreadPriority(thread_params->priority);

  // A real handle of the thread is the key of its name registration; the
  // pseudo-handle would be the same for every thread.
  HANDLE duplicate = nullptr;
  bool did_dup = ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(),
                                   ::GetCurrentProcess(), &duplicate, 0, FALSE,
                                   DUPLICATE_SAME_ACCESS) != FALSE;
  win::ScopedHandle platform_handle;
  if (did_dup) {
    platform_handle.Set(duplicate);
    ThreadIdNameManager::GetInstance()->RegisterThread(
        platform_handle.Get(), PlatformThread::CurrentId());
  }

  delete thread_params;
  delegate->ThreadMain();

  if (did_dup) {
    ThreadIdNameManager::GetInstance()->RemoveName(platform_handle.Get(),
                                                   PlatformThread::CurrentId());
  }
  return 0;
}

bool CreateThreadInternal(size_t stack_size,
                          PlatformThread::Delegate* delegate,
                          PlatformThreadHandle* out_thread_handle,
                          ThreadPriority priority) {
  unsigned int flags = 0;
  if (stack_size > 0)
    flags = STACK_SIZE_PARAM_IS_A_RESERVATION;

  ThreadParams* params = new ThreadParams;
  params->delegate = delegate;
  params->joinable = out_thread_handle != nullptr;
  params->priority = priority;

  HANDLE thread_handle =
      ::CreateThread(nullptr, stack_size, ThreadFunc, params, flags, nullptr);
  if (!thread_handle) {
    DWORD error = ::GetLastError();
    delete params;
    ::SetLastError(error);
    return false;
  }

  if (out_thread_handle) {
    *out_thread_handle = PlatformThreadHandle(thread_handle);
  } else {
    // Nobody joins the thread; it runs on without its handle.
    win::ScopedHandle close_now(thread_handle);
  }
  return true;
}

}  // namespace

// static
PlatformThreadId PlatformThread::CurrentId() {
  return ::GetCurrentThreadId();
}

// static
void PlatformThread::YieldCurrentThread() {
  ::Sleep(0);
}

// static
void PlatformThread::Sleep(TimeDelta duration) {
  // The system sleep may end early by up to a timer period; sleep again
  // for what is left.
  TimeTicks now = TimeTicks::Now();
  TimeTicks end = now + duration;
  while (now < end) {
    ::Sleep(static_cast<DWORD>((end - now).InMillisecondsRoundedUp()));
    now = TimeTicks::Now();
  }
}

// static
void PlatformThread::SetName(const std::string& name) {
  ThreadIdNameManager::GetInstance()->SetName(CurrentId(), name);

  // The broker thread of the sandbox must not get a tracking record.
  if (name != "BrokerEvent")
    tracked_objects::ThreadData::InitializeThreadContext(name);

  SetThreadDescriptionIfAvailable(name);

  // The exception costs a trip through the system's dispatcher; only a
  // debugger (or an instrumented build) listens for it.
  if (!::IsDebuggerPresent() && !IsModuleInstrumented())
    return;
  SetNameForDebugger(CurrentId(), name.c_str());
}

// static
const char* PlatformThread::GetName() {
  return ThreadIdNameManager::GetInstance()->GetName(CurrentId());
}

// static
bool PlatformThread::Create(size_t stack_size,
                            Delegate* delegate,
                            PlatformThreadHandle* thread_handle) {
  return CreateWithPriority(stack_size, delegate, thread_handle,
                            ThreadPriority::NORMAL);
}

// static
bool PlatformThread::CreateWithPriority(size_t stack_size,
                                        Delegate* delegate,
                                        PlatformThreadHandle* thread_handle,
                                        ThreadPriority priority) {
  DCHECK(thread_handle);
  return CreateThreadInternal(stack_size, delegate, thread_handle, priority);
}

// static
bool PlatformThread::CreateNonJoinable(size_t stack_size, Delegate* delegate) {
  return CreateNonJoinableWithPriority(stack_size, delegate,
                                       ThreadPriority::NORMAL);
}

// static
bool PlatformThread::CreateNonJoinableWithPriority(size_t stack_size,
                                                   Delegate* delegate,
                                                   ThreadPriority priority) {
  return CreateThreadInternal(stack_size, delegate, nullptr, priority);
}

// static
void PlatformThread::Join(PlatformThreadHandle thread_handle) {
  DCHECK(!thread_handle.is_null());
  HANDLE handle = thread_handle.platform_handle();
  // Kept on the stack, where a crash dump of a hung join shows it.
  DWORD thread_id = ::GetThreadId(handle);
  debug::Alias(&thread_id);

  debug::ScopedThreadJoinActivity thread_activity(thread_id);

  DWORD result = ::WaitForSingleObject(handle, INFINITE);
  if (result != WAIT_OBJECT_0) {
    // The thread may still run and use what the joiner is about to free.
    PLOG(FATAL) << "WaitForSingleObject failed joining thread " << thread_id;
  }
  // |thread_handle| closes the handle when it goes out of scope.
}

// static
void PlatformThread::SetCurrentThreadPriority(ThreadPriority priority) {
  if (!::SetThreadPriority(::GetCurrentThread(),
                           ThreadPriorityToWindows(priority))) {
    DPLOG(ERROR) << "Failed to set thread priority";
  }
}

// static
ThreadPriority PlatformThread::GetCurrentThreadPriority() {
  int priority = ::GetThreadPriority(::GetCurrentThread());
  switch (priority) {
    case THREAD_PRIORITY_LOWEST:
      return ThreadPriority::BACKGROUND;
    case THREAD_PRIORITY_NORMAL:
      return ThreadPriority::NORMAL;
    case THREAD_PRIORITY_ABOVE_NORMAL:
      return ThreadPriority::DISPLAY;
    case THREAD_PRIORITY_TIME_CRITICAL:
      return ThreadPriority::REALTIME_AUDIO;
    default:
      return ThreadPriority::NORMAL;
  }
}

}  // namespace base
