#ifndef BASE_METRICS_BUCKET_RANGES_H_
#define BASE_METRICS_BUCKET_RANGES_H_

#include <stddef.h>
#include <stdint.h>

#include <limits>
#include <memory>
#include <vector>

#include "base/macros.h"

namespace base {

// The boundaries of a histogram's buckets: bucket i holds the samples v with
// range(i) <= v < range(i + 1). Entry 0 is 0 and the last entry INT_MAX once
// initialised; the entries grow strictly. Immutable once the checksum is set,
// and then shared by every histogram of the same layout, on any thread.
class BucketRanges {
 public:
  typedef int32_t Sample;
  typedef std::vector<Sample> Ranges;

  // |num_ranges| boundaries (bucket count + 1), all 0.
  explicit BucketRanges(size_t num_ranges);
  ~BucketRanges();

  // Validated ranges from data this process did not make (shared memory, a
  // pickle): null unless there are at least two |values|, the first is 0,
  // none is negative, each is above the one before and their checksum is
  // |expected_checksum|. Such data is refused, never trusted to a fatal check.
  static std::unique_ptr<BucketRanges> CreateFromUntrusted(
      const Sample* values,
      size_t count,
      uint32_t expected_checksum);

  size_t size() const { return ranges_.size(); }
  Sample range(size_t i) const { return ranges_[i]; }
  void set_range(size_t i, Sample value);
  size_t bucket_count() const { return ranges_.size() - 1; }

  uint32_t checksum() const { return checksum_; }
  void set_checksum(uint32_t checksum) { checksum_ = checksum; }

  // The CRC-32 of the boundaries (see the .cc for how it differs from the
  // usual one).
  uint32_t CalculateChecksum() const;
  bool HasValidChecksum() const;
  void ResetChecksum() { checksum_ = CalculateChecksum(); }

  // Same boundaries, whatever the checksums.
  bool Equals(const BucketRanges* other) const;

 private:
  Ranges ranges_;
  uint32_t checksum_;

  DISALLOW_COPY_AND_ASSIGN(BucketRanges);
};

// The bucket-ranges CRC over |count| values, for ranges held elsewhere (in
// shared memory, say).
uint32_t ChecksumOfRanges(const BucketRanges::Sample* values, size_t count);

}  // namespace base

#endif  // BASE_METRICS_BUCKET_RANGES_H_
