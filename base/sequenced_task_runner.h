#ifndef BASE_SEQUENCED_TASK_RUNNER_H_
#define BASE_SEQUENCED_TASK_RUNNER_H_

#include "base/callback.h"
#include "base/location.h"
#include "base/task_runner.h"
#include "base/time/time.h"

namespace base {

// A task runner that runs its tasks one at a time, never two at once, in the
// order of their run times (posting order for equal times). Consecutive
// tasks may run on different threads, but each sees everything the previous
// ones wrote.
//
// A non-nestable task runs only from the outermost run of a message loop,
// never from a nested one; other runners treat it as an ordinary task.
class SequencedTaskRunner : public TaskRunner {
 public:
  // PostNonNestableDelayedTask with no delay.
  bool PostNonNestableTask(const tracked_objects::Location& from_here,
                           const Closure& task);

  virtual bool PostNonNestableDelayedTask(
      const tracked_objects::Location& from_here,
      const Closure& task,
      TimeDelta delay) = 0;

  // Deletes |object| in a later non-nestable task of this runner, e.g. to
  // destroy an object on the thread that owns it. True when the deletion was
  // posted; when it was not, |object| is not deleted (it leaks, which is
  // safer than deleting it on the wrong thread).
  template <class T>
  bool DeleteSoon(const tracked_objects::Location& from_here, const T* object) {
    return DeleteOrReleaseSoonInternal(from_here, &DeleteHelper<T>::DoDelete,
                                       object);
  }

  // Drops one reference to |object| in a later non-nestable task of this
  // runner.
  template <class T>
  bool ReleaseSoon(const tracked_objects::Location& from_here,
                   const T* object) {
    return DeleteOrReleaseSoonInternal(from_here, &ReleaseHelper<T>::DoRelease,
                                       object);
  }

  // Posts |deleter|(|object|) as a non-nestable task with no delay.
  bool DeleteOrReleaseSoonInternal(const tracked_objects::Location& from_here,
                                   void (*deleter)(const void*),
                                   const void* object);

 protected:
  ~SequencedTaskRunner() override = default;

 private:
  template <class T>
  struct DeleteHelper {
    static void DoDelete(const void* object) {
      delete static_cast<const T*>(object);
    }
  };

  template <class T>
  struct ReleaseHelper {
    static void DoRelease(const void* object) {
      static_cast<const T*>(object)->Release();
    }
  };
};

}  // namespace base

#endif  // BASE_SEQUENCED_TASK_RUNNER_H_
