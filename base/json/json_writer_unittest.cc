#include "base/json/json_writer.h"

#include <limits>
#include <memory>
#include <string>

#include "base/json/json_reader.h"
#include "base/json/string_escape.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {

namespace {

// No class of the value tree is binary; writers still have to cope with the
// type, so tests make one.
class FakeBinaryValue : public Value {
 public:
  FakeBinaryValue() : Value(TYPE_BINARY) {}
};

std::string WriteCompact(const Value& value) {
  std::string json;
  EXPECT_TRUE(JSONWriter::Write(value, &json));
  return json;
}

}  // namespace

TEST(JSONWriterTest, Scalars) {
  EXPECT_EQ("null", WriteCompact(*Value::CreateNullValue()));
  EXPECT_EQ("true", WriteCompact(FundamentalValue(true)));
  EXPECT_EQ("false", WriteCompact(FundamentalValue(false)));
  EXPECT_EQ("42", WriteCompact(FundamentalValue(42)));
  EXPECT_EQ("-2147483648",
            WriteCompact(FundamentalValue(std::numeric_limits<int>::min())));
  EXPECT_EQ("\"text\"", WriteCompact(StringValue("text")));
  EXPECT_EQ("\"\"", WriteCompact(StringValue("")));
}

TEST(JSONWriterTest, Doubles) {
  struct Case {
    double value;
    const char* json;
    const char* json_without_type_preservation;
  } const kCases[] = {
      // A whole number stays a double when read back...
      {3.0, "3.0", "3"},
      {-0.0, "-0.0", "0"},
      {100000.0, "100000.0", "100000"},
      // ...and JSON wants a digit before the point.
      {0.5, "0.5", "0.5"},
      {-0.25, "-0.25", "-0.25"},
      {0.1, "0.1", "0.1"},
      {1234.5, "1234.5", "1234.5"},
      // An exponent makes it a double already.
      {1e21, "1e+21", "1e+21"},
      {1e6, "1e+06", "1000000"},
      {1e-7, "1e-07", "1e-07"},
      {-1.5e-300, "-1.5e-300", "-1.5e-300"},
      // The 64-bit integer range bounds the integer form.
      {9007199254740992.0, "9007199254740992.0", "9007199254740992"},
      {-9223372036854775808.0, "-9223372036854776000.0",
       "-9223372036854775808"},
      {9223372036854775808.0, "9223372036854776000.0", "9223372036854776000.0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    FundamentalValue value(c.value);
    EXPECT_EQ(c.json, WriteCompact(value));
    std::string json;
    EXPECT_TRUE(JSONWriter::WriteWithOptions(
        value, JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION, &json));
    EXPECT_EQ(c.json_without_type_preservation, json);
  }
}

TEST(JSONWriterTest, CompactContainers) {
  DictionaryValue root;
  root.SetWithoutPathExpansion("b", std::make_unique<DictionaryValue>());
  std::unique_ptr<ListValue> list(new ListValue);
  list->AppendInteger(1);
  list->AppendDouble(2.5);
  list->AppendString("x");
  list->Append(Value::CreateNullValue());
  list->Append(std::make_unique<ListValue>());
  root.SetWithoutPathExpansion("a", std::move(list));
  root.SetBoolean("c.d", true);
  // Keys are escaped like any other string.
  root.SetStringWithoutPathExpansion("k<\"", "v");

  EXPECT_EQ(
      "{\"a\":[1,2.5,\"x\",null,[]],\"b\":{},\"c\":{\"d\":true},"
      "\"k\\u003C\\\"\":\"v\"}",
      WriteCompact(root));
}

TEST(JSONWriterTest, PrettyPrint) {
  DictionaryValue root;
  root.SetInteger("a", 1);
  std::unique_ptr<ListValue> list(new ListValue);
  list->AppendInteger(1);
  std::unique_ptr<DictionaryValue> inner(new DictionaryValue);
  inner->SetInteger("c", 2);
  list->Append(std::move(inner));
  root.Set("b", std::move(list));
  root.Set("d", std::make_unique<DictionaryValue>());

  std::string json;
  EXPECT_TRUE(JSONWriter::WriteWithOptions(
      root, JSONWriter::OPTIONS_PRETTY_PRINT, &json));
  EXPECT_EQ(
      "{\r\n"
      "   \"a\": 1,\r\n"
      "   \"b\": [ 1, {\r\n"
      "      \"c\": 2\r\n"
      "   } ],\r\n"
      "   \"d\": {\r\n"
      "\r\n"
      "   }\r\n"
      "}\r\n",
      json);
}

TEST(JSONWriterTest, PrettyPrintEmptyContainers) {
  std::string json;
  EXPECT_TRUE(JSONWriter::WriteWithOptions(
      DictionaryValue(), JSONWriter::OPTIONS_PRETTY_PRINT, &json));
  EXPECT_EQ("{\r\n\r\n}\r\n", json);
  EXPECT_TRUE(JSONWriter::WriteWithOptions(
      ListValue(), JSONWriter::OPTIONS_PRETTY_PRINT, &json));
  EXPECT_EQ("[  ]\r\n", json);
}

TEST(JSONWriterTest, ReplacesTheOutput) {
  std::string json = "old text";
  EXPECT_TRUE(JSONWriter::Write(FundamentalValue(1), &json));
  EXPECT_EQ("1", json);
}

TEST(JSONWriterTest, LongAndEscapeHeavyText) {
  // Longer than the pieces the writer escapes at once, and far longer once
  // escaped than the writer expects.
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += i % 3 ? "\x01<\xE4\xB8\xAD" : "\xF0\x9F\x98\x80\"";
  DictionaryValue dict;
  dict.SetString("key", text);
  dict.SetString(text, "value");

  std::string escaped;
  EscapeJSONString(text, true, &escaped);
  for (int options : {0, static_cast<int>(JSONWriter::OPTIONS_PRETTY_PRINT)}) {
    SCOPED_TRACE(options);
    std::string json;
    EXPECT_TRUE(JSONWriter::WriteWithOptions(dict, options, &json));
    const std::string separator = options ? ": " : ":";
    EXPECT_NE(std::string::npos, json.find("\"key\"" + separator + escaped));
    EXPECT_NE(std::string::npos, json.find(escaped + separator + "\"value\""));
    std::unique_ptr<Value> read = JSONReader::Read(json);
    ASSERT_TRUE(read);
    EXPECT_TRUE(dict.Equals(read.get()));
  }
}

TEST(JSONWriterTest, DeepTree) {
  // Nesting deeper than the reader accepts: the writer has no such limit.
  std::unique_ptr<Value> node(new ListValue);
  for (int i = 0; i < 200; ++i) {
    std::unique_ptr<DictionaryValue> parent(new DictionaryValue);
    parent->SetWithoutPathExpansion("k", std::move(node));
    node = std::move(parent);
  }
  std::string json;
  EXPECT_TRUE(JSONWriter::Write(*node, &json));
  // Each level is {"k": and }; the innermost list is [].
  EXPECT_EQ(200U * 6 + 2, json.size());
  EXPECT_TRUE(JSONWriter::WriteWithOptions(
      *node, JSONWriter::OPTIONS_PRETTY_PRINT, &json));
  // The innermost entry is indented by three spaces per level.
  EXPECT_NE(std::string::npos,
            json.find("\r\n" + std::string(600, ' ') + "\"k\": [  ]\r\n"));
}

TEST(JSONWriterTest, InvalidUtf8IsReplacedWithoutFailing) {
  std::string json;
  EXPECT_TRUE(JSONWriter::Write(StringValue("a\xFF"), &json));
  EXPECT_EQ("\"a\xEF\xBF\xBD\"", json);
}

TEST(JSONWriterTest, BinaryValues) {
  DictionaryValue dict;
  dict.SetWithoutPathExpansion("a", std::make_unique<FakeBinaryValue>());
  dict.SetInteger("b", 1);
  ListValue list;
  list.Append(std::make_unique<FakeBinaryValue>());
  list.AppendInteger(2);
  list.Append(std::make_unique<FakeBinaryValue>());

  // Left out on request, also as the first entry: no stray commas.
  std::string json;
  EXPECT_TRUE(JSONWriter::WriteWithOptions(
      dict, JSONWriter::OPTIONS_OMIT_BINARY_VALUES, &json));
  EXPECT_EQ("{\"b\":1}", json);
  EXPECT_TRUE(JSONWriter::WriteWithOptions(
      list, JSONWriter::OPTIONS_OMIT_BINARY_VALUES, &json));
  EXPECT_EQ("[2]", json);

  // Otherwise a failure, but the rest of the tree is still written.
  EXPECT_FALSE(JSONWriter::Write(dict, &json));
  EXPECT_NE(std::string::npos, json.find("\"b\":1")) << json;
  EXPECT_FALSE(JSONWriter::Write(list, &json));
  EXPECT_NE(std::string::npos, json.find('2')) << json;
}

TEST(JSONWriterTest, WritesTreesReadFromText) {
  // The reader's string values point into its copy of the text rather than
  // being StringValues; they are written all the same.
  const char kJson[] =
      "{\"a\":[\"x\",\"caf\xC3\xA9\",{\"b\":\"\\u003C\\n\"}],\"c\":\"\"}";
  for (int options : {0, static_cast<int>(JSON_DETACHABLE_CHILDREN)}) {
    SCOPED_TRACE(options);
    std::unique_ptr<Value> tree = JSONReader::Read(kJson, options);
    ASSERT_TRUE(tree);
    std::string json;
    EXPECT_TRUE(JSONWriter::Write(*tree, &json));
    EXPECT_EQ(kJson, json);
  }
}

TEST(JSONWriterTest, RoundTripsThroughTheReader) {
  DictionaryValue root;
  const double kDoubles[] = {0.1,
                             1.0 / 3.0,
                             -2.5,
                             1e300,
                             5e-324,
                             123456789012.0,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min()};
  std::unique_ptr<ListValue> doubles(new ListValue);
  for (double d : kDoubles)
    doubles->AppendDouble(d);
  root.Set("doubles", std::move(doubles));
  root.SetInteger("int", -17);
  root.SetDouble("whole", 7.0);
  root.SetString("text", "tab\tquote\" caf\xC3\xA9 \xF0\x9F\x98\x80 \x01 <");
  root.SetString("nested.deeper.key", "v");

  for (int options : {0, static_cast<int>(JSONWriter::OPTIONS_PRETTY_PRINT)}) {
    SCOPED_TRACE(options);
    std::string json;
    ASSERT_TRUE(JSONWriter::WriteWithOptions(root, options, &json));
    std::unique_ptr<Value> read = JSONReader::Read(json);
    ASSERT_TRUE(read) << json;
    // Equals tells integers from doubles: 7.0 must come back a double.
    EXPECT_TRUE(root.Equals(read.get())) << json;
  }
}

// Non-characters are scalar values: whatever the writer writes, in a key or
// a value, the reader reads back, in UTF-8 and in UTF-16 form.
TEST(JSONWriterTest, NonCharactersRoundTripThroughTheReader) {
  const struct {
    const char* utf8;
    const wchar_t* utf16;
  } kCases[] = {
      {"\xEF\xBF\xBE", L"\xFFFE"},
      {"\xEF\xBF\xBF", L"\xFFFF"},
      {"\xEF\xB7\x90", L"\xFDD0"},
      {"\xEF\xB7\xAF", L"\xFDEF"},
      {"\xF0\x9F\xBF\xBE", L"\xD83F\xDFFE"},
      {"\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.utf8);
    const std::string text = std::string("a") + c.utf8 + "b";
    DictionaryValue root;
    root.SetStringWithoutPathExpansion(text, text);
    const std::string json = WriteCompact(root);
    std::unique_ptr<Value> read = JSONReader::Read(json);
    ASSERT_TRUE(read) << json;
    EXPECT_TRUE(root.Equals(read.get())) << json;

    const DictionaryValue* dict = nullptr;
    ASSERT_TRUE(read->GetAsDictionary(&dict));
    string16 wide;
    EXPECT_TRUE(dict->GetStringWithoutPathExpansion(text, &wide));
    EXPECT_EQ(string16(L"a") + c.utf16 + L"b", wide);
  }
}

}  // namespace base
