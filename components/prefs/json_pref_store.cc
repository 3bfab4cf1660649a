#include "components/prefs/json_pref_store.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/bind.h"
#include "base/files/file_util.h"
#include "base/json/json_file_value_serializer.h"
#include "base/json/json_string_value_serializer.h"
#include "base/logging.h"
#include "base/metrics/histogram.h"
#include "base/sequenced_task_runner.h"
#include "base/strings/string_util.h"
#include "base/synchronization/lock.h"
#include "base/task_runner_util.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/sequenced_worker_pool.h"
#include "base/values.h"

// What reading the file produced.
struct JsonPrefStore::ReadResult {
  ReadResult() : error(PREF_READ_ERROR_NONE), no_dir(false) {}

  std::unique_ptr<base::Value> value;
  PrefReadError error;
  // The file's folder does not exist.
  bool no_dir;
};

namespace {

// A file that does not parse is moved aside to this extension.
const base::FilePath::CharType kBadExtension[] = L"bad";

constexpr int kReportIntervalMinutes = 5;

// A clock that jumps far ahead must not keep the write counter busy for
// long: empty intervals beyond about a year are not recorded.
constexpr int64_t kMaxEmptyIntervalSamples =
    366 * 24 * 60 / kReportIntervalMinutes;

PersistentPrefStore::PrefReadError HandleReadErrors(
    const base::Value* value,
    const base::FilePath& path,
    int error_code,
    const std::string& error_msg) {
  if (!value) {
    DVLOG(1) << "Error while loading JSON file: " << error_msg
             << ", file: " << path.value();
    switch (error_code) {
      case base::JSONFileValueDeserializer::JSON_ACCESS_DENIED:
        return PersistentPrefStore::PREF_READ_ERROR_ACCESS_DENIED;
      case base::JSONFileValueDeserializer::JSON_CANNOT_READ_FILE:
        return PersistentPrefStore::PREF_READ_ERROR_FILE_OTHER;
      case base::JSONFileValueDeserializer::JSON_FILE_LOCKED:
        return PersistentPrefStore::PREF_READ_ERROR_FILE_LOCKED;
      case base::JSONFileValueDeserializer::JSON_NO_SUCH_FILE:
        return PersistentPrefStore::PREF_READ_ERROR_NO_FILE;
      default: {
        // The file is kept for a look at what went wrong (and for the
        // user's sake); the store starts empty and writes a good file later.
        // A file that cannot be moved (it is open elsewhere) is copied.
        // Kept nowhere, it must not be written over: the read then counts
        // as failed, which makes the store read-only.
        base::FilePath bad = path.ReplaceExtension(kBadExtension);
        bool bad_existed = base::PathExists(bad);
        if (!base::Move(path, bad) &&
            !base::internal::CopyFileUnsafe(path, bad)) {
          PLOG(WARNING) << "Could not move or copy " << path.value()
                        << " aside";
          return PersistentPrefStore::PREF_READ_ERROR_FILE_OTHER;
        }
        return bad_existed ? PersistentPrefStore::PREF_READ_ERROR_JSON_REPEAT
                           : PersistentPrefStore::PREF_READ_ERROR_JSON_PARSE;
      }
    }
  }
  if (!value->IsType(base::Value::TYPE_DICTIONARY))
    return PersistentPrefStore::PREF_READ_ERROR_JSON_TYPE;
  return PersistentPrefStore::PREF_READ_ERROR_NONE;
}

// The file's name for histogram names: ASCII only, spaces made underscores.
std::string GetHistogramSuffix(const base::FilePath& path) {
  std::string spaceless_basename;
  base::ReplaceChars(path.BaseName().MaybeAsASCII(), " ", "_",
                     &spaceless_basename);
  return spaceless_basename;
}

void RecordJsonDataSizeHistogram(const base::FilePath& path, size_t size) {
  JsonPrefStore::GetReadSizeHistogram(path)->Add(
      static_cast<int>(std::min<size_t>(size / 1024, 0x7FFFFFFF)));
}

// Runs on whichever thread reads the file.
std::unique_ptr<JsonPrefStore::ReadResult> ReadPrefsFromDisk(
    const base::FilePath& path) {
  int error_code = 0;
  std::string error_msg;
  std::unique_ptr<JsonPrefStore::ReadResult> read_result(
      new JsonPrefStore::ReadResult);
  base::JSONFileValueDeserializer deserializer(path);
  read_result->value = deserializer.Deserialize(&error_code, &error_msg);
  read_result->error =
      HandleReadErrors(read_result->value.get(), path, error_code, error_msg);
  read_result->no_dir = !base::PathExists(path.DirName());

  if (read_result->error == PersistentPrefStore::PREF_READ_ERROR_NONE)
    RecordJsonDataSizeHistogram(path, deserializer.get_last_read_size());

  return read_result;
}

// The after-write callback of the writer, on the file sequence: the result
// goes back to the store's sequence.
void PostWriteCallback(
    const base::Callback<void(bool)>& on_next_write_reply,
    const scoped_refptr<base::SequencedTaskRunner>& reply_task_runner,
    bool write_success) {
  reply_task_runner->PostTask(FROM_HERE,
                              base::Bind(on_next_write_reply, write_success));
}

}  // namespace

