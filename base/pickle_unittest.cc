/*
 * Checks the bytes a pickle writes, the reads that take them back, and the input both sides
 * refuse. Written data is compared as raw bytes or sizes, while received data is built by hand
 * with a stored payload size that may be wrong on purpose. A PickleIterator walks the payload, and
 * a read that fails leaves it at the end for good. Expected bytes are little-endian, as on
 * Windows.
 */
#include "base/pickle.h"

#include <stdint.h>
#include <string.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base {

namespace {

std::vector<uint8_t> Bytes(const Pickle& pickle) {
  const uint8_t* data = static_cast<const uint8_t*>(pickle.data());
  return std::vector<uint8_t>(data, data + pickle.size());
}

// A received buffer: a 4-byte payload size followed by |payload|.
std::string Buffer(uint32_t stored_payload_size, const std::string& payload) {
  // The size is stored in machine byte order and not checked against |payload|: Buffer(100,
  // "abcd") makes 8 bytes that claim a payload of 100.
  std::string buffer(reinterpret_cast<const char*>(&stored_payload_size), 4);
  return buffer + payload;
}

// Reports its own destruction through a flag, which must outlive it. The private destructor keeps
// tests from deleting it directly or putting it on the stack.
class TrackedAttachment : public Pickle::Attachment {
 public:
  explicit TrackedAttachment(bool* destroyed) : destroyed_(destroyed) {}

 private:
  ~TrackedAttachment() override { *destroyed_ = true; }

  bool* destroyed_;
};

}  // namespace

TEST(PickleTest, WireLayout) {
  Pickle pickle;
  EXPECT_TRUE(pickle.WriteInt(7));
  EXPECT_TRUE(pickle.WriteString("ab"));
  // The stored size 0x0C leaves out the 4-byte header: 4 for the int, 4 for the string length, 2
  // characters and 2 bytes of padding.
  const std::vector<uint8_t> expected = {0x0C, 0, 0, 0, 0x07, 0,    0, 0,
                                         0x02, 0, 0, 0, 0x61, 0x62, 0, 0};
  EXPECT_EQ(expected, Bytes(pickle));
  EXPECT_EQ(4U, pickle.header_size());
  EXPECT_EQ(12U, pickle.payload_size());
}

