// Tells 32-bit x86 executables from others by their PE header.

#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_EXECUTABLE_BITNESS_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_EXECUTABLE_BITNESS_H_

#include <stddef.h>
#include <stdint.h>

namespace base {
class FilePath;
}

namespace installer {

// Reads the machine of the PE image at |path|: |*not_x86| becomes 1 when it
// is anything but 32-bit x86 (IMAGE_FILE_MACHINE_I386), else 0. False, with
// |*not_x86| untouched, when the file is missing, cannot be mapped, or is
// not a PE image whose headers lie within the file.
bool GetExecutableBitness(const base::FilePath& path, uint32_t* not_x86);

namespace internal {

// GetExecutableBitness() over the |length| bytes of an image at |data|;
// nothing outside them is read.
bool GetImageBitness(const uint8_t* data, size_t length, uint32_t* not_x86);

}  // namespace internal

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_EXECUTABLE_BITNESS_H_
