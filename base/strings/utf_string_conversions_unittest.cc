/*
 * Tests the converters against hand-written tables, against reference converters on short
 * sequences and long mixed text, and by comparing encodings of every scalar value in both
 * directions. Many inputs go through ConvertCopy, where a read past the end faults instead of
 * going unnoticed. The table tests run the appending, replacing and whole-string forms on the same
 * rows, with the outputs of the first two filled beforehand so that appending and replacing can be
 * told apart.
 */
#include "base/strings/utf_string_conversions.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/strings/utf_string_conversion_utils.h"
#include "base/test/guarded_buffer.h"
#include "base/test/reference_utf_conversions.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Runs ConvertUnicode on a copy of |in| that ends at a guard page.
template <typename Out, typename In>
bool ConvertCopy(const In& in, Out* out) {
  // Static in a template, so there is one buffer for each pair of types. It is reused by every
  // call and deliberately never deleted; a text placed earlier must not be relied on after the
  // next call.
  static GuardedBuffer* buffer = new GuardedBuffer(1 << 20);
  return ConvertUnicode(buffer->Place(in), in.size(), out);
}

// One ill-formed piece gives one U+FFFD however many bytes it spans: the five bytes from F8 give
// one, while FE FF gives two, because neither byte can start a sequence.
TEST(UtfStringConversionsTest, UTF8ToUTF16Cases) {
  const struct {
    const char* name;
    // Texts with a NUL are built with an explicit length, since a bare literal would end at the
    // NUL.
    std::string utf8;
    string16 utf16;
    // False only reports that something was replaced; the output is still complete, and it is
    // compared in those rows too.
    bool well_formed;
  } kCases[] = {
      {"empty", "", L"", true},
      {"ascii", "hello", L"hello", true},
      {"embedded NUL", std::string("a\0b", 3), string16(L"a\0b", 3), true},
      {"e acute", "\xC3\xA9", L"\xE9", true},
      {"euro", "\xE2\x82\xAC", L"\x20AC", true},
      {"emoji", "\xF0\x9F\x98\x80", L"\xD83D\xDE00", true},
      {"noncharacters", "\xEF\xBF\xBE\xEF\xB7\x90", L"\xFFFE\xFDD0", true},
      {"overlong", std::string("\xC0\x80", 2), L"\xFFFD", false},
      {"encoded surrogate", "\xED\xA0\x80", L"\xFFFD", false},
      {"above max", "\xF4\x90\x80\x80", L"\xFFFD", false},
      {"lone trail", "\x80", L"\xFFFD", false},
      {"truncated", "\xE2\x82", L"\xFFFD", false},
      {"truncated then ascii",
       "\xE2\x82"
       "A",
       L"\xFFFD"
       L"A",
       false},
      {"FE FF", "\xFE\xFF", L"\xFFFD\xFFFD", false},
      {"five-byte form", "\xF8\x88\x80\x80\x80", L"\xFFFD", false},
      {"mixed", "a\xC3\xA9\x80z", L"a\xE9\xFFFDz", false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    string16 out = L"pre";
    EXPECT_EQ(test.well_formed, ConvertCopy(test.utf8, &out));
    EXPECT_EQ(L"pre" + test.utf16, out);
    // UTF8ToUTF16 copies pure ASCII directly and does not reach ConvertUnicode, so the ASCII rows
    // check two separate paths against the same expectation.
    EXPECT_EQ(test.utf16, UTF8ToUTF16(test.utf8));
    EXPECT_EQ(test.utf16, UTF8ToWide(test.utf8));
    // The old content must be gone afterwards, on the direct ASCII path as well as on the decoding
    // one.
    string16 replaced = L"old";
    EXPECT_EQ(test.well_formed,
              UTF8ToUTF16(test.utf8.data(), test.utf8.size(), &replaced));
    EXPECT_EQ(test.utf16, replaced);
  }
}

// ConvertUnicode sizes its output from a count made before encoding, so counting and encoding must
// pair surrogates alike. For D83D D83D DE00 the first lead stands alone and takes three bytes and
// the pair takes four, seven in all. A count that differed would leave stray NULs at the end or
// let the encoder write past it.
TEST(UtfStringConversionsTest, UTF16ToUTF8Cases) {
  const struct {
    const char* name;
    string16 utf16;
    std::string utf8;
    bool well_formed;
  } kCases[] = {
      {"empty", L"", "", true},
      {"ascii", L"hello", "hello", true},
      {"embedded NUL", string16(L"a\0b", 3), std::string("a\0b", 3), true},
      {"two bytes", L"\xE9\x7FF", "\xC3\xA9\xDF\xBF", true},
      {"three bytes", L"\x800\xFFFF", "\xE0\xA0\x80\xEF\xBF\xBF", true},
      {"pair", L"\xD83D\xDE00", "\xF0\x9F\x98\x80", true},
      {"noncharacters", L"\xFFFE\xFDD0", "\xEF\xBF\xBE\xEF\xB7\x90", true},
      {"lead before ascii",
       L"\xD83D"
       L"A",
       "\xEF\xBF\xBD"
       "A",
       false},
      {"lone trail", L"\xDE00", "\xEF\xBF\xBD", false},
      {"lead at end", L"a\xD83D", "a\xEF\xBF\xBD", false},
      {"two leads", L"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80",
       false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    std::string out = "pre";
    EXPECT_EQ(test.well_formed, ConvertCopy(test.utf16, &out));
    EXPECT_EQ("pre" + test.utf8, out);
    EXPECT_EQ(test.utf8, UTF16ToUTF8(test.utf16));
    EXPECT_EQ(test.utf8, WideToUTF8(test.utf16));
    std::string replaced = "old";
    // WideToUTF8 forwards to UTF16ToUTF8, so this call covers both replacing forms.
    EXPECT_EQ(test.well_formed,
              WideToUTF8(test.utf16.data(), test.utf16.size(), &replaced));
    EXPECT_EQ(test.utf8, replaced);
  }
}

TEST(UtfStringConversionsTest, EveryCodePointRoundTrips) {
  // All scalar values in one text: long enough to cross many output blocks,
  // with every encoding length at every alignment.
  string16 utf16;
  std::string utf8;
  // Skipping the surrogates leaves 1112064 values, which come to 2160640 UTF-16 units and 4382592
  // UTF-8 bytes. A surrogate let through would be written as U+FFFD in both texts.
  for (base_icu::UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
    if (!IsValidCodepoint(cp))
      continue;
    WriteUnicodeCharacter(cp, &utf16);
    WriteUnicodeCharacter(cp, &utf8);
  }
  std::string utf8_out;
  EXPECT_TRUE(UTF16ToUTF8(utf16.data(), utf16.size(), &utf8_out));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of text on a mismatch.
  EXPECT_TRUE(utf8 == utf8_out);
  string16 utf16_out;
  EXPECT_TRUE(UTF8ToUTF16(utf8.data(), utf8.size(), &utf16_out));
  EXPECT_TRUE(utf16 == utf16_out);
}

// Every short sequence over a set of boundary bytes, at several offsets
// behind ASCII runs (which the converter takes eight at a time), matches the
// one-character-at-a-time conversion exactly, result included.
TEST(UtfStringConversionsTest, UTF8MatchesReferenceOnShortSequences) {
  // The trail bytes are split at 8F/90 and 9F/A0 because the limits on a second byte fall there:
  // ED 9F BF is U+D7FF and valid, while ED A0 80 would encode a surrogate.
  const uint8_t kBytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                            0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED,
                            0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF7, 0xF8,
                            0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
  // Equals the number of elements only because each element is one byte.
  const size_t n = sizeof(kBytes);
  // Prefixes that make the ASCII check see the sequence inside and just
  // after its sixteen-unit window.
  const std::string kPrefixes[] = {"", std::string(15, 'a'),
                                   std::string(16, 'a')};
  size_t checked = 0;
  for (const std::string& prefix : kPrefixes) {
    for (size_t a = 0; a < n; ++a) {
      for (size_t b = 0; b < n; ++b) {
        for (size_t c = 0; c < n; ++c) {
          // The extra round, d == n, adds no fourth byte, so three-byte inputs are covered too,
          // with sequences cut off by the end of the text.
          for (size_t d = 0; d <= n; ++d) {
            std::string in = prefix;
            in += static_cast<char>(kBytes[a]);
            in += static_cast<char>(kBytes[b]);
            in += static_cast<char>(kBytes[c]);
            if (d < n)
              in += static_cast<char>(kBytes[d]);
            string16 expected;
            bool expected_ok = ReferenceUTF8ToUTF16(in, &expected);
            string16 out;
            bool ok = ConvertCopy(in, &out);
            if (ok != expected_ok || out != expected) {
              // The test stops at the first mismatch; one defect could otherwise report failures
              // for a large share of the two million inputs.
              ADD_FAILURE() << "bytes " << std::hex << int{kBytes[a]} << " "
                            << int{kBytes[b]} << " " << int{kBytes[c]};
              return;
            }
            ++checked;
          }
        }
      }
    }
  }
  // Guards against loops that never ran and so compared nothing.
  EXPECT_GT(checked, 0u);
}

TEST(UtfStringConversionsTest, UTF16MatchesReferenceOnShortSequences) {
  const uint16_t kUnits[] = {0x0000, 0x0041, 0x007F, 0x0080, 0x07FF, 0x0800,
                             0xD7FF, 0xD800, 0xD83D, 0xDBFF, 0xDC00, 0xDE00,
                             0xDFFF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF};
  // Divided by the element size, since these elements are two bytes wide.
  const size_t n = sizeof(kUnits) / sizeof(kUnits[0]);
  const string16 kPrefixes[] = {L"", string16(15, L'a'), string16(16, L'a')};
  for (const string16& prefix : kPrefixes) {
    for (size_t a = 0; a < n; ++a) {
      for (size_t b = 0; b < n; ++b) {
        // The round with c == n leaves two units, so a lead can be the very last one; looking for
        // its trail without checking the length would then read past the end.
        for (size_t c = 0; c <= n; ++c) {
          string16 in = prefix;
          in += static_cast<char16>(kUnits[a]);
          in += static_cast<char16>(kUnits[b]);
          if (c < n)
            in += static_cast<char16>(kUnits[c]);
          std::string expected;
          bool expected_ok = ReferenceUTF16ToUTF8(in, &expected);
          std::string out;
          bool ok = ConvertCopy(in, &out);
          if (ok != expected_ok || out != expected) {
            ADD_FAILURE() << "units " << std::hex << kUnits[a] << " "
                          << kUnits[b];
            return;
          }
        }
      }
    }
  }
}

TEST(UtfStringConversionsTest, LongMixedTextMatchesReference) {
  // Pieces of every length, well and ill formed, in a sequence whose period
  // shares no factor with any block size the converters might work in, so
  // pieces straddle every kind of internal boundary.
  const char* const kPieces8[] = {"a",
                                  "\xC3\xA9",
                                  "\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80",
                                  "\x80",
                                  "\xE2\x82",
                                  "0123456789abcdefghij",
                                  "\xED\xA0\x80",
                                  "\xFF",
                                  "\xD0\x96\xD0\x96\xD0\x96"};
  std::string utf8;
  // Stepping by 7 visits all ten pieces, as 7 and 10 share no factor, and k / 11 shifts the order
  // by one every eleven pieces, so neighbours vary. The indexes start 0, 7, 4, 1; k = 10 gives 0
  // and k = 11 gives 78 % 10 = 8, where the plain step would give 7.
  for (size_t k = 0; utf8.size() < 50000; ++k)
    utf8 += kPieces8[(k * 7 + k / 11) % 10];
  string16 expected16;
  // The pieces include ill-formed ones, so success from the reference would mean that it had
  // missed them.
  EXPECT_FALSE(ReferenceUTF8ToUTF16(utf8, &expected16));
  string16 out16;
  EXPECT_FALSE(ConvertCopy(utf8, &out16));
  EXPECT_TRUE(expected16 == out16);

  const wchar_t* const kPieces16[] = {L"a",
                                      L"\xE9",
                                      L"\x20AC",
                                      L"\xD83D\xDE00",
                                      L"\xDE00",
                                      L"\xD83D",
                                      L"0123456789abcdefghij",
                                      L"\x416\x416",
                                      L"\xD800\xD800",
                                      L"\xFFFF"};
  string16 utf16;
  for (size_t k = 0; utf16.size() < 50000; ++k)
    utf16 += kPieces16[(k * 7 + k / 11) % 10];
  std::string expected8;
  EXPECT_FALSE(ReferenceUTF16ToUTF8(utf16, &expected8));
  std::string out8;
  EXPECT_FALSE(ConvertCopy(utf16, &out8));
  EXPECT_TRUE(expected8 == out8);
}

TEST(UtfStringConversionsTest, AsciiRunsOfEveryLengthEndingTheInput) {
  // ASCII runs are taken many units at a time; none of those reads may pass
  // the end, whatever the length of the run that ends the text.
  for (size_t n = 0; n < 40; ++n) {
    SCOPED_TRACE(n);
    // The two-byte character in front keeps the run from starting at the beginning of the text. A
    // run of 15 is too short for a sixteen-unit step, 16 fills one exactly, and 39 takes two steps
    // and leaves seven units to be copied singly.
    const std::string utf8 = "\xC3\xA9" + std::string(n, 'a');
    string16 utf16;
    EXPECT_TRUE(ConvertCopy(utf8, &utf16));
    EXPECT_TRUE(L"\xE9" + string16(n, L'a') == utf16);
    std::string back;
    // The way back puts the run through the narrowing code, which has its own sixteen-unit reads.
    EXPECT_TRUE(ConvertCopy(utf16, &back));
    EXPECT_EQ(utf8, back);
  }
}

TEST(UtfStringConversionsTest, ASCIIConversions) {
  EXPECT_EQ(L"abc 123", ASCIIToUTF16("abc 123"));
  EXPECT_EQ("abc 123", UTF16ToASCII(L"abc 123"));
  EXPECT_EQ(string16(L"a\0b", 3), ASCIIToUTF16(StringPiece("a\0b", 3)));
  // Default-constructed pieces are empty, and each function must turn them into an empty string.
  EXPECT_EQ(L"", ASCIIToUTF16(StringPiece()));
  EXPECT_EQ(L"", UTF8ToUTF16(StringPiece()));
  EXPECT_EQ("", UTF16ToUTF8(StringPiece16()));
  EXPECT_EQ("", UTF16ToASCII(StringPiece16()));
  // Outside ASCII: bytes widen as their own values, units keep the low byte.
  EXPECT_EQ(L"\xE9", ASCIIToUTF16("\xE9"));
  // 0x141 keeps 0x41 and 0x20E9 keeps 0xE9; the high bytes are dropped without any sign of the
  // loss.
  EXPECT_EQ("\x41\xE9", UTF16ToASCII(L"\x141\x20E9"));
}

}  // namespace
}  // namespace base