TEST(PickleTest, FieldSizes) {
  struct Case {
    const char* name;
    void (*write)(Pickle*);
    // Sizes include padding to a multiple of 4. The string of 5 takes 4 for its length and 8 for
    // its characters; the string16 of 3 takes 4 for its count and 6 bytes of units rounded up to
    // 8. Raw bytes store no length.
    size_t payload_size;
  } const kCases[] = {
      {"bool", [](Pickle* p) { p->WriteBool(true); }, 4},
      {"uint32", [](Pickle* p) { p->WriteUInt32(1); }, 4},
      {"int64", [](Pickle* p) { p->WriteInt64(1); }, 8},
      {"double", [](Pickle* p) { p->WriteDouble(1.0); }, 8},
      {"empty string", [](Pickle* p) { p->WriteString(""); }, 4},
      {"string of 4", [](Pickle* p) { p->WriteString("abcd"); }, 8},
      {"string of 5", [](Pickle* p) { p->WriteString("abcde"); }, 12},
      {"string16 of 3", [](Pickle* p) { p->WriteString16(L"abc"); }, 12},
      {"3 raw bytes", [](Pickle* p) { p->WriteBytes("xyz", 3); }, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Pickle pickle;
    c.write(&pickle);
    EXPECT_EQ(c.payload_size, pickle.payload_size());
    EXPECT_EQ(4 + c.payload_size, pickle.size());
  }
}

TEST(PickleTest, PaddingIsZero) {
  Pickle pickle;
  pickle.WriteString16(L"abc");
  pickle.WriteBytes("\xFF", 1);
  const std::vector<uint8_t> expected = {
      0x10, 0, 0,   0, 0x03, 0, 0, 0,  // size, count
      'a',  0, 'b', 0, 'c',  0, 0, 0,  // units, padding
      0xFF, 0, 0,   0};
  EXPECT_EQ(expected, Bytes(pickle));
}

TEST(PickleTest, ReadsBackEveryField) {
  Pickle pickle;
  pickle.WriteBool(true);
  pickle.WriteBool(false);
  pickle.WriteInt(-5);
  pickle.WriteUInt32(0xFFFFFFFFu);
  pickle.WriteInt64(std::numeric_limits<int64_t>::min());
  pickle.WriteUInt64(0x0123456789ABCDEFull);
  pickle.WriteDouble(-0.125);
  pickle.WriteString("hello");
  pickle.WriteString("");
  // The literal is split because a hex escape takes in all hex digits that follow it, so "de"
  // would become part of the character.
  pickle.WriteString16(
      L"w\x00e9"
      L"de");
  pickle.WriteBytes("raw", 3);
  void* claimed = pickle.ClaimUninitializedBytesInternal(5);
  ASSERT_TRUE(claimed);
  memcpy(claimed, "12345", 5);

  PickleIterator iter(pickle);
  // Start values differ from the expected results, so a read that reports success but stores
  // nothing is noticed.
  bool b1 = false, b2 = true;
  int i = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  double d = 0;
  std::string s1, s2 = "junk";
  string16 s16;
  const char* raw = nullptr;
  const char* claimed_back = nullptr;
  // The payload stores neither types nor names, so reads must repeat the order and types of the
  // writes, and raw reads their byte counts.
  EXPECT_TRUE(iter.ReadBool(&b1));
  EXPECT_TRUE(iter.ReadBool(&b2));
  EXPECT_TRUE(iter.ReadInt(&i));
  EXPECT_TRUE(iter.ReadUInt32(&u32));
  EXPECT_TRUE(iter.ReadInt64(&i64));
  EXPECT_TRUE(iter.ReadUInt64(&u64));
  EXPECT_TRUE(iter.ReadDouble(&d));
  EXPECT_TRUE(iter.ReadString(&s1));
  EXPECT_TRUE(iter.ReadString(&s2));
  EXPECT_TRUE(iter.ReadString16(&s16));
  EXPECT_TRUE(iter.ReadBytes(&raw, 3));
  EXPECT_TRUE(iter.ReadBytes(&claimed_back, 5));
  EXPECT_TRUE(iter.ReachedEnd());

  EXPECT_TRUE(b1);
  EXPECT_FALSE(b2);
  EXPECT_EQ(-5, i);
  EXPECT_EQ(0xFFFFFFFFu, u32);
  EXPECT_EQ(std::numeric_limits<int64_t>::min(), i64);
  EXPECT_EQ(0x0123456789ABCDEFull, u64);
  EXPECT_EQ(-0.125, d);
  EXPECT_EQ("hello", s1);
  EXPECT_EQ("", s2);
  EXPECT_EQ(
      L"w\x00e9"
      L"de",
      s16);
  EXPECT_EQ("raw", std::string(raw, 3));
  EXPECT_EQ("12345", std::string(claimed_back, 5));

  // Past the end every read fails and leaves its output alone.
  int untouched = 99;
  EXPECT_FALSE(iter.ReadInt(&untouched));
  EXPECT_EQ(99, untouched);
  EXPECT_FALSE(iter.ReadBool(&b1));
}

// The header size is the buffer size less the stored payload size. A buffer of 12 that stores 4
// has a header of 8; one of 8 that stores 3 would have a header of 5 and is refused, which shows
// as null data.
TEST(PickleTest, ReceivedBuffers) {
  struct Case {
    const char* name;
    std::string buffer;
    bool valid;
    size_t header_size;
  } const kCases[] = {
      {"empty", "", false, 0},
      {"three bytes", std::string("\0\0\0", 3), false, 0},
      {"payload size larger than the buffer", Buffer(100, "abcd"), false, 0},
      {"header not a multiple of 4", Buffer(3, "abcd"), false, 0},
      {"empty payload", Buffer(0, ""), true, 4},
      {"whole payload", Buffer(4, std::string("\x2A\0\0\0", 4)), true, 4},
      // Bytes before the payload are header, as long as they are whole
      // fields.
      {"longer header", Buffer(4, std::string("hdr!\x2A\0\0\0", 8)), true, 8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Pickle pickle(c.buffer.data(), static_cast<int>(c.buffer.size()));
    EXPECT_EQ(c.valid, pickle.data() != nullptr);
    EXPECT_EQ(c.header_size, pickle.header_size());
    PickleIterator iter(pickle);
    int value = 0;
    const bool has_int = c.valid && pickle.payload_size() >= 4;
    EXPECT_EQ(has_int, iter.ReadInt(&value));
    if (has_int) {
      // 0x2A is 42. With the longer header this also shows that reading starts after all 8 header
      // bytes.
      EXPECT_EQ(42, value);
    }
    EXPECT_TRUE(iter.ReachedEnd());
  }
  Pickle null_data(nullptr, 8);
  EXPECT_EQ(nullptr, null_data.data());
  // With a length of 4 these zero bytes would be a valid empty pickle, so the negative length
  // alone causes the refusal.
  Pickle negative_length("\0\0\0\0", -4);
  EXPECT_EQ(nullptr, negative_length.data());
}

TEST(PickleTest, MalformedFieldsEndTheIteration) {
  struct Case {
    const char* name;
    std::string payload;
    bool (*read)(PickleIterator*);
  } const kCases[] = {
      {"string longer than the rest",
       std::string("\x09\0\0\0abcd\x01\0\0\0", 12),
       [](PickleIterator* it) {
         // The length is 9, but 8 bytes follow it. The old text must survive the failed read.
         std::string s = "keep";
         bool ok = it->ReadString(&s);
         EXPECT_EQ("keep", s);
         return ok;
       }},
      {"negative string length", std::string("\xFF\xFF\xFF\xFF\x01\0\0\0", 8),
       [](PickleIterator* it) {
         std::string s;
         return it->ReadString(&s);
       }},
      {"string16 count whose size overflows",
       std::string("\0\0\0\x40\x01\0\0\0", 8),
       [](PickleIterator* it) {
         // The count 0x40000000 is positive, but at 2 bytes a unit it makes 0x80000000 bytes, one
         // more than a signed 32-bit size can hold.
         string16 s;
         return it->ReadString16(&s);
       }},
      {"string16 longer than the rest", std::string("\x03\0\0\0ab\0\0", 8),
       [](PickleIterator* it) {
         string16 s;
         return it->ReadString16(&s);
       }},
      {"int64 with 4 bytes left", std::string("\x01\0\0\0", 4),
       [](PickleIterator* it) {
         int64_t v;
         return it->ReadInt64(&v);
       }},
      {"negative raw byte count", std::string("\x01\0\0\0", 4),
       [](PickleIterator* it) {
         const char* data;
         return it->ReadBytes(&data, -1);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string buffer =
        Buffer(static_cast<uint32_t>(c.payload.size()), c.payload);
    Pickle pickle(buffer.data(), static_cast<int>(buffer.size()));
    ASSERT_TRUE(pickle.data());
    PickleIterator iter(pickle);
    EXPECT_FALSE(c.read(&iter));
    // Bytes remain, but no later read may take them.
    EXPECT_TRUE(iter.ReachedEnd());
    int value = 0;
    EXPECT_FALSE(iter.ReadInt(&value));
  }
}

TEST(PickleTest, ShortFieldAtTheEnd) {
  // A payload of 6 bytes: an int, then 2 bytes.
  const std::string buffer = Buffer(6, std::string("\x01\0\0\0\x01\0", 6));
  Pickle pickle(buffer.data(), static_cast<int>(buffer.size()));
  ASSERT_TRUE(pickle.data());
  {
    // A bool needs only its first byte.
    PickleIterator iter(pickle);
    int i = 0;
    bool b = false;
    // The int leaves 2 bytes and the bool reads the first. A full step of 4 would go from offset 4
    // to 8, past the end at 6, so the iterator has to count as finished.
    EXPECT_TRUE(iter.ReadInt(&i));
    EXPECT_TRUE(iter.ReadBool(&b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(iter.ReachedEnd());
  }
  {
    PickleIterator iter(pickle);
    int i = 0;
    EXPECT_TRUE(iter.ReadInt(&i));
    EXPECT_FALSE(iter.ReadInt(&i));
    EXPECT_TRUE(iter.ReachedEnd());
  }
}

TEST(PickleTest, CapacityGrowth) {
  Pickle pickle;
  EXPECT_EQ(64U, pickle.capacity_after_header());
  for (int i = 0; i < 16; ++i)
    pickle.WriteInt(i);
  EXPECT_EQ(64U, pickle.capacity_after_header());
  pickle.WriteInt(16);
  EXPECT_EQ(128U, pickle.capacity_after_header());

  // Doubling up to a page, then pages less one unit.
  const size_t kExpected[] = {256, 512, 1024, 2048, 4096, 8128, 16320, 32704};
  // Each round fills the capacity to the last byte, so one more int causes one growth. 8128 is
  // 8192 less 64; doubled it is 16256, which rounds up to 16384 and, less 64, gives 16320.
  for (size_t expected : kExpected) {
    while (pickle.payload_size() < pickle.capacity_after_header())
      pickle.WriteInt(0);
    pickle.WriteInt(0);
    EXPECT_EQ(expected, pickle.capacity_after_header());
  }

  // A large field takes what it needs at once.
  Pickle large;
  // Length and text need 1004 bytes, which round up to 1024 in units of 64.
  std::string text(1000, 'x');
  large.WriteString(text);
  EXPECT_EQ(1024U, large.capacity_after_header());
}

TEST(PickleTest, Copies) {
  Pickle original;
  original.WriteInt(1);
  original.WriteString("two");

  Pickle copy(original);
  EXPECT_EQ(Bytes(original), Bytes(copy));
  // Room for the payload, rounded up to the unit.
  EXPECT_EQ(64U, copy.capacity_after_header());
  EXPECT_TRUE(copy.WriteInt(3));
  EXPECT_EQ(12U, original.payload_size());

  Pickle assigned;
  assigned.WriteInt(9);
  assigned = copy;
  EXPECT_EQ(Bytes(copy), Bytes(assigned));

  // A copy of a received buffer is writable and outlives the buffer.
  std::string buffer = Buffer(4, std::string("\x05\0\0\0", 4));
  std::unique_ptr<Pickle> from_view;
  {
    Pickle view(buffer.data(), static_cast<int>(buffer.size()));
    from_view.reset(new Pickle(view));
  }
  // The bytes are zeroed in place, so a copy that still pointed into the buffer would read 0
  // instead of 5.
  buffer.assign(buffer.size(), '\0');
  EXPECT_TRUE(from_view->WriteInt(6));
  PickleIterator iter(*from_view);
  int a = 0, b = 0;
  EXPECT_TRUE(iter.ReadInt(&a));
  EXPECT_TRUE(iter.ReadInt(&b));
  EXPECT_EQ(5, a);
  EXPECT_EQ(6, b);

  // A copy of an invalid pickle stays invalid.
  Pickle invalid("\0", 1);
  Pickle invalid_copy(invalid);
  EXPECT_EQ(nullptr, invalid_copy.data());
  EXPECT_EQ(0U, invalid_copy.size());
}

TEST(PickleTest, RefusesFieldsNoReaderCouldTake) {
  Pickle pickle;
  pickle.WriteInt(1);
  const std::vector<uint8_t> before = Bytes(pickle);

  // Only the lengths are looked at, so no such memory is needed.
  const char dummy[1] = {0};
  // This is 2147483648. Half as many string16 units take the same number of bytes, so they are
  // refused although their count fits an int32_t.
  const size_t kTooLong =
      static_cast<size_t>(std::numeric_limits<int32_t>::max()) + 1;
  EXPECT_FALSE(pickle.WriteString(StringPiece(dummy, kTooLong)));
  EXPECT_FALSE(pickle.WriteString16(StringPiece16(L"", kTooLong / 2)));
  EXPECT_FALSE(pickle.WriteBytes(dummy, -1));
  // Rounded up to a multiple of 4, this size would wrap to 0 in 32 bits, and the next one in
  // size_t.
  EXPECT_EQ(nullptr, pickle.ClaimUninitializedBytesInternal(
                         std::numeric_limits<uint32_t>::max()));
  EXPECT_EQ(nullptr, pickle.ClaimUninitializedBytesInternal(
                         std::numeric_limits<size_t>::max()));
  // A refused write must leave nothing behind, not even a length.
  EXPECT_EQ(before, Bytes(pickle));
}

TEST(PickleTest, AttachmentsAreNotSupported) {
  bool destroyed = false;
  scoped_refptr<Pickle::Attachment> attachment(
      new TrackedAttachment(&destroyed));
  Pickle pickle;
  EXPECT_FALSE(pickle.WriteAttachment(attachment));
  EXPECT_FALSE(pickle.HasAttachments());
  PickleIterator iter(pickle);
  scoped_refptr<Pickle::Attachment> read;
  EXPECT_FALSE(pickle.ReadAttachment(&iter, &read));
  // The pickle kept no reference.
  attachment = nullptr;
  // The pickle and |read| are still in scope, so a reference held by either would have kept the
  // object alive.
  EXPECT_TRUE(destroyed);
}

TEST(PickleDeathTest, WritingToAReceivedBufferEndsTheProcess) {
  // The buffer is valid with an empty payload, so it is the write that ends the process, not bad
  // input.
  const std::string buffer = Buffer(0, "");
  EXPECT_DEATH(
      {
        Pickle view(buffer.data(), static_cast<int>(buffer.size()));
        view.WriteInt(1);
      },
      "");
}

}  // namespace base
