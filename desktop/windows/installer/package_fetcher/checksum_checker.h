// The SHA-256 check of a downloaded file against the checksum that the
// download service gave for it.
//
//   if (!ChecksumChecker::VerifyFileSha256(download, reply_checksum))
//     ...  // refuse the download

#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_CHECKSUM_CHECKER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_CHECKSUM_CHECKER_H_

#include <string>

namespace base {
class FilePath;
}

namespace installer {

class ChecksumChecker {
 public:
  // True when |text| has the form the download service gives a SHA-256
  // digest in: exactly 64 lowercase hexadecimal digits. A reply is refused
  // on its form before anything is downloaded for it.
  [[nodiscard]] static bool IsSha256Form(const std::string& text);

  // True when |expected| is exactly the file's SHA-256 digest written as 64
  // lowercase hexadecimal digits (no case folding, no trimming). False when
  // the file cannot be mapped (logged "Unable to read <path>").
  [[nodiscard]] static bool VerifyFileSha256(const base::FilePath& file,
                                             const std::string& expected);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_CHECKSUM_CHECKER_H_
