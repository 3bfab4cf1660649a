// The process-wide worker pool on which preference files are read and
// written: at most two threads named "PrefsTaskPool", one sequence per file.
// At exit (through the at-exit manager) the pool is shut down, so that every
// write handed to it reaches the disk, and, when asked, the process also
// waits until every store that uses the pool is gone.

#ifndef COMPONENTS_PREFS_PREFS_TASK_POOL_H_
#define COMPONENTS_PREFS_PREFS_TASK_POOL_H_

#include "base/files/file_path.h"
#include "base/files/important_file_writer.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/time/time.h"

namespace base {
class SequencedWorkerPool;
}

class JsonPrefStore;

class PrefsTaskPool {
 public:
  // The holder, made on first use (on a thread with a message loop). The
  // at-exit manager destroys it; a later call makes a new one.
  static PrefsTaskPool* GetInstance();

  // A store over |path| whose file work runs on the pool's sequence for
  // that file, already read (synchronously), writing through temporary
  // files named as |temp_file| says. The caller takes the first reference.
  static scoped_refptr<JsonPrefStore> CreateInstallerPrefStore(
      const base::FilePath& path,
      base::ImportantFileWriter::TempFile temp_file =
          base::ImportantFileWriter::TempFile::kUniqueName);

  // With |wait|, the exit also waits until every store and task runner
  // using the pool has been released (they may still hand writes to it).
  void set_wait_on_shutdown(bool wait) { wait_on_shutdown_ = wait; }
  bool wait_on_shutdown() const { return wait_on_shutdown_; }

  // How long the exit waits for the pool's other users before it gives up
  // on them, leaving the pool to the process's end.
  void set_shutdown_wait_limit(base::TimeDelta limit) {
    shutdown_wait_limit_ = limit;
  }

  base::SequencedWorkerPool* pool() const { return pool_.get(); }

 private:
  PrefsTaskPool();
  ~PrefsTaskPool();

  // The at-exit callback: shuts the pool down and destroys the holder.
  static void OnExit(void* unused);

  // Shuts the pool down, then, when asked, waits for its other users.
  void ShutdownPool();

  bool wait_on_shutdown_;
  base::TimeDelta shutdown_wait_limit_;
  scoped_refptr<base::SequencedWorkerPool> pool_;

  DISALLOW_COPY_AND_ASSIGN(PrefsTaskPool);
};

#endif  // COMPONENTS_PREFS_PREFS_TASK_POOL_H_
