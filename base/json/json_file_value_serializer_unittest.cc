/*
 * Checks the JSON file classes against real files in a temporary folder, one folder for each
 * fixture test. A round trip fixes the exact text written and the size reported on reading. The
 * failure tests bring about real system conditions, such as a missing path, a folder in place of a
 * file, a file held open and an oversized file, and check the code and usually the message that
 * come back. The last test needs no files and compares the table of messages and the numeric
 * codes.
 */
#include "base/json/json_file_value_serializer.h"

#include <windows.h>
#include <winioctl.h>

#include <memory>
#include <string>

#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/test/scoped_temp_dir.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {

namespace {

class JSONFileValueSerializerTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  FilePath MakeFile(const wchar_t* name, const std::string& contents) {
    FilePath path = temp_dir_.GetPath().Append(name);
    EXPECT_EQ(
        static_cast<int>(contents.size()),
        WriteFile(path, contents.data(), static_cast<int>(contents.size())));
    return path;
  }

  // Deserializes |path| and returns the value; stores the error code and
  // message.
  std::unique_ptr<Value> Read(const FilePath& path) {
    // A new deserializer for each call, so trailing commas are refused here by default. The preset
    // values make it visible whether a call wrote its outputs.
    JSONFileValueDeserializer deserializer(path);
    error_code_ = -1;
    error_message_ = "preset";
    return deserializer.Deserialize(&error_code_, &error_message_);
  }

  ScopedTempDir temp_dir_;
  int error_code_ = -1;
  std::string error_message_;
};

}  // namespace

TEST_F(JSONFileValueSerializerTest, RoundTripAndReadSize) {
  DictionaryValue root;
  root.SetString("name", "caf\xC3\xA9");
  root.SetDouble("ratio", 0.5);
  // The dot is a path separator: this creates a dictionary "list" that holds "count".
  root.SetInteger("list.count", 3);

  FilePath path = temp_dir_.GetPath().Append(L"prefs.json");
  JSONFileValueSerializer serializer(path);
  ASSERT_TRUE(serializer.Serialize(root));

  // Written pretty printed, as people read these files.
  std::string contents;
  ASSERT_TRUE(ReadFileToString(path, &contents));
  // Fixes the layout: CR LF line ends, three spaces for each level, and keys in sorted order,
  // although "list" was set last. The accented letter is written as its two UTF-8 bytes, not as an
  // escape.
  EXPECT_EQ(
      "{\r\n   \"list\": {\r\n      \"count\": 3\r\n   },\r\n"
      "   \"name\": \"caf\xC3\xA9\",\r\n   \"ratio\": 0.5\r\n}\r\n",
      contents);

  JSONFileValueDeserializer deserializer(path);
  EXPECT_EQ(0U, deserializer.get_last_read_size());
  int error_code = -1;
  std::string error_message = "preset";
  std::unique_ptr<Value> value =
      deserializer.Deserialize(&error_code, &error_message);
  ASSERT_TRUE(value);
  EXPECT_TRUE(root.Equals(value.get()));
  // Only a failure writes them.
  EXPECT_EQ(-1, error_code);
  EXPECT_EQ("preset", error_message);
  // The size counts bytes, so the accented letter adds two.
  EXPECT_EQ(contents.size(), deserializer.get_last_read_size());
}

TEST_F(JSONFileValueSerializerTest, SerializeFailsForAMissingFolder) {
  JSONFileValueSerializer serializer(
      temp_dir_.GetPath().Append(L"missing").Append(L"prefs.json"));
  // Writing does not create missing parent folders.
  EXPECT_FALSE(serializer.Serialize(DictionaryValue()));
}

TEST_F(JSONFileValueSerializerTest, TrailingCommaOnlyWhenAllowed) {
  // Has one extra comma in the list and one in the dictionary. The strict parser stops at the
  // first, where "]" follows the comma; the tolerant one must accept both.
  FilePath path = MakeFile(L"comma.json", "{\"a\": [1,],}");
  EXPECT_FALSE(Read(path));
  EXPECT_EQ(JSONReader::JSON_TRAILING_COMMA, error_code_);

  JSONFileValueDeserializer deserializer(path);
  deserializer.set_allow_trailing_comma(true);
  EXPECT_TRUE(deserializer.Deserialize(nullptr, nullptr));
}

TEST_F(JSONFileValueSerializerTest, ParseErrorsAreTheReadersErrors) {
  // The "t" selects the literal true, but the four bytes "tru}" do not match it. The parser
  // reports this at the "t", index 6 and so column 7.
  FilePath path = MakeFile(L"bad.json", "{\"a\": tru}");
  EXPECT_FALSE(Read(path));
  EXPECT_GT(error_code_, 0);
  // Reader codes stay below this count, while the file codes start at 1000, so a caller can tell
  // the two kinds apart.
  EXPECT_LT(error_code_, JSONReader::JSON_PARSE_ERROR_COUNT);
  EXPECT_EQ(0U, error_message_.find("Line: 1, column: ")) << error_message_;
}

