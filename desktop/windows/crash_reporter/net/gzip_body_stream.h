// A body stream that gzip-compresses another as it is pulled.
//
//   auto gzip = std::make_unique<crash_reporter::GzipBodyStream>(
//       builder.GetBodyStream());
//   if (!gzip->Init())
//     return false;
//   transport->SetHeader("Content-Encoding", "gzip");
//   transport->SetBodyStream(std::move(gzip));

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_NET_GZIP_BODY_STREAM_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_NET_GZIP_BODY_STREAM_H_

#include <memory>

#include "base/macros.h"
#include "desktop/windows/crash_reporter/net/http_body.h"

namespace crash_reporter {

class GzipBodyStream : public crashnet::HTTPBodyStream {
 public:
  explicit GzipBodyStream(std::unique_ptr<crashnet::HTTPBodyStream> source);
  ~GzipBodyStream() override;

  // Sets up the compressor (level 9, gzip wrapper); false when it cannot.
  // Until it succeeded the stream gives nothing.
  [[nodiscard]] bool Init();

  // One gzip member of the whole source: header, data and trailer.
  crashnet::FileOperationResult GetBytesBuffer(uint8_t* buffer,
                                               size_t max_len) override;

 private:
  struct State;  // The compressor and its input buffer.

  std::unique_ptr<crashnet::HTTPBodyStream> source_;
  std::unique_ptr<State> state_;

  DISALLOW_COPY_AND_ASSIGN(GzipBodyStream);
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_NET_GZIP_BODY_STREAM_H_
