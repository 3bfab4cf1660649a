#include "base/files/important_file_writer.h"

#include <windows.h>

#include <utility>

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "base/files/file.h"
#include "base/files/file_util.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/metrics/histogram.h"
#include "base/sequenced_task_runner.h"
#include "base/single_thread_task_runner.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/lock.h"

namespace base {

namespace {

constexpr int64_t kDefaultCommitIntervalMs = 10000;

// Which step of a write failed; recorded in "ImportantFile.TempFileFailures".
enum TempFileFailure {
  FAILED_CREATING = 0,
  FAILED_OPENING = 1,
  FAILED_CLOSING = 2,  // Unused: closing cannot fail here.
  FAILED_WRITING = 3,
  FAILED_RENAMING = 4,
  FAILED_FLUSHING = 5,
  TEMP_FILE_FAILURE_MAX
};

void LogFailure(const FilePath& path,
                TempFileFailure failure_code,
                const std::string& message) {
  // Logged first: the histogram must not change the error we report.
  PLOG(WARNING) << "temp file failure: " << path.value() << " : " << message;
  // Got once: each get makes a new histogram unless a registry is in place.
  static HistogramBase* const histogram = LinearHistogram::FactoryGet(
      "ImportantFile.TempFileFailures", 1, TEMP_FILE_FAILURE_MAX,
      TEMP_FILE_FAILURE_MAX + 1, HistogramBase::kUmaTargetedHistogramFlag);
  histogram->Add(failure_code);
}

// Writes through owned temporary files take turns in this process: two
// writes of one target would share one name.
LazyInstance<Lock>::Leaky g_owned_write_lock = LAZY_INSTANCE_INITIALIZER;

// Makes way for a write's owned temporary file at |path|: a file there is
// what a write that was ended left, a link would lead the write elsewhere
// (it goes as a link). A folder of that name is no write's, and stays.
bool ClearOwnedTempFile(const FilePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ::SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  return DeleteFile(path, /*recursive=*/false);
}

// WriteFileAtomically() through the owned temporary file of |path|.
bool WriteThroughOwnedTempFile(const FilePath& path, StringPiece data) {
  AutoLock lock(g_owned_write_lock.Get());
  const FilePath tmp_file_path =
      ImportantFileWriter::GetOwnedTempFilePath(path);
  // Created as a new file, never followed if it is a link: whatever takes
  // the name after it was cleared makes the creation fail.
  File tmp_file;
  if (ClearOwnedTempFile(tmp_file_path)) {
    // Only its rename may share it: no other process writes into it, nor
    // reads it half written, while it is open.
    tmp_file = File(::CreateFileW(
        tmp_file_path.value().c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
        nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  }
  if (!tmp_file.IsValid()) {
    LogFailure(path, FAILED_CREATING, "could not create temporary file");
    return false;
  }

  const int data_length = static_cast<int>(data.size());
  const int bytes_written = tmp_file.Write(0, data.data(), data_length);
  const bool flush_success = bytes_written == data_length && tmp_file.Flush();
  if (bytes_written < data_length || !flush_success) {
    const DWORD error = ::GetLastError();
    tmp_file.Close();
    ::SetLastError(error);
    if (bytes_written < data_length) {
      LogFailure(path, FAILED_WRITING,
                 "error writing, bytes_written=" + IntToString(bytes_written));
    } else {
      LogFailure(path, FAILED_FLUSHING, "error flushing");
    }
    DeleteFile(tmp_file_path, /*recursive=*/false);
    return false;
  }

  // One rename, with the file still held: the target is the old file or
  // the new one, never missing, and nothing else is left in the folder.
  const DWORD error = internal::GetFileMoveCalls()->RenameWithFlags(
      tmp_file_path, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  tmp_file.Close();
  if (error != ERROR_SUCCESS) {
    ::SetLastError(error);
    LogFailure(path, FAILED_RENAMING, "could not rename temporary file");
    DeleteFile(tmp_file_path, /*recursive=*/false);
    return false;
  }
  return true;
}

// The task of one write, on the writer's task runner.
void WriteScopedStringToFileAtomically(
    const FilePath& path,
    ImportantFileWriter::TempFile temp_file,
    std::unique_ptr<std::string> data,
    const Closure& before_write_callback,
    const Callback<void(bool)>& after_write_callback) {
  if (!before_write_callback.is_null())
    before_write_callback.Run();

  bool result =
      ImportantFileWriter::WriteFileAtomically(path, *data, temp_file);

  if (!after_write_callback.is_null())
    after_write_callback.Run(result);
}

void ReportWriteResult(const Callback<void(bool)>& after_write_callback,
                       bool result) {
  after_write_callback.Run(result);
}

}  // namespace

const wchar_t ImportantFileWriter::kOwnedTempFileSuffix[] = L".writing.tmp";

// static
FilePath ImportantFileWriter::GetOwnedTempFilePath(const FilePath& target) {
  return target.DirName().Append(target.BaseName().value() +
                                 kOwnedTempFileSuffix);
}

// static
bool ImportantFileWriter::WriteFileAtomically(const FilePath& path,
                                              StringPiece data,
                                              TempFile temp_file) {
  if (data.size() > kMaxDataSize) {
    LOG(ERROR) << "Not writing " << path.value() << ": " << data.size()
               << " bytes are more than one write can take";
    return false;
  }
  if (temp_file == TempFile::kOwnedName)
    return WriteThroughOwnedTempFile(path, data);

  // Write to a temporary file in the target's folder, so that the final move
  // stays on one volume and replaces the target in one step.
  FilePath tmp_file_path;
  if (!CreateTemporaryFileInDir(path.DirName(), &tmp_file_path)) {
    LogFailure(path, FAILED_CREATING, "could not create temporary file");
    return false;
  }

  File tmp_file(tmp_file_path, File::FLAG_OPEN | File::FLAG_WRITE);
  if (!tmp_file.IsValid()) {
    LogFailure(path, FAILED_OPENING, "could not open temporary file");
    DeleteFile(tmp_file_path, false);
    return false;
  }

  const int data_length = static_cast<int>(data.size());
  int bytes_written = tmp_file.Write(0, data.data(), data_length);
  bool flush_success = tmp_file.Flush();
  tmp_file.Close();

  if (bytes_written < data_length) {
    LogFailure(path, FAILED_WRITING,
               "error writing, bytes_written=" + IntToString(bytes_written));
    DeleteFile(tmp_file_path, false);
    return false;
  }

  if (!flush_success) {
    LogFailure(path, FAILED_FLUSHING, "error flushing");
    DeleteFile(tmp_file_path, false);
    return false;
  }

  if (!ReplaceFile(tmp_file_path, path)) {
    LogFailure(path, FAILED_RENAMING, "could not rename temporary file");
    // A replace that failed half way has removed the target: the temporary
    // file then holds the only copy of the data, old or new, and stays.
    if (PathExists(path)) {
      DeleteFile(tmp_file_path, false);
    } else {
      LOG(ERROR) << "Keeping " << tmp_file_path.value() << ": " << path.value()
                 << " is missing and it holds the only copy";
    }
    return false;
  }

  return true;
}

ImportantFileWriter::ImportantFileWriter(
    const FilePath& path,
    scoped_refptr<SequencedTaskRunner> task_runner,
    TempFile temp_file)
    : ImportantFileWriter(path,
                          std::move(task_runner),
                          TimeDelta::FromMilliseconds(kDefaultCommitIntervalMs),
                          temp_file) {}

ImportantFileWriter::ImportantFileWriter(
    const FilePath& path,
    scoped_refptr<SequencedTaskRunner> task_runner,
    TimeDelta interval,
    TempFile temp_file)
    : path_(path),
      task_runner_(std::move(task_runner)),
      temp_file_(temp_file),
      serializer_(nullptr),
      commit_interval_(interval),
      max_data_size_(kMaxDataSize),
      weak_factory_(this) {
  DCHECK(task_runner_);
}

ImportantFileWriter::~ImportantFileWriter() {
  // The owner commits a pending write before it destroys the writer; one
  // left here is lost.
  DCHECK(!HasPendingWrite());
}

bool ImportantFileWriter::HasPendingWrite() const {
  return timer_.IsRunning();
}

void ImportantFileWriter::WriteNow(std::unique_ptr<std::string> data) {
  // The callbacks belong to this one write, whatever becomes of it.
  Closure before_write = std::move(before_next_write_callback_);
  Callback<void(bool)> after_write = std::move(after_next_write_callback_);
  before_next_write_callback_.Reset();
  after_next_write_callback_.Reset();

  if (data->size() > max_data_size_) {
    // Refused, but never silently: whoever waits for the write hears of
    // the failure, on the task runner as for any other write.
    LOG(ERROR) << "Not writing " << path_.value() << ": " << data->size()
               << " bytes are more than one write can take";
    if (!after_write.is_null()) {
      Closure report = Bind(&ReportWriteResult, after_write, false);
      if (!task_runner_->PostTask(FROM_HERE, report))
        report.Run();
    }
    return;
  }

  if (HasPendingWrite())
    timer_.Stop();

  Closure task = Bind(&WriteScopedStringToFileAtomically, path_, temp_file_,
                      Passed(std::move(data)), before_write, after_write);
  // |task| keeps its own reference, so a refused post does not release the
  // data: it is written here instead of being lost.
  if (!task_runner_->PostTask(FROM_HERE, task)) {
    VLOG(1) << "Writing " << path_.value()
            << " on the calling thread: its task runner refused the task";
    task.Run();
  }
}

void ImportantFileWriter::ScheduleWrite(DataSerializer* serializer) {
  DCHECK(serializer);
  serializer_ = serializer;

  if (!timer_.IsRunning()) {
    timer_.Start(FROM_HERE, commit_interval_,
                 Bind(&ImportantFileWriter::DoScheduledWrite,
                      weak_factory_.GetWeakPtr()));
    // Without a message loop on this thread the timer cannot run, and the
    // change would never reach the disk: write it at once instead.
    if (!timer_.IsRunning()) {
      LOG(WARNING) << "Writing " << path_.value()
                   << " at once: this thread cannot run the commit timer";
      DoScheduledWrite();
    }
  }
}

void ImportantFileWriter::DoScheduledWrite() {
  DataSerializer* serializer = serializer_;
  serializer_ = nullptr;
  if (timer_.IsRunning())
    timer_.Stop();
  if (!serializer)
    return;

  std::unique_ptr<std::string> data(new std::string);
  if (serializer->SerializeData(data.get())) {
    WriteNow(std::move(data));
  } else {
    DLOG(WARNING) << "failed to serialize data to be saved in "
                  << path_.value();
  }
}

void ImportantFileWriter::RegisterOnNextWriteCallbacks(
    const Closure& before_next_write,
    const Callback<void(bool)>& after_next_write) {
  before_next_write_callback_ = before_next_write;
  after_next_write_callback_ = after_next_write;
}

void ImportantFileWriter::SetTimerTaskRunnerForTesting(
    scoped_refptr<SingleThreadTaskRunner> task_runner) {
  timer_.SetTaskRunner(std::move(task_runner));
}

}  // namespace base
