/*
 * Exercises JSONReader through its static entry points: the texts it accepts, the Values it
 * builds, and the codes and positioned messages it gives for bad text. Two helpers fetch the text
 * of a string value and tell a borrowed string from an owned one. Much of the later code is about
 * string memory: a tree read without JSON_DETACHABLE_CHILDREN can hold strings that point into the
 * reader's copy of the input, so tests take parts out by removal or swap, destroy the root and
 * only then compare the text. The damage test parses cut and altered documents from a
 * GuardedBuffer.
 */
#include "base/json/json_reader.h"

#include <windows.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <string>

#include "base/strings/string_piece.h"
#include "base/test/guarded_buffer.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {

namespace {

// A borrowed string still reports TYPE_STRING but refuses the GetAsString overload that hands out
// a StringValue, so both conditions are needed. A value of another type gives false as well, hence
// a false result alone does not show that the value is an owned string. |value| must not be null.
bool IsBorrowedString(const Value* value) {
  const StringValue* string_value = nullptr;
  return value->IsType(Value::TYPE_STRING) &&
         !value->GetAsString(&string_value);
}

// A null or non-string value records a test failure here but does not stop the caller, whose own
// comparison still runs.
std::string GetString(const Value* value) {
  std::string text;
  EXPECT_TRUE(value && value->GetAsString(&text));
  return text;
}

}  // namespace

// The type depends on how a number is spelled, not on its value: 1.0 and 1e2 are doubles although
// both are whole numbers, while -0 is an integer.
TEST(JSONReaderTest, Scalars) {
  struct {
    const char* json;
    Value::Type type;
  } cases[] = {
      {"true", Value::TYPE_BOOLEAN}, {" false ", Value::TYPE_BOOLEAN},
      {"null", Value::TYPE_NULL},    {"\"s\"", Value::TYPE_STRING},
      {"0", Value::TYPE_INTEGER},    {"-0", Value::TYPE_INTEGER},
      {"1.0", Value::TYPE_DOUBLE},   {"1e2", Value::TYPE_DOUBLE},
      {"[]", Value::TYPE_LIST},      {"{}", Value::TYPE_DICTIONARY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::unique_ptr<Value> value = JSONReader::Read(c.json);
    ASSERT_TRUE(value);
    EXPECT_EQ(c.type, value->GetType());
  }

  // Preset to the opposite of the expected result, so the check fails if the call returns true
  // without writing the output.
  bool flag = true;
  EXPECT_TRUE(JSONReader::Read("false")->GetAsBoolean(&flag));
  EXPECT_FALSE(flag);
  int integer = 1;
  // An integer has no negative zero, so the sign is lost here; the spelling -0.0 keeps it, as the
  // Numbers test shows.
  EXPECT_TRUE(JSONReader::Read("-0")->GetAsInteger(&integer));
  EXPECT_EQ(0, integer);
}

TEST(JSONReaderTest, Numbers) {
  // The first two rows are the ends of the int range. The lowest value is written as a subtraction
  // because 2147483648 does not fit an int, and the minus sign would be applied only after the
  // literal got its type.
  const struct {
    const char* json;
    int integer;
  } integers[] = {
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"12", 12},
      {"-7", -7},
  };
  for (const auto& c : integers) {
    SCOPED_TRACE(c.json);
    std::unique_ptr<Value> value = JSONReader::Read(c.json);
    ASSERT_TRUE(value);
    int out = 0;
    EXPECT_TRUE(value->GetAsInteger(&out));
    EXPECT_EQ(c.integer, out);
  }

  // Everything else is a correctly rounded double.
  const struct {
    const char* json;
    double real;
  } doubles[] = {
      {"2147483648", 2147483648.0},
      {"-2147483649", -2147483649.0},
      {"3000000000", 3.0e9},
      {"1.0", 1.0},
      {"0.1", 0.1},
      {"-2.5e-3", -2.5e-3},
      {"1E+2", 100.0},
      {"123.456", 123.456},
      {"1e22", 1e22},
      {"1e23", 1e23},
      {"9007199254740993", 9007199254740992.0},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"2.2250738585072014e-308", 2.2250738585072014e-308},
      {"0.30000000000000004", 0.30000000000000004},
  };
  // The table begins one step outside the int range on either side, where integers without a
  // fraction turn into doubles. 9007199254740993 is 2^53 + 1, halfway between two neighbouring
  // doubles; the tie goes to the even one, 9007199254740992.
  for (const auto& c : doubles) {
    SCOPED_TRACE(c.json);
    std::unique_ptr<Value> value = JSONReader::Read(c.json);
    ASSERT_TRUE(value);
    // Checked apart from the number, so that an integer which merely converts to the right double
    // does not pass.
    EXPECT_TRUE(value->IsType(Value::TYPE_DOUBLE));
    double out = 0.0;
    EXPECT_TRUE(value->GetAsDouble(&out));
    // Compares exactly, without a tolerance: a result that is off by one unit in the last place
    // must fail.
    EXPECT_EQ(c.real, out);
  }

  double negative_zero = 1.0;
  EXPECT_TRUE(JSONReader::Read("-0.0")->GetAsDouble(&negative_zero));
  // Zero and negative zero compare equal, so this line accepts either; the signbit check after it
  // tells them apart.
  EXPECT_EQ(0.0, negative_zero);
  EXPECT_TRUE(signbit(negative_zero));
}

