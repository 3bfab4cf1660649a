// The payload appended to the installer executable: tracking data, or a
// whole browser package, or nothing.
//
//   installer::PayloadReader reader(own_exe_path);
//   switch (reader.payload_type()) {
//     case installer::PayloadReader::TRACKING_DATA:
//       Use(reader.GetTrackingData());
//     ...
//   }
//
// This build does not read payloads yet: every executable reports none.

#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PAYLOAD_READER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PAYLOAD_READER_H_

#include <string>

#include "base/files/file_path.h"
#include "base/macros.h"

namespace installer {

class PayloadReader {
 public:
  // The values are those recorded in the statistics.
  enum PayloadType {
    NONE = 0,
    TRACKING_DATA = 1,
    EXTERNAL_TRACKING_DATA = 2,
    FULL_PACKAGE = 3,
    CORRUPTED = 4,
  };

  // Determines the payload type of the installer executable at |path| at
  // once; never fails outright (an unreadable file gives none).
  explicit PayloadReader(const base::FilePath& path);
  ~PayloadReader();

  PayloadType payload_type() const { return payload_type_; }

  // The external string when the type is EXTERNAL_TRACKING_DATA, else the
  // payload's bytes.
  std::string GetTrackingData() const;

  // Tracking data handed in from outside (the "server-tracking-blob"
  // switch); the type becomes EXTERNAL_TRACKING_DATA.
  void SetExternalTrackingData(const std::string& data);

 private:
  PayloadType payload_type_;
  std::string payload_;
  std::string external_tracking_data_;

  DISALLOW_COPY_AND_ASSIGN(PayloadReader);
};

// "none", "tracking_data", "external_tracking_data", "full_package",
// "corrupted"; "unknown" for any other value.
const char* PayloadTypeToString(PayloadReader::PayloadType type);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PAYLOAD_READER_H_
