// Sending a crash's files: the pre-check that asks the crash server whether
// it wants a report, the zipped text report posted to the crash server, the
// minidump posted (gzip-compressed) to the collector, and the tracking that
// lets the reporter wait for every upload before it ends.
//
//   crash_reporter::InitCrashServerUrl();  // once, before the first upload
//   std::wstring report_id, location;
//   switch (crash_reporter::QueryCrashServer(url, origin, &report_id,
//                                            &location, /*timeout_ms=*/3000)) {
//     case crash_reporter::kCrashServerDeclined:
//       ...  // drop the report
//     case crash_reporter::kCrashServerRedirected:
//       crash_reporter::AddStacktraceId(report_id, &metadata);
//       ...
//   }
//   if (!crash_reporter::PostZipUpload(report, metadata,
//                                      /*delete_after=*/!keep_logs))
//     ...
//   crash_reporter::WorkTracker::Get()->WaitForAll();  // before exiting

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_UPLOAD_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_UPLOAD_H_

#include <windows.h>

#include <wininet.h>

#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/win/scoped_handle.h"
#include "base/win/scoped_thread_pool_wait.h"
#include "desktop/windows/crash_reporter/crash_metadata.h"

namespace crash_reporter {

// Where uploads go, read from the environment:
//   ZORVI_CRASH_SERVER_URL, else the branding "crash" URL, with the e-mail
//   of "<PRODUCT>_CRASH_EMAIL" as a query parameter when set;
//   ZORVI_ALTERNATIVE_CRASH_SERVER_URL, else the built-in collector.
// Once per reporter run, before the first upload.
void InitCrashServerUrl();
const std::wstring& GetCrashServerUrl();
const std::wstring& GetCollectorUrl();
const std::wstring& GetUserAgentSuffix();

// The pre-check's answers.
enum CrashServerReply {
  // A redirect whose Location holds "?id=" and a later "&": the report is
  // wanted; the id and the location are given.
  kCrashServerRedirected = 0,
  // 503: the server does not want the report.
  kCrashServerDeclined = 1,
  // Anything else, every failure included.
  kCrashServerOther = 2,
};

// Asks the crash server whether it wants the report of a crash: a GET with
// "X-Zorvi-Crash-URL" = |crash_url| and "X-Origin" = |origin| when they are
// not empty. A positive |timeout_ms| bounds connecting, sending and
// waiting for the answer.
CrashServerReply QueryCrashServer(const std::wstring& crash_url,
                                  const std::wstring& origin,
                                  std::wstring* report_id,
                                  std::wstring* location,
                                  DWORD timeout_ms);

// One file to send with its metadata. Destroying the task deletes the
// file when told so, whatever the upload's outcome.
class UploadTask {
 public:
  virtual ~UploadTask();

  // Sends the file; whether the server took it.
  [[nodiscard]] virtual bool Run() = 0;

 protected:
  UploadTask(const base::FilePath& file_path,
             bool delete_file,
             const UploadMetadata& parameters,
             bool compress);

  const base::FilePath& file_path() const { return file_path_; }
  const UploadMetadata& parameters() const { return parameters_; }
  bool compress() const { return compress_; }

 private:
  const base::FilePath file_path_;
  const bool delete_file_;
  const UploadMetadata parameters_;
  const bool compress_;

  DISALLOW_COPY_AND_ASSIGN(UploadTask);
};

// The text report to the crash server, zipped first when |compress|, with
// the minidump upload's time limit on each step of the request.
class ZipUploadTask : public UploadTask {
 public:
  ZipUploadTask(const base::FilePath& file_path,
                bool delete_file,
                const UploadMetadata& parameters,
                bool compress);
  ~ZipUploadTask() override;

  [[nodiscard]] bool Run() override;

 private:
  DISALLOW_COPY_AND_ASSIGN(ZipUploadTask);
};

// The minidump to the collector as "upload_file_minidump", the body
// gzip-compressed when |compress|.
class MinidumpUploadTask : public UploadTask {
 public:
  MinidumpUploadTask(const base::FilePath& file_path,
                     bool delete_file,
                     const UploadMetadata& parameters,
                     bool compress);
  ~MinidumpUploadTask() override;

  [[nodiscard]] bool Run() override;

 private:
  DISALLOW_COPY_AND_ASSIGN(MinidumpUploadTask);
};

// Runs |task| on the system thread pool, counted by the WorkTracker until
// it ended. False when it could not be queued (the task is then destroyed)
// or when there is no task (|path| is then deleted when
// |delete_if_not_posted|).
[[nodiscard]] bool PostUploadTask(std::unique_ptr<UploadTask> task,
                                  const base::FilePath& path,
                                  bool delete_if_not_posted);

// Zipped, posted; the report is deleted afterwards when |delete_after|.
[[nodiscard]] bool PostZipUpload(const base::FilePath& path,
                                 const UploadMetadata& parameters,
                                 bool delete_after);
// On the calling thread; the file is deleted afterwards.
[[nodiscard]] bool RunZipUpload(const base::FilePath& path,
                                const UploadMetadata& parameters,
                                bool compress);
// Gzip-compressed, posted; the dump is deleted afterwards when
// |delete_after|.
void PostMinidumpUpload(const base::FilePath& path,
                        const UploadMetadata& parameters,
                        bool delete_after);
// On the calling thread; the file is deleted afterwards.
[[nodiscard]] bool RunMinidumpUpload(const base::FilePath& path,
                                     const UploadMetadata& parameters,
                                     bool compress);

// A multipart/form-data POST over WinINet.
class HTTPUpload {
 public:
  // Field name -> file to send under it.
  using Files = std::map<std::wstring, base::FilePath>;

