/*
 * Formats UTC timestamps and writes single values into a shared dictionary tree under that tree's
 * lock. A writer holds only pointers and a start time, so its copies, and the writers AddListEntry
 * hands out for nested entries, all change the same tree and measure elapsed time from the same
 * start. The lock is not recursive, so no method here calls another locking method while it holds
 * it.
 */
#include "desktop/windows/installer/installer_stats.h"

#include <limits>
#include <memory>
#include <utility>

#include "base/strings/stringprintf.h"
#include "base/synchronization/lock.h"
#include "base/values.h"

namespace installer {

std::string FormatStatsTime(base::Time time) {
  base::Time::Exploded exploded = {};
  time.UTCExplode(&exploded);
  // The year prints with all its digits; "%02d" only pads the small fields.
  return base::StringPrintf("%02d-%02d-%02d %02d:%02d:%02d.%03d", exploded.year,
                            exploded.month, exploded.day_of_month,
                            exploded.hour, exploded.minute, exploded.second,
                            exploded.millisecond);
}

StatsWriter::StatsWriter(base::DictionaryValue* dictionary,
                         base::Lock* lock,
                         base::TimeTicks start)
    : dictionary_(dictionary), lock_(lock), start_(start) {}

void StatsWriter::SetString(const std::string& key, const std::string& value) {
  base::AutoLock hold(*lock_);
  dictionary_->SetString(key, value);
}

void StatsWriter::SetInteger(const std::string& key, int value) {
  base::AutoLock hold(*lock_);
  dictionary_->SetInteger(key, value);
}

void StatsWriter::SetUnsigned(const std::string& key, uint32_t value) {
  base::AutoLock hold(*lock_);
  // 2147483647 still goes in as an integer; 2147483648 would turn negative in an int, so it takes
  // the double branch.
  if (value <= static_cast<uint32_t>(std::numeric_limits<int>::max()))
    dictionary_->SetInteger(key, static_cast<int>(value));
  else
    dictionary_->SetDouble(key, static_cast<double>(value));
}

void StatsWriter::SetBoolean(const std::string& key, bool value) {
  base::AutoLock hold(*lock_);
  dictionary_->SetBoolean(key, value);
}

void StatsWriter::Increment(const std::string& key) {
  // Read and write under one hold, so that two threads counting the same key
  // never lose a step.
  base::AutoLock hold(*lock_);
  int value = 0;
  if (!dictionary_->GetInteger(key, &value))
    value = 0;
  dictionary_->SetInteger(key, value + 1);
}

void StatsWriter::SetTime(const std::string& key) {
  // Formatted before the lock is taken, so other threads wait only for the write itself.
  const std::string now = FormatStatsTime(base::Time::Now());
  base::AutoLock hold(*lock_);
  dictionary_->SetString(key, now);
}

void StatsWriter::RecordTime(const std::string& key) {
  const std::string now = FormatStatsTime(base::Time::Now());
  // Taken from the monotonic tick clock, so a change of the system time during the run does not
  // distort it.
  const int64_t elapsed = (base::TimeTicks::Now() - start_).InMilliseconds();
  base::AutoLock hold(*lock_);
  dictionary_->SetString(key + ".time", now);
  // As an int, the milliseconds cover about 24 days.
  dictionary_->SetInteger(key + ".elapsed", static_cast<int>(elapsed));
}

StatsWriter StatsWriter::AddListEntry(const std::string& key) {
  base::AutoLock hold(*lock_);
  base::ListValue* list = nullptr;
  if (!dictionary_->GetList(key, &list)) {
    list = new base::ListValue;
    dictionary_->Set(key, list);
  }
  base::DictionaryValue* entry = new base::DictionaryValue;
  // The list owns the entry from here on; the returned writer merely points to it.
  list->Append(entry);
  return StatsWriter(entry, lock_, start_);
}

void StatsWriter::Remove(const std::string& key) {
  base::AutoLock hold(*lock_);
  // With no out-parameter the removed value is deleted at once, so writers on entries beneath it
  // must not be used afterwards.
  dictionary_->Remove(key, nullptr);
}

}  // namespace installer
