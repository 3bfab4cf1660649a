// Stand-ins until the signature checks are built: see the header.

#include "desktop/windows/installer/package_fetcher/signature_check.h"

#include <stdint.h>

#include "desktop/windows/installer/service/executable_bitness.h"

namespace installer {

bool HasAuthenticodeSignatureDirectory(const base::FilePath& path,
                                       bool* has_signature) {
  *has_signature = false;
  // Still "no image" for anything that is not one, so that callers see the
  // same answers once the directory is really read.
  uint32_t not_x86 = 0;
  return GetExecutableBitness(path, &not_x86);
}

bool VerifyFileSignature(const base::FilePath& path) {
  return false;
}

}  // namespace installer
