// Whether an executable carries an Authenticode signature, and whether that
// signature is the maker's.
//
//   bool own_exe_signed = false;
//   const bool check = !installer::HasAuthenticodeSignatureDirectory(
//                          own_exe, &own_exe_signed) ||
//                      own_exe_signed;
//   if (check && !installer::VerifyFileSignature(download))
//     ...  // refuse the download
//
// Contract: the presence probe only reads the PE headers, bounded by the
// file's size; it says nothing about validity. VerifyFileSignature accepts a
// file only when WinVerifyTrust accepts its primary signature and a signer
// named exactly as the branding's expected signer either made that primary
// signature or made a nested signature that is itself verified against this
// file: its signature, its digest of this very image, its certificate chain
// under the Authenticode chain policy and, from Windows 8 on, WinVerifyTrust
// on that signature index. A nested signature copied from another file, or
// made with any certificate that merely carries the maker's name, counts for
// nothing. None of the checks changes any state.

#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_SIGNATURE_CHECK_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_SIGNATURE_CHECK_H_

#include <windows.h>

#include <stddef.h>
#include <stdint.h>
#include <wincrypt.h>

#include <string>

#include "base/files/file_path.h"
#include "base/macros.h"

namespace installer {

// True when |path| is a PE image; |*has_signature| then tells whether its
// certificate data directory (PE32+ layout) has a non-zero size. False when
// the file cannot be mapped or is no image. |has_signature| must not be null.
[[nodiscard]] bool HasAuthenticodeSignatureDirectory(const base::FilePath& path,
                                                     bool* has_signature);

// True only when the file's embedded signature is trusted and names the
// branding's expected signer (see above for nested signatures).
[[nodiscard]] bool VerifyFileSignature(const base::FilePath& path);

// The signer-name search over one PKCS #7 message whose certificates are in
// |store|: true when one of its signers is the expected signer. Without the
// signed file at hand a nested signature cannot be verified, so only the
// message's own signers count here. Closes |store| and |message| before it
// returns.
[[nodiscard]] bool CheckSignerName(HCERTSTORE store,
                                   HCRYPTMSG message,
                                   DWORD encoding);

// The same search for the primary signature of |file|: a nested signature by
// the expected signer counts once it is verified against |file|. Closes
// |store| and |message| before it returns.
[[nodiscard]] bool CheckSignerName(HCERTSTORE store,
                                   HCRYPTMSG message,
                                   DWORD encoding,
                                   const base::FilePath& file);

// The trust decision on the certificate chain of a nested signer, which
// WinVerifyTrust does not make before Windows 8.
class SignerChainPolicy {
 public:
  virtual ~SignerChainPolicy() {}

  // 0 when the chain of |signer|, with intermediates from |store|, passes
  // the Authenticode chain policy; otherwise the policy's error.
  virtual DWORD CheckChain(PCCERT_CONTEXT signer, HCERTSTORE store) = 0;
};

// The process's policy: CertGetCertificateChain and
// CertVerifyCertificateChainPolicy, unless a test has put another in place.
SignerChainPolicy* GetSignerChainPolicy();

// Makes GetSignerChainPolicy() return |policy| for the life of the object.
// For tests; not thread-safe against concurrent overrides.
class ScopedSignerChainPolicyForTesting {
 public:
  explicit ScopedSignerChainPolicyForTesting(SignerChainPolicy* policy);
  ~ScopedSignerChainPolicyForTesting();

 private:
  SignerChainPolicy* previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedSignerChainPolicyForTesting);
};

namespace internal {

// The Authenticode digest of the PE image (PE32 or PE32+) in the |length|
// bytes at |data|, as a signature's SHA-256 statement about it holds it:
// the file up to its certificate table without the optional header's
// CheckSum and the table's directory entry, then whatever follows the table.
// Empty when the headers or the table do not lie inside the bytes.
std::string ComputePeImageSha256(const uint8_t* data, size_t length);

}  // namespace internal

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_SIGNATURE_CHECK_H_
