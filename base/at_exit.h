#ifndef BASE_AT_EXIT_H_
#define BASE_AT_EXIT_H_

#include <stack>

#include "base/callback.h"
#include "base/macros.h"
#include "base/synchronization/lock.h"

namespace base {

// A controlled shutdown point for process-wide objects: code that creates
// one registers a function that destroys it, and the functions run, newest
// first, when the current manager is destroyed. Managers nest: a newer
// manager hides the older one until it is destroyed.
//
//   int main() {
//     base::AtExitManager exit_manager;  // Before anything registers.
//     ...
//   }  // Runs what was registered, newest first.
//
// Registration may happen on any thread; the callbacks run on the thread
// that destroys the manager (or calls ProcessCallbacksNow), without the
// manager's lock held, so they may register or take other locks.
class AtExitManager {
 public:
  typedef void (*AtExitCallbackType)(void*);

  // Becomes the current manager, hiding the previous one.
  AtExitManager();
  // Runs this manager's callbacks, then makes the previous manager current.
  ~AtExitManager();

  // Registers |func|(|param|) with the current manager. Without a manager
  // nothing is registered and the callback never runs.
  static void RegisterCallback(AtExitCallbackType func, void* param);

  // Registers |task| with the current manager; like RegisterCallback.
  static void RegisterTask(Closure task);

  // Runs and removes the current manager's callbacks, newest first.
  // Callbacks registered while this runs wait for the next pass: the one in
  // the manager's destructor runs none of them, they are dropped unrun.
  static void ProcessCallbacksNow();

 private:
  Lock lock_;
  std::stack<Closure> stack_;
  bool processing_callbacks_;
  AtExitManager* next_manager_;

  DISALLOW_COPY_AND_ASSIGN(AtExitManager);
};

}  // namespace base

#endif  // BASE_AT_EXIT_H_
