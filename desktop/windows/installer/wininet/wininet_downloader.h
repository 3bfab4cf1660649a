// The installer's HTTP client: one request at a time, asynchronous through
// WinINet, the body streamed into a ResponseWriter while a DownloadObserver
// hears what happens on the wire.
//
//   WinInetDownloader downloader(ui_delegate, progress_delegate);
//   downloader.SetAllowedDomains({L".example.com"});
//   if (!downloader.Start(url, std::string(), done, std::move(writer),
//                         std::make_unique<DownloadObserver>())) ...
//   // |done| runs on this thread once state() is COMPLETED or FAILED.
//
// Decisions are made on the thread that called Start, which must run a
// message loop: WinINet calls the status callback on its own threads, which
// only read the body and post everything else back. Every wait for the
// server is bounded: by time-outs on each receive, by a deadline on the
// whole reply head and by a minimum speed of the body, so that a server
// that sends a byte now and then ends its try like one that falls silent.
// An interrupted body (dropped, reset, silent or too slow) is resumed with
// a Range request that names the version of the file it continues
// (If-Range); a reply of another version (a whole body, or a range whose
// total or validator is not the body's) starts the body over from byte 0,
// never a mixture of two files. A reply is taken no further than its
// announced length; connectivity errors and gateway statuses are retried
// after a delay, and tries that reached the server and got no whole reply
// may have a shorter maximum of their own; every host, the first and each
// one redirected to, must pass the allow-list.
//
// WinINet calls back for a connection or a request until it reports that
// handle closing, and that may come long after a cancel: a read or a reply
// that stalls holds its request on a WinINet thread until the server speaks
// again or lets go. So the callback's context is not the downloader but an
// object of the session, counted by reference: each open handle holds one
// (dropped by its closing), the downloader one and the thread that closes
// the session one. It keeps what WinINet still writes or reads on its own
// (each request's read buffer, the POST body) and lets a callback into the
// downloader only until the session ends; ending it waits just for the
// callbacks inside the downloader at that moment, never for WinINet. A
// short-lived thread closes the session handle once the other handles are
// closed (bounded), so neither Stop, the destructor nor the next Start waits
// for WinINet.

#ifndef DESKTOP_WINDOWS_INSTALLER_WININET_WININET_DOWNLOADER_H_
#define DESKTOP_WINDOWS_INSTALLER_WININET_WININET_DOWNLOADER_H_

#include <windows.h>

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/callback.h"
#include "base/location.h"
#include "base/macros.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "desktop/windows/installer/wininet/download_observer.h"
#include "desktop/windows/installer/wininet/response_writer.h"

namespace base {
class SingleThreadTaskRunner;
}

namespace installer {

class PackageFetcherDelegate;
class PackageFetcherUIDelegate;
class WinInetCallbackContext;

// Logged as its number after "Downloader state: ".
enum DownloaderState : int32_t {
  IDLE = 0,
  REQUEST_SENT = 1,
  DOWNLOADING = 2,
  STOPPED = 3,
  FAILED = 4,
  COMPLETED = 5,
};

// A WinINet handle (HINTERNET) as the pointer it is, so that this header
// needs no WinINet declarations.
using InternetHandle = void*;

// The parts of a URL that a request needs.
struct ParsedUrl {
  bool secure = false;
  std::wstring host;
  uint16_t port = 0;
  // The path with its query: the object name of the request.
  std::wstring path;
};

// Cracks |url| without decoding or escaping anything, so the request asks
// for exactly the path and query it was given ("%2B" stays "%2B"). False,
// with the system error in |error|, when WinINet cannot crack it.
[[nodiscard]] bool ParseUrl(const std::wstring& url,
                            ParsedUrl* parsed,
                            DWORD* error);

// Whether |host| may be talked to under |allowed|. An empty list allows every
// host. An entry with a leading dot (".example.com") allows the hosts that
// end with it; any other entry ("localhost", "127.0.0.1") only that very
// host. Host names compare ASCII case-insensitively; empty entries are
// skipped, so that an unset branding domain admits nothing.
bool IsHostAllowed(const std::wstring& host,
                   const std::vector<std::wstring>& allowed);

// The proxy-credentials dialog that a 407 reply calls for: WinINet's
// InternetErrorDlg on the request.
class ProxyAuthDialog {
 public:
  virtual ~ProxyAuthDialog() {}
  // InternetErrorDlg's result: ERROR_INTERNET_FORCE_RETRY once credentials
  // were given, ERROR_CANCELLED (or 0) when the user declined.
  virtual DWORD Run(HWND window,
                    InternetHandle request,
                    DWORD error,
                    DWORD flags) = 0;
};

// The process's dialog: WinINet's own unless a test put another in place.
ProxyAuthDialog* GetProxyAuthDialog();

// Makes GetProxyAuthDialog() return |dialog| for the life of the object.
// For tests (WinINet's dialog cannot run in every test environment); not
// thread-safe against concurrent overrides.
class ScopedProxyAuthDialogForTesting {
 public:
  explicit ScopedProxyAuthDialogForTesting(ProxyAuthDialog* dialog);
  ~ScopedProxyAuthDialogForTesting();

