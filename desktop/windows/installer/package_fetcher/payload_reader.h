// Finds the payload appended to an installer executable: the browser package
// (a 7z archive) or the tracking data that the download site attaches.
//
// A payload is laid out as a trailer that ends either at the end of the file
// or, in a signed file, where the certificate table begins (so that it is
// covered by the signature):
//
//   ... "ZRV" | payload (L bytes) | L (little-endian uint32) | end
//
//   PayloadReader reader(exe_path);
//   if (reader.type() == PAYLOAD_TYPE_FULL_PACKAGE)
//     reader.WritePayloadToFile(package_path);

#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PAYLOAD_READER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PAYLOAD_READER_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/files/file_path.h"
#include "base/files/memory_mapped_file.h"
#include "base/macros.h"

namespace installer {

// The values are recorded in the statistics by name and must stay stable.
enum PayloadType : int32_t {
  // No usable payload, or the file could not be mapped, or a package lies
  // outside the signed part of the file.
  PAYLOAD_TYPE_NONE = 0,
  PAYLOAD_TYPE_TRACKING_DATA = 1,
  // Tracking data handed in from outside (SetExternalTrackingData).
  PAYLOAD_TYPE_EXTERNAL_TRACKING_DATA = 2,
  PAYLOAD_TYPE_FULL_PACKAGE = 3,
  // Not a PE image whose headers lie within the file, or a certificate table
  // that cannot lie within it.
  PAYLOAD_TYPE_CORRUPTED = 4,
};

// "none", "tracking_data", "external_tracking_data", "full_package",
// "corrupted"; the empty string for any other value.
std::string PayloadTypeToString(PayloadType type);

class PayloadReader {
 public:
  // Maps |file| read-only and settles the type at once; failures show in
  // the type. The mapping lives as long as the reader.
  explicit PayloadReader(const base::FilePath& file);
  ~PayloadReader();

  PayloadType type() const { return type_; }

  // Empty for "none" and "corrupted"; the external string once it was set;
  // otherwise a copy of the payload bytes.
  std::string GetTrackingData() const;

  // Stores |data| and makes the type "external_tracking_data".
  void SetExternalTrackingData(const std::string& data);

  // Writes the payload (the package bytes, or the tracking data) to |path|,
  // creating or truncating it. False, with nothing written, for "none" and
  // "corrupted" and for a payload too long for one write; false also when
  // not every byte was written.
  [[nodiscard]] bool WritePayloadToFile(const base::FilePath& path) const;

 private:
  base::FilePath file_;
  base::MemoryMappedFile mapped_file_;
  std::string external_tracking_data_;
  uint64_t payload_length_ = 0;
  uint64_t payload_offset_ = 0;
  PayloadType type_ = PAYLOAD_TYPE_NONE;

  DISALLOW_COPY_AND_ASSIGN(PayloadReader);
};

namespace internal {

// What the constructor finds in an image: the type, and for tracking data
// and packages where the payload lies.
struct PayloadLocation {
  PayloadType type = PAYLOAD_TYPE_NONE;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// The constructor's search over the |length| bytes of an image at |data|
// (with its log lines); nothing outside them is read.
PayloadLocation LocatePayload(const uint8_t* data, size_t length);

}  // namespace internal

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PAYLOAD_READER_H_
