// Request bodies produced piece by piece: a string, a file read only when
// the body is pulled, or a chain of either.
//
//   crashnet::CompositeHTTPBodyStream::PartsList parts;
//   parts.push_back(std::make_unique<crashnet::StringHTTPBodyStream>("a="));
//   parts.push_back(std::make_unique<crashnet::FileHTTPBodyStream>(path));
//   crashnet::CompositeHTTPBodyStream body(std::move(parts));
//   uint8_t buffer[4096];
//   crashnet::FileOperationResult got;
//   while ((got = body.GetBytesBuffer(buffer, sizeof(buffer))) > 0)
//     ...  // |got| bytes in |buffer|
//   if (got < 0) ...  // a part failed

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_NET_HTTP_BODY_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_NET_HTTP_BODY_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/win/scoped_handle.h"

namespace crashnet {

// A count of bytes, 0 at the end of the data, negative on error.
using FileOperationResult = int64_t;

class HTTPBodyStream {
 public:
  virtual ~HTTPBodyStream() {}

  // Places at most |max_len| bytes in |buffer|: their count, 0 once the
  // stream has given everything, negative on an error (and from then on).
  virtual FileOperationResult GetBytesBuffer(uint8_t* buffer,
                                             size_t max_len) = 0;
};

class StringHTTPBodyStream : public HTTPBodyStream {
 public:
  explicit StringHTTPBodyStream(const std::string& string);
  ~StringHTTPBodyStream() override;

  FileOperationResult GetBytesBuffer(uint8_t* buffer, size_t max_len) override;

 private:
  const std::string string_;
  size_t offset_ = 0;

  DISALLOW_COPY_AND_ASSIGN(StringHTTPBodyStream);
};

// Opens the file on the first pull; a file that cannot be opened or read
// fails the stream.
class FileHTTPBodyStream : public HTTPBodyStream {
 public:
  explicit FileHTTPBodyStream(const base::FilePath& path);
  ~FileHTTPBodyStream() override;

  FileOperationResult GetBytesBuffer(uint8_t* buffer, size_t max_len) override;

 private:
  enum class State { kUnopened, kError, kAtEnd, kReading };

  const base::FilePath path_;
  base::win::ScopedHandle file_;
  State state_ = State::kUnopened;

  DISALLOW_COPY_AND_ASSIGN(FileHTTPBodyStream);
};

// Its parts one after another; owns them.
class CompositeHTTPBodyStream : public HTTPBodyStream {
 public:
  using PartsList = std::vector<std::unique_ptr<HTTPBodyStream>>;

  explicit CompositeHTTPBodyStream(PartsList parts);
  ~CompositeHTTPBodyStream() override;

  FileOperationResult GetBytesBuffer(uint8_t* buffer, size_t max_len) override;

 private:
  PartsList parts_;
  size_t current_part_ = 0;

  DISALLOW_COPY_AND_ASSIGN(CompositeHTTPBodyStream);
};

}  // namespace crashnet

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_NET_HTTP_BODY_H_