  // No time limit of its own.
  static constexpr DWORD kNoTimeout = 0;

  // Posts |parameters| and |files| (each sent under its base name) to |url|
  // with the agent "CrashUploader/1.0 (Windows)" and |user_agent_suffix|.
  // A |timeout_ms| bounds connecting, sending and each wait for the reply.
  // True only for status 200 with the whole reply read. |response_body|
  // and |response_code| may be null.
  [[nodiscard]] static bool SendRequest(const std::wstring& user_agent_suffix,
                                        const std::wstring& url,
                                        const UploadMetadata& parameters,
                                        const Files& files,
                                        DWORD timeout_ms,
                                        std::wstring* response_body,
                                        int* response_code);

 private:
  // Reads the whole reply; false when a read failed or fewer or more bytes
  // than its Content-Length came.
  [[nodiscard]] static bool ReadResponse(HINTERNET request,
                                         std::wstring* response);

  DISALLOW_IMPLICIT_CONSTRUCTORS(HTTPUpload);
};

// Adds "<name>: <value>" to |request| unless it has that header.
[[nodiscard]] bool AddRequestHeader(HINTERNET request,
                                    const std::wstring& name,
                                    const std::wstring& value);

// The work the reporter waits for before it ends: its parent, each dump
// request while it is handled and each posted upload until it ended.
class WorkTracker {
 public:
  // The process's tracker, made on first use.
  static WorkTracker* Get();

  // Creates the all-done event; false when it cannot.
  [[nodiscard]] bool Init();
  void Increment();
  // The last unit sets the all-done event.
  void Decrement();
  // Blocks until the count dropped to zero.
  [[nodiscard]] bool WaitForAll();

 private:
  friend class ScopedWorkTrackerForTesting;
  WorkTracker();
  ~WorkTracker();

  static void* Create(void* unused);
  static void Delete(void* unused);

  base::win::ScopedHandle event_;
  std::atomic<uint32_t> count_{0};

  DISALLOW_COPY_AND_ASSIGN(WorkTracker);
};

// Counts a process as work until it ended or the watcher is destroyed,
// whichever comes first; exactly once.
class ParentProcessWatcher {
 public:
  ParentProcessWatcher();
  // Gives the unit back if the process has not ended yet.
  ~ParentProcessWatcher();

  // Opens |process_id| and waits for its end on the thread pool. False when
  // the process cannot be opened or waited for.
  [[nodiscard]] bool Watch(DWORD process_id);

 private:
  static void CALLBACK OnProcessEnded(void* context, BOOLEAN timed_out);
  void Release();

  std::atomic<uint32_t> armed_{0};
  base::win::ScopedHandle process_;
  // Unregistered by the destructor's body, before |process_| closes.
  base::win::ScopedThreadPoolWait wait_;

  DISALLOW_COPY_AND_ASSIGN(ParentProcessWatcher);
};

// Makes WorkTracker::Get() return a tracker of its own, not yet initialised,
// for the life of the object, so that a test sees only the work it started.
class ScopedWorkTrackerForTesting {
 public:
  ScopedWorkTrackerForTesting();
  ~ScopedWorkTrackerForTesting();

  WorkTracker* tracker() { return &tracker_; }
  uint32_t count() const { return tracker_.count_.load(); }

 private:
  WorkTracker tracker_;
  WorkTracker* const previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedWorkTrackerForTesting);
};

namespace internal {

// The system's QueueUserWorkItem, replaced for a test while the object
// lives: the system does not refuse work in practice, which hides what a
// refused upload does with its file.
using QueueUserWorkItemFunction = decltype(&::QueueUserWorkItem);
class ScopedQueueUserWorkItemForTesting {
 public:
  explicit ScopedQueueUserWorkItemForTesting(
      QueueUserWorkItemFunction function);
  ~ScopedQueueUserWorkItemForTesting();

 private:
  const QueueUserWorkItemFunction previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedQueueUserWorkItemForTesting);
};

// The time limit of the text report's upload, replaced for a test while the
// object lives, so that a server that never answers is given up on soon.
class ScopedUploadTimeoutForTesting {
 public:
  explicit ScopedUploadTimeoutForTesting(DWORD timeout_ms);
  ~ScopedUploadTimeoutForTesting();

 private:
  const DWORD previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedUploadTimeoutForTesting);
};

// The random number behind the boundary of HTTPUpload's body, replaced for
// a test while the object lives: a random boundary is practically never
// found in a body, which hides the choice of another.
using BoundaryRandomFunction = uint64_t (*)();
class ScopedBoundaryRandomForTesting {
 public:
  explicit ScopedBoundaryRandomForTesting(BoundaryRandomFunction function);
  ~ScopedBoundaryRandomForTesting();

 private:
  const BoundaryRandomFunction previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedBoundaryRandomForTesting);
};

}  // namespace internal

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_UPLOAD_H_