TEST(JSONReaderTest, Strings) {
  const struct {
    const char* json;
    const char* text;
    size_t length;
  } cases[] = {
      {"\"plain\"", "plain", 5},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\v\"", "\"\\/\b\f\n\r\t\v", 9},
      {"\"\\x41\\xe9\"", "A\xc3\xa9", 3},
      {"\"\\x00\"", "\0", 1},
      {"\"a\\u0000b\"", "ab", 2},
      {"\"\\u00e9\\u4E2D\"", "\xc3\xa9\xe4\xb8\xad", 5},
      {"\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80", 4},
      // Non-characters are scalar values like any other.
      {"\"\\uFFFE\\uFDD0\"", "\xef\xbf\xbe\xef\xb7\x90", 6},
      {"\"\\uD83F\\uDFFF\"", "\xf0\x9f\xbf\xbf", 4},
      {"\"\xef\xbf\xbf\"", "\xef\xbf\xbf", 3},
      {"\"\xf0\x9f\x98\x80 \xc3\xa9\"", "\xf0\x9f\x98\x80 \xc3\xa9", 7},
      // Control characters are accepted unescaped.
      {"\"a\tb\x01\x7f\"", "a\tb\x01\x7f", 5},
      {"\"\"", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::unique_ptr<Value> value = JSONReader::Read(c.json);
    ASSERT_TRUE(value);
    EXPECT_EQ(std::string(c.text, c.length), GetString(value.get()));
  }

  string16 wide;
  // A null output turns GetAsList into a plain type query. The cast is needed to choose between
  // the const and non-const overloads.
  EXPECT_TRUE(JSONReader::Read("[\"\\u00e9\"]")
                  ->GetAsList(static_cast<const ListValue**>(nullptr)));
  // Kept in a named pointer because |list_value| points into this tree.
  std::unique_ptr<Value> list = JSONReader::Read("[\"caf\xc3\xa9\"]");
  const ListValue* list_value = nullptr;
  ASSERT_TRUE(list->GetAsList(&list_value));
  // The string16 overload converts from UTF-8, so the two bytes C3 A9 arrive as the single unit
  // 00E9.
  EXPECT_TRUE(list_value->GetString(0, &wide));
  EXPECT_EQ(L"caf\x00e9", wide);
}

