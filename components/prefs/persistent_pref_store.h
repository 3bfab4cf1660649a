// A store of named preference values that lives in memory and is kept in a
// file: reading it, changing values, telling observers, writing it back.

#ifndef COMPONENTS_PREFS_PERSISTENT_PREF_STORE_H_
#define COMPONENTS_PREFS_PERSISTENT_PREF_STORE_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/macros.h"
#include "base/memory/ref_counted.h"

namespace base {
class Value;
}

// Shared by its users through references; used on the sequence that made it.
class PersistentPrefStore
    : public base::RefCountedThreadSafe<PersistentPrefStore> {
 public:
  // Hears of changes and of the end of loading.
  class Observer {
   public:
    // The value of |key| changed.
    virtual void OnPrefValueChanged(const std::string& key) {}
    // Loading ended; |succeeded| is false when the file's folder is missing.
    virtual void OnInitializationCompleted(bool succeeded) {}

   protected:
    virtual ~Observer() {}
  };

  // The outcome of reading the file.
  enum PrefReadError {
    PREF_READ_ERROR_NONE = 0,
    // Not JSON; the file was moved aside (extension "bad").
    PREF_READ_ERROR_JSON_PARSE = 1,
    // JSON, but not a dictionary.
    PREF_READ_ERROR_JSON_TYPE = 2,
    PREF_READ_ERROR_ACCESS_DENIED = 3,
    PREF_READ_ERROR_FILE_OTHER = 4,
    PREF_READ_ERROR_FILE_LOCKED = 5,
    PREF_READ_ERROR_NO_FILE = 6,
    // As JSON_PARSE, and an earlier bad file was replaced.
    PREF_READ_ERROR_JSON_REPEAT = 7,
  };

  // Flags of a change.
  enum PrefWriteFlags : uint32_t {
    DEFAULT_PREF_WRITE_FLAGS = 0,
    // The change alone does not make the file be written; it goes with the
    // next write that something else causes.
    LOSSY_PREF_WRITE_FLAG = 1 << 1,
  };

  // Told of a read that did not go cleanly.
  class ReadErrorDelegate {
   public:
    virtual ~ReadErrorDelegate() {}
    virtual void OnError(PrefReadError error) = 0;
  };

  virtual void AddObserver(Observer* observer) = 0;
  virtual void RemoveObserver(Observer* observer) = 0;
  virtual bool HasObservers() const = 0;

  // Whether the file has been read.
  virtual bool IsInitializationComplete() const = 0;

  // The value at |key| (a dotted path); false when there is none. The
  // value belongs to the store.
  virtual bool GetValue(const std::string& key,
                        const base::Value** result) const = 0;

  // Stores |value| at |key| and tells the observers, unless an equal value
  // is there already.
  virtual void SetValue(const std::string& key,
                        std::unique_ptr<base::Value> value,
                        uint32_t flags) = 0;

  // Removes the value at |key| and tells the observers, when there was one.
  virtual void RemoveValue(const std::string& key, uint32_t flags) = 0;

  // As GetValue(), for changing the value in place; ReportValueChanged()
  // afterwards.
  virtual bool GetMutableValue(const std::string& key,
                               base::Value** result) = 0;

  // Tells the observers that |key| changed and schedules a write.
  virtual void ReportValueChanged(const std::string& key, uint32_t flags) = 0;

  // As SetValue(), without telling the observers.
  virtual void SetValueSilently(const std::string& key,
                                std::unique_ptr<base::Value> value,
                                uint32_t flags) = 0;

  // Whether changes stay in memory only, because the file could not be read
  // safely.
  virtual bool ReadOnly() const = 0;

  virtual PrefReadError GetReadError() const = 0;

  // Reads the file on the calling thread.
  virtual PrefReadError ReadPrefs() = 0;

  // Reads the file on the store's file sequence; the observers hear when
  // it is done, and |error_delegate| (may be null) of a failed read.
  virtual void ReadPrefsAsync(
      std::unique_ptr<ReadErrorDelegate> error_delegate) = 0;

  // Hands a scheduled write to the file sequence now.
  virtual void CommitPendingWrite() = 0;

  // Schedules a write for lossy changes that wait for one.
  virtual void SchedulePendingLossyWrites() = 0;

  // Not supported by stores in this program.
  virtual void ClearMutableValues() = 0;

 protected:
  friend class base::RefCountedThreadSafe<PersistentPrefStore>;

  PersistentPrefStore() {}
  virtual ~PersistentPrefStore() {}

 private:
  DISALLOW_COPY_AND_ASSIGN(PersistentPrefStore);
};

#endif  // COMPONENTS_PREFS_PERSISTENT_PREF_STORE_H_
