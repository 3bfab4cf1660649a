/*
 * Puts OpenSSL's incremental SHA-256 behind SecureHash. Create() hands out an object owning one
 * context, which Update() feeds in place and Finish() finalizes, so Finish() comes once and last.
 * Clone() forks the running context.
 */
#include "crypto/secure_hash.h"

#include <string.h>

// The classic SHA-256 calls are the digest interface this class wraps.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "base/logging.h"

namespace crypto {

namespace {

class SecureHashSHA256 : public SecureHash {
 public:
  SecureHashSHA256() { SHA256_Init(&ctx_); }

  SecureHashSHA256(const SecureHashSHA256& other) : SecureHash() {
    // The context is a flat struct without pointers, so a byte copy duplicates the whole state.
    memcpy(&ctx_, &other.ctx_, sizeof(ctx_));
  }

  // The context holds message bytes; do not leave them in freed memory.
  ~SecureHashSHA256() override { OPENSSL_cleanse(&ctx_, sizeof(ctx_)); }

  void Update(const void* input, size_t len) override {
    SHA256_Update(&ctx_, input, len);
  }

  void Finish(void* output, size_t len) override {
    if (len >= SHA256_DIGEST_LENGTH) {
      SHA256_Final(static_cast<unsigned char*>(output), &ctx_);
      return;
    }
    // SHA256_Final writes 32 bytes whatever |len| is, so a shorter request goes through a local
    // buffer: for 16, bytes 0 to 15 are copied out.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_Final(digest, &ctx_);
    memcpy(output, digest, len);
    OPENSSL_cleanse(digest, sizeof(digest));
  }

  size_t GetHashLength() const override { return SHA256_DIGEST_LENGTH; }

  std::unique_ptr<SecureHash> Clone() const override {
    return std::unique_ptr<SecureHash>(new SecureHashSHA256(*this));
  }

 private:
  SHA256_CTX ctx_;
};

}  // namespace

// static
std::unique_ptr<SecureHash> SecureHash::Create(Algorithm algorithm) {
  switch (algorithm) {
    case SHA256:
      return std::unique_ptr<SecureHash>(new SecureHashSHA256());
    default:
      LOG(ERROR) << "NOT IMPLEMENTED";
      return nullptr;
  }
}

}  // namespace crypto