 private:
  ProxyAuthDialog* previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedProxyAuthDialogForTesting);
};

// Watches, for its life, that WinINet's status callbacks reach only
// downloaders that still exist, and counts the sessions whose callback
// context WinINet still holds. For tests: a late call into a freed
// downloader is otherwise silent memory corruption. One at a time; callbacks
// to a downloader destroyed during the watch are counted and dropped.
class ScopedDownloaderLifetimeCheckForTesting {
 public:
  ScopedDownloaderLifetimeCheckForTesting();
  ~ScopedDownloaderLifetimeCheckForTesting();

  // Status callbacks that were on their way into a destroyed downloader.
  int calls_to_freed_downloaders() const;
  // Callback contexts made during the watch and not freed yet: WinINet has
  // not reported every handle of their session closed.
  int live_contexts() const;

 private:
  DISALLOW_COPY_AND_ASSIGN(ScopedDownloaderLifetimeCheckForTesting);
};

// The time limits of every try. WinINet's own let a server that accepts and
// never answers, or falls silent in the middle of a body, hold a download
// for ever (Wine waits without limit); the first three go to WinINet with
// each session's handles. Those bound each receive only, so a server that
// sends a byte every second or two never trips them: the head deadline and
// the low-speed rule, which the downloader keeps itself, bound the whole
// reply. A try that breaks either ends like a dropped connection: resumed
// at once when its body came at no less than the minimum speed, else
// through the retry rule. Each field holds the product's value unless a
// test sets another.
struct DownloadTimeouts {
  // Connecting to the server.
  base::TimeDelta connect = base::TimeDelta::FromSeconds(30);
  // Each send of the request.
  base::TimeDelta send = base::TimeDelta::FromSeconds(30);
  // Each wait for the reply's head or for more of its body.
  base::TimeDelta receive = base::TimeDelta::FromSeconds(30);
  // From sending a request to the whole head of its reply (redirects
  // followed included): twice the receive time-out, so that a server slow
  // to start answering still has the time one silent receive would get.
  base::TimeDelta head = base::TimeDelta::FromSeconds(60);
  // The body ends its try when fewer than |low_speed_bytes| of it arrive in
  // any |low_speed_window| (counted from the reply's head, window after
  // window): 1 KB in 30 s, about 34 bytes a second, is far below any line
  // that can bring a package, and far above a server that only keeps the
  // connection alive.
  base::TimeDelta low_speed_window = base::TimeDelta::FromSeconds(30);
  uint32_t low_speed_bytes = 1024;
};

// The process's limits: those above, unless a test put others in place.
const DownloadTimeouts& GetDownloadTimeouts();

