/*
 * Builds the fake package files that the tests hand to the fetcher, and the checksum and JSON text
 * for what a test server sends. MakeFakePackage() reads the prebuilt program, appends the
 * configuration text and then, when there is a package, the payload trailer. The trailer goes last
 * so that its length field ends the file.
 */
#include "desktop/windows/installer/package_fetcher/test/fake_package_maker.h"

#include <stdint.h>

#include <memory>

#include "base/files/file_util.h"
#include "base/strings/stringprintf.h"
#include "base/test/test_source_root.h"
#include "crypto/secure_hash.h"
#include "desktop/windows/installer/branding.h"

namespace installer {

FakePackageConfig::FakePackageConfig()
    : version(GetInternalVersion()), stream(GetStreamName()) {}

base::FilePath GetFakePackagePath() {
  return base::GetTestBinDir().Append(L"fake_package.exe");
}

std::string FakePackageConfigText(const FakePackageConfig& config) {
  return base::StringPrintf("ZORVI-FAKE-PACKAGE{version=%s;stream=%s;exit=%d;}",
                            config.version.c_str(), config.stream.c_str(),
                            config.exit_code);
}

std::string AppendPayloadTrailer(const std::string& executable,
                                 const std::string& payload,
                                 size_t align) {
  const uint32_t length = static_cast<uint32_t>(payload.size());
  std::string trailer = "ZRV" + payload;
  for (int shift = 0; shift < 32; shift += 8)
    trailer.push_back(static_cast<char>((length >> shift) & 0xFF));
  // The zeros go before the trailer, so that nothing follows the length field. A program of 100
  // bytes and a payload of 10 make 100 + 17 = 117, and 3 zeros bring that to 120. The outer modulo
  // turns a full |align| into 0 when the sum fits already. |align| must not be 0.
  const size_t padding =
      (align - (executable.size() + trailer.size()) % align) % align;
  return executable + std::string(padding, '\0') + trailer;
}

bool MakeFakePackage(const base::FilePath& path,
                     const FakePackageConfig& config,
                     const std::string& package) {
  std::string program;
  if (!base::ReadFileToString(GetFakePackagePath(), &program))
    return false;
  program += FakePackageConfigText(config);
  if (!package.empty())
    program = AppendPayloadTrailer(program, package);
  // A short write is a failure too: the count written must equal the whole size.
  return base::WriteFile(path, program.data(),
                         static_cast<int>(program.size())) ==
         static_cast<int>(program.size());
}

std::string Sha256(const std::string& data) {
  std::unique_ptr<crypto::SecureHash> hash(
      crypto::SecureHash::Create(crypto::SecureHash::SHA256));
  hash->Update(data.data(), data.size());
  unsigned char digest[32];
  hash->Finish(digest, sizeof(digest));
  std::string text;
  for (unsigned char byte : digest)
    text += base::StringPrintf("%02x", byte);
  return text;
}

std::string JsonBytes(const std::string& data) {
  std::string text = "\"";
  text.reserve(data.size() * 2);
  for (unsigned char c : data) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
      text.push_back(static_cast<char>(c));
    else
      text += base::StringPrintf("\\u%04x", c);
  }
  return text + "\"";
}

}  // namespace installer
