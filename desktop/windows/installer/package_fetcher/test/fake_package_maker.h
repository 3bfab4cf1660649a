// Copies of the fake package program (fake_package.exe, built beside the
// setup executable) configured for a test: the version and stream it
// answers, the exit code of its self-extraction, and optionally a 7z
// package appended in the installer's payload trailer.
//
//   FakePackageConfig config;
//   config.version = "1.0";
//   ASSERT_TRUE(MakeFakePackage(path, config, archive_bytes));
//
// Also the small helpers that the package tests share: the checksum and
// body of what the loopback server serves, and an owner without UI.

#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_TEST_FAKE_PACKAGE_MAKER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_TEST_FAKE_PACKAGE_MAKER_H_

#include <string>

#include "base/files/file_path.h"

namespace installer {

// The defaults are what the program answers without a configuration: the
// installer's own internal version and stream, and exit code 0.
struct FakePackageConfig {
  FakePackageConfig();

  std::string version;
  std::string stream;
  int exit_code = 0;
};

// bin\fake_package.exe of the build (ZORVI_BIN_DIR).
base::FilePath GetFakePackagePath();

// The configuration text that the program reads from its own file.
std::string FakePackageConfigText(const FakePackageConfig& config);

// |executable| with |payload| appended as the installer's payload trailer:
// zero padding, "ZRV", the payload, its length (32-bit little-endian). The
// padding makes the length a multiple of |align| (8 for a file that is
// signed afterwards, whose certificate table must follow the trailer).
std::string AppendPayloadTrailer(const std::string& executable,
                                 const std::string& payload,
                                 size_t align = 8);

// Writes to |path| the fake package program with the configuration text
// of |config| appended and then, when |package| is not empty, |package| in
// the payload trailer. False when the program cannot be read or the copy
// written.
[[nodiscard]] bool MakeFakePackage(const base::FilePath& path,
                                   const FakePackageConfig& config,
                                   const std::string& package = std::string());

// The SHA-256 of |data| as the download service writes it: 64 lowercase
// hexadecimal digits.
std::string Sha256(const std::string& data);

// |data| as a JSON string literal whose characters are its bytes: the
// loopback server sends a body's characters as Latin-1.
std::string JsonBytes(const std::string& data);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_TEST_FAKE_PACKAGE_MAKER_H_
