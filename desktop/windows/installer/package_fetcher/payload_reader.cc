#include "desktop/windows/installer/package_fetcher/payload_reader.h"

#include <windows.h>

#include <string.h>

#include <limits>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/win/pe_image_header.h"

namespace installer {

namespace {

// Where the certificate table's entry of the data directory (index 4) lies,
// counted from the PE signature: signature (4) + file header (20) + the
// optional header's fields before its data directory (96 for PE32, 112 for
// PE32+) + four entries of 8 bytes.
const uint64_t kSecurityEntryPe32 = 0x98;
const uint64_t kSecurityEntryPe32Plus = 0xA8;

const char kMagic[] = {'Z', 'R', 'V'};
const uint8_t k7zSignature[] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
// The shortest trailer: the magic and the length field around an empty
// payload. A certificate table that starts earlier cannot have one in front
// of it.
const uint64_t kMinTrailerSize = sizeof(kMagic) + sizeof(uint32_t);

// Looks for a trailer whose length field ends at |end|, setting |location|'s
// offset and length when found. Every byte it compares lies between the
// start of |data| and |end|; an |end| past |length| finds nothing.
bool FindTrailer(const uint8_t* data,
                 size_t length,
                 uint64_t end,
                 internal::PayloadLocation* location) {
  if (end < kMinTrailerSize)
    return false;
  const uint64_t length_field = end - sizeof(uint32_t);
  uint32_t payload_length = 0;
  if (!base::win::ReadImageValue(data, length, length_field, &payload_length)) {
    return false;
  }
  location->length = payload_length;
  if (payload_length > length_field - sizeof(kMagic)) {
    VLOG(1) << "Could not find a valid starting position";
    return false;
  }
  const uint64_t offset = length_field - payload_length;
  if (memcmp(data + offset - sizeof(kMagic), kMagic, sizeof(kMagic)) != 0) {
    VLOG(1) << "Payload data invalid";
    return false;
  }
  location->offset = offset;
  return true;
}

}  // namespace

std::string PayloadTypeToString(PayloadType type) {
  switch (type) {
    case PAYLOAD_TYPE_NONE:
      return "none";
    case PAYLOAD_TYPE_TRACKING_DATA:
      return "tracking_data";
    case PAYLOAD_TYPE_EXTERNAL_TRACKING_DATA:
      return "external_tracking_data";
    case PAYLOAD_TYPE_FULL_PACKAGE:
      return "full_package";
    case PAYLOAD_TYPE_CORRUPTED:
      return "corrupted";
  }
  return std::string();
}

PayloadReader::PayloadReader(const base::FilePath& file) : file_(file) {
  LOG(INFO) << "Reading Payload";
  if (!mapped_file_.Initialize(file_)) {
    LOG(ERROR) << "Could not initialize memory mapped file";
    return;
  }
  const internal::PayloadLocation location =
      internal::LocatePayload(mapped_file_.data(), mapped_file_.length());
  payload_length_ = location.length;
  payload_offset_ = location.offset;
  type_ = location.type;
}

PayloadReader::~PayloadReader() = default;

std::string PayloadReader::GetTrackingData() const {
  switch (type_) {
    case PAYLOAD_TYPE_EXTERNAL_TRACKING_DATA:
      return external_tracking_data_;
    case PAYLOAD_TYPE_TRACKING_DATA:
    case PAYLOAD_TYPE_FULL_PACKAGE:
      return std::string(
          reinterpret_cast<const char*>(mapped_file_.data()) + payload_offset_,
          static_cast<size_t>(payload_length_));
    case PAYLOAD_TYPE_NONE:
    case PAYLOAD_TYPE_CORRUPTED:
      break;
  }
  return std::string();
}

void PayloadReader::SetExternalTrackingData(const std::string& data) {
  external_tracking_data_ = data;
  type_ = PAYLOAD_TYPE_EXTERNAL_TRACKING_DATA;
}

bool PayloadReader::WritePayloadToFile(const base::FilePath& path) const {
  if (type_ == PAYLOAD_TYPE_NONE || type_ == PAYLOAD_TYPE_CORRUPTED)
    return false;
  // A package is written straight from the mapping; tracking data is small
  // and goes through its string.
  std::string tracking_data;
  const char* data = nullptr;
  uint64_t size = 0;
  if (type_ == PAYLOAD_TYPE_FULL_PACKAGE) {
    data = reinterpret_cast<const char*>(mapped_file_.data()) + payload_offset_;
    size = payload_length_;
  } else {
    tracking_data = GetTrackingData();
    data = tracking_data.data();
    size = tracking_data.size();
  }
  // base::WriteFile counts in a signed 32-bit int.
  if (size > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
    LOG(ERROR) << "Payload of " << size << " bytes is too long to be written";
    return false;
  }
  LOG(INFO) << "Writing payload to file " << path.AsUTF8Unsafe();
  const int written = base::WriteFile(path, data, static_cast<int>(size));
  return written == static_cast<int>(size);
}

namespace internal {

PayloadLocation LocatePayload(const uint8_t* data, size_t length) {
  PayloadLocation corrupted;
  corrupted.type = PAYLOAD_TYPE_CORRUPTED;

  // A header field that does not lie wholly inside the file makes the
  // image corrupted.
  uint32_t pe_offset = 0;
  uint16_t machine = 0;
  if (!base::win::ReadPeHeader(data, length, &pe_offset, &machine))
    return corrupted;
  const uint64_t entry_position =
      uint64_t{pe_offset} + (machine == IMAGE_FILE_MACHINE_I386
                                 ? kSecurityEntryPe32
                                 : kSecurityEntryPe32Plus);
  IMAGE_DATA_DIRECTORY security = {};
  if (!base::win::ReadImageValue(data, length, entry_position, &security))
    return corrupted;

  const bool is_signed = security.Size != 0;
  const uint64_t signature_start = is_signed ? security.VirtualAddress : 0;
  if (signature_start > length) {
    LOG(ERROR) << "Security directory is located past the image file length";
    return corrupted;
  }
  // A table this close to the start leaves no room for a trailer in front
  // of it; counting back from it would leave the file.
  if (is_signed && signature_start < kMinTrailerSize) {
    LOG(ERROR) << "Security directory is located inside the image headers";
    return corrupted;
  }

  PayloadLocation location;
  bool before_signature = false;
  if (!FindTrailer(data, length, length, &location)) {
    if (!is_signed || !FindTrailer(data, length, signature_start, &location)) {
      LOG(WARNING) << "No valid payload found";
      return PayloadLocation();
    }
    before_signature = true;
  }

  const bool is_package =
      location.length >= sizeof(k7zSignature) &&
      memcmp(data + location.offset, k7zSignature, sizeof(k7zSignature)) == 0;
  if (!is_package) {
    location.type = PAYLOAD_TYPE_TRACKING_DATA;
    return location;
  }
  if (is_signed && !before_signature) {
    LOG(ERROR) << "Found full package that is not covered by the signature";
    return PayloadLocation();
  }
  location.type = PAYLOAD_TYPE_FULL_PACKAGE;
  return location;
}

}  // namespace internal

}  // namespace installer