TEST_F(JSONFileValueSerializerTest, ReadFailures) {
  FilePath file = MakeFile(L"locked.json", "{}");

  // A missing file or folder.
  EXPECT_FALSE(Read(temp_dir_.GetPath().Append(L"missing.json")));
  EXPECT_EQ(JSONFileValueDeserializer::JSON_NO_SUCH_FILE, error_code_);
  EXPECT_EQ("File doesn't exist.", error_message_);
  EXPECT_FALSE(
      Read(temp_dir_.GetPath().Append(L"nowhere").Append(L"missing.json")));
  // Windows has a separate error for a missing folder, but both cases must give the same code.
  EXPECT_EQ(JSONFileValueDeserializer::JSON_NO_SUCH_FILE, error_code_);

  // A folder cannot be read as a file.
  EXPECT_FALSE(Read(temp_dir_.GetPath()));
  // The folder does exist, so this code must come from the error of the failed open, not from the
  // attribute check.
  EXPECT_EQ(JSONFileValueDeserializer::JSON_ACCESS_DENIED, error_code_);
  EXPECT_EQ("Access denied.", error_message_);

  // A file held open without sharing.
  HANDLE handle = ::CreateFileW(file.value().c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  // The handle above shares nothing, so opening the file again fails with a sharing violation.
  EXPECT_FALSE(Read(file));
  EXPECT_EQ(JSONFileValueDeserializer::JSON_FILE_LOCKED, error_code_);
  EXPECT_EQ("File locked.", error_message_);
  ::CloseHandle(handle);
  // The same file reads well once the handle is closed, so the lock alone caused the failure.
  EXPECT_TRUE(Read(file));
}

TEST_F(JSONFileValueSerializerTest, RefusesFilesOfTwoGigabytesOrMore) {
  // A sparse file: its size is what matters, and it takes no disk space.
  FilePath path = temp_dir_.GetPath().Append(L"huge.json");
  HANDLE handle = ::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  // DeviceIoControl requires this pointer when no OVERLAPPED structure is given, even if the count
  // is of no interest.
  DWORD unused = 0;
  ::DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused,
                    nullptr);
  LARGE_INTEGER size;
  // Exactly 2^31 = 2147483648 bytes, the smallest size that is refused.
  size.QuadPart = JSONFileValueDeserializer::kMaxFileSize;
  ASSERT_TRUE(::SetFilePointerEx(handle, size, nullptr, FILE_BEGIN));
  // Moving the file pointer past the end does not change the size; this call does.
  ASSERT_TRUE(::SetEndOfFile(handle));
  ::CloseHandle(handle);

  // The exclusive handle is closed by now, so the size is what makes the read fail, not a lock.
  EXPECT_FALSE(Read(path));
  EXPECT_EQ(JSONFileValueDeserializer::JSON_CANNOT_READ_FILE, error_code_);
  EXPECT_EQ("Can't read file.", error_message_);
}

TEST(JSONFileValueDeserializerTest, ErrorMessages) {
  struct Case {
    int code;
    const char* message;
  } const kCases[] = {
      {JSONFileValueDeserializer::JSON_NO_ERROR, ""},
      {JSONFileValueDeserializer::JSON_ACCESS_DENIED, "Access denied."},
      {JSONFileValueDeserializer::JSON_CANNOT_READ_FILE, "Can't read file."},
      {JSONFileValueDeserializer::JSON_FILE_LOCKED, "File locked."},
      {JSONFileValueDeserializer::JSON_NO_SUCH_FILE, "File doesn't exist."},
      {JSONReader::JSON_SYNTAX_ERROR, ""},
      {999, ""},
  };
  // The last two rows are not file codes: one belongs to the reader and 999 lies just below the
  // file range. Both must give an empty string, not null.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(c.message,
                 JSONFileValueDeserializer::GetErrorMessageForCode(c.code));
  }
  // Pins the numbers themselves, so renumbering the enum fails here even if the messages still
  // match.
  EXPECT_EQ(1000, JSONFileValueDeserializer::JSON_ACCESS_DENIED);
  EXPECT_EQ(1001, JSONFileValueDeserializer::JSON_CANNOT_READ_FILE);
  EXPECT_EQ(1002, JSONFileValueDeserializer::JSON_FILE_LOCKED);
  EXPECT_EQ(1003, JSONFileValueDeserializer::JSON_NO_SUCH_FILE);
}

}  // namespace base
