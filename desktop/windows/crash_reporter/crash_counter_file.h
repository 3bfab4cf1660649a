// Crash counts per process type, kept in a small JSON object file shared by
// all reporter processes of the user, e.g. {"installer":2,"crash_reporter":1}.
//
//   CrashCounterFile counter(crash_counter_path);
//   counter.Add("installer", 1, CrashCounterFile::Flush::kNow);
//
// Add() only touches memory; a writer thread of its own merges the pending
// counts into the file, so that no dump callback waits for the disk, and
// reporters that find the file open elsewhere retry in turn.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_COUNTER_FILE_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_COUNTER_FILE_H_

#include <stdint.h>

#include <atomic>
#include <map>
#include <string>

#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"

namespace crash_reporter {

class CrashCounterFile : public base::PlatformThread::Delegate {
 public:
  using Counts = std::map<std::string, uint32_t>;

  enum class Flush { kLater, kNow };

  // Starts the writer thread.
  explicit CrashCounterFile(const base::FilePath& path);
  // Stops the writer thread; it tries a last few times to write what is
  // still pending, then those counts are lost.
  ~CrashCounterFile() override;

  // Adds |delta| to |name|'s pending count. Any thread.
  void Add(const std::string& name, uint32_t delta, Flush flush);

 private:
  // base::PlatformThread::Delegate:
  void ThreadMain() override;

  // Merges the pending counts into the file; on failure they stay pending.
  [[nodiscard]] bool WriteOnce();
  // Adds |counts| to the file's counts and writes the result. On failure
  // |restore| holds the counts to put back into the pending map.
  [[nodiscard]] bool MergeAndWrite(const Counts& counts, Counts* restore);
  [[nodiscard]] bool HasPending();

  const base::FilePath path_;
  base::PlatformThreadHandle thread_;
  base::WaitableEvent wake_up_;
  base::Lock lock_;
  Counts pending_;  // Guarded by |lock_|.
  std::atomic<bool> stop_{false};

  DISALLOW_COPY_AND_ASSIGN(CrashCounterFile);
};

// How the counter opens and writes its file. Tests put a fake in place to
// make a write come up short or to see the writer thread's attempts.
class CrashCounterFileIo {
 public:
  virtual ~CrashCounterFileIo() {}
  virtual base::File Open(const base::FilePath& path, uint32_t flags) = 0;
  // Writes |size| bytes at offset 0; the count written, or -1.
  virtual int Write(base::File* file, const char* data, int size) = 0;
};

// The file system, unless a test has put other I/O in place.
CrashCounterFileIo* GetCrashCounterFileIo();

// Makes GetCrashCounterFileIo() return |io| for the life of the object.
// For tests; create it before the counter and destroy it after.
class ScopedCrashCounterFileIoForTesting {
 public:
  explicit ScopedCrashCounterFileIoForTesting(CrashCounterFileIo* io);
  ~ScopedCrashCounterFileIoForTesting();

 private:
  CrashCounterFileIo* previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedCrashCounterFileIoForTesting);
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_COUNTER_FILE_H_
