// Reads out of another process, as the crash reporter reads a crashed one:
// a read counts only when all of it arrived, since a part of a pointer or a
// record is worth nothing.
//
//   EXCEPTION_POINTERS pointers;
//   if (!ReadProcessValue(process, pointers_address, &pointers))
//     return false;

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_REMOTE_MEMORY_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_REMOTE_MEMORY_H_

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

namespace crash_reporter {

// Reads |size| bytes at |address| in |process| into |buffer|; false unless
// all of them arrived.
[[nodiscard]] inline bool ReadProcessBytes(HANDLE process,
                                           uint64_t address,
                                           void* buffer,
                                           size_t size) {
  SIZE_T bytes_read = 0;
  return ::ReadProcessMemory(process, reinterpret_cast<const void*>(address),
                             buffer, size, &bytes_read) &&
         bytes_read == size;
}

// Reads all of |*value| at |address| in |process|.
template <typename T>
[[nodiscard]] bool ReadProcessValue(HANDLE process,
                                    uint64_t address,
                                    T* value) {
  return ReadProcessBytes(process, address, value, sizeof(*value));
}

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_REMOTE_MEMORY_H_
