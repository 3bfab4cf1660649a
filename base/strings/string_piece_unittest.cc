/*
 * Checks the piece classes against small literal inputs: equality, clamping, searches in both
 * directions, ordering, conversion to strings and stream output. Many search results are gathered
 * in a table and compared in one loop, while the other tests assert directly. Stream failure is
 * provoked by a stream buffer defined here that takes a fixed number of characters and then
 * reports end of file.
 */
#include "base/strings/string_piece.h"

#include <ostream>
#include <sstream>
#include <streambuf>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(StringPieceTest, EqualityIgnoresPointers) {
  // A default piece holds a null pointer and the one made from "" does not, yet both have length 0
  // and compare equal.
  EXPECT_TRUE(StringPiece() == StringPiece(""));
  EXPECT_TRUE(StringPiece("abc", 2) == StringPiece("ab"));
  EXPECT_FALSE(StringPiece("ab") == StringPiece("ac"));
  EXPECT_TRUE(StringPiece16(L"x") == StringPiece16(string16(L"x")));
}

TEST(StringPieceTest, SubstrClamps) {
  StringPiece p("hello");
  EXPECT_EQ("llo", p.substr(2).as_string());
  // A start past the end gives an empty piece, and a count past the end is cut to what is left: 3
  // + 100 stops at 5.
  EXPECT_EQ("", p.substr(9, 3).as_string());
  EXPECT_EQ("lo", p.substr(3, 100).as_string());
}

TEST(StringPieceTest, SetSearches) {
  StringPiece p("abcabc");
  // With an empty set no character is excluded, so the first and last positions, 0 and 5, qualify
  // at once; find_last_of has nothing to match.
  EXPECT_EQ(0u, p.find_first_not_of(StringPiece()));
  EXPECT_EQ(5u, p.find_last_not_of(StringPiece()));
  EXPECT_EQ(StringPiece::npos, p.find_last_of(StringPiece()));
  EXPECT_EQ(StringPiece::npos, StringPiece().find_first_not_of("a"));
  EXPECT_EQ(2u, p.find_first_not_of("ab"));
  EXPECT_EQ(4u, p.find_last_of("ab"));
  EXPECT_EQ(4u, p.find_last_not_of("c"));
  EXPECT_EQ(3u, p.find_last_not_of("bc"));
  // Bytes above 0x7F are table entries like any other.
  StringPiece high("\xC3\xA9x");
  EXPECT_EQ(2u, high.find_first_not_of("\xA9\xC3"));
  StringPiece16 wide(L"  a ");
  EXPECT_EQ(2u, wide.find_first_not_of(StringPiece16(L" \t")));
  EXPECT_EQ(2u, wide.find_last_not_of(StringPiece16(L" \t")));
}

TEST(StringPieceTest, Searches) {
  const StringPiece p("abcabc");
  const size_t npos = StringPiece::npos;
  const struct {
    size_t result;
    size_t expected;
  } kCases[] = {
      {p.find("bc"), 1},
      {p.find("bc", 2), 4},
      {p.find("bd"), npos},
      {p.find("", 6), 6},
      {p.find("", 7), npos},
      {p.find('c', 3), 5},
      {p.find('a', 6), npos},
      {p.rfind("ab"), 3},
      {p.rfind("ab", 2), 0},
      {p.rfind("abcabcd"), npos},
      {p.rfind(""), 6},
      {p.rfind('a'), 3},
      {p.rfind('a', 2), 0},
      {StringPiece().rfind('a'), npos},
      {p.find_first_of("cb"), 1},
      {p.find_first_of("cb", 3), 4},
      {p.find_first_of("xyz"), npos},
      {p.find_first_of(StringPiece()), npos},
      {p.find_last_of("ab"), 4},
      {p.find_last_of("ab", 2), 1},
      {p.find_last_of('a'), 3},
      {StringPiece().find_last_of("ab"), npos},
      {StringPiece().find_last_not_of("ab"), npos},
      {StringPiece().find_last_not_of(StringPiece()), npos},
      {StringPiece("aaa").find_first_not_of('a'), npos},
      {StringPiece("aaa").find_last_not_of("a"), npos},
  };
  for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i)
    EXPECT_EQ(kCases[i].expected, kCases[i].result) << i;

  const StringPiece16 wide(L"x\\y/z");
  EXPECT_EQ(3u, wide.find_last_of(StringPiece16(L"\\/")));
  EXPECT_EQ(1u, wide.find_first_of(StringPiece16(L"/\\")));
  EXPECT_EQ(2u, wide.find(StringPiece16(L"y/")));
}

TEST(StringPieceTest, ComparisonAndConversion) {
  EXPECT_TRUE(StringPiece("ab") < StringPiece("abc"));
  EXPECT_TRUE(StringPiece("abc") <= StringPiece("abc"));
  EXPECT_TRUE(StringPiece("b") > StringPiece("abc"));
  // Holds because bytes compare as unsigned values: 0xE9 is above 'z', which is 0x7A.
  EXPECT_TRUE(StringPiece("\xE9") > StringPiece("z"));
  EXPECT_TRUE(StringPiece16(L"b") >= StringPiece16(L"a"));
  EXPECT_TRUE(StringPiece("abc").starts_with("ab"));
  EXPECT_TRUE(StringPiece("abc").ends_with("bc"));
  EXPECT_FALSE(StringPiece("abc").ends_with("abcd"));
  EXPECT_EQ("", StringPiece().as_string());
  EXPECT_EQ(L"", StringPiece16().as_string());
  EXPECT_EQ(std::string("a\0b", 3), StringPiece("a\0b", 3).as_string());

  const std::string text = "hello";
  StringPiece piece(text.begin() + 1, text.end() - 1);
  EXPECT_EQ("ell", piece);
  piece.remove_prefix(1);
  piece.remove_suffix(1);
  EXPECT_EQ("l", piece);
}

// Accepts only a few bytes, like a full device.
class ShortBuffer : public std::streambuf {
 public:
  explicit ShortBuffer(size_t room) : room_(room) {}
  std::string written;

 protected:
  // No put area is ever set, so the characters written arrive here one at a time. Returning eof
  // tells the caller that nothing was taken.
  int_type overflow(int_type c) override {
    if (room_ == 0 || traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::eof();
    --room_;
    written.push_back(traits_type::to_char_type(c));
    return c;
  }

 private:
  size_t room_;
};

TEST(StringPieceTest, ShortStreamWriteSetsBadbit) {
  ShortBuffer buffer(2);
  std::ostream out(&buffer);
  // Two of the four characters fit; the third gets eof, and the short count must show up as
  // badbit.
  out << StringPiece("abcd");
  EXPECT_TRUE(out.bad());
  EXPECT_EQ("ab", buffer.written);
}

TEST(StringPieceTest, StreamWritesEmbeddedNuls) {
  std::ostringstream out;
  // The length is passed explicitly, since measuring the literal would stop at the first NUL and
  // view only "a".
  out << StringPiece("a\0b", 3);
  EXPECT_EQ(std::string("a\0b", 3), out.str());
}

}  // namespace
}  // namespace base
