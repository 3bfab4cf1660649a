#ifndef CRYPTO_SECURE_HASH_H_
#define CRYPTO_SECURE_HASH_H_

#include <stddef.h>

#include <memory>

#include "base/macros.h"

namespace crypto {

// An incremental message digest: feed it data with Update(), then take the
// digest with Finish().
class SecureHash {
 public:
  enum Algorithm {
    SHA256 = 0,
  };

  virtual ~SecureHash() {}

  // A new hash of |type|; null for an algorithm that is not implemented.
  static std::unique_ptr<SecureHash> Create(Algorithm type);

  virtual void Update(const void* input, size_t len) = 0;
  // Completes the digest and writes its first min(|len|, GetHashLength())
  // bytes to |output|.
  virtual void Finish(void* output, size_t len) = 0;
  virtual size_t GetHashLength() const = 0;

  // A copy of the running state; both go on independently.
  virtual std::unique_ptr<SecureHash> Clone() const = 0;

 protected:
  SecureHash() {}

 private:
  DISALLOW_COPY_AND_ASSIGN(SecureHash);
};

}  // namespace crypto

#endif  // CRYPTO_SECURE_HASH_H_