TEST(JSONReaderTest, Containers) {
  std::unique_ptr<Value> root = JSONReader::Read(
      "{\"a\": [1, {\"b.c\": null}], \"a\": {\"x\": true},"
      " \"list\": [[], {}, \"\"], \"\": 0}");
  ASSERT_TRUE(root);
  const DictionaryValue* dict = nullptr;
  ASSERT_TRUE(root->GetAsDictionary(&dict));
  // A repeated key replaces the earlier value.
  bool flag = false;
  // GetBoolean splits its argument on dots, so this looks up "x" inside "a". It can succeed only
  // if the second "a", a dictionary, took the place of the first, a list.
  EXPECT_TRUE(dict->GetBoolean("a.x", &flag));
  EXPECT_TRUE(flag);
  const ListValue* list = nullptr;
  ASSERT_TRUE(dict->GetList("list", &list));
  EXPECT_EQ(3u, list->GetSize());
  // The empty string is a valid key and is stored like the others.
  EXPECT_TRUE(dict->HasKey(""));

  // Keys are never split on dots.
  root = JSONReader::Read("{\"b.c\": 1}");
  // Assigning |root| destroyed the previous tree, so |dict| has to be fetched again before it is
  // used.
  ASSERT_TRUE(root->GetAsDictionary(&dict));
  EXPECT_TRUE(dict->HasKey("b.c"));
}

TEST(JSONReaderTest, WhitespaceCommentsAndByteOrderMark) {
  const char* const kValid[] = {
      "{}  // trailing comment", "// leading comment\n[1]",
      "[1] /* unclosed comment", "[1, /* inner */ 2]",
      "\r\n\t [1]\r\n",          "/**/[1]/*/ still comment */",
      "\xEF\xBB\xBF{\"a\": 1}",  "{\"a\": 1 // comment\n}",
  };
  for (const char* json : kValid) {
    SCOPED_TRACE(json);
    EXPECT_TRUE(JSONReader::Read(json));
  }
}

// Each text is read with and without the option bit. Without it the failure has its own code, 4,
// which the Errors test checks.
TEST(JSONReaderTest, TrailingCommas) {
  EXPECT_FALSE(JSONReader::Read("[1,]"));
  EXPECT_FALSE(JSONReader::Read("{\"a\": 1,}"));
  EXPECT_TRUE(JSONReader::Read("[1,]", JSON_ALLOW_TRAILING_COMMAS));
  EXPECT_TRUE(JSONReader::Read("{\"a\": 1,}", JSON_ALLOW_TRAILING_COMMAS));
  // Only one comma, and only after an element.
  EXPECT_FALSE(JSONReader::Read("[1,,]", JSON_ALLOW_TRAILING_COMMAS));
  EXPECT_FALSE(JSONReader::Read("[,]", JSON_ALLOW_TRAILING_COMMAS));
}

