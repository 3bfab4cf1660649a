#ifndef BASE_THREADING_THREAD_ID_NAME_MANAGER_H_
#define BASE_THREADING_THREAD_ID_NAME_MANAGER_H_

#include <windows.h>

#include <map>
#include <string>

#include "base/macros.h"
#include "base/synchronization/lock.h"
#include "base/threading/platform_thread.h"

namespace base {

// The process's registry of thread names. Threads made by PlatformThread
// register their handle on start and withdraw it on exit; a thread names
// itself with SetName(). Names are interned and never freed, so the
// pointers GetName() returns stay valid, and equal names have equal
// addresses.
class ThreadIdNameManager {
 public:
  // Made by the first caller; never destroyed.
  static ThreadIdNameManager* GetInstance();

  // The name of threads that never named themselves.
  static const char* GetDefaultInternedString();

  // Links |id| to |handle| (a handle of its own, unique while the thread
  // lives); the thread starts with the default name.
  void RegisterThread(HANDLE handle, PlatformThreadId id);

  // Names the thread |id|. A thread without a registered handle is taken
  // to be the main thread, whose name is kept separately.
  void SetName(PlatformThreadId id, const std::string& name);

  // The thread's name; the default (empty) name for unknown threads.
  const char* GetName(PlatformThreadId id);

  // Withdraws the registration of |handle|. The id mapping goes only when
  // it still names |handle|: the system reuses ids, and a new thread may
  // have registered the same id meanwhile.
  void RemoveName(HANDLE handle, PlatformThreadId id);

 private:
  friend struct ThreadIdNameManagerTraits;

  typedef std::map<PlatformThreadId, HANDLE> ThreadIdToHandleMap;
  typedef std::map<HANDLE, std::string*> ThreadHandleToInternedNameMap;
  typedef std::map<std::string, std::string*> NameToInternedNameMap;

  ThreadIdNameManager();
  ~ThreadIdNameManager();

  // Guards everything below.
  Lock lock_;
  NameToInternedNameMap name_to_interned_name_;
  ThreadIdToHandleMap thread_id_to_handle_;
  ThreadHandleToInternedNameMap thread_handle_to_interned_name_;

  // The main thread is not registered: its name is kept here.
  std::string* main_process_name_;
  PlatformThreadId main_process_id_;

  DISALLOW_COPY_AND_ASSIGN(ThreadIdNameManager);
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_ID_NAME_MANAGER_H_
