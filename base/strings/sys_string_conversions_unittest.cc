#include "base/strings/sys_string_conversions.h"

#include <string>

#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(SysStringConversionsTest, RoundTripsWellFormedText) {
  const char* const kTexts[] = {
      "hello",
      "caf\xC3\xA9",
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
      "\xE4\xB8\xAD\xE6\x96\x87",
      "\xF0\x9F\x98\x80 smile",
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    const string16 wide = SysUTF8ToWide(text);
    // The system converter and our own agree on well-formed text.
    EXPECT_EQ(UTF8ToWide(text), wide);
    EXPECT_EQ(text, SysWideToUTF8(wide));
    EXPECT_EQ(text, SysWideToMultiByte(wide, kCodePageUTF8));
    EXPECT_EQ(wide, SysMultiByteToWide(text, kCodePageUTF8));
  }
}

TEST(SysStringConversionsTest, EmptyAndEmbeddedNul) {
  EXPECT_EQ("", SysWideToUTF8(L""));
  EXPECT_EQ(L"", SysUTF8ToWide(""));
  EXPECT_EQ(L"", SysUTF8ToWide(StringPiece()));
  EXPECT_EQ(std::string("a\0b", 3), SysWideToUTF8(string16(L"a\0b", 3)));
  EXPECT_EQ(string16(L"a\0b", 3), SysUTF8ToWide(StringPiece("a\0b", 3)));
}

TEST(SysStringConversionsTest, IllFormedInputStillConverts) {
  // With flags 0 the system replaces what it cannot convert instead of
  // failing; only the shape of the result is relied on here.
  EXPECT_FALSE(SysUTF8ToWide("a\xFF"
                             "b")
                   .empty());
  EXPECT_FALSE(SysWideToUTF8(L"a\xD800"
                             L"b")
                   .empty());
}

TEST(SysStringConversionsTest, RefusesLengthsBeyondInt) {
  // The system takes int lengths; a longer view must give an empty result
  // without being read (the pointer covers only a few bytes).
  const char kSmall[] = "abc";
  const size_t kTooLong = static_cast<size_t>(0x80000000u);
  EXPECT_TRUE(SysMultiByteToWide(StringPiece(kSmall, kTooLong)).empty());
  const wchar_t kSmallWide[] = L"abc";
  EXPECT_TRUE(SysWideToMultiByte(StringPiece16(kSmallWide, kTooLong)).empty());
}

}  // namespace
}  // namespace base
