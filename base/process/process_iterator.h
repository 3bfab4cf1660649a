#ifndef BASE_PROCESS_PROCESS_ITERATOR_H_
#define BASE_PROCESS_PROCESS_ITERATOR_H_

#include <windows.h>

#include <tlhelp32.h>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/process/process_handle.h"
#include "base/win/scoped_handle.h"

namespace base {

// One running process as the system's process list shows it.
struct ProcessEntry : public PROCESSENTRY32W {
  ProcessId pid() const { return th32ProcessID; }
  ProcessId parent_pid() const { return th32ParentProcessID; }
  // The executable's file name, without its folder.
  const wchar_t* exe_file() const { return szExeFile; }
};

// Decides which processes an iterator returns.
class ProcessFilter {
 public:
  virtual bool Includes(const ProcessEntry& entry) const = 0;

 protected:
  virtual ~ProcessFilter() = default;
};

// Walks a snapshot of the running processes taken at construction.
//
//   NamedProcessIterator iter(L"launcher.exe", nullptr);
//   while (const ProcessEntry* entry = iter.NextProcessEntry())
//     ...
class ProcessIterator {
 public:
  // |filter| may be null (every process) and must outlive the iterator.
  explicit ProcessIterator(const ProcessFilter* filter);
  virtual ~ProcessIterator();

  // The next accepted process, or null when the snapshot is exhausted. The
  // entry is valid until the next call.
  const ProcessEntry* NextProcessEntry();

 protected:
  // Whether the current entry is returned: by default when there is no
  // filter or the filter accepts it.
  virtual bool IncludeEntry();
  const ProcessEntry& entry() const { return entry_; }

 private:
  // Moves to the first or next process of the snapshot.
  bool CheckForNextProcess();

  win::ScopedHandle snapshot_;
  bool started_iteration_;
  ProcessEntry entry_;
  const ProcessFilter* filter_;

  DISALLOW_COPY_AND_ASSIGN(ProcessIterator);
};

// The processes whose executable file name equals |executable_name|,
// ignoring case, and which the filter accepts.
class NamedProcessIterator : public ProcessIterator {
 public:
  NamedProcessIterator(const FilePath::StringType& executable_name,
                       const ProcessFilter* filter);
  ~NamedProcessIterator() override;

 protected:
  bool IncludeEntry() override;

 private:
  FilePath::StringType executable_name_;

  DISALLOW_COPY_AND_ASSIGN(NamedProcessIterator);
};

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_ITERATOR_H_
