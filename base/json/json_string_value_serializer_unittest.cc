/*
 * Tests the string serializer against exact output and the deserializer against reader error
 * codes. One serializer is used for both layouts, and each deserializer reads a single text.
 */
#include "base/json/json_string_value_serializer.h"

#include <memory>
#include <string>

#include "base/json/json_reader.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {

TEST(JSONStringValueSerializerTest, WritesCompactOrPretty) {
  DictionaryValue root;
  root.SetInteger("a", 1);
  root.SetString("b", "x");

  // Old contents show that Serialize replaces the string and does not append to it.
  std::string json = "old";
  JSONStringValueSerializer serializer(&json);
  EXPECT_FALSE(serializer.pretty_print());
  EXPECT_TRUE(serializer.Serialize(root));
  EXPECT_EQ("{\"a\":1,\"b\":\"x\"}", json);

  // The flag is read on each call, so the same object can change layout. Pretty text indents by
  // three spaces and also ends with a line break.
  serializer.set_pretty_print(true);
  EXPECT_TRUE(serializer.Serialize(root));
  EXPECT_EQ("{\r\n   \"a\": 1,\r\n   \"b\": \"x\"\r\n}\r\n", json);
}

TEST(JSONStringValueSerializerTest, FailsWithoutOutput) {
  JSONStringValueSerializer serializer(nullptr);
  EXPECT_FALSE(serializer.Serialize(DictionaryValue()));
}

// The error code in a row that parses is not compared; such rows check that the presets survive.
TEST(JSONStringValueDeserializerTest, ReadsAndReportsErrors) {
  struct Case {
    const char* json;
    bool allow_trailing_comma;
    bool parses;
    int error_code;
  } const kCases[] = {
      {"{\"a\": [1, 2]}", false, true, JSONReader::JSON_NO_ERROR},
      {"[1, 2,]", false, false, JSONReader::JSON_TRAILING_COMMA},
      {"[1, 2,]", true, true, JSONReader::JSON_NO_ERROR},
      {"{\"a\": 1,}", true, true, JSONReader::JSON_NO_ERROR},
      {"{\"a\": }", true, false, JSONReader::JSON_UNEXPECTED_TOKEN},
      {"", false, false, JSONReader::JSON_UNEXPECTED_TOKEN},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    // Keeps only a view of the text, which is fine for string literals.
    JSONStringValueDeserializer deserializer(c.json);
    deserializer.set_allow_trailing_comma(c.allow_trailing_comma);
    // Preset to show that only a failure writes them.
    int error_code = -1;
    std::string error_message = "preset";
    std::unique_ptr<Value> value =
        deserializer.Deserialize(&error_code, &error_message);
    EXPECT_EQ(c.parses, !!value);
    if (c.parses) {
      EXPECT_EQ(-1, error_code);
      EXPECT_EQ("preset", error_message);
    } else {
      EXPECT_EQ(c.error_code, error_code);
      // Position 0 means that the message starts with the line number prefix.
      EXPECT_EQ(0U, error_message.find("Line: ")) << error_message;
    }
  }
}

TEST(JSONStringValueDeserializerTest, OutputsAreOptional) {
  JSONStringValueDeserializer good("[true]");
  // Null outputs must work on success and, below, on failure, where there is an error to report.
  std::unique_ptr<Value> value = good.Deserialize(nullptr, nullptr);
  ASSERT_TRUE(value);
  EXPECT_TRUE(value->IsType(Value::TYPE_LIST));

  JSONStringValueDeserializer bad("[tru]");
  EXPECT_FALSE(bad.Deserialize(nullptr, nullptr));
}

}  // namespace base
