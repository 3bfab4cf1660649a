/*
 * Reads both files into memory before writing anything, so each refusal in Do() comes while the
 * destination is still untouched. Do() leaves three things for Rollback(): whether the write
 * succeeded, whether a file was there before, and that file's text. It adds nothing to the list of
 * sub-operations.
 */
#include "desktop/windows/installer/service/transactions/copy_small_file_operation.h"

#include <windows.h>

#include "base/files/file_util.h"
#include "base/files/important_file_writer.h"
#include "base/logging.h"

namespace installer {

CopySmallFileOperation::CopySmallFileOperation(
    const base::FilePath& source,
    const base::FilePath& destination,
    size_t max_size)
    : source_(source), destination_(destination), max_size_(max_size) {}

CopySmallFileOperation::~CopySmallFileOperation() {}

bool CopySmallFileOperation::Do(OperationList* sub_ops) {
  LOG(INFO) << "Copying " << source_.value() << " over "
            << destination_.value();
  std::string text;
  if (!base::ReadFileToStringWithMaxSize(source_, &text, max_size_)) {
    LOG(ERROR) << "Cannot read " << source_.value() << " (at most " << max_size_
               << " bytes)";
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(destination_.value().c_str());
  replaced_ = attributes != INVALID_FILE_ATTRIBUTES;
  // The size limit applies to the old text as well: with a limit of 8 bytes, a 9-byte destination
  // is refused even if the source is tiny.
  if (replaced_ && ((attributes & (FILE_ATTRIBUTE_DIRECTORY |
                                   FILE_ATTRIBUTE_REPARSE_POINT)) ||
                    !base::ReadFileToStringWithMaxSize(destination_, &previous_,
                                                       max_size_))) {
    LOG(ERROR) << "Not replacing " << destination_.value()
               << ": it could not be put back (a folder, a link, unreadable "
                  "or larger than "
               << max_size_ << " bytes)";
    return false;
  }
  // The error is still the one from GetFileAttributesW(), because the condition above stops at its
  // first operand when nothing was found. A missing parent folder gives ERROR_PATH_NOT_FOUND and
  // so fails here.
  if (!replaced_ && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    PLOG(ERROR) << "Cannot look at " << destination_.value();
    return false;
  }
  done_ = base::ImportantFileWriter::WriteFileAtomically(
      destination_, text, base::ImportantFileWriter::TempFile::kOwnedName);
  return done_;
}

void CopySmallFileOperation::Rollback() {
  if (!done_)
    return;
  done_ = false;
  // The choice rests on replaced_, not on the text: an earlier file that was empty is written back
  // empty, not deleted.
  const bool put_back =
      replaced_ ? base::ImportantFileWriter::WriteFileAtomically(
                      destination_, previous_,
                      base::ImportantFileWriter::TempFile::kOwnedName)
                : base::DeleteFile(destination_, /*recursive=*/false);
  if (!put_back)
    LOG(WARNING) << "Could not put back " << destination_.value();
}

}  // namespace installer