// The codes are plain numbers, so that renumbering the enum shows up as a failure. Columns start
// at 1 and count bytes: after the three bytes of a byte order mark, the x in {}x is at column 6. A
// line break takes column 1 of the new line, so an @ right after it is at column 2. Text cut off
// inside a string is reported at its last byte, as with column 4 for an unclosed "abc.
TEST(JSONReaderTest, Errors) {
  const struct {
    const char* json;
    size_t length;  // 0: up to the NUL.
    int code;
    const char* message;
  } cases[] = {
      {"{}x", 0, 6, "Line: 1, column: 3, Unexpected data after root element."},
      {"\"a\" x", 0, 6,
       "Line: 1, column: 5, Unexpected data after root element."},
      {"[1] /x", 0, 6,
       "Line: 1, column: 5, Unexpected data after root element."},
      {"truex", 0, 6,
       "Line: 1, column: 5, Unexpected data after root element."},
      {"{a:1}", 0, 8, "Line: 1, column: 2, Dictionary keys must be quoted."},
      {"{,}", 0, 8, "Line: 1, column: 2, Dictionary keys must be quoted."},
      {"{\"a\":1,}", 0, 4, "Line: 1, column: 8, Trailing comma not allowed."},
      {"[1,]", 0, 4, "Line: 1, column: 4, Trailing comma not allowed."},
      {"[,1]", 0, 3, "Line: 1, column: 2, Unexpected token."},
      {"[1,,2]", 0, 3, "Line: 1, column: 4, Unexpected token."},
      {"", 0, 3, "Line: 1, column: 1, Unexpected token."},
      {"   ", 0, 3, "Line: 1, column: 4, Unexpected token."},
      {"/", 0, 3, "Line: 1, column: 1, Unexpected token."},
      {"[1 2]", 0, 2, "Line: 1, column: 4, Syntax error."},
      {"[true false]", 0, 2, "Line: 1, column: 7, Syntax error."},
      {"{\"a\" 1}", 0, 2, "Line: 1, column: 6, Syntax error."},
      {"{\"a\":1 \"b\":2}", 0, 2, "Line: 1, column: 8, Syntax error."},
      {"{\"a\":true \"b\":2}", 0, 2, "Line: 1, column: 10, Syntax error."},
      {"[1", 0, 2, "Line: 1, column: 3, Syntax error."},
      {"01", 0, 2, "Line: 1, column: 3, Syntax error."},
      {"1.", 0, 2, "Line: 1, column: 3, Syntax error."},
      {"1.e5", 0, 2, "Line: 1, column: 3, Syntax error."},
      {"1e+", 0, 2, "Line: 1, column: 4, Syntax error."},
      {"-", 0, 2, "Line: 1, column: 2, Syntax error."},
      {"-a", 0, 2, "Line: 1, column: 2, Syntax error."},
      {"1x", 0, 2, "Line: 1, column: 2, Syntax error."},
      {"tru", 0, 2, "Line: 1, column: 1, Syntax error."},
      {"[nul]", 0, 2, "Line: 1, column: 2, Syntax error."},
      {"\"abc", 0, 2, "Line: 1, column: 4, Syntax error."},
      {"\"", 0, 2, "Line: 1, column: 1, Syntax error."},
      {"\"\\q\"", 0, 1, "Line: 1, column: 3, Invalid escape sequence."},
      {"\"\\", 0, 1, "Line: 1, column: 2, Invalid escape sequence."},
      {"\"\\x4", 0, 1, "Line: 1, column: 4, Invalid escape sequence."},
      {"\"\\x4g\"", 0, 1, "Line: 1, column: 3, Invalid escape sequence."},
      {"\"\\u12\"", 0, 1, "Line: 1, column: 3, Invalid escape sequence."},
      {"\"\\uZZZZ\"", 0, 1, "Line: 1, column: 3, Invalid escape sequence."},
      {"\"\\uDE00\"", 0, 1, "Line: 1, column: 6, Invalid escape sequence."},
      {"\"\\uD83D\"", 0, 1, "Line: 1, column: 6, Invalid escape sequence."},
      {"\"\\uD83D\\u0041\"", 0, 1,
       "Line: 1, column: 12, Invalid escape sequence."},
      // Encoded surrogates and values above U+10FFFF are no scalar values.
      {"\"\xED\xA0\x80\"", 0, 7,
       "Line: 1, column: 5, Unsupported encoding. JSON must be UTF-8."},
      {"\"\xF4\x90\x80\x80\"", 0, 7,
       "Line: 1, column: 6, Unsupported encoding. JSON must be UTF-8."},
      {"\"\xFF\"", 0, 7,
       "Line: 1, column: 3, Unsupported encoding. JSON must be UTF-8."},
      {"\"\xC3\"", 0, 7,
       "Line: 1, column: 3, Unsupported encoding. JSON must be UTF-8."},
      // Numbers that no double can hold fail as syntax errors.
      {"1e400", 0, 2, "Line: 1, column: 5, Syntax error."},
      {"[-1e400]", 0, 2, "Line: 1, column: 7, Syntax error."},
      // Line breaks: CR LF counts once; columns after a break count from
      // the break byte.
      {"[1,\n2,\n@]", 0, 3, "Line: 3, column: 2, Unexpected token."},
      {"[1,\r\n@]", 0, 3, "Line: 2, column: 2, Unexpected token."},
      {"[1,\r\r@]", 0, 3, "Line: 3, column: 2, Unexpected token."},
      {"[1\n,\n@]", 0, 3, "Line: 3, column: 2, Unexpected token."},
      {"[1 // c\n, @]", 0, 3, "Line: 2, column: 4, Unexpected token."},
      {"\xEF\xBB\xBF{}x", 0, 6,
       "Line: 1, column: 6, Unexpected data after root element."},
      {"[\"a\0b\", x]", 10, 3, "Line: 1, column: 9, Unexpected token."},
  };
  for (const auto& c : cases) {
    // An explicit length is needed for input with a NUL inside: strlen would stop after 3 of the
    // 10 bytes in the last row and test a different text.
    const std::string json(c.json, c.length ? c.length : strlen(c.json));
    SCOPED_TRACE(json);
    // Errors must not depend on how strings are stored, so both modes have to give the same code
    // and message. The int{} conversion gives both list elements one type, without which the
    // loop's list could not be deduced.
    for (int options : {0, int{JSON_DETACHABLE_CHILDREN}}) {
      int code = -1;
      std::string message;
      EXPECT_FALSE(
          JSONReader::ReadAndReturnError(json, options, &code, &message));
      EXPECT_EQ(c.code, code);
      EXPECT_EQ(c.message, message);
    }
  }
}