// Makes GetDownloadTimeouts() return |timeouts| for the life of the object,
// so that tests of silent or slow servers end each try in a second or two.
// Sessions take the limits when they start. Not thread-safe against
// concurrent overrides.
class ScopedDownloadTimeoutsForTesting {
 public:
  explicit ScopedDownloadTimeoutsForTesting(const DownloadTimeouts& timeouts);
  ~ScopedDownloadTimeoutsForTesting();

 private:
  const DownloadTimeouts timeouts_;
  const DownloadTimeouts* previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedDownloadTimeoutsForTesting);
};

class WinInetDownloader {
 public:
  // The wait before a retry.
  static constexpr base::TimeDelta kRetryDelay =
      base::TimeDelta::FromSeconds(6);
  // How long the thread that closes an ended session waits for WinINet to
  // report the session's connection and requests closed before it closes
  // the session anyway. A closing that comes later still only reaches the
  // callback context.
  static constexpr base::TimeDelta kCallbackFinishWait =
      base::TimeDelta::FromSeconds(5);
  // The retries allowed in a row unless the owner sets another maximum:
  // about an hour of tries that fail at once, as they do on a machine that
  // is offline.
  static const int kDefaultMaxRetries = 600;
  // The most body bytes asked for per read. Each read costs about the same
  // whatever its size (0.1 to 0.2 ms under Wine), so small reads bound the
  // speed: on the loopback server 64 KB reads reach a third of what 1 MB reads
  // do (wininet_downloader_benchmark). But a read completes only once it has
  // every byte it asked for (or the body ends), and until then what arrived is
  // neither written, nor shown, nor counted against the low-speed rule. So each
  // reply's reads start at a quarter of the low-speed minimum and double while
  // each comes within an eighth of the low-speed window; a slower one sizes the
  // next to what the line brought in that time. A read then takes at most a
  // quarter of the window, even at the minimum speed, and a line at 4/3 of that
  // speed or more passes the rule in every window. Past kSteadyReadSize reads
  // grow only while each comes within kProgressInterval, and shrink back when
  // one takes twice that, so that progress still comes about as often as it is
  // reported. From kSteadyReadSize on, each read ends on a multiple of its size
  // in the body: reads that all straddle such a boundary, as 64 KB reads after
  // the growth from 256 bytes would, cost a seventh of the speed under Wine.
  static constexpr DWORD kMaxReadSize = 1024 * 1024;
  // The size up to which reads grow by the low-speed rule alone.
  static constexpr DWORD kSteadyReadSize = 64 * 1024;
  // Body bytes and time between progress reports; the end of a body is
  // always reported. A report per 64 KB read, each a task posted to the
  // owner thread, cost a third of the speed on the loopback server
  // (wininet_downloader_benchmark); twenty a second are still smooth.
  static const uint32_t kProgressStep = 64 * 1024;
  static constexpr base::TimeDelta kProgressInterval =
      base::TimeDelta::FromMilliseconds(50);
  // Bytes short of a step are shown once they have waited at most this
  // long, so that a slow line shows its progress as it comes: a timer of
  // the owner thread while a body comes, as a read that waits for more of
  // a slow line reports nothing. A failed download shows what it wrote.
  static constexpr base::TimeDelta kSlowProgressInterval =
      base::TimeDelta::FromSeconds(2);
  // Redirects one request may follow: WinINet itself may follow a loop for
  // ever.
  static const int kMaxRedirects = 20;

  // |ui_delegate| (required) shows the proxy dialog; |delegate| (may be
  // null) hears progress. Both must outlive the downloader. Tests shorten
  // |retry_delay|.
  WinInetDownloader(PackageFetcherUIDelegate* ui_delegate,
                    PackageFetcherDelegate* delegate,
                    base::TimeDelta retry_delay = kRetryDelay);
  // Closes the session; waits for no WinINet call, only for a callback
  // that is inside the downloader at that moment.
  ~WinInetDownloader();

