/*
 * Runs the iterators over the live process list and uses the test process itself as the one entry
 * known to be there. PidFilter narrows the walk to a single process, which makes exact counts
 * possible although other processes come and go.
 */
#include "base/process/process_iterator.h"

#include <windows.h>

#include "base/strings/string_util.h"
#include "gtest/gtest.h"

namespace base {

namespace {

// The file name of this test executable, upper-cased, e.g.
// "BASE_UNITTESTS.EXE".
FilePath::StringType OwnExecutableNameUpperCase() {
  wchar_t path[MAX_PATH];
  // The returned length excludes the terminating null, so the string is built from exactly the
  // characters of the path.
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  FilePath::StringType name =
      FilePath(FilePath::StringType(path, length)).BaseName().value();
  // Unless the file is named in capitals on disk, only a comparison that ignores case can match
  // this.
  return ToUpperASCII(name);
}

class PidFilter : public ProcessFilter {
 public:
  explicit PidFilter(ProcessId pid) : pid_(pid) {}
  bool Includes(const ProcessEntry& entry) const override {
    return entry.pid() == pid_;
  }

 private:
  ProcessId pid_;
};

// Walks the iterator to its end; |last_pid| stays unchanged when no entry is returned.
int CountEntries(ProcessIterator* iterator, ProcessId* last_pid) {
  int count = 0;
  while (const ProcessEntry* entry = iterator->NextProcessEntry()) {
    ++count;
    *last_pid = entry->pid();
  }
  return count;
}

}  // namespace

TEST(ProcessIteratorTest, ListsRunningProcesses) {
  ProcessIterator iterator(nullptr);
  bool found_self = false;
  int count = 0;
  while (const ProcessEntry* entry = iterator.NextProcessEntry()) {
    ++count;
    found_self |= entry->pid() == ::GetCurrentProcessId();
  }
  EXPECT_GT(count, 1);
  EXPECT_TRUE(found_self);
  // An exhausted iterator stays exhausted.
  EXPECT_EQ(nullptr, iterator.NextProcessEntry());
}

TEST(ProcessIteratorTest, FilterChoosesEntries) {
  PidFilter only_self(::GetCurrentProcessId());
  ProcessIterator iterator(&only_self);
  ProcessId pid = 0;
  // A process id occurs once in a snapshot, so exactly one entry passes.
  EXPECT_EQ(1, CountEntries(&iterator, &pid));
  EXPECT_EQ(::GetCurrentProcessId(), pid);
}

TEST(NamedProcessIteratorTest, MatchesTheNameIgnoringCase) {
  FilePath::StringType name = OwnExecutableNameUpperCase();
  // Other running copies of this executable would match the name too; the filter keeps the count
  // at 1.
  PidFilter only_self(::GetCurrentProcessId());
  NamedProcessIterator iterator(name, &only_self);
  ProcessId pid = 0;
  EXPECT_EQ(1, CountEntries(&iterator, &pid));
  EXPECT_EQ(::GetCurrentProcessId(), pid);
}

TEST(NamedProcessIteratorTest, NameAndFilterMustBothAccept) {
  struct Case {
    FilePath::StringType name;
    ProcessId filter_pid;
  } const kCases[] = {
      // The right name, but the filter wants a process that does not exist.
      {OwnExecutableNameUpperCase(), 0},
      // A name that only starts like ours.
      {OwnExecutableNameUpperCase().substr(0, 4), ::GetCurrentProcessId()},
      {L"no_such_program_zorvi.exe", ::GetCurrentProcessId()},
  };
  for (const Case& c : kCases) {
    // The name and the filter are never both right: the first row has the right name, the other
    // two the right id. "BASE_UNITTESTS.EXE" cut to "BASE" must not match as a prefix.
    PidFilter filter(c.filter_pid);
    NamedProcessIterator iterator(c.name, &filter);
    EXPECT_EQ(nullptr, iterator.NextProcessEntry()) << c.name;
  }
}

}  // namespace base
