#include "desktop/windows/installer/package_fetcher/checksum_checker.h"

#include <stdint.h>

#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

class ChecksumCheckerTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  base::FilePath WriteFile(const std::string& contents) {
    const base::FilePath path = temp_dir_.GetPath().Append(L"file.bin");
    EXPECT_EQ(static_cast<int>(contents.size()),
              base::WriteFile(path, contents.data(),
                              static_cast<int>(contents.size())));
    return path;
  }

  base::ScopedTempDir temp_dir_;
};

// The SHA-256 examples of FIPS 180-4 (one and two blocks) and a message
// that fills a block so that the length needs another.
TEST_F(ChecksumCheckerTest, AcceptsTheDigestOfStandardVectors) {
  struct Case {
    std::string message;
    std::string digest;
  } const cases[] = {
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(64, 'a'),
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const base::FilePath file = WriteFile(c.message);
    EXPECT_TRUE(ChecksumChecker::VerifyFileSha256(file, c.digest));
  }
}

// The service's text is compared as it is: no case folding, no trimming,
// and another digest or a prefix of the right one is refused.
TEST_F(ChecksumCheckerTest, RefusesAnyOtherText) {
  const base::FilePath file = WriteFile("abc");
  const std::string digest =
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string refused[] = {
      "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
      " " + digest,
      digest + " ",
      digest + "\n",
      digest.substr(0, 63),
      "",
      "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ChecksumChecker::VerifyFileSha256(file, text));
  }
}

// The form alone, as a reply is judged before its package is downloaded.
TEST(ChecksumFormTest, OnlySixtyFourLowercaseHexDigits) {
  const std::string digest =
      "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  struct Case {
    std::string text;
    bool accepted;
  } const cases[] = {
      {digest, true},
      {std::string(64, 'f'), true},
      {"0123456789ABCDEF" + digest.substr(16), false},
      {digest.substr(0, 63), false},
      {digest + "0", false},
      {digest.substr(0, 63) + "g", false},
      {digest.substr(0, 63) + " ", false},
      {digest.substr(0, 63) + '\0', false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.accepted, ChecksumChecker::IsSha256Form(c.text));
  }
}

TEST_F(ChecksumCheckerTest, MissingFileIsLoggedAndRefused) {
  const base::FilePath missing = temp_dir_.GetPath().Append(L"missing.bin");
  base::ScopedLogCapture log(logging::LOG_ERROR);
  EXPECT_FALSE(ChecksumChecker::VerifyFileSha256(
      missing,
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
  EXPECT_TRUE(
      log.Contains("Unable to read " + std::string(missing.value().begin(),
                                                   missing.value().end())));
}

// The FIPS 180-4 long message (a million 'a'), and five megabytes that are
// no repetition of one block (bytes counting modulo 251; digest from another
// SHA-256 implementation): the whole mapping is hashed, not a prefix.
TEST_F(ChecksumCheckerTest, AcceptsTheDigestOfLargerFiles) {
  std::string counting(5u << 20, '\0');
  for (size_t i = 0; i < counting.size(); ++i)
    counting[i] = static_cast<char>(i % 251);
  struct Case {
    std::string contents;
    std::string digest;
  } const cases[] = {
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {counting,
       "16b632f11cf950dda67dc4c184a3f9e0aa1ffa4c18927bb8977e7da97ca25bca"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents.size());
    const base::FilePath file = WriteFile(c.contents);
    EXPECT_TRUE(ChecksumChecker::VerifyFileSha256(file, c.digest));
    // One byte less is another file.
    const base::FilePath shorter = WriteFile(c.contents.substr(1));
    EXPECT_FALSE(ChecksumChecker::VerifyFileSha256(shorter, c.digest));
  }
}

}  // namespace
}  // namespace installer
