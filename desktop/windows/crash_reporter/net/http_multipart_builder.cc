/*
 * Builds a multipart/form-data body from fields and files kept in two maps. The setters check,
 * escape and store; GetBodyStream then turns the maps into a chain of streams, with text parts
 * made at once and file contents left on disk until they are pulled. The boundary is chosen once
 * in the constructor and shared by the body and the Content-Type header, which have to agree for a
 * receiver to split the parts.
 */
#include "desktop/windows/crash_reporter/net/http_multipart_builder.h"

#include <utility>
#include <vector>

#include "base/rand_util.h"
#include "base/strings/stringprintf.h"

namespace crashnet {

namespace {

// Prefix, random part and suffix make 21 + 32 + 3 = 56 characters, within the 70 that MIME allows
// for a boundary.
constexpr char kBoundaryPrefix[] = "---MultipartBoundary-";
constexpr char kBoundarySuffix[] = "---";
constexpr int kBoundaryRandomCharacters = 32;
constexpr char kBoundaryCharacters[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

constexpr char kCrlf[] = "\r\n";
constexpr char kDefaultContentType[] = "application/octet-stream";

// An empty type passes, as the loop has nothing to refuse; SetFileAttachment relies on this to put
// in the default. Spaces, semicolons and line ends are refused, so a type cannot add parameters or
// header lines.
bool IsValidContentType(const std::string& content_type) {
  for (const char c : content_type) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                         c == '.' || c == '/' || c == '_';
    if (!allowed)
      return false;
  }
  return true;
}

// "--boundary\r\nContent-Disposition: form-data; name="key"", the part's
// opening lines without their end.
std::string PartHeader(const std::string& boundary, const std::string& key) {
  return "--" + boundary + kCrlf + "Content-Disposition: form-data; name=\"" +
         EncodeMIMEField(key) + "\"";
}

}  // namespace

std::string GenerateBoundaryString() {
  std::string boundary = kBoundaryPrefix;
  for (int i = 0; i < kBoundaryRandomCharacters; ++i) {
    // sizeof counts the 62 characters and the terminating zero, 63 in all. RandInt includes both
    // of its ends, so 63 - 2 = 61 is the last valid index.
    boundary +=
        kBoundaryCharacters[base::RandInt(0, sizeof(kBoundaryCharacters) - 2)];
  }
  boundary += kBoundarySuffix;
  return boundary;
}

std::string EncodeMIMEField(const std::string& text) {
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    // The percent sign is escaped too, so a literal "%22" becomes "%2522" and stays distinct from
    // an escaped quote.
    if (c == '\n' || c == '\r' || c == '"' || c == '%')
      encoded += base::StringPrintf(
          "%%%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    else
      encoded += c;
  }
  return encoded;
}

HTTPMultipartBuilder::HTTPMultipartBuilder()
    : boundary_(GenerateBoundaryString()) {}

HTTPMultipartBuilder::~HTTPMultipartBuilder() {}

void HTTPMultipartBuilder::SetFormData(const std::string& key,
                                       const std::string& value) {
  file_attachments_.erase(key);
  form_data_[key] = value;
}

bool HTTPMultipartBuilder::SetFileAttachment(
    const std::string& key,
    const std::string& upload_file_name,
    const base::FilePath& path,
    const std::string& content_type) {
  // The type is written into the part's header as it is.
  if (!IsValidContentType(content_type))
    return false;
  // Comes after the type check, so a refused attachment leaves an existing field of the same key
  // in place.
  form_data_.erase(key);
  FileAttachment& attachment = file_attachments_[key];
  // The file name is escaped when stored, the key only when PartHeader writes it; escaping either
  // twice would turn "%22" into "%2522".
  attachment.filename = EncodeMIMEField(upload_file_name);
  attachment.content_type =
      content_type.empty() ? kDefaultContentType : content_type;
  attachment.path = path;
  return true;
}

// Each call makes a new chain with its own copies of texts and paths, so the body can be asked for
// again and later setter calls do not alter a stream already given out.
std::unique_ptr<HTTPBodyStream> HTTPMultipartBuilder::GetBodyStream() {
  CompositeHTTPBodyStream::PartsList parts;
  for (const auto& field : form_data_) {
    parts.push_back(std::make_unique<StringHTTPBodyStream>(
        PartHeader(boundary_, field.first) + kCrlf + kCrlf + field.second +
        kCrlf));
  }
  for (const auto& file : file_attachments_) {
    const FileAttachment& attachment = file.second;
    parts.push_back(std::make_unique<StringHTTPBodyStream>(
        PartHeader(boundary_, file.first) + "; filename=\"" +
        attachment.filename + "\"" + kCrlf +
        "Content-Type: " + attachment.content_type + kCrlf + kCrlf));
    parts.push_back(std::make_unique<FileHTTPBodyStream>(attachment.path));
    // The line end before the next boundary is not part of the file's data.
    parts.push_back(std::make_unique<StringHTTPBodyStream>(kCrlf));
  }
  parts.push_back(
      std::make_unique<StringHTTPBodyStream>("--" + boundary_ + "--" + kCrlf));
  return std::make_unique<CompositeHTTPBodyStream>(std::move(parts));
}

void HTTPMultipartBuilder::PopulateContentHeaders(HTTPHeaders* headers) const {
  (*headers)["Content-Type"] = "multipart/form-data; boundary=" + boundary_;
}

}  // namespace crashnet
