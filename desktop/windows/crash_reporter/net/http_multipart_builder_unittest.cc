/*
 * Tests the builder by comparing whole bodies, byte for byte, with text put together around the
 * builder's own random boundary. ReadBody asks for a new stream each time, so one builder can be
 * read, changed and read again within a test. Other cases check the boundary's form, the escaping
 * of names, refused content types and an attachment whose file is missing.
 */
#include "desktop/windows/crash_reporter/net/http_multipart_builder.h"

#include <string>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace crashnet {
namespace {

// The whole body, or "<error>" when the stream fails.
std::string ReadBody(HTTPMultipartBuilder* builder) {
  std::unique_ptr<HTTPBodyStream> stream = builder->GetBodyStream();
  std::string body;
  uint8_t buffer[7];  // Small, so that pieces end inside the parts.
  FileOperationResult got;
  while ((got = stream->GetBytesBuffer(buffer, sizeof(buffer))) > 0)
    body.append(reinterpret_cast<const char*>(buffer),
                static_cast<size_t>(got));
  // Any text collected before a failure is dropped, so a partial body cannot pass for a whole one.
  return got < 0 ? "<error>" : body;
}

TEST(HTTPMultipartBuilderTest, BoundaryIsRandomLettersAndDigitsBetweenDashes) {
  const std::string prefix = "---MultipartBoundary-";
  const std::string boundary = GenerateBoundaryString();
  // The prefix takes 21 characters, the random part 32 and the suffix 3. Asserted because
  // substr(53) below throws on a string shorter than that.
  ASSERT_EQ(56u, boundary.size());
  EXPECT_EQ(prefix, boundary.substr(0, prefix.size()));
  EXPECT_EQ("---", boundary.substr(53));
  for (size_t i = prefix.size(); i < 53; ++i)
    EXPECT_TRUE(isalnum(static_cast<unsigned char>(boundary[i]))) << boundary;
  // 62^32 possible values: two equal ones mean the numbers are not random.
  HTTPMultipartBuilder first;
  HTTPMultipartBuilder second;
  EXPECT_NE(first.boundary(), second.boundary());
}

TEST(HTTPMultipartBuilderTest, EncodeMIMEFieldEscapesWhatWouldEndTheValue) {
  // Covers empty text, text without special characters, all four escaped characters, text that
  // already looks escaped, and a tab, single quote and backslash, which stay as they are.
  const struct {
    const char* text;
    const char* encoded;
  } kCases[] = {
      {"", ""},
      {"plain name.dmp", "plain name.dmp"},
      {"a\nb\rc\"d%e", "a%0ab%0dc%22d%25e"},
      {"%22", "%2522"},
      {"\t'\\", "\t'\\"},
  };
  for (const auto& test : kCases)
    EXPECT_EQ(test.encoded, EncodeMIMEField(test.text)) << test.text;
}

TEST(HTTPMultipartBuilderTest, BodyHasFieldsThenFilesInKeyOrder) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath dump = temp.GetPath().Append(L"1.dmp");
  const base::FilePath log = temp.GetPath().Append(L"log.txt");
  // The length is given because the data holds a zero byte, where a C string would end. The line
  // end and dashes after it resemble the start of a boundary line and must come through unchanged.
  ASSERT_EQ(9, base::WriteFile(dump, "MDMP\0\r\n--", 9));
  ASSERT_EQ(3, base::WriteFile(log, "log", 3));

