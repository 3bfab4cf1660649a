#include "desktop/windows/installer/package_fetcher/payload_reader.h"

namespace installer {

PayloadReader::PayloadReader(const base::FilePath& path)
    : payload_type_(NONE) {}

PayloadReader::~PayloadReader() {}

std::string PayloadReader::GetTrackingData() const {
  return payload_type_ == EXTERNAL_TRACKING_DATA ? external_tracking_data_
                                                 : payload_;
}

void PayloadReader::SetExternalTrackingData(const std::string& data) {
  external_tracking_data_ = data;
  payload_type_ = EXTERNAL_TRACKING_DATA;
}

const char* PayloadTypeToString(PayloadReader::PayloadType type) {
  switch (type) {
    case PayloadReader::NONE:
      return "none";
    case PayloadReader::TRACKING_DATA:
      return "tracking_data";
    case PayloadReader::EXTERNAL_TRACKING_DATA:
      return "external_tracking_data";
    case PayloadReader::FULL_PACKAGE:
      return "full_package";
    case PayloadReader::CORRUPTED:
      return "corrupted";
  }
  return "unknown";
}

}  // namespace installer
