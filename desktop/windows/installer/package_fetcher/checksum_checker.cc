/*
 * Maps the whole file, hashes it in one update and compares the digest as lowercase hex text; the
 * form check is separate and keeps no state, so a malformed checksum passed straight to the
 * comparison simply fails to match.
 */
#include "desktop/windows/installer/package_fetcher/checksum_checker.h"

#include <stdint.h>

#include <memory>

#include "base/files/file_path.h"
#include "base/files/memory_mapped_file.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "crypto/secure_hash.h"
#include "crypto/sha2.h"

namespace installer {

bool ChecksumChecker::IsSha256Form(const std::string& text) {
  // Two digits per byte, 2 * 32 = 64. Without this test an empty text would pass, as the loop
  // would find nothing to refuse.
  if (text.size() != 2 * crypto::kSHA256Length)
    return false;
  for (char c : text) {
    // A general hex digit test would also let 'A' to 'F' through, which the comparison in
    // VerifyFileSha256 can never match.
    if (!base::IsAsciiDigit(c) && !(c >= 'a' && c <= 'f'))
      return false;
  }
  return true;
}

bool ChecksumChecker::VerifyFileSha256(const base::FilePath& file,
                                       const std::string& expected) {
  base::MemoryMappedFile mapped;
  if (!mapped.Initialize(file)) {
    LOG(ERROR) << "Unable to read " << file.value();
    return false;
  }
  std::unique_ptr<crypto::SecureHash> hash(
      crypto::SecureHash::Create(crypto::SecureHash::SHA256));
  hash->Update(mapped.data(), mapped.length());
  uint8_t digest[crypto::kSHA256Length];
  hash->Finish(digest, sizeof(digest));

  // HexEncode writes uppercase digits; the service sends lowercase ones.
  return base::ToLowerASCII(base::HexEncode(digest, sizeof(digest))) ==
         expected;
}

}  // namespace installer
