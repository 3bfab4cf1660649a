#include "base/pickle.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "base/logging.h"

namespace base {

namespace {

// Every field starts at a multiple of this from the payload start.
const size_t kAlignment = sizeof(uint32_t);

// The header records the payload size in 32 bits, and fields are aligned,
// so no payload can be larger than this.
const size_t kMaxPayloadSize = std::numeric_limits<uint32_t>::max() & ~3u;

// Beyond this capacity a pickle grows in pages, less one payload unit for
// the header and the allocator's bookkeeping.
const size_t kPageSize = 4096;

const size_t kHeaderSize = sizeof(uint32_t);

size_t AlignUp(size_t value, size_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

uint32_t LoadUInt32(const char* p) {
  uint32_t value;
  memcpy(&value, p, sizeof(value));
  return value;
}

}  // namespace

// PickleIterator --------------------------------------------------------------

PickleIterator::PickleIterator()
    : payload_(nullptr), read_index_(0), end_index_(0) {}

PickleIterator::PickleIterator(const Pickle& pickle)
    : payload_(pickle.payload()),
      read_index_(0),
      end_index_(pickle.payload_size()) {}

const char* PickleIterator::GetReadPointerAndAdvance(size_t num_bytes) {
  const size_t available = end_index_ - read_index_;
  if (num_bytes > available) {
    Fail();
    return nullptr;
  }
  const char* current = payload_ + read_index_;
  const size_t aligned = AlignUp(num_bytes, kAlignment);
  read_index_ = aligned > available ? end_index_ : read_index_ + aligned;
  return current;
}

template <typename Type>
bool PickleIterator::ReadBuiltinType(Type* result) {
  const char* read_from = GetReadPointerAndAdvance(sizeof(Type));
  if (!read_from)
    return false;
  // The bytes may be unaligned in a received buffer.
  memcpy(result, read_from, sizeof(Type));
  return true;
}

bool PickleIterator::ReadBool(bool* result) {
  // The field is an int, but its first byte says it all; a sender may have
  // cut the padding.
  const char* read_from = GetReadPointerAndAdvance(1);
  if (!read_from)
    return false;
  *result = *read_from != 0;
  return true;
}

bool PickleIterator::ReadInt(int* result) {
  return ReadBuiltinType(result);
}

bool PickleIterator::ReadUInt32(uint32_t* result) {
  return ReadBuiltinType(result);
}

bool PickleIterator::ReadInt64(int64_t* result) {
  return ReadBuiltinType(result);
}

bool PickleIterator::ReadUInt64(uint64_t* result) {
  return ReadBuiltinType(result);
}

bool PickleIterator::ReadDouble(double* result) {
  return ReadBuiltinType(result);
}

bool PickleIterator::ReadString(std::string* result) {
  int length;
  if (!ReadInt(&length))
    return false;
  if (length < 0) {
    Fail();
    return false;
  }
  const char* read_from = GetReadPointerAndAdvance(static_cast<size_t>(length));
  if (!read_from)
    return false;
  result->assign(read_from, static_cast<size_t>(length));
  return true;
}

bool PickleIterator::ReadString16(string16* result) {
  int count;
  if (!ReadInt(&count))
    return false;
  // A count whose byte size does not fit an int is as malformed as a
  // negative one; both end the iteration like any other failed read.
  if (count < 0 || count > std::numeric_limits<int>::max() / 2) {
    Fail();
    return false;
  }
  const size_t num_bytes = static_cast<size_t>(count) * sizeof(char16);
  const char* read_from = GetReadPointerAndAdvance(num_bytes);
  if (!read_from)
    return false;
  string16 text(static_cast<size_t>(count), char16());
  if (num_bytes)
    memcpy(&text[0], read_from, num_bytes);
  result->swap(text);
  return true;
}

bool PickleIterator::ReadBytes(const char** data, int length) {
  if (length < 0) {
    Fail();
    return false;
  }
  const char* read_from = GetReadPointerAndAdvance(static_cast<size_t>(length));
  if (!read_from)
    return false;
  *data = read_from;
  return true;
}

// Pickle::Attachment ----------------------------------------------------------

Pickle::Attachment::Attachment() {}

Pickle::Attachment::~Attachment() {}

// Pickle ----------------------------------------------------------------------

// static
const size_t Pickle::kPayloadUnit;
// static
const size_t Pickle::kCapacityReadOnly;

Pickle::Pickle()
    : header_(nullptr),
      header_size_(kHeaderSize),
      capacity_after_header_(0),
      write_offset_(0) {
  Resize(kPayloadUnit);
  SetPayloadSize(0);
}

Pickle::Pickle(const char* data, int data_len)
    : header_(const_cast<char*>(data)),
      header_size_(0),
      capacity_after_header_(kCapacityReadOnly),
      write_offset_(0) {
  if (data && data_len >= static_cast<int>(kHeaderSize)) {
    const size_t length = static_cast<size_t>(data_len);
    const size_t payload_size = LoadUInt32(data);
    // Whatever precedes the payload is header; it must be whole fields.
    if (payload_size <= length)
      header_size_ = length - payload_size;
    if (header_size_ % kAlignment != 0)
      header_size_ = 0;
  }
  // Not a pickle: nothing can be read.
  if (!header_size_)
    header_ = nullptr;
}

Pickle::Pickle(const Pickle& other)
    : header_(nullptr),
      header_size_(0),
      capacity_after_header_(kCapacityReadOnly),
      write_offset_(0) {
  CopyFrom(other);
}

Pickle& Pickle::operator=(const Pickle& other) {
  if (this == &other)
    return *this;
  if (capacity_after_header_ != kCapacityReadOnly)
    free(header_);
  header_ = nullptr;
  header_size_ = 0;
  capacity_after_header_ = kCapacityReadOnly;
  write_offset_ = 0;
  CopyFrom(other);
  return *this;
}

Pickle::~Pickle() {
  if (capacity_after_header_ != kCapacityReadOnly)
    free(header_);
}

void Pickle::CopyFrom(const Pickle& other) {
  // A copy of an invalid pickle stays invalid (and read-only), rather than
  // becoming a writable pickle without a header.
  if (!other.header_)
    return;
  const size_t payload_size = other.payload_size();
  header_size_ = other.header_size_;
  capacity_after_header_ = 0;
  Resize(payload_size);
  memcpy(header_, other.header_, header_size_ + payload_size);
  write_offset_ = payload_size;
}

size_t Pickle::size() const {
  return header_ ? header_size_ + payload_size() : 0;
}

size_t Pickle::payload_size() const {
  return header_ ? LoadUInt32(header_) : 0;
}

void Pickle::SetPayloadSize(size_t payload_size) {
  const uint32_t value = static_cast<uint32_t>(payload_size);
  memcpy(header_, &value, sizeof(value));
}

void Pickle::Resize(size_t new_capacity) {
  CHECK_NE(capacity_after_header_, kCapacityReadOnly)
      << "A pickle that views received bytes cannot be written";
  new_capacity = AlignUp(new_capacity, kPayloadUnit);
  void* buffer = realloc(header_, header_size_ + new_capacity);
  CHECK(buffer) << "Out of memory for a pickle of " << new_capacity << " bytes";
  header_ = static_cast<char*>(buffer);
  capacity_after_header_ = new_capacity;
}

void* Pickle::ClaimUninitializedBytesInternal(size_t num_bytes) {
  CHECK_NE(capacity_after_header_, kCapacityReadOnly)
      << "A pickle that views received bytes cannot be written";
  if (num_bytes > kMaxPayloadSize - write_offset_)
    return nullptr;
  const size_t aligned = AlignUp(num_bytes, kAlignment);
  if (aligned > kMaxPayloadSize - write_offset_)
    return nullptr;
  const size_t new_size = write_offset_ + aligned;

  if (new_size > capacity_after_header_) {
    // Double, in whole pages once past one page, so that a long run of
    // writes reallocates rarely.
    size_t new_capacity = capacity_after_header_ * 2;
    if (new_capacity > kPageSize)
      new_capacity = AlignUp(new_capacity, kPageSize) - kPayloadUnit;
    Resize(std::max(new_capacity, new_size));
  }

  char* write = header_ + header_size_ + write_offset_;
  memset(write + num_bytes, 0, aligned - num_bytes);
  write_offset_ = new_size;
  SetPayloadSize(new_size);
  return write;
}

bool Pickle::WriteInt(int value) {
  return WriteBytes(&value, sizeof(value));
}

bool Pickle::WriteUInt32(uint32_t value) {
  return WriteBytes(&value, sizeof(value));
}

bool Pickle::WriteInt64(int64_t value) {
  return WriteBytes(&value, sizeof(value));
}

bool Pickle::WriteUInt64(uint64_t value) {
  return WriteBytes(&value, sizeof(value));
}

bool Pickle::WriteDouble(double value) {
  return WriteBytes(&value, sizeof(value));
}

bool Pickle::WriteString(StringPiece value) {
  // The reader takes the length as a signed int.
  if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    return false;
  // Length and bytes are claimed together, so that a refusal leaves no
  // length without its bytes behind.
  char* write = static_cast<char*>(
      ClaimUninitializedBytesInternal(sizeof(int) + value.size()));
  if (!write)
    return false;
  const int length = static_cast<int>(value.size());
  memcpy(write, &length, sizeof(length));
  if (!value.empty())
    memcpy(write + sizeof(length), value.data(), value.size());
  return true;
}

bool Pickle::WriteString16(StringPiece16 value) {
  // The reader refuses a count whose byte size does not fit an int.
  if (value.size() >
      static_cast<size_t>(std::numeric_limits<int>::max()) / sizeof(char16)) {
    return false;
  }
  const size_t num_bytes = value.size() * sizeof(char16);
  char* write = static_cast<char*>(
      ClaimUninitializedBytesInternal(sizeof(int) + num_bytes));
  if (!write)
    return false;
  const int count = static_cast<int>(value.size());
  memcpy(write, &count, sizeof(count));
  if (num_bytes)
    memcpy(write + sizeof(count), value.data(), num_bytes);
  return true;
}

bool Pickle::WriteBytes(const void* data, int length) {
  if (length < 0)
    return false;
  void* write = ClaimUninitializedBytesInternal(static_cast<size_t>(length));
  if (!write)
    return false;
  if (length)
    memcpy(write, data, static_cast<size_t>(length));
  return true;
}

bool Pickle::WriteAttachment(scoped_refptr<Attachment> attachment) {
  // The reference is dropped with |attachment|.
  return false;
}

bool Pickle::ReadAttachment(PickleIterator* iter,
                            scoped_refptr<Attachment>* attachment) const {
  return false;
}

bool Pickle::HasAttachments() const {
  return false;
}

}  // namespace base
