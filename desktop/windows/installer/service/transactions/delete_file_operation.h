#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_DELETE_FILE_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_DELETE_FILE_OPERATION_H_

#include <windows.h>

#include <memory>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/strings/string16.h"
#include "base/time/time.h"
#include "desktop/windows/installer/service/transactions/operation.h"

namespace installer {

struct SecurityInfo;

// Deletes a file (or folder) in two stages: Do() renames it aside to
// "<path>.<seconds since 1970>.old" beside it, the commit removes that copy
// (or, when it cannot, schedules its removal at the next restart), and a
// rollback renames it back. A missing path is nothing to do. Access that the
// rename needed is granted until the file is removed for good, and taken
// back when it stays.
class DeleteFileOperation : public Operation {
 public:
  // With |check_in_use|, an .exe or .dll that a process runs or has loaded
  // makes Do() fail and stay where it is. With |remove_empty_parents|, the
  // commit also removes the file's folder and its ancestors as long as they
  // are empty.
  DeleteFileOperation(const base::FilePath& path,
                      bool check_in_use,
                      bool remove_empty_parents);
  // The same, but with |remove_empty_parents| the folders go only below
  // |parents_top|, never |parents_top| itself: the file was reached from
  // there. In both forms the removal stops at a folder that is a link.
  DeleteFileOperation(const base::FilePath& path,
                      bool check_in_use,
                      bool remove_empty_parents,
                      const base::FilePath& parents_top);
  ~DeleteFileOperation() override;

  // Operation:
  bool Do(OperationList* sub_ops) override;
  void Rollback() override;

  // Whether |name| is a name Do() gives a file named |original| (both
  // without their folder) when it moves it aside: |original|, ".", decimal
  // digits, ".old". Case is ignored, as the file system ignores it.
  static bool IsSetAsideName(const base::string16& name,
                             const base::string16& original);
  // The other way round: whether |name| is a name Do() gives some file, and
  // then that file's name in |*original| and the seconds, as written, in
  // |*seconds|. One reading only: the seconds are the digits before ".old",
  // |*original| all that comes before them and their ".", never empty.
  [[nodiscard]] static bool ParseSetAsideName(const base::string16& name,
                                              base::string16* original,
                                              base::string16* seconds);

  const base::FilePath& path() const { return path_; }
  // The name the file was moved to; empty until Do() chose it.
  const base::FilePath& moved_path() const { return moved_path_; }
  bool done() const { return done_; }

  // Makes the temporary names use |now| instead of the system clock for the
  // life of the object. For tests.
  class ScopedClockForTesting {
   public:
    explicit ScopedClockForTesting(base::Time (*now)());
    ~ScopedClockForTesting();

   private:
    base::Time (*const previous_)();

    DISALLOW_COPY_AND_ASSIGN(ScopedClockForTesting);
  };

 private:
  // Removes the moved-aside file for good.
  void Commit();

  // Renames the moved-aside file back; false with the last error set when
  // that fails.
  [[nodiscard]] bool MoveBack();

  // Gives the file, now found at |where|, the security it had before Do()
  // widened it, if Do() did.
  void RestoreAccess(const base::FilePath& where);

  const base::FilePath path_;
  base::FilePath moved_path_;
  bool done_;
  const bool check_in_use_;
  const bool remove_empty_parents_;
  // Empty: up to the drive root.
  const base::FilePath parents_top_;
  // The file's security before a temporary grant.
  std::unique_ptr<SecurityInfo> security_;

  DISALLOW_COPY_AND_ASSIGN(DeleteFileOperation);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_DELETE_FILE_OPERATION_H_
