#include "base/strings/stringprintf.h"

#include <stdint.h>

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(StringPrintfTest, Formats) {
  EXPECT_EQ("", StringPrintf("%s", ""));
  EXPECT_EQ("1 a 2.50 ff", StringPrintf("%d %s %.2f %x", 1, "a", 2.5, 255));
  EXPECT_EQ("-000042", StringPrintf("%07d", -42));
  EXPECT_EQ("100%", StringPrintf("%d%%", 100));
  EXPECT_EQ("0000000ABCDEF123",
            StringPrintf("%016I64X", static_cast<uint64_t>(0xABCDEF123ull)));
  EXPECT_EQ("-5", StringPrintf("%lld", -5ll));
  // Microsoft semantics: in a wide format "%s" is a wide string.
  EXPECT_EQ(L"wide 7", StringPrintf(L"%s %d", L"wide", 7));
  EXPECT_EQ(L"x-y", StringPrintf(L"%ls-%hs", L"x", "y"));
  EXPECT_EQ("narrow wide", StringPrintf("%s %S", "narrow", L"wide"));
}

TEST(StringPrintfTest, SStringPrintfReplaces) {
  std::string narrow = "old";
  EXPECT_EQ("new 1", SStringPrintf(&narrow, "new %d", 1));
  EXPECT_EQ("new 1", narrow);
  std::wstring wide = L"old";
  EXPECT_EQ(L"new 2", SStringPrintf(&wide, L"new %d", 2));
  EXPECT_EQ(L"new 2", wide);
}

TEST(StringPrintfTest, AppendF) {
  std::string narrow = "a";
  StringAppendF(&narrow, "%c%d", 'b', 3);
  EXPECT_EQ("ab3", narrow);
  std::wstring wide = L"a";
  StringAppendF(&wide, L"%c%d", L'b', 3);
  EXPECT_EQ(L"ab3", wide);
}

// Texts around the size of the stack buffer, which holds 1023 units and the
// terminator: shorter ones stay on the stack, longer ones are formatted again
// into a heap buffer, and all come out whole.
TEST(StringPrintfTest, LengthsAroundTheStackBuffer) {
  const size_t kLengths[] = {1022, 1023, 1024, 1025, 5000, 100000};
  for (size_t length : kLengths) {
    std::string text(length, 'x');
    text[0] = 'a';
    text[length - 1] = 'z';
    EXPECT_EQ(text, StringPrintf("%s", text.c_str())) << length;

    std::string appended = "<";
    StringAppendF(&appended, "%s>", text.c_str());
    EXPECT_EQ("<" + text + ">", appended) << length;

    std::wstring wide(length, L'w');
    wide[length - 1] = L'\u00E9';
    EXPECT_EQ(wide, StringPrintf(L"%ls", wide.c_str())) << length;
  }
}

// A format or argument that the runtime rejects appends nothing, not a stale
// or partial buffer.
TEST(StringPrintfTest, RejectedFormatsAppendNothing) {
  // A wide character that the narrow conversion cannot represent.
  EXPECT_EQ("", StringPrintf("%ls", L"a\u4e00b"));
  std::string dst = "kept";
  StringAppendF(&dst, "%ls", L"a\u4e00b");
  EXPECT_EQ("kept", dst);
  const std::string long_text(2000, 'x');
  StringAppendF(&dst, "%s%ls", long_text.c_str(), L"\u4e00");
  EXPECT_EQ("kept", dst);
}

TEST(StringPrintfTest, PrecisionLimitsTheHeapText) {
  std::string text(3000, 'q');
  EXPECT_EQ(std::string(2000, 'q'), StringPrintf("%.2000s", text.c_str()));
  EXPECT_EQ(std::string(2990, ' ') + "abcdefghij",
            StringPrintf("%3000s", "abcdefghij"));
}

}  // namespace
}  // namespace base
