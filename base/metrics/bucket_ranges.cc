#include "base/metrics/bucket_ranges.h"

#include "base/logging.h"

namespace base {

namespace {

// The table of the reflected polynomial 0xEDB88320 (the common CRC-32),
// built once at compile time.
struct CrcTable {
  uint32_t entries[256];
};

constexpr CrcTable MakeCrcTable() {
  CrcTable table = {};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit)
      value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    table.entries[i] = value;
  }
  return table;
}

constexpr CrcTable kCrcTable = MakeCrcTable();

}  // namespace

uint32_t ChecksumOfRanges(const BucketRanges::Sample* values, size_t count) {
  // Not the standard CRC-32: the register starts at the number of entries
  // and is not inverted at the end. The value is compared with checksums
  // that other processes and older files stored, so it must not change.
  uint32_t crc = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t value = static_cast<uint32_t>(values[i]);
    for (int byte = 0; byte < 4; ++byte) {
      crc = kCrcTable.entries[(crc ^ value) & 0xFF] ^ (crc >> 8);
      value >>= 8;
    }
  }
  return crc;
}

BucketRanges::BucketRanges(size_t num_ranges)
    : ranges_(num_ranges, 0), checksum_(0) {}

BucketRanges::~BucketRanges() = default;

// static
std::unique_ptr<BucketRanges> BucketRanges::CreateFromUntrusted(
    const Sample* values,
    size_t count,
    uint32_t expected_checksum) {
  if (count < 2 || values[0] != 0)
    return nullptr;
  for (size_t i = 1; i < count; ++i) {
    if (values[i] < 0 || values[i] <= values[i - 1])
      return nullptr;
  }
  if (ChecksumOfRanges(values, count) != expected_checksum)
    return nullptr;
  std::unique_ptr<BucketRanges> ranges(new BucketRanges(count));
  ranges->ranges_.assign(values, values + count);
  ranges->checksum_ = expected_checksum;
  return ranges;
}

void BucketRanges::set_range(size_t i, Sample value) {
  DCHECK_LT(i, ranges_.size());
  // Layouts are computed by this process: a negative boundary is a bug.
  CHECK_GE(value, 0);
  ranges_[i] = value;
}

uint32_t BucketRanges::CalculateChecksum() const {
  return ChecksumOfRanges(ranges_.data(), ranges_.size());
}

bool BucketRanges::HasValidChecksum() const {
  return CalculateChecksum() == checksum_;
}

bool BucketRanges::Equals(const BucketRanges* other) const {
  return ranges_ == other->ranges_;
}

}  // namespace base