TEST(JSONReaderTest, OutputsUntouchedOnSuccess) {
  // Neither preset is something the reader produces, so a write would be noticed. Callers
  // therefore have to judge success by the returned value; the code tells them nothing unless the
  // parse failed.
  int code = 77;
  std::string message = "unchanged";
  EXPECT_TRUE(JSONReader::ReadAndReturnError("[1]", 0, &code, &message));
  EXPECT_EQ(77, code);
  EXPECT_EQ("unchanged", message);
  // The outputs are optional.
  EXPECT_FALSE(JSONReader::ReadAndReturnError("[", 0, nullptr, nullptr));
}

// Codes 1 to 8 have messages. 0, 9 and -1 lie just outside that range or mean no error, and give
// an empty string.
TEST(JSONReaderTest, ErrorCodeToString) {
  EXPECT_EQ("", JSONReader::ErrorCodeToString(0));
  EXPECT_EQ("Invalid escape sequence.", JSONReader::ErrorCodeToString(1));
  EXPECT_EQ("Dictionary keys must be quoted.",
            JSONReader::ErrorCodeToString(8));
  EXPECT_EQ("", JSONReader::ErrorCodeToString(9));
  EXPECT_EQ("", JSONReader::ErrorCodeToString(-1));
}

TEST(JSONReaderTest, Nesting) {
  // 99 levels is the deepest nesting that still parses.
  std::string deep_list = std::string(99, '[') + std::string(99, ']');
  EXPECT_TRUE(JSONReader::Read(deep_list));

  int code = 0;
  std::string message;
  // The hundredth bracket is refused as soon as it is met, hence column 100, and before the
  // missing closing brackets could cause a syntax error.
  EXPECT_FALSE(JSONReader::ReadAndReturnError(std::string(100, '['), 0, &code,
                                              &message));
  EXPECT_EQ(JSONReader::JSON_TOO_MUCH_NESTING, code);
  EXPECT_EQ("Line: 1, column: 100, Too much nesting.", message);

  // Dictionaries are limited too: each round opens one more as the value of "a", and a hundred of
  // them are too many.
  std::string deep_dict;
  for (int i = 0; i < 100; ++i)
    deep_dict += "{\"a\":";
  EXPECT_FALSE(JSONReader::ReadAndReturnError(deep_dict, 0, &code, &message));
  EXPECT_EQ(JSONReader::JSON_TOO_MUCH_NESTING, code);

  // Far deeper input stops at the limit instead of exhausting the stack.
  EXPECT_FALSE(JSONReader::ReadAndReturnError(std::string(1000000, '['), 0,
                                              &code, &message));
  EXPECT_EQ(JSONReader::JSON_TOO_MUCH_NESTING, code);
}