  // Starts a GET (|post_data| empty) or a POST of |post_data| to |url|. On
  // false nothing was started, |writer| is closed and |on_done| never runs;
  // otherwise |on_done| runs once on this thread when the state has become
  // COMPLETED or FAILED.
  [[nodiscard]] bool Start(const std::wstring& url,
                           const std::string& post_data,
                           const base::Closure& on_done,
                           std::unique_ptr<ResponseWriter> writer,
                           std::unique_ptr<DownloadObserver> observer);
  // Ends the download; |on_done| does not run.
  void Stop();

  DownloaderState state() const { return state_.load(); }
  int retry_count() const { return retry_count_; }
  void SetAllowedDomains(std::vector<std::wstring> domains);
  // The retries allowed in a row (kDefaultMaxRetries unless set): one more
  // follows while the count is not above it.
  void SetMaxRetries(int max_retries) { max_retries_ = max_retries; }
  // The retries allowed in a row from the first try of that row that
  // reached the server (it connected) and got no whole reply: no reply head
  // in time, a connection that broke before it, or a body that broke off or
  // came too slowly. Every retry from there on counts, whatever its own try
  // brings, so that tries that cannot connect in between do not stretch it.
  // Tries that never connect (a name not resolved, a connection refused or
  // timed out: a machine offline) and replies with a status that asks for a
  // retry keep the maximum above, which also bounds these. So a server that
  // takes requests and leaves them unanswered is given up on after this
  // many, while an offline machine gets the long wait.
  void SetMaxRetriesOnceUnanswered(int max_retries) {
    max_unanswered_retries_ = max_retries;
  }
  // |on_reply_body| runs on this thread each time a reply's head has come
  // with a body that the download goes on with (a 200, or a 206 from where
  // it stands), before the body's time limits start.
  void SetOnReplyBody(const base::Closure& on_reply_body) {
    on_reply_body_ = on_reply_body;
  }

  // Whether WinINet has made its last call for every handle of the current
  // (or last) session, which lets its termination thread close the session.
  bool CallbacksFinishedForTesting();
  // Waits, at most kCallbackFinishWait, for that; the handles of that
  // session that WinINet has not reported closed yet.
  int WaitForCallbacksFinishedForTesting();

 private:
  static constexpr uint64_t kNoBodyEnd = ~uint64_t{0};

  static void CALLBACK StatusCallback(InternetHandle handle,
                                      DWORD_PTR context,
                                      DWORD status,
                                      void* info,
                                      DWORD info_length);

  // On WinINet's threads.
  void OnStatus(InternetHandle handle, DWORD status, void* info);
  void OnRedirect(const std::wstring& url);
  void OnRequestComplete(InternetHandle request, DWORD error);
  bool HandleInitialCompletion(InternetHandle request);
  // Writes the bytes of the last read and reads on. |read_error| is the
  // error that a read which went on later ended with: the bytes it brought
  // still count.
  void HandleCompletionInProgress(InternetHandle request,
                                  DWORD read_error = ERROR_SUCCESS);
  // The body ended, by its announced length or by the reply's end:
  // complete, or resumed when it is short of the total.
  void HandleBodyEnd();
  // From a callback that holds |request_lock_|, for a reply of another
  // version of the file: empties the writer and sets the downloaded size to
  // 0. False when the body cannot go on: the session is ending, or the
  // writer could not be emptied (the failure is posted then).
  [[nodiscard]] bool DiscardBody();
  std::wstring QueryHeader(InternetHandle request, const std::wstring& name);
  // Posts a progress report unless one is on its way.
  void ReportProgress();
  // Runs |task| on the owner thread if this session is still the current
  // one and the downloader still exists.
  void PostToOwner(const tracked_objects::Location& from_here,
                   const base::Closure& task,
                   base::TimeDelta delay = base::TimeDelta());
  void RunForSession(unsigned session, const base::Closure& task);
  // From a callback that holds |request_lock_|: posts |task|, which ends
  // the current request (completes, fails, resumes or retries the download,
  // or asks for proxy credentials). The request's deadlines leave it alone
  // from then on: the decision is on its way.
  void PostDecision(const tracked_objects::Location& from_here,
                    const base::Closure& task);

