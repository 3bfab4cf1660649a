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

  // How a write names its temporary file.
  enum class TempFile {
    // A unique name of the system's choosing ("<hex>.tmp"). A process
    // ended in the middle of a write leaves that file, and nobody knows it
    // for the write's.
    kUniqueName,
    // GetOwnedTempFilePath(): one fixed name per target, so that whoever
    // owns the folder finds and removes what a process ended in the middle
    // of a write left. The file is moved over the target by a rename,
    // which leaves nothing else behind wherever the process is ended.
    // Writes of one target in this process take turns; a writer of it in
    // another process at the same moment fails (or makes this one fail)
    // rather than mixing its bytes into this one's.
    kOwnedName,
  };

  // What TempFile::kOwnedName adds to the target's name.
  static const wchar_t kOwnedTempFileSuffix[];  // ".writing.tmp"

  // |target| with kOwnedTempFileSuffix added to its name, in its folder.
  static FilePath GetOwnedTempFilePath(const FilePath& target);

  // Replaces |path| with |data| through a temporary file in its folder,
  // named as |temp_file| says. False, with the target untouched and no
  // temporary file left behind, when any step fails; except that with
  // kUniqueName a temporary file is never deleted while |path| is missing,
  // since the replace may have failed half way and it then holds the only
  // copy of the data. With kOwnedName, an entry of the temporary file's name
  // that is there already (a file or a link; never a folder, which fails
  // the write) is removed first, and no link is ever written through.
  // Blocks; call it where file work is allowed.
  static bool WriteFileAtomically(const FilePath& path,
                                  StringPiece data,
                                  TempFile temp_file = TempFile::kUniqueName);

  // Writes |path| on |task_runner|, through temporary files named as
  // |temp_file| says; scheduled writes wait |interval| (10 seconds unless
  // given).
  ImportantFileWriter(const FilePath& path,
                      scoped_refptr<SequencedTaskRunner> task_runner,
                      TempFile temp_file = TempFile::kUniqueName);
  ImportantFileWriter(const FilePath& path,
                      scoped_refptr<SequencedTaskRunner> task_runner,
                      TimeDelta interval,
                      TempFile temp_file = TempFile::kUniqueName);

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
  const TempFile temp_file_;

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
