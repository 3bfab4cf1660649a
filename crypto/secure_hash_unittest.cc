/*
 * Tests SecureHash through its public interface: digests against known values, the output length
 * rule of Finish(), the independence of clones, and the answer to an unknown algorithm. The
 * expected digest of "abc" is shared by several tests, which reach that message by different
 * routes. The last test swaps in a log handler that reports through globals.
 */
#include "crypto/secure_hash.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/logging.h"
#include "gtest/gtest.h"

namespace crypto {
namespace {

std::string Hex(const unsigned char* bytes, size_t len) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < len; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 15]);
  }
  return hex;
}

// Hashes |data| in pieces of |update_size|, which must not be 0 or the loop would not advance.
// Empty data makes no Update() call at all, so it tests Finish() on a fresh hash.
std::string Sha256Hex(const std::string& data, size_t update_size) {
  std::unique_ptr<SecureHash> hash(SecureHash::Create(SecureHash::SHA256));
  for (size_t offset = 0; offset < data.size(); offset += update_size)
    hash->Update(data.data() + offset,
                 std::min(update_size, data.size() - offset));
  unsigned char digest[32];
  hash->Finish(digest, sizeof(digest));
  return Hex(digest, sizeof(digest));
}

const char kAbcDigest[] =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(SecureHashTest, KnownDigests) {
  struct Case {
    std::string input;
    const char* expected;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", kAbcDigest},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // SHA-256 works on 64-byte blocks: pieces of 63 keep straddling block borders, while 65536
    // takes the short inputs whole and the million bytes in 16 updates, the last of 16960 bytes.
    for (size_t update_size : {size_t{1}, size_t{63}, size_t{65536}}) {
      // Leaves out a million one-byte updates, which would only cost time.
      if (c.input.size() > 100000 && update_size == 1)
        continue;
      EXPECT_EQ(c.expected, Sha256Hex(c.input, update_size))
          << c.input.size() << " in pieces of " << update_size;
    }
  }
}

TEST(SecureHashTest, ShortFinishWritesOnlyWhatFits) {
  std::unique_ptr<SecureHash> hash(SecureHash::Create(SecureHash::SHA256));
  EXPECT_EQ(32u, hash->GetHashLength());
  hash->Update("abc", 3);
  unsigned char out[40];
  // The fill value marks bytes that Finish() did not touch.
  memset(out, 0xEE, sizeof(out));
  hash->Finish(out, 16);
  // 16 bytes are 32 hex digits, so the first half of the known digest is expected.
  EXPECT_EQ(std::string(kAbcDigest, 32), Hex(out, 16));
  for (size_t i = 16; i < sizeof(out); ++i)
    ASSERT_EQ(0xEE, out[i]) << i;

  // A longer buffer gets the 32 bytes and nothing more.
  hash = SecureHash::Create(SecureHash::SHA256);
  hash->Update("abc", 3);
  memset(out, 0xEE, sizeof(out));
  hash->Finish(out, sizeof(out));
  EXPECT_EQ(kAbcDigest, Hex(out, 32));
  EXPECT_EQ(0xEE, out[32]);
}

TEST(SecureHashTest, CloneGoesOnIndependently) {
  std::unique_ptr<SecureHash> first(SecureHash::Create(SecureHash::SHA256));
  first->Update("ab", 2);
  // Cloned in the middle of a message, so the copy must carry the "ab" already fed for both to
  // arrive at "abc".
  std::unique_ptr<SecureHash> second = first->Clone();
  ASSERT_TRUE(second);
  EXPECT_EQ(32u, second->GetHashLength());

  first->Update("c", 1);
  second->Update("c", 1);
  unsigned char a[32], b[32];
  first->Finish(a, sizeof(a));
  second->Finish(b, sizeof(b));
  EXPECT_EQ(kAbcDigest, Hex(a, 32));
  EXPECT_EQ(kAbcDigest, Hex(b, 32));

  // Feeding one does not change the other.
  first = SecureHash::Create(SecureHash::SHA256);
  first->Update("ab", 2);
  second = first->Clone();
  // The clone is fed first, so shared state would spoil the digest of |first|.
  second->Update("xyz", 3);
  first->Update("c", 1);
  first->Finish(a, sizeof(a));
  EXPECT_EQ(kAbcDigest, Hex(a, 32));
}

int g_error_lines = 0;
std::string g_last_line;

// Counts errors and keeps the text of the last one. Returning true marks a message as handled, so
// the expected error stays out of the test's output.
bool CountErrors(int severity,
                 const char* file,
                 int line,
                 size_t message_start,
                 const std::string& str) {
  if (severity == logging::LOG_ERROR) {
    ++g_error_lines;
    g_last_line = str.substr(message_start);
  }
  return true;
}

TEST(SecureHashTest, UnknownAlgorithmIsNullAndLogged) {
  g_error_lines = 0;
  logging::LogMessageHandlerFunction previous = logging::GetLogMessageHandler();
  logging::SetLogMessageHandler(&CountErrors);
  // SHA256 is 0 and the only enumerator, so 1 takes the default branch of Create().
  std::unique_ptr<SecureHash> hash(
      SecureHash::Create(static_cast<SecureHash::Algorithm>(1)));
  // Restored before the checks, so that their own messages are logged normally.
  logging::SetLogMessageHandler(previous);
  EXPECT_EQ(nullptr, hash);
  EXPECT_EQ(1, g_error_lines);
  EXPECT_NE(std::string::npos, g_last_line.find("NOT IMPLEMENTED"))
      << g_last_line;
}

}  // namespace
}  // namespace crypto
