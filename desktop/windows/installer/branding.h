#ifndef DESKTOP_WINDOWS_INSTALLER_BRANDING_H_
#define DESKTOP_WINDOWS_INSTALLER_BRANDING_H_

#include <string>

namespace installer {

// The internal version numbers of this build.
const int kInternalVersionMajor = 2393;
const int kInternalVersionMinor = 65;

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_BRANDING_H_