// Without JSON_DETACHABLE_CHILDREN, strings without escapes point into the
// reader's copy of the input; with it, every string owns its bytes.
TEST(JSONReaderTest, BorrowedAndOwnedStrings) {
  // The escaped text takes four bytes in the JSON, a, \, n and b, but only three once decoded. No
  // stretch of the input holds those three bytes, so this string needs storage of its own, while
  // "text" can be used where it lies.
  const char kJson[] = "{\"plain\": \"text\", \"escaped\": \"a\\nb\"}";
  std::unique_ptr<Value> root = JSONReader::Read(kJson);
  const DictionaryValue* dict = nullptr;
  ASSERT_TRUE(root->GetAsDictionary(&dict));
  const Value* plain = nullptr;
  const Value* escaped = nullptr;
  ASSERT_TRUE(dict->Get("plain", &plain));
  ASSERT_TRUE(dict->Get("escaped", &escaped));
  EXPECT_TRUE(IsBorrowedString(plain));
  EXPECT_FALSE(IsBorrowedString(escaped));
  EXPECT_EQ("text", GetString(plain));
  // A borrowed and an owned string with the same text must compare equal, and in both directions,
  // since the two sides are stored differently.
  EXPECT_TRUE(
      plain->Equals(std::unique_ptr<Value>(new StringValue("text")).get()));
  EXPECT_TRUE(StringValue("text").Equals(plain));
  // A copy can outlive the tree it came from, so it must not borrow. The temporary pointer lives
  // until the end of the statement, which is long enough for the check.
  EXPECT_FALSE(IsBorrowedString(plain->CreateDeepCopy().get()));

  root = JSONReader::Read(kJson, JSON_DETACHABLE_CHILDREN);
  // The assignment above destroyed the first tree together with what |dict| and |plain| pointed
  // to, so both are looked up again.
  ASSERT_TRUE(root->GetAsDictionary(&dict));
  ASSERT_TRUE(dict->Get("plain", &plain));
  EXPECT_FALSE(IsBorrowedString(plain));

  // A string root owns its bytes.
  EXPECT_FALSE(IsBorrowedString(JSONReader::Read("\"root\"").get()));
}

