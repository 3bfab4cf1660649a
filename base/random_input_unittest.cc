// Randomized robustness checks of the parsers and converters that read
// untrusted text: the UTF converters, the JSON reader and the command line.
// The generator has a fixed seed and every loop a fixed count, so a run is
// repeatable and takes a few seconds at most. Inputs are copied so that they
// end at an inaccessible page: a read past their end faults at once.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/json/json_reader.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"
#include "base/strings/string_util.h"
#include "base/strings/sys_string_conversions.h"
#include "base/strings/utf_string_conversion_utils.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/guarded_buffer.h"
#include "base/test/reference_utf_conversions.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// mt19937's sequence is fixed by the standard; the helpers below map it to
// ranges without the library's distributions, whose results may differ
// between implementations.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}

  // Uniform in [0, n), n > 0.
  uint32_t Below(uint32_t n) { return engine_() % n; }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::mt19937 engine_;
};

// A code point valid for conversion, from ranges that exercise every
// encoding length and the boundaries between them.
base_icu::UChar32 RandomCodePoint(Random* random) {
  switch (random->Below(8)) {
    case 0:
    case 1:
      return random->Below(0x80);
    case 2:
      return 0x80 + random->Below(0x800 - 0x80);
    case 3:
      return 0x800 + random->Below(0xD800 - 0x800);
    case 4:
      return 0xE000 + random->Below(0x10000 - 0xE000);
    case 5:
      return 0x10000 + random->Below(0x110000 - 0x10000);
    case 6: {
      const base_icu::UChar32 kEdges[] = {
          0,      0x7F,   0x80,   0x7FF,  0x800,   0xD7FF,  0xE000,
          0xFDD0, 0xFFFD, 0xFFFE, 0xFFFF, 0x10000, 0x1FFFE, 0x10FFFF};
      return random->Pick(kEdges);
    }
    default:
      return 'a' + random->Below(26);
  }
}

// Bytes that UTF-8 decoding treats differently, weighted towards leads and
// trail bytes.
std::string RandomUTF8ishBytes(Random* random, size_t max_length) {
  const uint8_t kBytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                            0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                            0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8,
                            0xFC, 0xFD, 0xFE, 0xFF};
  std::string bytes;
  const size_t length = random->Below(static_cast<uint32_t>(max_length) + 1);
  for (size_t i = 0; i < length; ++i) {
    bytes += static_cast<char>(random->OneIn(3) ? random->Below(256)
                                                : random->Pick(kBytes));
  }
  return bytes;
}

// True when |text| is well-formed UTF-8 of valid characters only (no
// noncharacters), which is all the JSON reader lets into its strings.
bool IsCleanText(const std::string& text) {
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length; ++i) {
    base_icu::UChar32 cp;
    if (!ReadUnicodeCharacter(text.data(), length, &i, &cp) ||
        !IsValidCharacter(cp)) {
      return false;
    }
  }
  return true;
}

bool HasFFFD(const string16& text) {
  return text.find(L'\xFFFD') != string16::npos;
}

TEST(RandomInputTest, UTFValidTextRoundTrips) {
  Random random(20240601);
  GuardedBuffer buffer(1 << 16);
  for (int iteration = 0; iteration < 10000; ++iteration) {
    std::string utf8;
    string16 utf16;
    const size_t count = random.Below(64);
    for (size_t i = 0; i < count; ++i) {
      const base_icu::UChar32 cp = RandomCodePoint(&random);
      WriteUnicodeCharacter(cp, &utf8);
      WriteUnicodeCharacter(cp, &utf16);
    }
    SCOPED_TRACE(iteration);

    string16 wide;
    ASSERT_TRUE(ConvertUnicode(buffer.Place(utf8), utf8.size(), &wide));
    ASSERT_TRUE(wide == utf16);
    std::string narrow;
    ASSERT_TRUE(ConvertUnicode(buffer.Place(utf16), utf16.size(), &narrow));
    ASSERT_EQ(utf8, narrow);
    ASSERT_EQ(utf8, UTF16ToUTF8(UTF8ToUTF16(utf8)));
    // The system's converter agrees on well-formed text.
    ASSERT_TRUE(SysUTF8ToWide(utf8) == utf16);
    ASSERT_EQ(utf8, SysWideToUTF8(utf16));
  }
}

