// A preference store kept in one JSON file whose root is a dictionary. The
// file is read synchronously or on the store's file sequence, and written
// back through base::ImportantFileWriter, so that a burst of changes costs
// one write per commit interval and a reader never sees half a file.
//
//   scoped_refptr<JsonPrefStore> store(new JsonPrefStore(path, file_runner));
//   store->ReadPrefs();
//   store->SetValue("language",
//                   std::unique_ptr<base::Value>(new base::StringValue("de")),
//                   PersistentPrefStore::DEFAULT_PREF_WRITE_FLAGS);
//
// The store is used on the sequence that made it; only the file work runs on
// |file_task_runner|. Destroying the store hands a scheduled write to the
// file sequence first. Nothing is written before the file has been read, nor
// after a read that made the store read-only: a file that was briefly locked
// or unreadable is never replaced by what little the store holds.

#ifndef COMPONENTS_PREFS_JSON_PREF_STORE_H_
#define COMPONENTS_PREFS_JSON_PREF_STORE_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/callback.h"
#include "base/files/file_path.h"
#include "base/files/important_file_writer.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list.h"
#include "base/time/time.h"
#include "components/prefs/persistent_pref_store.h"

namespace base {
class DictionaryValue;
class HistogramBase;
class SequencedTaskRunner;
class SequencedWorkerPool;
class Value;
}  // namespace base

class JsonPrefStore : public PersistentPrefStore,
                      public base::ImportantFileWriter::DataSerializer {
 public:
  // What reading the file produced.
  struct ReadResult;

  // The sequence of |worker_pool| on which the file |pref_filename| is read
  // and written; its tasks run before the pool's shutdown completes.
  static scoped_refptr<base::SequencedTaskRunner> GetTaskRunnerForFile(
      const base::FilePath& pref_filename,
      base::SequencedWorkerPool* worker_pool);

  // The histogram of the sizes read from files named like |path|
  // ("Settings.JsonDataReadSizeKilobytes.<name>"): the same one for every
  // read of the process.
  static base::HistogramBase* GetReadSizeHistogram(const base::FilePath& path);

  // An empty store over |pref_filename|; nothing is read until ReadPrefs()
  // or ReadPrefsAsync(). Its writes name their temporary files as
  // |temp_file| says (base::ImportantFileWriter).
  JsonPrefStore(const base::FilePath& pref_filename,
                scoped_refptr<base::SequencedTaskRunner> file_task_runner,
                base::ImportantFileWriter::TempFile temp_file =
                    base::ImportantFileWriter::TempFile::kUniqueName);

  // PersistentPrefStore:
  void AddObserver(Observer* observer) override;
  void RemoveObserver(Observer* observer) override;
  bool HasObservers() const override;
  bool IsInitializationComplete() const override;
  bool GetValue(const std::string& key,
                const base::Value** result) const override;
  void SetValue(const std::string& key,
                std::unique_ptr<base::Value> value,
                uint32_t flags) override;
  void RemoveValue(const std::string& key, uint32_t flags) override;
  bool GetMutableValue(const std::string& key, base::Value** result) override;
  void ReportValueChanged(const std::string& key, uint32_t flags) override;
  void SetValueSilently(const std::string& key,
                        std::unique_ptr<base::Value> value,
                        uint32_t flags) override;
  bool ReadOnly() const override;
  PrefReadError GetReadError() const override;
  PrefReadError ReadPrefs() override;
  void ReadPrefsAsync(
      std::unique_ptr<ReadErrorDelegate> error_delegate) override;
  void CommitPendingWrite() override;
  void SchedulePendingLossyWrites() override;
  void ClearMutableValues() override;

  // Runs |on_next_successful_write_reply| on this store's sequence after
  // the next write that succeeds; a failed write passes it on to the one
  // after.
  void RegisterOnNextSuccessfulWriteReply(
      const base::Closure& on_next_successful_write_reply);

  // The writer, for tests that drive its commit timer.
  base::ImportantFileWriter* writer_for_testing() { return &writer_; }

  // Counts the writes of the file and records them, once per report
  // interval, in "Settings.JsonDataWriteCount." plus the file's name.
  class WriteCountHistogram {
   public:
    // Where the time comes from; the system clock unless a test says
    // otherwise.
    using NowFunction = base::Time (*)();

    WriteCountHistogram(base::TimeDelta commit_interval,
                        const base::FilePath& path);
    WriteCountHistogram(base::TimeDelta commit_interval,
                        const base::FilePath& path,
                        NowFunction now_function);
    // Records what was counted since the last report.
    ~WriteCountHistogram();

    void RecordWriteOccured();

    // Records the writes since the last report, and a 0 for every further
    // report interval that passed without writes, once a report interval
    // has passed.
    void ReportOutstandingWrites();

    // The same histogram for every call.
    base::HistogramBase* GetHistogram();

   private:
    const base::TimeDelta commit_interval_;
    const base::FilePath path_;
    const NowFunction now_function_;
    const base::TimeDelta report_interval_;
    base::Time last_report_time_;
    uint32_t writes_since_last_report_;
    base::HistogramBase* histogram_ = nullptr;

    DISALLOW_COPY_AND_ASSIGN(WriteCountHistogram);
  };

 private:
  ~JsonPrefStore() override;

  // Puts the result of a read in place and tells the observers.
  void OnFileRead(std::unique_ptr<ReadResult> read_result);

  // base::ImportantFileWriter::DataSerializer:
  bool SerializeData(std::string* output) override;

  // Whether the file may be written: it has been read, and not in a way
  // that made the store read-only.
  [[nodiscard]] bool CanWrite() const;

  // Schedules a write of the file, unless the store may not write or the
  // change is lossy.
  void ScheduleWrite(uint32_t flags);

  // Back on the store's sequence after a write that was watched for
  // RegisterOnNextSuccessfulWriteReply().
  void RunOrScheduleNextSuccessfulWriteCallback(bool write_success);

  const base::FilePath path_;
  const scoped_refptr<base::SequencedTaskRunner> file_task_runner_;

  std::unique_ptr<base::DictionaryValue> prefs_;

  bool read_only_;

  base::ImportantFileWriter writer_;

  base::ObserverList<PersistentPrefStore::Observer> observers_;

  std::unique_ptr<ReadErrorDelegate> error_delegate_;

  bool initialized_;
  bool pending_lossy_write_;
  PrefReadError read_error_;

  bool has_pending_write_reply_;
  base::Closure on_next_successful_write_reply_;

  WriteCountHistogram write_count_histogram_;

  base::WeakPtrFactory<JsonPrefStore> weak_factory_;

  DISALLOW_COPY_AND_ASSIGN(JsonPrefStore);
};

#endif  // COMPONENTS_PREFS_JSON_PREF_STORE_H_