// Whatever is taken out of a parsed tree stays valid after the tree is gone.
TEST(JSONReaderTest, DetachedValuesOutliveTheRoot) {
  // Each string here leaves the tree by a different route: removal by key, by dotted path and by
  // list index, then swaps of a nested list and of nested dictionaries.
  const char kJson[] =
      "{\"top\": \"t\", \"dict\": {\"s\": \"nested\", \"inner\": {\"d\": "
      "\"deep\"}}, \"list\": [\"first\", [\"in list\"]],"
      " \"swap\": {\"w\": \"swapped\"}, \"plain\": {\"p\": \"plain swap\"}}";
  std::unique_ptr<Value> root = JSONReader::Read(kJson);
  DictionaryValue* dict = nullptr;
  ASSERT_TRUE(root->GetAsDictionary(&dict));

  std::unique_ptr<Value> top, nested, deep, first;
  EXPECT_TRUE(dict->Remove("top", &top));
  EXPECT_TRUE(dict->Remove("dict.s", &nested));
  EXPECT_TRUE(dict->RemovePath("dict.inner.d", &deep));
  ListValue* list = nullptr;
  ASSERT_TRUE(dict->GetList("list", &list));
  EXPECT_TRUE(list->Remove(0, &first));

  ListValue* inner_list = nullptr;
  // Index 0 is now the nested list, because removing "first" moved it down from index 1.
  ASSERT_TRUE(list->GetList(0, &inner_list));
  ListValue swapped_list;
  // |swapped_list| began empty, so the tree keeps an empty list and the strings move to an object
  // outside it.
  inner_list->Swap(&swapped_list);

  DictionaryValue* swap = nullptr;
  ASSERT_TRUE(dict->GetDictionary("swap", &swap));
  DictionaryValue swapped_dict;
  swap->Swap(&swapped_dict);

  // A plain dictionary that swaps with a parsed one.
  DictionaryValue* plain = nullptr;
  ASSERT_TRUE(dict->GetDictionary("plain", &plain));
  DictionaryValue plain_swapped;
  // The receiver is the plain dictionary here and the parsed one is the argument, the reverse of
  // the swap above; strings must become independent of the tree either way.
  plain_swapped.Swap(plain);

  // The root itself swapped into a plain dictionary.
  std::unique_ptr<Value> other_root =
      JSONReader::Read("{\"r\": \"root swap\"}");
  DictionaryValue* other_dict = nullptr;
  ASSERT_TRUE(other_root->GetAsDictionary(&other_dict));
  DictionaryValue root_swapped;
  // The contents leave the root object itself, not a child of it, and must still survive its
  // destruction below.
  other_dict->Swap(&root_swapped);

  // Both roots must be gone before the loop below, whose parses may then be given the freed
  // memory. Its inputs are longer than kJson, because as many spaces as kJson has bytes come
  // first. The comparisons have to come last.
  root.reset();
  other_root.reset();
  // Reuse the freed memory, so stale pointers would see other bytes.
  for (int i = 0; i < 16; ++i)
    JSONReader::Read(std::string(sizeof(kJson), ' ') + "[\"xxxxxxxxxxxx\"]");

  EXPECT_EQ("t", GetString(top.get()));
  EXPECT_EQ("nested", GetString(nested.get()));
  EXPECT_EQ("deep", GetString(deep.get()));
  EXPECT_EQ("first", GetString(first.get()));
  std::string text;
  EXPECT_TRUE(swapped_list.GetString(0, &text));
  EXPECT_EQ("in list", text);
  EXPECT_TRUE(swapped_dict.GetString("w", &text));
  EXPECT_EQ("swapped", text);
  EXPECT_TRUE(plain_swapped.GetString("p", &text));
  EXPECT_EQ("plain swap", text);
  EXPECT_TRUE(root_swapped.GetString("r", &text));
  EXPECT_EQ("root swap", text);

  // Removal from the root itself hands out an owned copy.
  EXPECT_FALSE(IsBorrowedString(top.get()));
}

// The root list can be swapped with an ordinary one like any other list: the root ends up with the
// single integer and |other| with both strings.
TEST(JSONReaderTest, HiddenRootSwapTakesOtherContents) {
  std::unique_ptr<Value> root = JSONReader::Read("[\"a\", \"b\"]");
  ListValue* list = nullptr;
  ASSERT_TRUE(root->GetAsList(&list));
  ListValue other;
  other.AppendInteger(1);
  list->Swap(&other);
  EXPECT_EQ(1u, list->GetSize());
  ASSERT_EQ(2u, other.GetSize());
  std::string text;
  EXPECT_TRUE(other.GetString(1, &text));
  EXPECT_EQ("b", text);
  const Value* element = nullptr;
  ASSERT_TRUE(other.Get(0, &element));
  // The strings became owned during the swap, as |other| may outlive |root|.
  EXPECT_FALSE(IsBorrowedString(element));

  // Swapping with itself keeps the contents.
  list->Swap(list);
  // The one element is the integer from the swap above; a self-swap that emptied one side first
  // would leave none.
  EXPECT_EQ(1u, list->GetSize());
}

