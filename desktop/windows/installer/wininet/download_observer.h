// What the downloader tells about the wire: requests, connections,
// redirects, headers and statuses. It calls an observer both from its owner
// thread (chunk start and end, retries) and from WinINet's callback threads
// (the rest), so implementations must be safe for that.

#ifndef DESKTOP_WINDOWS_INSTALLER_WININET_DOWNLOAD_OBSERVER_H_
#define DESKTOP_WINDOWS_INSTALLER_WININET_DOWNLOAD_OBSERVER_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/macros.h"
#include "base/synchronization/lock.h"
#include "desktop/windows/installer/installer_stats.h"

namespace installer {

// Usable on its own: every notification does nothing.
class DownloadObserver {
 public:
  DownloadObserver() {}
  virtual ~DownloadObserver() {}

  // A request for the body from |offset| is about to be sent.
  virtual void OnChunkStart(uint32_t offset) {}
  // WinINet connected to the server at |address| (as WinINet gives it).
  virtual void OnConnected(const std::string& address) {}
  virtual void OnRedirect(const std::wstring& url) {}
  // A response header of interest ("Date", "Server", "X-Served-By"); the
  // value is empty when the header is absent.
  virtual void OnHeader(const std::wstring& name, const std::wstring& value) {}
  // The WinINet result of a completed request step, 0 when it succeeded.
  virtual void OnWinInetError(uint32_t code) {}
  virtual void OnHttpStatus(uint32_t code) {}
  // A retry is being made; |count| is the downloader's retry counter.
  virtual void OnRetry(int32_t count) {}
  // The current request ended with |offset| body bytes received in total.
  virtual void OnChunkEnd(uint32_t offset) {}

 private:
  DISALLOW_COPY_AND_ASSIGN(DownloadObserver);
};

// One statistics record per request for the body, appended to the list at
// |list_key|: its start and end offsets and times, number, server address,
// status, headers, WinINet result, redirect and retry count. Offsets, codes
// and the number are written unsigned, so that a body past 2 GiB never
// records a negative offset. Every write goes through the statistics writer,
// which takes the statistics lock; a lock of the recorder's own guards which
// record is current, since a late notification of a closed request may race
// the start of the next one.
class DownloadEventRecorder : public DownloadObserver {
 public:
  // |stats| must outlive the recorder.
  DownloadEventRecorder(StatsWriter* stats, const std::string& list_key);
  ~DownloadEventRecorder() override;

  // DownloadObserver:
  void OnChunkStart(uint32_t offset) override;
  void OnConnected(const std::string& address) override;
  void OnRedirect(const std::wstring& url) override;
  void OnHeader(const std::wstring& name, const std::wstring& value) override;
  void OnWinInetError(uint32_t code) override;
  void OnHttpStatus(uint32_t code) override;
  void OnRetry(int32_t count) override;
  void OnChunkEnd(uint32_t offset) override;

 private:
  // Runs |write| on the current chunk's record; nothing before the first.
  template <typename Write>
  void WriteChunk(Write write);

  StatsWriter* const stats_;
  const std::string list_key_;
  base::Lock lock_;
  // Guarded by |lock_|.
  std::unique_ptr<StatsWriter> chunk_;
  uint32_t chunk_count_ = 0;

  DISALLOW_COPY_AND_ASSIGN(DownloadEventRecorder);
};

// Records only the last WinINet result and HTTP status, at |key_prefix| +
// "wininet_error" and |key_prefix| + "http_status".
class DownloadStatusRecorder : public DownloadObserver {
 public:
  // |stats| must outlive the recorder.
  DownloadStatusRecorder(StatsWriter* stats, const std::string& key_prefix);

  // DownloadObserver:
  void OnWinInetError(uint32_t code) override;
  void OnHttpStatus(uint32_t code) override;

 private:
  StatsWriter* const stats_;
  const std::string key_prefix_;

  DISALLOW_COPY_AND_ASSIGN(DownloadStatusRecorder);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_WININET_DOWNLOAD_OBSERVER_H_
