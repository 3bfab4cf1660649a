// Copies a small file over its destination in one step, setting nothing
// aside beside it: the destination's earlier text is kept in memory, and a
// rollback writes it back (or removes the copy where there was none). For a
// file whose earlier version no name beside it may keep, as a copy named
// "<name>.<seconds>.old" that a user's file of that form could be taken for.
//
//   ExecuteOperation(&done, std::make_unique<CopySmallFileOperation>(
//                               package.Append(name), folder.Append(name),
//                               kMaxSize));
//
// Both writes go through the destination's owned temporary file
// (base::ImportantFileWriter::TempFile::kOwnedName): a process ended half
// way leaves the old file or the new one, and at most that temporary file,
// which whoever owns the folder removes by its name.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_COPY_SMALL_FILE_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_COPY_SMALL_FILE_OPERATION_H_

#include <stddef.h>

#include <string>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "desktop/windows/installer/service/transactions/operation.h"

namespace installer {

class CopySmallFileOperation : public Operation {
 public:
  // The source and the file at |destination| are read whole, each up to
  // |max_size| bytes. Do() fails, with the destination untouched, when
  // either is larger or cannot be read, and when the destination is a
  // folder or a link: what could not be put back is never replaced. The
  // destination's folder must exist.
  CopySmallFileOperation(const base::FilePath& source,
                         const base::FilePath& destination,
                         size_t max_size);
  ~CopySmallFileOperation() override;

  // Operation:
  bool Do(OperationList* sub_ops) override;
  void Rollback() override;

 private:
  const base::FilePath source_;
  const base::FilePath destination_;
  const size_t max_size_;
  bool done_ = false;
  // Whether a file was at the destination, and its text.
  bool replaced_ = false;
  std::string previous_;

  DISALLOW_COPY_AND_ASSIGN(CopySmallFileOperation);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_COPY_SMALL_FILE_OPERATION_H_