// static
scoped_refptr<base::SequencedTaskRunner> JsonPrefStore::GetTaskRunnerForFile(
    const base::FilePath& filename,
    base::SequencedWorkerPool* worker_pool) {
  std::string token("json_pref_store-" + filename.AsUTF8Unsafe());
  return worker_pool->GetSequencedTaskRunnerWithShutdownBehavior(
      worker_pool->GetNamedSequenceToken(token),
      base::SequencedWorkerPool::BLOCK_SHUTDOWN);
}

JsonPrefStore::JsonPrefStore(
    const base::FilePath& pref_filename,
    scoped_refptr<base::SequencedTaskRunner> file_task_runner,
    base::ImportantFileWriter::TempFile temp_file)
    : path_(pref_filename),
      file_task_runner_(std::move(file_task_runner)),
      prefs_(new base::DictionaryValue()),
      read_only_(false),
      writer_(pref_filename, file_task_runner_, temp_file),
      initialized_(false),
      pending_lossy_write_(false),
      read_error_(PREF_READ_ERROR_NONE),
      has_pending_write_reply_(false),
      write_count_histogram_(writer_.commit_interval(), path_),
      weak_factory_(this) {}

void JsonPrefStore::AddObserver(PersistentPrefStore::Observer* observer) {
  observers_.AddObserver(observer);
}

void JsonPrefStore::RemoveObserver(PersistentPrefStore::Observer* observer) {
  observers_.RemoveObserver(observer);
}

bool JsonPrefStore::HasObservers() const {
  return observers_.might_have_observers();
}

bool JsonPrefStore::IsInitializationComplete() const {
  return initialized_;
}

bool JsonPrefStore::GetValue(const std::string& key,
                             const base::Value** result) const {
  const base::Value* value = nullptr;
  if (!prefs_->Get(key, &value))
    return false;
  if (result)
    *result = value;
  return true;
}

void JsonPrefStore::SetValue(const std::string& key,
                             std::unique_ptr<base::Value> value,
                             uint32_t flags) {
  DCHECK(value);
  base::Value* old_value = nullptr;
  prefs_->Get(key, &old_value);
  if (!old_value || !value->Equals(old_value)) {
    prefs_->Set(key, std::move(value));
    ReportValueChanged(key, flags);
  }
}

void JsonPrefStore::SetValueSilently(const std::string& key,
                                     std::unique_ptr<base::Value> value,
                                     uint32_t flags) {
  DCHECK(value);
  base::Value* old_value = nullptr;
  prefs_->Get(key, &old_value);
  if (!old_value || !value->Equals(old_value)) {
    prefs_->Set(key, std::move(value));
    ScheduleWrite(flags);
  }
}

void JsonPrefStore::RemoveValue(const std::string& key, uint32_t flags) {
  if (prefs_->RemovePath(key, nullptr))
    ReportValueChanged(key, flags);
}

bool JsonPrefStore::GetMutableValue(const std::string& key,
                                    base::Value** result) {
  return prefs_->Get(key, result);
}

void JsonPrefStore::ReportValueChanged(const std::string& key, uint32_t flags) {
  for (PersistentPrefStore::Observer& observer : observers_)
    observer.OnPrefValueChanged(key);
  ScheduleWrite(flags);
}

bool JsonPrefStore::ReadOnly() const {
  return read_only_;
}

PersistentPrefStore::PrefReadError JsonPrefStore::GetReadError() const {
  return read_error_;
}

PersistentPrefStore::PrefReadError JsonPrefStore::ReadPrefs() {
  OnFileRead(ReadPrefsFromDisk(path_));
  return read_error_;
}

void JsonPrefStore::ReadPrefsAsync(
    std::unique_ptr<ReadErrorDelegate> error_delegate) {
  initialized_ = false;
  error_delegate_ = std::move(error_delegate);

  // The reply is dropped when the store is gone before it arrives.
  if (!base::PostTaskAndReplyWithResult(
          file_task_runner_.get(), FROM_HERE,
          base::Bind(&ReadPrefsFromDisk, path_),
          base::Bind(&JsonPrefStore::OnFileRead, weak_factory_.GetWeakPtr()))) {
    // Nobody would ever hear of the read otherwise: read here instead.
    LOG(WARNING) << "Reading " << path_.value()
                 << " on the calling thread: the read could not be posted";
    OnFileRead(ReadPrefsFromDisk(path_));
  }
}