TEST(JSONReaderTest, DetachableChildrenDoNotKeepTheInput) {
  std::string json = "{\"k\": \"value\", \"l\": [\"x\"]}";
  std::unique_ptr<Value> root =
      JSONReader::Read(json, JSON_DETACHABLE_CHILDREN);
  // Overwriting the text before giving up its storage means that a value still pointing into the
  // caller's string would read as # characters, not as "value".
  json.assign(json.size(), '#');
  json = std::string();
  const DictionaryValue* dict = nullptr;
  ASSERT_TRUE(root->GetAsDictionary(&dict));
  std::string text;
  EXPECT_TRUE(dict->GetString("k", &text));
  EXPECT_EQ("value", text);
}

// Every prefix and many one-byte changes of a document that uses every
// feature: the reader must fail cleanly and never read past the input.
TEST(JSONReaderTest, DamagedInputNeverReadsPastTheEnd) {
  GuardedBuffer buffer;

  const std::string doc =
      "\xEF\xBB\xBF{\"k\\u00e9y\": [1, -2.5e+3, 0.5E-2, true, false, null,"
      " \"\\ud83d\\ude00\\x41\\n\\\"\"], // line\r\n \"\xc3\xa9\xf0\x9f\x98\x80"
      "\": {\"a\": \"b\", \"n\": -0} /* block */}";
  for (int options : {0, int{JSON_DETACHABLE_CHILDREN}}) {
    // The intact document has to parse in both modes, or the failures expected below would prove
    // nothing about damage.
    EXPECT_TRUE(JSONReader::Read(buffer.PlacePiece(doc), options));
    // The last byte of |doc| is the brace that closes the root, so no shorter prefix, the empty
    // one included, is a complete document.
    for (size_t length = 0; length < doc.size(); ++length) {
      int code = 0;
      std::string message;
      EXPECT_FALSE(JSONReader::ReadAndReturnError(
          buffer.PlacePiece(StringPiece(doc.data(), length)), options, &code,
          &message))
          << length;
      // |code| was preset to 0, so the lower bound also shows that the failure wrote it.
      EXPECT_GE(code, 1);
      EXPECT_LE(code, 8);
    }
  }

  // Besides JSON punctuation and escape letters, the list has a NUL, a line break and bytes that
  // upset UTF-8: FF is never valid, while C3, ED and F4 start sequences of two, three and four
  // bytes.
  const char kBytes[] = {'"', '\\', '/',  '*',    '[',    ']',    '{',
                         '}', ',',  ':',  '0',    'e',    '-',    'u',
                         'x', '\0', '\n', '\xff', '\xc3', '\xed', '\xf4'};
  for (size_t position = 0; position < doc.size(); ++position) {
    for (char byte : kBytes) {
      std::string damaged = doc;
      damaged[position] = byte;
      // The document is parsed whole and also cut right after the changed byte. In the cut form a
      // backslash or C3 is the last byte of the input, where looking for the rest of the sequence
      // would run past the end.
      for (size_t end : {damaged.size(), position + 1}) {
        int code = 0;
        std::string message;
        // Some changes leave a valid document, such as 0 in place of the 1 in the list, so a value
        // is an acceptable outcome and only failures are checked further.
        std::unique_ptr<Value> value = JSONReader::ReadAndReturnError(
            buffer.PlacePiece(StringPiece(damaged.data(), end)),
            JSON_DETACHABLE_CHILDREN, &code, &message);
        if (!value) {
          // int{byte} prints the byte as a number; as a char it could be unprintable.
          EXPECT_GE(code, 1) << position << " " << int{byte};
          EXPECT_LE(code, 8);
          EXPECT_FALSE(message.empty());
        }
      }
    }
  }
}

}  // namespace base