  // On the owner thread.
  bool OpenRequest(const ParsedUrl& url, const std::wstring& headers);
  void CloseRequest();
  enum class CloseIf {
    kAlways,
    // Unless its callbacks have posted its decision already.
    kUndecided,
    // Unless that, or its reply head has come.
    kUndecidedWithoutHead,
  };
  // Closes the current request, if there is one and |close_if| holds; true
  // when it did.
  [[nodiscard]] bool CloseRequestIf(CloseIf close_if);
  // The deadline of request |request_number|'s reply head.
  void WatchHead(unsigned request_number);
  // The head of request |request_number| came at |time|, with |size| bytes
  // of the body downloaded: its first low-speed window starts.
  void StartBodyWatch(unsigned request_number,
                      base::TimeTicks time,
                      uint32_t size);
  // The end of a low-speed window of request |request_number|'s body.
  void WatchBody(unsigned request_number);
  // Every kSlowProgressInterval while request |request_number|'s body
  // comes: shows the bytes written.
  void WatchProgress(unsigned request_number);
  // The current request broke a time limit: a dropped connection, resumed
  // by the rule of ResumeAfterInterruption.
  void EndTryForTimeLimit();
  // How a try that asks for a retry ended.
  enum class TryEnd {
    // With a reply head whose status asks for one (a gateway status, a
    // range from elsewhere).
    kAnswered,
    // Without a whole reply: an error before the head, no head in time, or
    // a body that broke off or came too slowly. Whether the try connected
    // tells a server that leaves it unanswered from one not reached.
    kUnanswered,
  };
  void CheckRetriesAndResume(DWORD code, TryEnd end);
  // A request ended early: resumed at once when it brought bytes at no less
  // than the low-speed minimum, else through the retry rule.
  void ResumeAfterInterruption(DWORD code);
  void ResumeDownload();
  void RefuseRedirect();
  void AskForProxyCredentials(InternetHandle request);
  void OnProxyCredentialsForSession(unsigned session, int result);
  void OnProxyCredentials(int result);
  void OnDownloadCompleted();
  void OnDownloadFailed();
  void CloseSession();
  void NotifyTotalProgress(uint32_t total);
  void NotifyCurrentProgress();
  // Gives the progress delegate the bytes written, unless it has them.
  void ShowWrittenBytes();

