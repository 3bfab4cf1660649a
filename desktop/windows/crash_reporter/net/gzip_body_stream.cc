#include "desktop/windows/crash_reporter/net/gzip_body_stream.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "zlib.h"

namespace crash_reporter {

namespace {

// The source is read in pieces of this size, whatever the caller asks for.
constexpr size_t kInputBufferSize = 16384;

constexpr int kCompressionLevel = 9;
// 15 for the largest window, plus 16 for a gzip header and trailer instead
// of the zlib ones.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

}  // namespace

struct GzipBodyStream::State {
  uint8_t input[kInputBufferSize];
  z_stream stream = {};
  // Z_NO_FLUSH while the source gives data, Z_FINISH once it ended.
  int flush = Z_NO_FLUSH;
  // Between a successful deflateInit2 and the end of the stream.
  bool active = false;
};

GzipBodyStream::GzipBodyStream(std::unique_ptr<crashnet::HTTPBodyStream> source)
    : source_(std::move(source)) {}

GzipBodyStream::~GzipBodyStream() {
  if (state_ && state_->active)
    deflateEnd(&state_->stream);
}

bool GzipBodyStream::Init() {
  if (state_)
    return state_->active;
  state_.reset(new (std::nothrow) State);
  if (!state_)
    return false;
  state_->active =
      deflateInit2(&state_->stream, kCompressionLevel, Z_DEFLATED,
                   kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
  return state_->active;
}

crashnet::FileOperationResult GzipBodyStream::GetBytesBuffer(uint8_t* buffer,
                                                             size_t max_len) {
  if (!state_ || !state_->active)
    return 0;
  z_stream& stream = state_->stream;
  // zlib counts in 32 bits; a larger buffer is filled in part.
  const uInt out_size = static_cast<uInt>(
      std::min<size_t>(max_len, std::numeric_limits<uInt>::max()));
  stream.next_out = buffer;
  stream.avail_out = out_size;
  if (out_size == 0)
    return 0;

  while (true) {
    if (stream.avail_in == 0 && state_->flush != Z_FINISH) {
      const crashnet::FileOperationResult got =
          source_->GetBytesBuffer(state_->input, kInputBufferSize);
      if (got < 0)
        return got;
      if (got == 0)
        state_->flush = Z_FINISH;
      stream.next_in = state_->input;
      stream.avail_in = static_cast<uInt>(got);
    }
    const int result = deflate(&stream, state_->flush);
    const crashnet::FileOperationResult produced = out_size - stream.avail_out;
    if (result == Z_STREAM_END) {
      deflateEnd(&stream);
      state_->active = false;
      return produced;
    }
    // Z_BUF_ERROR only says that no progress was possible, which the loop
    // never asks for: it refills the input or returns once the output is
    // full.
    if (result != Z_OK)
      return -1;
    if (stream.avail_out == 0)
      return produced;
  }
}

}  // namespace crash_reporter