TEST(RandomInputTest, UTF8IllFormedInputIsReplacedSafely) {
  Random random(7);
  GuardedBuffer buffer(1 << 16);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::string bytes;
    if (random.OneIn(2)) {
      bytes = RandomUTF8ishBytes(&random, 40);
    } else {
      // Valid text with a few bytes damaged, cut or inserted.
      for (size_t i = random.Below(16); i > 0; --i)
        WriteUnicodeCharacter(RandomCodePoint(&random), &bytes);
      for (size_t edits = 1 + random.Below(3); edits > 0; --edits) {
        const size_t at = random.Below(static_cast<uint32_t>(bytes.size()) + 1);
        switch (random.Below(3)) {
          case 0:
            if (at < bytes.size())
              bytes[at] = static_cast<char>(random.Below(256));
            break;
          case 1:
            bytes.resize(at);
            break;
          default:
            bytes.insert(at, 1, static_cast<char>(0x80 + random.Below(0x80)));
            break;
        }
      }
    }
    SCOPED_TRACE(iteration);

    string16 out;
    const bool well_formed =
        ConvertUnicode(buffer.Place(bytes), bytes.size(), &out);
    string16 expected;
    ASSERT_EQ(ReferenceUTF8ToUTF16(bytes, &expected), well_formed);
    ASSERT_TRUE(expected == out);
    // Never more units than bytes; ill-formed input shows as U+FFFD.
    ASSERT_LE(out.size(), bytes.size());
    if (!well_formed) {
      ASSERT_TRUE(HasFFFD(out));
    }
    // The output is well-formed UTF-16 whose UTF-8 form is the input
    // itself when the input was clean.
    std::string back;
    ASSERT_TRUE(ConvertUnicode(out.data(), out.size(), &back));
    if (well_formed) {
      ASSERT_EQ(bytes, back);
    }
    ASSERT_TRUE(UTF8ToUTF16(back) == out);
  }
}

