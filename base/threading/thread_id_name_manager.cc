/*
 * Resolves a thread id to a name in two steps, id to handle and handle to interned string, while a
 * third map finds the one string for a given text. Registration gives a handle the default name,
 * naming swaps the string, and withdrawal erases the entries. An id with no handle takes the
 * separate main-thread slot when it is named. One lock guards the maps and that slot; the strings
 * stay allocated, so a returned pointer is usable after the lock is released.
 */
#include "base/threading/thread_id_name_manager.h"

#include <new>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"

namespace base {

namespace {

const char kDefaultName[] = "";
std::string* g_default_name = nullptr;

}  // namespace

// Builds the manager through its private constructor; never destroys it, so
// interned names outlive every thread.
struct ThreadIdNameManagerTraits {
  static constexpr bool kRegisterOnExit = false;

  static ThreadIdNameManager* New(void* instance) {
    return new (instance) ThreadIdNameManager();
  }
  static void Delete(ThreadIdNameManager* instance) {}
};

namespace {

LazyInstance<ThreadIdNameManager, ThreadIdNameManagerTraits> g_manager =
    LAZY_INSTANCE_INITIALIZER;

}  // namespace

ThreadIdNameManager::ThreadIdNameManager()
    : main_process_name_(nullptr), main_process_id_(kInvalidThreadId) {
  g_default_name = new std::string(kDefaultName);
  AutoLock locked(lock_);
  // SetName(kDefaultName) finds this entry, so it yields the same pointer as a thread that was
  // never named.
  name_to_interned_name_[kDefaultName] = g_default_name;
}

ThreadIdNameManager::~ThreadIdNameManager() = default;

// static
ThreadIdNameManager* ThreadIdNameManager::GetInstance() {
  return g_manager.Pointer();
}

// static
const char* ThreadIdNameManager::GetDefaultInternedString() {
  // Called for its effect: the first call runs the constructor, which sets |g_default_name|.
  // Without it the next line could dereference null.
  GetInstance();
  return g_default_name->c_str();
}

void ThreadIdNameManager::RegisterThread(HANDLE handle, PlatformThreadId id) {
  AutoLock locked(lock_);
  // A repeated id now points to the newer handle, while the older handle keeps its name entry
  // until RemoveName().
  thread_id_to_handle_[id] = handle;
  thread_handle_to_interned_name_[handle] =
      name_to_interned_name_[kDefaultName];
}

void ThreadIdNameManager::SetName(PlatformThreadId id,
                                  const std::string& name) {
  std::string* leaked_str = nullptr;
  {
    AutoLock locked(lock_);
    NameToInternedNameMap::iterator iter = name_to_interned_name_.find(name);
    if (iter != name_to_interned_name_.end()) {
      leaked_str = iter->second;
    } else {
      leaked_str = new std::string(name);
      name_to_interned_name_[name] = leaked_str;
    }

    ThreadIdToHandleMap::iterator id_to_handle_iter =
        thread_id_to_handle_.find(id);
    if (id_to_handle_iter == thread_id_to_handle_.end()) {
      // Only the main thread names itself without being registered.
      main_process_name_ = leaked_str;
      main_process_id_ = id;
      return;
    }
    thread_handle_to_interned_name_[id_to_handle_iter->second] = leaked_str;
  }

  // Heap profiles show the thread's name; the tracker keeps the pointer,
  // which is why names are never freed.
  if (trace_event::AllocationContextTracker::capture_enabled())
    trace_event::AllocationContextTracker::SetCurrentThreadName(
        leaked_str->c_str());
}

const char* ThreadIdNameManager::GetName(PlatformThreadId id) {
  AutoLock locked(lock_);

  if (main_process_name_ && id == main_process_id_)
    return main_process_name_->c_str();

  ThreadIdToHandleMap::iterator id_to_handle_iter =
      thread_id_to_handle_.find(id);
  if (id_to_handle_iter == thread_id_to_handle_.end())
    return name_to_interned_name_[kDefaultName]->c_str();

  // Needs no end check as long as RemoveName() gets the same pair as RegisterThread(), which fills
  // both maps under one lock.
  ThreadHandleToInternedNameMap::iterator handle_to_name_iter =
      thread_handle_to_interned_name_.find(id_to_handle_iter->second);
  return handle_to_name_iter->second->c_str();
}

void ThreadIdNameManager::RemoveName(HANDLE handle, PlatformThreadId id) {
  AutoLock locked(lock_);
  ThreadHandleToInternedNameMap::iterator handle_to_name_iter =
      thread_handle_to_interned_name_.find(handle);

  DCHECK(handle_to_name_iter != thread_handle_to_interned_name_.end());
  if (handle_to_name_iter != thread_handle_to_interned_name_.end())
    thread_handle_to_interned_name_.erase(handle_to_name_iter);

  ThreadIdToHandleMap::iterator id_to_handle_iter =
      thread_id_to_handle_.find(id);
  // Reached when a newer thread with the same id left first: register (A, 8), register (B, 8),
  // remove (B, 8) erases id 8, and remove (A, 8) then finds only its handle entry.
  if (id_to_handle_iter == thread_id_to_handle_.end())
    return;
  // The id may already belong to a newer thread.
  if (id_to_handle_iter->second != handle)
    return;
  thread_id_to_handle_.erase(id_to_handle_iter);
}

}  // namespace base
