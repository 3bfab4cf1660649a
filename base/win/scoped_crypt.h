// Owners of the CryptoAPI objects that certificate and message code handles:
// each is released exactly once, on every path out of the scope.
//
//   base::win::ScopedCertStore store(store_handle);
//   base::win::ScopedCertContext certificate(::CertFindCertificateInStore(
//       store.get(), encoding, 0, CERT_FIND_SUBJECT_CERT, &id, nullptr));
//   if (!certificate)
//     return false;

#ifndef BASE_WIN_SCOPED_CRYPT_H_
#define BASE_WIN_SCOPED_CRYPT_H_

#include <windows.h>

#include <wincrypt.h>

#include <memory>

namespace base {
namespace win {

struct CertStoreCloser {
  void operator()(HCERTSTORE store) const { ::CertCloseStore(store, 0); }
};
typedef std::unique_ptr<void, CertStoreCloser> ScopedCertStore;

struct CryptMsgCloser {
  void operator()(HCRYPTMSG message) const { ::CryptMsgClose(message); }
};
typedef std::unique_ptr<void, CryptMsgCloser> ScopedCryptMsg;

struct CertContextFreer {
  void operator()(PCCERT_CONTEXT context) const {
    ::CertFreeCertificateContext(context);
  }
};
typedef std::unique_ptr<const CERT_CONTEXT, CertContextFreer> ScopedCertContext;

struct CertChainFreer {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const {
    ::CertFreeCertificateChain(chain);
  }
};
typedef std::unique_ptr<const CERT_CHAIN_CONTEXT, CertChainFreer>
    ScopedCertChain;

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_CRYPT_H_