TEST(RandomInputTest, UTF16UnpairedSurrogatesAreReplacedSafely) {
  Random random(99);
  GuardedBuffer buffer(1 << 16);
  const char16 kUnits[] = {0x0041, 0x007F, 0x0080, 0x07FF, 0x0800,
                           0xD7FF, 0xD800, 0xD83D, 0xDBFF, 0xDC00,
                           0xDE00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
  for (int iteration = 0; iteration < 20000; ++iteration) {
    string16 units;
    for (size_t i = random.Below(40); i > 0; --i) {
      units += random.OneIn(3) ? static_cast<char16>(random.Below(0x10000))
                               : random.Pick(kUnits);
    }
    SCOPED_TRACE(iteration);

    std::string out;
    const bool well_formed =
        ConvertUnicode(buffer.Place(units), units.size(), &out);
    // Well formed exactly when every surrogate is part of a pair.
    bool paired = true;
    for (size_t i = 0; i < units.size(); ++i) {
      if (CBU16_IS_LEAD(units[i]) && i + 1 < units.size() &&
          CBU16_IS_TRAIL(units[i + 1])) {
        ++i;
      } else if (CBU16_IS_SURROGATE(units[i])) {
        paired = false;
      }
    }
    ASSERT_EQ(paired, well_formed);
    ASSERT_LE(out.size(), units.size() * 3);
    string16 back;
    ASSERT_TRUE(ConvertUnicode(buffer.Place(out), out.size(), &back));
    if (well_formed) {
      ASSERT_TRUE(back == units);
    } else {
      ASSERT_TRUE(HasFFFD(back));
    }
  }
}

// Checks what holds for any parse: success leaves the error outputs alone
// and gives a tree of clean UTF-8 strings that parses the same way again;
// failure gives a known code and its message.
void CheckParse(const std::string& json, int options, GuardedBuffer* buffer) {
  int error_code = -12345;
  std::string error_message = "untouched";
  std::unique_ptr<Value> value = JSONReader::ReadAndReturnError(
      StringPiece(buffer->Place(json), json.size()), options, &error_code,
      &error_message);
  if (value) {
    EXPECT_EQ(-12345, error_code);
    EXPECT_EQ("untouched", error_message);
    std::unique_ptr<Value> again = JSONReader::Read(json, options);
    ASSERT_TRUE(again);
    EXPECT_TRUE(value->Equals(again.get()));
    EXPECT_TRUE(value->CreateDeepCopy()->Equals(value.get()));

    // Every string and key the reader produced is UTF-8 of valid
    // characters.
    std::vector<const Value*> pending(1, value.get());
    while (!pending.empty()) {
      const Value* node = pending.back();
      pending.pop_back();
      std::string text;
      const DictionaryValue* dictionary;
      const ListValue* list;
      if (node->GetAsString(&text)) {
        EXPECT_TRUE(IsCleanText(text));
      } else if (node->GetAsDictionary(&dictionary)) {
        for (DictionaryValue::Iterator it(*dictionary); !it.IsAtEnd();
             it.Advance()) {
          EXPECT_TRUE(IsCleanText(it.key()));
          pending.push_back(&it.value());
        }
      } else if (node->GetAsList(&list)) {
        for (size_t i = 0; i < list->GetSize(); ++i) {
          const Value* child;
          ASSERT_TRUE(list->Get(i, &child));
          pending.push_back(child);
        }
      }
    }
  } else {
    EXPECT_GT(error_code, JSONReader::JSON_NO_ERROR);
    EXPECT_LT(error_code, JSONReader::JSON_PARSE_ERROR_COUNT);
    const std::string text = JSONReader::ErrorCodeToString(error_code);
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(StartsWith(error_message, "Line: ", CompareCase::SENSITIVE))
        << error_message;
    EXPECT_TRUE(EndsWith(error_message, text, CompareCase::SENSITIVE))
        << error_message;
  }
}

TEST(RandomInputTest, JSONReaderParsesOrFailsCleanly) {
  const char* const kDocuments[] = {
      "{\"name\": \"Zorvi\", \"version\": [42, 0, 2393, 65], \"beta\": true}",
      "[1, -2, 3.5, 1e10, -0.25E-3, 2147483647, 2147483648, null, false]",
      "{\"a\": {\"b\": {\"c\": [[], {}, [{}]]}}, \"d\": \"\"}",
      "\"caf\xC3\xA9 \\u00e9 \\ud83d\\ude00 \\n\\t\\\\ \\\" \\/ \\x41 \\v\"",
      "// comment\n{ /* inner */ \"k\": \"\xE4\xB8\xAD\xF0\x9F\x98\x80\" }",
      "{\"list\": [1, 2, 3,], \"trailing\": {\"x\": 1,},}",
      "  0  ",
      "{\"distribution\": {\"skip_first_run_ui\": true, \"ping_delay\": 60,"
      " \"url\": \"https://example.com/a?b=c&d=%20\"}}",
  };
  const char kInteresting[] =
      "{}[]\",:\\/*-+.eE0123456789tfnu \n\t\x80\xC3"
      "\xE2\xF0\xFF";
  Random random(1234);
  GuardedBuffer buffer(1 << 16);
  for (const char* document : kDocuments) {
    // Every document is valid at least with trailing commas allowed.
    std::unique_ptr<Value> value =
        JSONReader::Read(document, JSON_ALLOW_TRAILING_COMMAS);
    EXPECT_TRUE(value) << document;
  }
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::string json = random.Pick(kDocuments);
    if (random.OneIn(8)) {
      json.clear();
      for (size_t i = random.Below(64); i > 0; --i)
        json += static_cast<char>(random.Below(256));
    } else {
      for (size_t edits = 1 + random.Below(4); edits > 0; --edits) {
        const size_t at = random.Below(static_cast<uint32_t>(json.size()) + 1);
        const char c =
            random.OneIn(2)
                ? kInteresting[random.Below(sizeof(kInteresting) - 1)]
                : static_cast<char>(random.Below(256));
        switch (random.Below(5)) {
          case 0:
            if (at < json.size())
              json[at] = c;
            break;
          case 1:
            json.insert(at, 1, c);
            break;
          case 2:
            if (at < json.size())
              json.erase(at, 1 + random.Below(4));
            break;
          case 3:
            json.resize(at);
            break;
          default: {
            // Repeat a piece, which nests containers deeper.
            const size_t from = random.Below(static_cast<uint32_t>(at) + 1);
            json.insert(at, json.substr(from, at - from));
            break;
          }
        }
      }
    }
    SCOPED_TRACE(iteration);
    CheckParse(json, static_cast<int>(random.Below(4)), &buffer);
  }
}

TEST(RandomInputTest, JSONReaderSurvivesDeepNesting) {
  GuardedBuffer buffer(1 << 20);
  Random random(5);
  for (int iteration = 0; iteration < 40; ++iteration) {
    const size_t depth = 1 + random.Below(20000);
    std::string json;
    for (size_t i = 0; i < depth; ++i)
      json += random.OneIn(2) ? "[" : "{\"k\":";
    if (random.OneIn(2))
      json += "1";
    CheckParse(json, JSON_PARSE_RFC, &buffer);
  }
}