void JsonPrefStore::CommitPendingWrite() {
  SchedulePendingLossyWrites();
  // A write armed before the store became read-only (or before a read that
  // is still on its way) is settled here too: SerializeData() refuses it.
  if (writer_.HasPendingWrite())
    writer_.DoScheduledWrite();
}

void JsonPrefStore::SchedulePendingLossyWrites() {
  if (pending_lossy_write_ && CanWrite())
    writer_.ScheduleWrite(this);
}

void JsonPrefStore::ClearMutableValues() {
  LOG(ERROR) << "NOT IMPLEMENTED";
}

void JsonPrefStore::RegisterOnNextSuccessfulWriteReply(
    const base::Closure& on_next_successful_write_reply) {
  on_next_successful_write_reply_ = on_next_successful_write_reply;

  if (has_pending_write_reply_)
    return;

  scoped_refptr<base::SequencedTaskRunner> reply_task_runner =
      base::SequencedTaskRunnerHandle::Get();
  if (!reply_task_runner) {
    LOG(ERROR) << "No task runner on this sequence to hear of writes of "
               << path_.value();
    return;
  }
  has_pending_write_reply_ = true;
  writer_.RegisterOnNextWriteCallbacks(
      base::Closure(),
      base::Bind(
          &PostWriteCallback,
          base::Bind(&JsonPrefStore::RunOrScheduleNextSuccessfulWriteCallback,
                     weak_factory_.GetWeakPtr()),
          reply_task_runner));
}

JsonPrefStore::~JsonPrefStore() {
  CommitPendingWrite();
}

void JsonPrefStore::OnFileRead(std::unique_ptr<ReadResult> read_result) {
  DCHECK(read_result);

  std::unique_ptr<base::DictionaryValue> unfiltered_prefs(
      new base::DictionaryValue);

  read_error_ = read_result->error;

  bool initialization_successful = !read_result->no_dir;

  if (initialization_successful) {
    switch (read_error_) {
      case PREF_READ_ERROR_ACCESS_DENIED:
      case PREF_READ_ERROR_FILE_OTHER:
      case PREF_READ_ERROR_FILE_LOCKED:
      case PREF_READ_ERROR_JSON_TYPE:
        // Writing would replace a file we could not read: keep it.
        read_only_ = true;
        break;
      case PREF_READ_ERROR_NONE:
        DCHECK(read_result->value);
        unfiltered_prefs.reset(
            static_cast<base::DictionaryValue*>(read_result->value.release()));
        break;
      case PREF_READ_ERROR_NO_FILE:
        // A fresh start, e.g. a new installation.
      case PREF_READ_ERROR_JSON_PARSE:
      case PREF_READ_ERROR_JSON_REPEAT:
        break;
    }
  }

  // After a failed read nothing may be written: a lossy change made before
  // it is dropped with the rest of what the store held.
  if (read_only_ || !initialization_successful)
    pending_lossy_write_ = false;

  if (!initialization_successful) {
    for (PersistentPrefStore::Observer& observer : observers_)
      observer.OnInitializationCompleted(false);
    return;
  }

  prefs_ = std::move(unfiltered_prefs);
  initialized_ = true;

  if (error_delegate_ && read_error_ != PREF_READ_ERROR_NONE)
    error_delegate_->OnError(read_error_);

  for (PersistentPrefStore::Observer& observer : observers_)
    observer.OnInitializationCompleted(true);
}

bool JsonPrefStore::SerializeData(std::string* output) {
  // A write armed earlier may come due after a read failed or while one is
  // on its way: what the store holds then is not the file's contents, and
  // writing it would replace them.
  if (!CanWrite()) {
    LOG(WARNING) << "Not writing " << path_.value() << ": "
                 << (read_only_ ? "the store is read-only"
                                : "its file has not been read yet");
    return false;
  }
  pending_lossy_write_ = false;
  write_count_histogram_.RecordWriteOccured();

  base::JSONStringValueSerializer serializer(output);
  serializer.set_pretty_print(false);
  return serializer.Serialize(*prefs_);
}

bool JsonPrefStore::CanWrite() const {
  return initialized_ && !read_only_;
}

