#include "base/strings/string_piece.h"

#include <sstream>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(StringPieceTest, EqualityIgnoresPointers) {
  EXPECT_TRUE(StringPiece() == StringPiece(""));
  EXPECT_TRUE(StringPiece("abc", 2) == StringPiece("ab"));
  EXPECT_FALSE(StringPiece("ab") == StringPiece("ac"));
  EXPECT_TRUE(StringPiece16(L"x") == StringPiece16(string16(L"x")));
}

TEST(StringPieceTest, SubstrClamps) {
  StringPiece p("hello");
  EXPECT_EQ("llo", p.substr(2).as_string());
  EXPECT_EQ("", p.substr(9, 3).as_string());
  EXPECT_EQ("lo", p.substr(3, 100).as_string());
}

TEST(StringPieceTest, SetSearches) {
  StringPiece p("abcabc");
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

TEST(StringPieceTest, StreamWritesEmbeddedNuls) {
  std::ostringstream out;
  out << StringPiece("a\0b", 3);
  EXPECT_EQ(std::string("a\0b", 3), out.str());
}

}  // namespace
}  // namespace base
