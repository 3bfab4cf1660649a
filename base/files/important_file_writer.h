// Writes a file so that a reader never sees a half-written version: the new
// contents go to a temporary file in the same folder, which is flushed and
// then moved over the target. Writes are made at once or scheduled; the
// scheduled ones are coalesced so that a burst of changes costs one write
// per commit interval.
//
//   class Store : public base::ImportantFileWriter::DataSerializer {
//     void OnChanged() { writer_.ScheduleWrite(this); }
//     bool SerializeData(std::string* data) override { ... }
//     base::ImportantFileWriter writer_;
//   };
//
// The writer is used on its owner's sequence, which must run a message loop
// for scheduled writes; the file work runs on the task runner given to it.

#ifndef BASE_FILES_IMPORTANT_FILE_WRITER_H_
#define BASE_FILES_IMPORTANT_FILE_WRITER_H_

#include <stddef.h>

#include <memory>
#include <string>

#include "base/callback.h"
#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "base/strings/string_piece.h"
#include "base/time/time.h"
#include "base/timer/timer.h"

namespace base {

class SequencedTaskRunner;

class ImportantFileWriter {
 public:
  // Produces the data of a scheduled write when its time comes.
  class DataSerializer {
   public:
    // False when there is nothing sensible to write; the write is skipped.
    virtual bool SerializeData(std::string* data) = 0;

   protected:
    virtual ~DataSerializer() {}
  };

  // The most bytes one write can take: the system writes in 32-bit counts.
  static constexpr size_t kMaxDataSize = 0x7FFFFFFF;

  // Replaces |path| with |data| through a temporary file in its folder.
  // False, with the target untouched and no temporary file left behind,
  // when any step fails; except that a temporary file is never deleted
  // while |path| is missing, since it may hold the only copy of the data.
  // Blocks; call it where file work is allowed.
  static bool WriteFileAtomically(const FilePath& path, StringPiece data);

  // Writes |path| on |task_runner|; scheduled writes wait |interval|
  // (10 seconds unless given).
  ImportantFileWriter(const FilePath& path,
                      scoped_refptr<SequencedTaskRunner> task_runner);
  ImportantFileWriter(const FilePath& path,
                      scoped_refptr<SequencedTaskRunner> task_runner,
                      TimeDelta interval);

  // A pending scheduled write is dropped: the owner commits it first.
  ~ImportantFileWriter();

  const FilePath& path() const { return path_; }

  // Whether a scheduled write waits for its time.
  bool HasPendingWrite() const;

  // Hands |data| to the task runner for writing, superseding a scheduled
  // write. When the runner refuses the task (it is shutting down), the
  // write happens at once on the calling thread, so that nothing is lost.
  // Data larger than kMaxDataSize is not written; the after-write callback
  // then hears of the failure.
  void WriteNow(std::unique_ptr<std::string> data);

  // Asks |serializer| for the data after the commit interval, unless a
  // scheduled write is already waiting: then only the serializer is
  // replaced and the time stays. |serializer| must stay alive until the
  // write happens or the writer goes.
  void ScheduleWrite(DataSerializer* serializer);

  // Makes the scheduled write now.
  void DoScheduledWrite();

  // Callbacks for the next write only: |before_next_write| runs on the task
  // runner just before the file work, |after_next_write| just after it with
  // its success. Replaces callbacks registered earlier; an empty callback
  // clears its slot.
  void RegisterOnNextWriteCallbacks(
      const Closure& before_next_write,
      const Callback<void(bool)>& after_next_write);

  TimeDelta commit_interval() const { return commit_interval_; }

  // Lets a test run the commit timer's task on a runner of its own.
  void SetTimerTaskRunnerForTesting(
      scoped_refptr<SingleThreadTaskRunner> task_runner);

  // Lowers the size limit of WriteNow, so that a test need not allocate
  // gigabytes to see a write refused.
  void set_max_data_size_for_testing(size_t size) { max_data_size_ = size; }

 private:
  Closure before_next_write_callback_;
  Callback<void(bool)> after_next_write_callback_;

  const FilePath path_;
  const scoped_refptr<SequencedTaskRunner> task_runner_;

  OneShotTimer timer_;

  // Set only while a scheduled write waits.
  DataSerializer* serializer_;

  const TimeDelta commit_interval_;
  size_t max_data_size_;

  WeakPtrFactory<ImportantFileWriter> weak_factory_;

  DISALLOW_COPY_AND_ASSIGN(ImportantFileWriter);
};

}  // namespace base

#endif  // BASE_FILES_IMPORTANT_FILE_WRITER_H_
