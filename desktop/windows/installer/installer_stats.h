// The statistics tree of one installer run and the views through which every
// part of the front end writes into it. Writers may run on several threads;
// one lock guards the whole tree.
//
//   StatsWriter writer = stats->writer();
//   writer.SetString("payload_type", "full_package");
//   writer.RecordTime("installer_start_time");  // .time and .elapsed
//   StatsWriter fetch = writer.AddListEntry("fetches");
//   fetch.SetInteger("try_number", 1);
//
// Keys are dotted paths: "os.version.major" writes {"os": {"version":
// {"major": n}}}, creating the dictionaries on the way and replacing a value
// of another kind found there.

#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_STATS_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_STATS_H_

#include <stdint.h>

#include <string>

#include "base/time/time.h"

namespace base {
class DictionaryValue;
class Lock;
}  // namespace base

namespace installer {

// A small value, copied freely; it points into a tree it does not own and
// stays valid as long as that tree lives. Every operation holds the tree's
// lock for its whole duration.
class StatsWriter {
 public:
  StatsWriter(base::DictionaryValue* dictionary,
              base::Lock* lock,
              base::TimeTicks start);

  void SetString(const std::string& key, const std::string& value);
  void SetInteger(const std::string& key, int value);
  // A 32-bit size, offset or code that must never read negative. Held as an
  // integer while it fits one, above that as a double, which holds every
  // such value exactly: the tree is then what reading back its JSON gives.
  // The upload writes whole doubles as integers.
  void SetUnsigned(const std::string& key, uint32_t value);
  void SetBoolean(const std::string& key, bool value);
  // The integer at |key| (0 when absent or of another kind) plus one.
  void Increment(const std::string& key);
  // The current UTC time as "YYYY-MM-DD hh:mm:ss.mmm".
  void SetTime(const std::string& key);
  // SetTime(key + ".time") and, at key + ".elapsed", the milliseconds since
  // |start|.
  void RecordTime(const std::string& key);
  // Appends an empty dictionary to the list at |key| (made when there is no
  // list there) and returns a writer on it.
  StatsWriter AddListEntry(const std::string& key);
  void Remove(const std::string& key);

 private:
  base::DictionaryValue* dictionary_;
  base::Lock* lock_;
  base::TimeTicks start_;
};

// The time text of the statistics for |time|, in UTC.
std::string FormatStatsTime(base::Time time);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_STATS_H_
