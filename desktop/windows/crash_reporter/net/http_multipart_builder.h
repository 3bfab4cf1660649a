// A multipart/form-data body of form fields and file attachments, made as
// a chain of body streams so that files are read only when it is sent.
//
//   crashnet::HTTPMultipartBuilder builder;
//   builder.SetFormData("ProductName", "ZorviDesktop");
//   if (!builder.SetFileAttachment("upload_file_minidump", "1.dmp", dump_path,
//                                  "application/octet-stream"))
//     return false;
//   crashnet::HTTPHeaders headers;
//   builder.PopulateContentHeaders(&headers);  // "Content-Type"
//   std::unique_ptr<crashnet::HTTPBodyStream> body = builder.GetBodyStream();

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_NET_HTTP_MULTIPART_BUILDER_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_NET_HTTP_MULTIPART_BUILDER_H_

#include <map>
#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "desktop/windows/crash_reporter/net/http_body.h"
#include "desktop/windows/crash_reporter/net/http_transport.h"

namespace crashnet {

// "---MultipartBoundary-", 32 random letters and digits, "---".
std::string GenerateBoundaryString();

// |text| with line feeds, carriage returns, double quotes and percent signs
// written as "%0a", "%0d", "%22" and "%25", so that it fits between the
// quotes of a Content-Disposition parameter.
std::string EncodeMIMEField(const std::string& text);

class HTTPMultipartBuilder {
 public:
  HTTPMultipartBuilder();
  ~HTTPMultipartBuilder();

  // A key is a form field or an attachment, never both: setting one
  // replaces the other.
  void SetFormData(const std::string& key, const std::string& value);

  // An empty |content_type| is "application/octet-stream". False, and
  // nothing stored, when |content_type| holds other characters than
  // letters, digits and "+-./_".
  [[nodiscard]] bool SetFileAttachment(const std::string& key,
                                       const std::string& upload_file_name,
                                       const base::FilePath& path,
                                       const std::string& content_type);

  // The body: each field, then each attachment, in key order, then the
  // closing boundary.
  std::unique_ptr<HTTPBodyStream> GetBodyStream();

  // Sets "Content-Type" to multipart/form-data with this body's boundary.
  void PopulateContentHeaders(HTTPHeaders* headers) const;

  const std::string& boundary() const { return boundary_; }

 private:
  struct FileAttachment {
    std::string filename;  // Already escaped.
    std::string content_type;
    base::FilePath path;
  };

  const std::string boundary_;
  std::map<std::string, std::string> form_data_;
  std::map<std::string, FileAttachment> file_attachments_;

  DISALLOW_COPY_AND_ASSIGN(HTTPMultipartBuilder);
};

}  // namespace crashnet

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_NET_HTTP_MULTIPART_BUILDER_H_