  std::atomic<DownloaderState> state_{IDLE};
  InternetHandle session_ = nullptr;
  // From InternetOpenW until CloseSession hands the session on.
  bool session_open_ = false;
  InternetHandle connection_ = nullptr;
  // Closed by whichever of the owner thread and a refused redirect takes it
  // first; callbacks compare their handle with it to ignore late news of
  // requests already closed.
  std::atomic<InternetHandle> request_{nullptr};
  std::wstring url_;
  std::vector<std::wstring> allowed_domains_;
  std::unique_ptr<ResponseWriter> writer_;
  std::unique_ptr<DownloadObserver> observer_;
  // The body's total: Content-Length of the last 200 reply, or, when that had
  // none, the total that a 206 named since; 0 while unknown.
  uint32_t expected_size_ = 0;
  // Where the current reply's body ends, as a downloaded size: the
  // Content-Length past the offset the reply starts at, never beyond the
  // total of the 200 reply; kNoBodyEnd when the reply announced no length.
  // Bytes past it are not the body. Callback threads only.
  uint64_t body_end_ = kNoBodyEnd;
  // Body bytes written, and the offset a resumed request starts from.
  std::atomic<uint32_t> downloaded_size_{0};
  // The downloaded size when the current request was sent, or the size a
  // discarded body had come to when that is more: a request that ends
  // without passing it made no progress (a 200 that starts over and breaks
  // off at the same place makes none either, nor does a server that answers
  // each try with another version of the file).
  uint32_t request_start_size_ = 0;
  // The limits of the current session, from GetDownloadTimeouts().
  DownloadTimeouts timeouts_;
  // Held by a callback while it acts on the current request (reads, writes
  // and posts the request's decision), and by the owner thread while it
  // replaces or closes the request: so a request that the owner ends for a
  // time limit gets no byte more written, and the resume asks for the
  // range that follows the last byte written.
  base::Lock request_lock_;
  // Guarded by |request_lock_|: whether the current request's reply head
  // has come, and whether its callbacks have posted its decision.
  bool head_received_ = false;
  bool request_decided_ = false;
  // Guarded by |request_lock_|: the ETag and Last-Modified values (empty
  // when absent) of the version of the file that the body is, from the 200
  // that began it or else from the first 206 that named them. A resume names
  // one of them in If-Range, and a 206 that names others is another file.
  std::wstring etag_;
  std::wstring last_modified_;
  // Guarded by |request_lock_|: the most a body discarded for another
  // version had come to, until the downloaded size passes it again.
  uint32_t discarded_size_ = 0;
  // Whether the current request connected to the server (or was sent over
  // a connection kept from before): set by its callbacks, cleared by the
  // owner thread when it opens the next.
  std::atomic<bool> request_reached_{false};
  // Numbers the requests, so that the deadlines of one that has gone do
  // nothing. Written by the owner thread under |request_lock_|.
  unsigned request_number_ = 0;
  // Owner thread: when the current request's body began and the downloaded
  // size then, and that size at the start of its low-speed window.
  base::TimeTicks body_start_;
  uint32_t body_start_size_ = 0;
  uint32_t window_start_size_ = 0;
  // Redirects of the current request, counted by the status callback.
  int redirects_ = 0;
  scoped_refptr<base::SingleThreadTaskRunner> owner_task_runner_;
  base::PlatformThreadId owner_thread_ = base::kInvalidThreadId;
  // The context of the current or last session's handles: its POST body,
  // read buffer and open handles. Made by Start; the session's callbacks
  // stop entering the downloader when CloseSession cancels it.
  scoped_refptr<WinInetCallbackContext> context_;
  // A refused redirect's callback holds WinINet until the owner thread has
  // closed the request; signalled by the close.
  base::WaitableEvent redirect_closed_;
  PackageFetcherUIDelegate* const ui_delegate_;
  PackageFetcherDelegate* const delegate_;
  base::Closure on_done_;
  base::Closure on_reply_body_;
  int retry_count_ = 0;
  int max_retries_ = kDefaultMaxRetries;
  int max_unanswered_retries_ = kDefaultMaxRetries;
  // The retry count when the first try of the row that connected and got no
  // whole reply ended; -1 while none has. Reset with the count.
  int unanswered_from_ = -1;
  const base::TimeDelta retry_delay_;
  // Guards |writer_closed_| and every use of |writer_| off the owner thread,
  // so that the owner closes the writer only once no callback writes.
  base::Lock writer_lock_;
  bool writer_closed_ = true;
  // The downloaded size and the time when progress was last reported;
  // callback threads only.
  uint32_t reported_size_ = 0;
  base::TimeTicks reported_time_;
  // Whether a progress report is posted and has not run yet.
  std::atomic<bool> progress_pending_{false};
  // Owner thread: the downloaded size last given to the progress delegate.
  uint32_t shown_size_ = 0;
  // Numbers the sessions, so that decisions of an ended one are dropped.
  std::atomic<unsigned> session_number_{0};
  // Made on the owner thread; callback threads copy it.
  base::WeakPtr<WinInetDownloader> weak_this_;
  base::WeakPtrFactory<WinInetDownloader> weak_factory_;

  DISALLOW_COPY_AND_ASSIGN(WinInetDownloader);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_WININET_WININET_DOWNLOADER_H_