  HTTPMultipartBuilder builder;
  // Fields and files are both set in another order than their keys sort, so the expected body
  // shows that key order decides, not the order of the calls.
  builder.SetFormData("ver", "1.0");
  builder.SetFormData("prod", "Zorvi \"Desktop\"\r\n");
  builder.SetFormData("na\"me", "value");
  ASSERT_TRUE(builder.SetFileAttachment("upload_file_minidump", "1\".dmp", dump,
                                        /*content_type=*/""));
  ASSERT_TRUE(builder.SetFileAttachment("log", "log.txt", log, "text/plain"));
  const std::string b = builder.boundary();
  // Quotes are escaped in names and file names only: the value of "prod" keeps its quotes and its
  // own line end, which is followed by the one that closes the part.
  const std::string expected =
      "--" + b +
      "\r\nContent-Disposition: form-data; name=\"na%22me\"\r\n\r\n"
      "value\r\n"
      "--" +
      b +
      "\r\nContent-Disposition: form-data; name=\"prod\"\r\n\r\n"
      "Zorvi \"Desktop\"\r\n\r\n"
      "--" +
      b +
      "\r\nContent-Disposition: form-data; name=\"ver\"\r\n\r\n"
      "1.0\r\n"
      "--" +
      b +
      "\r\nContent-Disposition: form-data; name=\"log\"; "
      "filename=\"log.txt\"\r\nContent-Type: text/plain\r\n\r\n"
      "log\r\n"
      "--" +
      b +
      "\r\nContent-Disposition: form-data; "
      "name=\"upload_file_minidump\"; filename=\"1%22.dmp\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      std::string("MDMP\0\r\n--", 9) +
      "\r\n"
      "--" +
      b + "--\r\n";
  EXPECT_EQ(expected, ReadBody(&builder));

  // Content-Type starts with another value to show that it is replaced, while the unrelated header
  // is kept.
  HTTPHeaders headers = {{"Content-Type", "text/plain"}, {"X-Other", "1"}};
  builder.PopulateContentHeaders(&headers);
  EXPECT_EQ((HTTPHeaders{{"Content-Type", "multipart/form-data; boundary=" + b},
                         {"X-Other", "1"}}),
            headers);
}

TEST(HTTPMultipartBuilderTest, EmptyBuilderGivesTheClosingBoundaryOnly) {
  HTTPMultipartBuilder builder;
  EXPECT_EQ("--" + builder.boundary() + "--\r\n", ReadBody(&builder));
}

TEST(HTTPMultipartBuilderTest, AKeyIsAFieldOrAFileNeverBoth) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath file = temp.GetPath().Append(L"f");
  ASSERT_EQ(1, base::WriteFile(file, "F", 1));

  HTTPMultipartBuilder builder;
  const std::string b = builder.boundary();
  builder.SetFormData("k", "field");
  // Takes over the key from the field. The content type uses each permitted punctuation mark along
  // with both letter cases and a digit.
  ASSERT_TRUE(builder.SetFileAttachment("k", "f", file, "a+b-c.d/e_F9"));
  EXPECT_EQ("--" + b +
                "\r\nContent-Disposition: form-data; name=\"k\"; "
                "filename=\"f\"\r\nContent-Type: a+b-c.d/e_F9\r\n\r\nF\r\n"
                "--" +
                b + "--\r\n",
            ReadBody(&builder));
  // Now the other way round: the field removes the attachment, and the body no longer reads the
  // file.
  builder.SetFormData("k", "field");
  EXPECT_EQ("--" + b +
                "\r\nContent-Disposition: form-data; name=\"k\"\r\n"
                "\r\nfield\r\n--" +
                b + "--\r\n",
            ReadBody(&builder));
}

TEST(HTTPMultipartBuilderTest, ContentTypeWithOtherCharactersIsRefused) {
  HTTPMultipartBuilder builder;
  builder.SetFormData("k", "field");
  // Each type has at least one refused character: a space, semicolon, equals sign, line end,
  // colon, quote or comma.
  for (const char* type :
       {"text/plain; charset=utf-8", "a b", "a\r\nX: y", "t\"", "t,u"}) {
    // Uses the key of the existing field, so a refusal that came after erasing it would show in
    // the body below.
    EXPECT_FALSE(
        builder.SetFileAttachment("k", "f", base::FilePath(L"f"), type))
        << type;
  }
  // The field set before is untouched.
  EXPECT_EQ("--" + builder.boundary() +
                "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\n"
                "field\r\n--" +
                builder.boundary() + "--\r\n",
            ReadBody(&builder));
}

TEST(HTTPMultipartBuilderTest, MissingAttachmentFailsTheBody) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  HTTPMultipartBuilder builder;
  builder.SetFormData("k", "field");
  // Succeeds although the file does not exist, because only the path is stored here.
  ASSERT_TRUE(builder.SetFileAttachment(
      "upload_file_minidump", "1.dmp", temp.GetPath().Append(L"gone.dmp"), ""));
  // The field and the attachment's header can still be pulled; the error comes when the chain
  // reaches the file.
  EXPECT_EQ("<error>", ReadBody(&builder));
}

}  // namespace
}  // namespace crashnet
