#ifndef BASE_RAND_UTIL_H_
#define BASE_RAND_UTIL_H_

#include <stddef.h>
#include <stdint.h>

namespace base {

// Random numbers from the system's cryptographic generator. A failure of
// the generator stops the process: callers never see weak randomness.

// A uniformly distributed value in [min, max]; any int range, the full one
// included.
int RandInt(int min, int max);

// A uniformly distributed value in [0, range). |range| must not be 0.
uint64_t RandGenerator(uint64_t range);

uint64_t RandUint64();

// Fills |output| with |output_length| random bytes.
void RandBytes(void* output, size_t output_length);

}  // namespace base

#endif  // BASE_RAND_UTIL_H_