void JsonPrefStore::ScheduleWrite(uint32_t flags) {
  if (read_only_) {
    // The change stays in memory only; say so, every time.
    LOG(ERROR) << "Not writing " << path_.value()
               << ": the store is read-only since reading the file failed "
                  "(error "
               << read_error_ << ")";
    return;
  }
  if (!initialized_) {
    // Until the file is read the store does not hold its contents: a write
    // would replace them with the few changes made so far. The read puts
    // the file's contents in place of those changes anyway.
    LOG(WARNING) << "Not writing " << path_.value()
                 << ": its file has not been read yet";
    return;
  }

  if (flags & LOSSY_PREF_WRITE_FLAG)
    pending_lossy_write_ = true;
  else
    writer_.ScheduleWrite(this);
}

void JsonPrefStore::RunOrScheduleNextSuccessfulWriteCallback(
    bool write_success) {
  has_pending_write_reply_ = false;
  base::Closure reply = on_next_successful_write_reply_;
  if (write_success) {
    on_next_successful_write_reply_.Reset();
    if (!reply.is_null())
      reply.Run();
  } else {
    RegisterOnNextSuccessfulWriteReply(reply);
  }
}

JsonPrefStore::WriteCountHistogram::WriteCountHistogram(
    base::TimeDelta commit_interval,
    const base::FilePath& path)
    : WriteCountHistogram(commit_interval, path, &base::Time::Now) {}

JsonPrefStore::WriteCountHistogram::WriteCountHistogram(
    base::TimeDelta commit_interval,
    const base::FilePath& path,
    NowFunction now_function)
    : commit_interval_(commit_interval),
      path_(path),
      now_function_(now_function),
      report_interval_(base::TimeDelta::FromMinutes(kReportIntervalMinutes)),
      last_report_time_(now_function_()),
      writes_since_last_report_(0) {}

JsonPrefStore::WriteCountHistogram::~WriteCountHistogram() {
  ReportOutstandingWrites();
}

void JsonPrefStore::WriteCountHistogram::RecordWriteOccured() {
  ReportOutstandingWrites();
  ++writes_since_last_report_;
}

void JsonPrefStore::WriteCountHistogram::ReportOutstandingWrites() {
  base::Time current_time = now_function_();
  base::TimeDelta time_since_last_report = current_time - last_report_time_;
  if (time_since_last_report <= report_interval_)
    return;

  // The writes counted so far all fell into one report interval.
  base::HistogramBase* histogram = GetHistogram();
  histogram->Add(static_cast<base::HistogramBase::Sample>(
      std::min<uint32_t>(writes_since_last_report_, 0x7FFFFFFF)));

  // Every further whole interval passed without a write.
  int64_t total_num_intervals_elapsed =
      time_since_last_report / report_interval_;
  int64_t empty_intervals =
      std::min(total_num_intervals_elapsed - 1, kMaxEmptyIntervalSamples);
  for (int64_t i = 0; i < empty_intervals; ++i)
    histogram->Add(0);

  writes_since_last_report_ = 0;
  last_report_time_ += report_interval_ * total_num_intervals_elapsed;
}

base::HistogramBase* JsonPrefStore::WriteCountHistogram::GetHistogram() {
  // Got once: without a registry, as in the product, every get makes a new
  // histogram that lives for the process.
  if (histogram_)
    return histogram_;
  std::string histogram_name =
      "Settings.JsonDataWriteCount." + GetHistogramSuffix(path_);
  // At most one write per commit interval can happen in a report interval.
  int64_t max_writes = commit_interval_ > base::TimeDelta()
                           ? report_interval_ / commit_interval_
                           : 1;
  int32_t max_value = static_cast<int32_t>(
      std::max<int64_t>(1, std::min<int64_t>(max_writes, 0x7FFFFFFE)));
  uint32_t num_buckets = static_cast<uint32_t>(max_value) + 1;
  histogram_ = base::Histogram::FactoryGet(
      histogram_name, 1, max_value, num_buckets,
      base::HistogramBase::kUmaTargetedHistogramFlag);
  return histogram_;
}

// static
base::HistogramBase* JsonPrefStore::GetReadSizeHistogram(
    const base::FilePath& path) {
  // Files are read on whichever thread reads them; the histograms, one per
  // file name, live for the process.
  static base::Lock* const lock = new base::Lock;
  static std::map<std::string, base::HistogramBase*>* const histograms =
      new std::map<std::string, base::HistogramBase*>;
  const std::string name =
      "Settings.JsonDataReadSizeKilobytes." + GetHistogramSuffix(path);
  base::AutoLock hold(*lock);
  base::HistogramBase*& histogram = (*histograms)[name];
  if (!histogram) {
    histogram = base::Histogram::FactoryGet(
        name, 1, 10000, 50, base::HistogramBase::kUmaTargetedHistogramFlag);
  }
  return histogram;
}
