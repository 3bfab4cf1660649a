// Whether an executable carries an Authenticode signature, and whether the
// signature is one of the product's.
//
//   bool has_signature = false;
//   if (installer::HasAuthenticodeSignatureDirectory(exe, &has_signature) &&
//       !has_signature) {
//     ...  // an unsigned build: nothing it starts is checked
//   }
//
// This build checks no signatures yet: every image reports an empty
// certificate directory and no file verifies. Callers skip the checks for
// an unsigned running executable, so the answers keep them consistent.

#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_SIGNATURE_CHECK_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_SIGNATURE_CHECK_H_

#include "base/files/file_path.h"

namespace installer {

// True when |path| is a PE image; |*has_signature| then tells whether its
// certificate data directory is non-empty. False when the file cannot be
// read or is no image.
[[nodiscard]] bool HasAuthenticodeSignatureDirectory(const base::FilePath& path,
                                                     bool* has_signature);

// True only when the file's embedded signature is trusted and names the
// branding's expected signer.
[[nodiscard]] bool VerifyFileSignature(const base::FilePath& path);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_SIGNATURE_CHECK_H_
