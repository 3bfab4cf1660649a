#include "base/rand_util.h"

#include <windows.h>
// Must follow windows.h.
#include <ntsecapi.h>

#include <algorithm>
#include <limits>

#include "base/logging.h"

namespace base {

int RandInt(int min, int max) {
  CHECK_LE(min, max);
  // max - min + 1 is at most 2^32: it needs 64 bits.
  const uint64_t range =
      static_cast<uint64_t>(static_cast<int64_t>(max) - min) + 1;
  const int64_t result = min + static_cast<int64_t>(RandGenerator(range));
  return static_cast<int>(result);
}

uint64_t RandGenerator(uint64_t range) {
  CHECK_GT(range, 0u);
  // Values above the largest multiple of |range| would favour the low
  // results of the modulo; draw again instead.
  const uint64_t max_acceptable_value =
      (std::numeric_limits<uint64_t>::max() / range) * range - 1;
  uint64_t value;
  do {
    value = RandUint64();
  } while (value > max_acceptable_value);
  return value % range;
}

uint64_t RandUint64() {
  uint64_t number;
  RandBytes(&number, sizeof(number));
  return number;
}

void RandBytes(void* output, size_t output_length) {
  char* output_ptr = static_cast<char*>(output);
  while (output_length > 0) {
    const ULONG output_bytes_this_pass = static_cast<ULONG>(std::min(
        output_length, static_cast<size_t>(std::numeric_limits<ULONG>::max())));
    const bool success =
        RtlGenRandom(output_ptr, output_bytes_this_pass) != FALSE;
    CHECK(success) << "the system's random number generator failed";
    output_length -= output_bytes_this_pass;
    output_ptr += output_bytes_this_pass;
  }
}

}  // namespace base
