/*
 * Takes one snapshot of the process list and walks it forward once. NextProcessEntry() has
 * CheckForNextProcess() refill the single entry_ until the virtual IncludeEntry() accepts it;
 * NamedProcessIterator overrides that to test the name before the filter.
 */
#include "base/process/process_iterator.h"

#include <string.h>

namespace base {

ProcessIterator::ProcessIterator(const ProcessFilter* filter)
    : snapshot_(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)),
      started_iteration_(false),
      filter_(filter) {
  memset(&entry_, 0, sizeof(entry_));
}

ProcessIterator::~ProcessIterator() {}

const ProcessEntry* ProcessIterator::NextProcessEntry() {
  while (CheckForNextProcess()) {
    if (IncludeEntry())
      return &entry_;
  }
  return nullptr;
}

bool ProcessIterator::IncludeEntry() {
  return !filter_ || filter_->Includes(entry_);
}

bool ProcessIterator::CheckForNextProcess() {
  if (!snapshot_.IsValid())
    return false;
  // The system checks the size field on every call.
  entry_.dwSize = sizeof(PROCESSENTRY32W);
  // Process32FirstW() has to start the walk. The flag is set even if that call fails, so the walk
  // is not started twice.
  if (!started_iteration_) {
    started_iteration_ = true;
    return ::Process32FirstW(snapshot_.Get(), &entry_) != FALSE;
  }
  return ::Process32NextW(snapshot_.Get(), &entry_) != FALSE;
}

NamedProcessIterator::NamedProcessIterator(
    const FilePath::StringType& executable_name,
    const ProcessFilter* filter)
    : ProcessIterator(filter), executable_name_(executable_name) {}

NamedProcessIterator::~NamedProcessIterator() {}

// The whole name must match, and -1 marks exe_file() as null-terminated. The filter is asked only
// when the name matches.
bool NamedProcessIterator::IncludeEntry() {
  // File names compare as the file system does: ignoring case, not locale.
  return ::CompareStringOrdinal(executable_name_.c_str(),
                                static_cast<int>(executable_name_.size()),
                                entry().exe_file(), -1, TRUE) == CSTR_EQUAL &&
         ProcessIterator::IncludeEntry();
}

}  // namespace base