// Text for switch values and loose arguments: the characters that the
// quoting rules treat specially, switch syntax, placeholders and non-ASCII
// text (a surrogate pair and ideographic space, which is trimmed).
string16 RandomArgumentText(Random* random, size_t max_length) {
  const char16* const kPieces[] = {L"a",
                                   L"Z",
                                   L"0",
                                   L" ",
                                   L"  ",
                                   L"\\",
                                   L"\\\\",
                                   L"\"",
                                   L"=",
                                   L"-",
                                   L"/",
                                   L"%1",
                                   L".",
                                   L"\xE9",
                                   L"\x4E2D",
                                   L"\xD83D\xDE00",
                                   L"\x3000",
                                   L"x y",
                                   L"C:\\Program Files\\"};
  string16 text;
  for (size_t i = random->Below(static_cast<uint32_t>(max_length) + 1); i > 0;
       --i) {
    text += random->Pick(kPieces);
  }
  return text;
}

TEST(RandomInputTest, CommandLineRoundTripsThroughItsString) {
  const char16* const kPrograms[] = {
      L"setup.exe", L"C:\\Program Files\\Zorvi\\setup.exe", L"C:\\dir\\",
      L"\\\\server\\share\\a b\\x.exe", L"prog \xE9\x4E2D"};
  const char* const kNames[] = {"silent",   "Install-Folder",   "a", "x_y.z",
                                "LANGUAGE", "with-feature:Foo", "1"};
  const char16* const kPrefixes[] = {L"--", L"-", L"/"};
  Random random(31337);
  for (int iteration = 0; iteration < 5000; ++iteration) {
    CommandLine::StringVector argv(1, random.Pick(kPrograms));
    bool after_terminator = false;
    for (size_t i = random.Below(8); i > 0; --i) {
      switch (random.Below(6)) {
        case 0:
        case 1: {
          string16 token = random.Pick(kPrefixes);
          token += ASCIIToUTF16(random.Pick(kNames));
          if (!random.OneIn(3))
            token += L"=" + RandomArgumentText(&random, 4);
          argv.push_back(token);
          break;
        }
        case 2: {
          // A loose argument; it may look like a switch only once switch
          // parsing has ended.
          string16 text = RandomArgumentText(&random, 5);
          if (!after_terminator) {
            const size_t start = text.find_first_not_of(L" \x3000");
            if (start != string16::npos &&
                (text[start] == L'-' || text[start] == L'/')) {
              text.insert(start, 1, L'q');
            }
          }
          argv.push_back(text);
          break;
        }
        case 3:
          argv.push_back(L"--");
          after_terminator = true;
          break;
        case 4:
          argv.push_back(random.OneIn(2) ? L"" : L"  ");
          break;
        default:
          argv.push_back(L"plain");
          break;
      }
    }
    SCOPED_TRACE(iteration);

    const CommandLine original(argv);
    const string16 text = original.GetCommandLineString();
    const CommandLine parsed = CommandLine::FromString(text);
    EXPECT_TRUE(original.argv() == parsed.argv()) << UTF16ToUTF8(text);
    EXPECT_TRUE(original.GetSwitches() == parsed.GetSwitches());
    EXPECT_TRUE(original.GetArgs() == parsed.GetArgs());
    for (const auto& entry : original.GetSwitches()) {
      EXPECT_TRUE(parsed.HasSwitch(entry.first));
      EXPECT_TRUE(parsed.GetSwitchValueNative(entry.first) == entry.second);
    }
  }
}

TEST(RandomInputTest, CommandLineParsesAnyText) {
  // Arbitrary text, switch names included: no crash, and the lookups agree
  // with the switch map.
  const char16* const kPieces[] = {L"-",    L"--",     L"/",      L"=", L"\"",
                                   L"\\",   L" ",      L"\t",     L"a", L"B",
                                   L"\xE9", L"\xD800", L"\x3000", L"%"};
  Random random(4242);
  for (int iteration = 0; iteration < 5000; ++iteration) {
    string16 text;
    for (size_t i = random.Below(24); i > 0; --i)
      text += random.Pick(kPieces);
    SCOPED_TRACE(iteration);
    const CommandLine parsed = CommandLine::FromString(text);
    ASSERT_FALSE(parsed.argv().empty());
    for (const auto& entry : parsed.GetSwitches()) {
      EXPECT_TRUE(parsed.HasSwitch(entry.first));
      EXPECT_TRUE(parsed.GetSwitchValueNative(entry.first) == entry.second);
    }
    // The rebuilt text parses without trouble too.
    CommandLine::FromString(parsed.GetCommandLineString());
  }
}

}  // namespace
}  // namespace base
