// A growable binary message, and the reader of its fields.
//
// Layout (little-endian): a 4-byte header holding the payload size, then the
// payload, in which every field starts at a multiple of 4 bytes:
//   int, uint32          4 bytes
//   int64, uint64        8 bytes
//   double               8 bytes
//   bool                 the int 0 or 1
//   string               int byte count n, n bytes, zero padding
//   string16             int unit count n, 2n bytes, zero padding
//   raw bytes            the bytes, zero padding (the reader must know n)
//
//   base::Pickle pickle;
//   pickle.WriteInt(7);
//   pickle.WriteString("ab");
//   base::PickleIterator iter(pickle);
//   int value;
//   std::string text;
//   if (!iter.ReadInt(&value) || !iter.ReadString(&text))
//     return false;  // Malformed message.
//
// A pickle received from elsewhere is untrusted: every read checks its
// bounds, and a failed read moves the iterator to the end, so that every
// later read fails too.

#ifndef BASE_PICKLE_H_
#define BASE_PICKLE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

class Pickle;

// Reads the fields of a pickle in the order they were written. It points
// into the pickle, which must outlive it and must not be written to while it
// is in use. Every Read function returns false on failure and then leaves
// its output unchanged.
class PickleIterator {
 public:
  PickleIterator();
  explicit PickleIterator(const Pickle& pickle);

  bool ReadBool(bool* result);
  bool ReadInt(int* result);
  bool ReadUInt32(uint32_t* result);
  bool ReadInt64(int64_t* result);
  bool ReadUInt64(uint64_t* result);
  bool ReadDouble(double* result);
  bool ReadString(std::string* result);
  bool ReadString16(string16* result);

  // Points |*data| at the next |length| bytes written by Pickle::WriteBytes
  // (or claimed with ClaimUninitializedBytesInternal). The bytes stay inside
  // the pickle.
  bool ReadBytes(const char** data, int length);

  // Whether every field has been read.
  bool ReachedEnd() const { return read_index_ == end_index_; }

 private:
  // The start of the next |num_bytes| bytes, then moves past them and their
  // padding (or to the end, when the padding is missing). Null, moving to
  // the end, when fewer than |num_bytes| are left.
  const char* GetReadPointerAndAdvance(size_t num_bytes);

  template <typename Type>
  bool ReadBuiltinType(Type* result);

  // Moves to the end, so that every later read fails.
  void Fail() { read_index_ = end_index_; }

  const char* payload_;
  size_t read_index_;
  size_t end_index_;
};

class Pickle {
 public:
  // Something sent beside a pickle rather than in it (a handle, say). Not
  // supported here; the type exists for the interface of subclasses.
  class Attachment : public RefCountedThreadSafe<Attachment> {
   public:
    Attachment();

   protected:
    friend class RefCountedThreadSafe<Attachment>;
    virtual ~Attachment();

   private:
    DISALLOW_COPY_AND_ASSIGN(Attachment);
  };

  // An empty pickle with room for 64 bytes of payload.
  Pickle();

  // A read-only view of a pickle received as |data_len| bytes at |data|,
  // which must outlive it. When the bytes are not a pickle (too short, or a
  // payload size that does not fit) the pickle is invalid: data() is null
  // and every read fails. Writing to a view ends the process.
  Pickle(const char* data, int data_len);

  // A writable copy, also of a view.
  Pickle(const Pickle& other);
  Pickle& operator=(const Pickle& other);

  virtual ~Pickle();

  // Header and payload; 0 for an invalid pickle.
  size_t size() const;
  // The start of the header; null for an invalid pickle.
  const void* data() const { return header_; }

  size_t header_size() const { return header_size_; }
  size_t payload_size() const;
  const char* payload() const {
    return header_ ? header_ + header_size_ : nullptr;
  }
  // Bytes of payload that fit before the buffer must grow.
  size_t capacity_after_header() const {
    return capacity_after_header_ == kCapacityReadOnly ? 0
                                                       : capacity_after_header_;
  }

  // Each appends one field and returns true. Only a field that would push
  // the payload past what its 32-bit size can say is refused (false,
  // nothing written); for strings, also more than INT32_MAX bytes, which no
  // reader could take.
  bool WriteBool(bool value) { return WriteInt(value ? 1 : 0); }
  bool WriteInt(int value);
  bool WriteUInt32(uint32_t value);
  bool WriteInt64(int64_t value);
  bool WriteUInt64(uint64_t value);
  bool WriteDouble(double value);
  bool WriteString(StringPiece value);
  bool WriteString16(StringPiece16 value);
  // Raw bytes without a length; false for a negative |length|.
  bool WriteBytes(const void* data, int length);

  // Appends |num_bytes| bytes (padded with zeros) and returns where the
  // caller writes them, or null when refused as above. The pointer is good
  // until the next write.
  void* ClaimUninitializedBytesInternal(size_t num_bytes);

  // Attachments are not supported: WriteAttachment drops |attachment| and
  // fails; ReadAttachment fails; HasAttachments is false.
  virtual bool WriteAttachment(scoped_refptr<Attachment> attachment);
  virtual bool ReadAttachment(PickleIterator* iter,
                              scoped_refptr<Attachment>* attachment) const;
  virtual bool HasAttachments() const;

  // Payload capacity of a new pickle, and the unit it grows in.
  static const size_t kPayloadUnit = 64;

 private:
  // |capacity_after_header_| of a view over someone else's bytes.
  static const size_t kCapacityReadOnly = static_cast<size_t>(-1);

  // Makes room for |new_capacity| bytes of payload (rounded up to
  // kPayloadUnit).
  void Resize(size_t new_capacity);

  void SetPayloadSize(size_t payload_size);

  // Copies |other| into this pickle, which owns no buffer.
  void CopyFrom(const Pickle& other);

  // Header then payload; owned unless this is a view.
  char* header_;
  size_t header_size_;
  size_t capacity_after_header_;
  // Bytes of payload written.
  size_t write_offset_;
};

}  // namespace base

#endif  // BASE_PICKLE_H_
