#include "desktop/windows/installer/package_fetcher/checksum_checker.h"

#include "base/files/file_path.h"

namespace installer {

// Placeholder until the check is built: nothing verifies.
bool ChecksumChecker::VerifyFileSha256(const base::FilePath& file,
                                       const std::string& expected) {
  return false;
}

}  // namespace installer
