/*
 * Turns download notifications into installer statistics. The event recorder appends a list entry
 * when a chunk starts and sends what follows to that entry until the next start replaces the
 * writer. Its lock covers both the switch and the writes, so a notification on another thread
 * lands wholly on one record. The status recorder keeps no current record and writes to two fixed
 * keys, so it needs no lock of its own.
 */
#include "desktop/windows/installer/wininet/download_observer.h"

#include "base/strings/utf_string_conversions.h"

namespace installer {

DownloadEventRecorder::DownloadEventRecorder(StatsWriter* stats,
                                             const std::string& list_key)
    : stats_(stats), list_key_(list_key) {}

DownloadEventRecorder::~DownloadEventRecorder() {}

// The lock stays held while |write| runs, so a chunk start on another thread cannot destroy the
// writer in mid-use. |write| must not call back into the recorder: base::Lock is not recursive.
template <typename Write>
void DownloadEventRecorder::WriteChunk(Write write) {
  base::AutoLock lock(lock_);
  if (chunk_)
    write(chunk_.get());
}

void DownloadEventRecorder::OnChunkStart(uint32_t offset) {
  base::AutoLock lock(lock_);
  // The previous record stays in the list; only the writer on it goes.
  chunk_ = std::make_unique<StatsWriter>(stats_->AddListEntry(list_key_));
  chunk_->SetUnsigned("chunk_start", offset);
  // The count grows only in OnChunkEnd, so the first record gets 0 and one started after a single
  // end gets 1.
  chunk_->SetUnsigned("chunk_number", chunk_count_);
  chunk_->RecordTime("chunk_start_time");
}

void DownloadEventRecorder::OnConnected(const std::string& address) {
  WriteChunk([&](StatsWriter* chunk) { chunk->SetString("ip", address); });
}

void DownloadEventRecorder::OnRedirect(const std::wstring& url) {
  WriteChunk([&](StatsWriter* chunk) {
    chunk->SetString("redirected_url", base::WideToUTF8(url));
  });
}

void DownloadEventRecorder::OnHeader(const std::wstring& name,
                                     const std::wstring& value) {
  // Keys are dotted paths: the headers form the nested dictionary "headers".
  WriteChunk([&](StatsWriter* chunk) {
    chunk->SetString("headers." + base::WideToUTF8(name),
                     base::WideToUTF8(value));
  });
}

void DownloadEventRecorder::OnWinInetError(uint32_t code) {
  WriteChunk(
      [&](StatsWriter* chunk) { chunk->SetUnsigned("wininet_error", code); });
}

void DownloadEventRecorder::OnHttpStatus(uint32_t code) {
  WriteChunk(
      [&](StatsWriter* chunk) { chunk->SetUnsigned("http_status", code); });
}

void DownloadEventRecorder::OnRetry(int32_t count) {
  WriteChunk(
      [&](StatsWriter* chunk) { chunk->SetInteger("retry_count", count); });
}

void DownloadEventRecorder::OnChunkEnd(uint32_t offset) {
  base::AutoLock lock(lock_);
  if (!chunk_)
    return;
  // |chunk_| stays set after the end, so a late redirect or error still reaches this record.
  chunk_->SetUnsigned("chunk_end", offset);
  chunk_->RecordTime("chunk_end_time");
  ++chunk_count_;
}

DownloadStatusRecorder::DownloadStatusRecorder(StatsWriter* stats,
                                               const std::string& key_prefix)
    : stats_(stats), key_prefix_(key_prefix) {}

void DownloadStatusRecorder::OnWinInetError(uint32_t code) {
  stats_->SetUnsigned(key_prefix_ + "wininet_error", code);
}

void DownloadStatusRecorder::OnHttpStatus(uint32_t code) {
  stats_->SetUnsigned(key_prefix_ + "http_status", code);
}

}  // namespace installer
