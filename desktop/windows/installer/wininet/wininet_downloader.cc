#include "desktop/windows/installer/wininet/wininet_downloader.h"

#include <wininet.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "base/bind.h"
#include "base/logging.h"
#include "base/memory/ref_counted.h"
#include "base/single_thread_task_runner.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread_task_runner_handle.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"

namespace installer {

namespace {

// Buffer sizes of the cracked URL, in characters.
const DWORD kMaxHostLength = 255;
const DWORD kMaxPathLength = 4095;

// How long a refused redirect's callback holds WinINet for the owner thread
// to close the request; past it the callback lets go, and the refused flag
// of the session keeps the redirected reply from being used.
constexpr base::TimeDelta kRedirectCloseWait = base::TimeDelta::FromSeconds(5);

wchar_t ToLowerASCII(wchar_t c) {
  return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c;
}

bool EqualsASCIIIgnoreCase(const wchar_t* a, const wchar_t* b, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (ToLowerASCII(a[i]) != ToLowerASCII(b[i]))
      return false;
  }
  return true;
}

// Limits of a session unless a test put others in place.
constexpr DownloadTimeouts kDefaultDownloadTimeouts;

const DownloadTimeouts* g_download_timeouts_for_testing = nullptr;

// A connection that worked and ended before its reply did: the server
// reset or aborted it, or sent nothing for longer than the receive
// time-out. WinINet on Windows gives its own codes (12002, 12030, 12031).
// Wine gives 12030 when the head does not come in time, and hands a read's
// socket error on: WSAETIMEDOUT for a body that stops coming, WSAECONNRESET
// for a reset in the middle of it.
bool IsDroppedConnection(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_TIMEOUT:
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAETIMEDOUT:
      return true;
    default:
      return false;
  }
}

bool IsConnectivityError(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
    case ERROR_INTERNET_CANNOT_CONNECT:
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return true;
    default:
      return IsDroppedConnection(error);
  }
}

// The first read of a reply asks for a quarter of the low-speed minimum:
// it comes within a quarter of the window even at the minimum speed.
DWORD SmallestReadSize(const DownloadTimeouts& limits) {
  return std::min(WinInetDownloader::kMaxReadSize,
                  std::max<DWORD>(1, limits.low_speed_bytes / 4));
}

// What the read after one that asked for |asked| bytes and brought |got| in
// |took| asks for at most. While reads come within an eighth of the
// low-speed window, twice as much up to kSteadyReadSize, and past it twice
// as much while they come within the progress interval, half as much (not
// below kSteadyReadSize) once one takes twice that; a slower read sizes the
// next to what the line brings in that eighth. So a read never waits much
// longer than that for bytes that have arrived already.
DWORD NextReadSize(DWORD asked,
                   DWORD got,
                   base::TimeDelta took,
                   const DownloadTimeouts& limits) {
  const base::TimeDelta target = limits.low_speed_window / 8;
  uint64_t next = asked;
  if (took > target) {
    next = uint64_t{got} * target.InMicroseconds() /
           std::max<int64_t>(1, took.InMicroseconds());
  } else if (asked < WinInetDownloader::kSteadyReadSize ||
             took <= WinInetDownloader::kProgressInterval) {
    next = uint64_t{asked} * 2;
  } else if (took > WinInetDownloader::kProgressInterval * 2) {
    next = std::max(asked / 2, WinInetDownloader::kSteadyReadSize);
  }
  return static_cast<DWORD>(std::max<uint64_t>(
      SmallestReadSize(limits),
      std::min<uint64_t>(next, WinInetDownloader::kMaxReadSize)));
}

// |digits| as a number: decimal digits only (no sign, no blanks), within 64
// bits.
bool ReadDecimal(const std::wstring& digits, uint64_t* number) {
  return !digits.empty() &&
         digits.find_first_not_of(L"0123456789") == std::wstring::npos &&
         base::StringToUint64(digits, number);
}

// The total of a Content-Range that names none ("*").
constexpr uint64_t kUnknownTotal = ~uint64_t{0};

// The first and last byte and the total of a Content-Range value
// "bytes FIRST-LAST/TOTAL" (|total| is kUnknownTotal for "*"). False for
// anything else, "bytes */TOTAL" included, for a range that ends at or past
// its total, and for a total beyond 32 bits, which no body here can have.
bool ParseContentRange(const std::wstring& value,
                       uint64_t* first,
                       uint64_t* last,
                       uint64_t* total) {
  const wchar_t kUnit[] = L"bytes ";
  const size_t unit_length = arraysize(kUnit) - 1;
  if (value.size() <= unit_length ||
      !EqualsASCIIIgnoreCase(value.c_str(), kUnit, unit_length)) {
    return false;
  }
  const size_t dash = value.find(L'-', unit_length);
  const size_t slash =
      dash == std::wstring::npos ? dash : value.find(L'/', dash);
  if (slash == std::wstring::npos ||
      !ReadDecimal(value.substr(unit_length, dash - unit_length), first) ||
      !ReadDecimal(value.substr(dash + 1, slash - dash - 1), last) ||
      *first > *last) {
    return false;
  }
  const std::wstring total_text = value.substr(slash + 1);
  if (total_text == L"*") {
    *total = kUnknownTotal;
    return true;
  }
  return ReadDecimal(total_text, total) && *last < *total &&
         *total <= std::numeric_limits<uint32_t>::max();
}

// Whether |value| can go into a request header line as it is: printable
// ASCII, no longer than any validator a server sends needs.
bool IsHeaderText(const std::wstring& value) {
  const size_t kMaxValidatorLength = 256;
  return !value.empty() && value.size() <= kMaxValidatorLength &&
         std::all_of(value.begin(), value.end(),
                     [](wchar_t c) { return c >= 0x20 && c <= 0x7E; });
}

// The validator that a resume names in If-Range, from the reply that the
// body continues: its entity tag when that is strong, else its date of last
// change when it has no tag at all. A weak tag must not stand in a range
// condition, and where a reply has one its date must not either; a server
// would then send the whole body on every resume. Empty when there is none.
std::wstring IfRangeValidator(const std::wstring& etag,
                              const std::wstring& last_modified) {
  if (!etag.empty()) {
    const bool strong = etag.size() >= 2 && etag.front() == L'"' &&
                        etag.back() == L'"' &&
                        etag.find(L'"', 1) == etag.size() - 1;
    return strong && IsHeaderText(etag) ? etag : std::wstring();
  }
  return IsHeaderText(last_modified) ? last_modified : std::wstring();
}

// Sets |timeouts| on a session or connection handle. Without them a
// download still works, only without the bound on a silent server: worth a
// warning, not a refusal.
void SetTimeoutsOrWarn(InternetHandle handle,
                       const DownloadTimeouts& timeouts) {
  const struct {
    DWORD option;
    base::TimeDelta value;
  } options[] = {
      {INTERNET_OPTION_CONNECT_TIMEOUT, timeouts.connect},
      {INTERNET_OPTION_SEND_TIMEOUT, timeouts.send},
      {INTERNET_OPTION_RECEIVE_TIMEOUT, timeouts.receive},
  };
  for (const auto& option : options) {
    DWORD milliseconds = static_cast<DWORD>(option.value.InMilliseconds());
    if (!::InternetSetOptionW(handle, option.option, &milliseconds,
                              sizeof(milliseconds))) {
      PLOG(WARNING) << "Could not set the time-out " << option.option;
    }
  }
}

class WinInetProxyAuthDialog : public ProxyAuthDialog {
 public:
  DWORD Run(HWND window,
            InternetHandle request,
            DWORD error,
            DWORD flags) override {
    return ::InternetErrorDlg(window, request, error, flags, nullptr);
  }
};

ProxyAuthDialog* g_proxy_auth_dialog_for_testing = nullptr;

int RunProxyAuthDialog(InternetHandle request, HWND window) {
  return static_cast<int>(GetProxyAuthDialog()->Run(
      window, request, ERROR_INTERNET_INCORRECT_PASSWORD,
      FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
          FLAGS_ERROR_UI_FLAGS_GENERATE_DATA));
}

// What ScopedDownloaderLifetimeCheckForTesting watches. Never freed: a
// WinINet thread may look at it while a check ends.
struct LifetimeCheck {
  base::Lock lock;
  // Numbers the checks; 0 while none runs.
  int generation = 0;
  int last_generation = 0;
  // Downloaders destroyed during the check, until their address is reused.
  std::set<const WinInetDownloader*> freed_downloaders;
  int calls_to_freed_downloaders = 0;
  int live_contexts = 0;
};

std::atomic<bool> g_lifetime_check_on{false};

LifetimeCheck& GetLifetimeCheck() {
  static LifetimeCheck* check = new LifetimeCheck;
  return *check;
}

void NoteDownloaderMade(const WinInetDownloader* downloader) {
  if (!g_lifetime_check_on.load())
    return;
  LifetimeCheck& check = GetLifetimeCheck();
  base::AutoLock lock(check.lock);
  check.freed_downloaders.erase(downloader);
}

void NoteDownloaderFreed(const WinInetDownloader* downloader) {
  if (!g_lifetime_check_on.load())
    return;
  LifetimeCheck& check = GetLifetimeCheck();
  base::AutoLock lock(check.lock);
  if (check.generation)
    check.freed_downloaders.insert(downloader);
}

// False, counted, for a callback about to enter a freed downloader.
bool IsDownloaderAlive(const WinInetDownloader* downloader) {
  if (!g_lifetime_check_on.load())
    return true;
  LifetimeCheck& check = GetLifetimeCheck();
  base::AutoLock lock(check.lock);
  if (!check.freed_downloaders.count(downloader))
    return true;
  ++check.calls_to_freed_downloaders;
  return false;
}

// The check's generation when a callback context is made while one runs,
// else 0.
int NoteContextMade() {
  if (!g_lifetime_check_on.load())
    return 0;
  LifetimeCheck& check = GetLifetimeCheck();
  base::AutoLock lock(check.lock);
  if (!check.generation)
    return 0;
  ++check.live_contexts;
  return check.generation;
}

void NoteContextFreed(int generation) {
  if (!generation)
    return;
  LifetimeCheck& check = GetLifetimeCheck();
  base::AutoLock lock(check.lock);
  if (check.generation == generation)
    --check.live_contexts;
}

}  // namespace

ScopedDownloaderLifetimeCheckForTesting::
    ScopedDownloaderLifetimeCheckForTesting() {
  LifetimeCheck& check = GetLifetimeCheck();
  base::AutoLock lock(check.lock);
  CHECK_EQ(0, check.generation);
  check.generation = ++check.last_generation;
  check.freed_downloaders.clear();
  check.calls_to_freed_downloaders = 0;
  check.live_contexts = 0;
  g_lifetime_check_on = true;
}

ScopedDownloaderLifetimeCheckForTesting::
    ~ScopedDownloaderLifetimeCheckForTesting() {
  LifetimeCheck& check = GetLifetimeCheck();
  base::AutoLock lock(check.lock);
  check.generation = 0;
  check.freed_downloaders.clear();
  g_lifetime_check_on = false;
}

int ScopedDownloaderLifetimeCheckForTesting::calls_to_freed_downloaders()
    const {
  LifetimeCheck& check = GetLifetimeCheck();
  base::AutoLock lock(check.lock);
  return check.calls_to_freed_downloaders;
}

int ScopedDownloaderLifetimeCheckForTesting::live_contexts() const {
  LifetimeCheck& check = GetLifetimeCheck();
  base::AutoLock lock(check.lock);
  return check.live_contexts;
}

bool ParseUrl(const std::wstring& url, ParsedUrl* parsed, DWORD* error) {
  wchar_t host[kMaxHostLength + 1] = {};
  wchar_t path[kMaxPathLength + 1] = {};
  wchar_t extra[kMaxPathLength + 1] = {};
  URL_COMPONENTSW components = {};
  components.dwStructSize = sizeof(components);
  components.lpszHostName = host;
  components.dwHostNameLength = kMaxHostLength + 1;
  components.lpszUrlPath = path;
  components.dwUrlPathLength = kMaxPathLength + 1;
  components.lpszExtraInfo = extra;
  components.dwExtraInfoLength = kMaxPathLength + 1;
  // No ICU_DECODE or ICU_ESCAPE: either would change the path that the
  // server is asked for ("a%2Bb" would become "a+b").
  if (!::InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0,
                           &components)) {
    *error = ::GetLastError();
    return false;
  }
  parsed->secure = components.nScheme == INTERNET_SCHEME_HTTPS;
  parsed->host.assign(host, components.dwHostNameLength);
  parsed->port = components.nPort;
  parsed->path.assign(path, components.dwUrlPathLength);
  parsed->path.append(extra, components.dwExtraInfoLength);
  if (parsed->path.empty())
    parsed->path = L"/";
  return true;
}

bool IsHostAllowed(const std::wstring& host,
                   const std::vector<std::wstring>& allowed) {
  if (allowed.empty())
    return true;
  for (const std::wstring& entry : allowed) {
    if (entry.empty())
      continue;
    if (entry[0] == L'.') {
      if (host.size() >= entry.size() &&
          EqualsASCIIIgnoreCase(host.c_str() + host.size() - entry.size(),
                                entry.c_str(), entry.size())) {
        return true;
      }
    } else if (host.size() == entry.size() &&
               EqualsASCIIIgnoreCase(host.c_str(), entry.c_str(),
                                     entry.size())) {
      return true;
    }
  }
  return false;
}

const DownloadTimeouts& GetDownloadTimeouts() {
  return g_download_timeouts_for_testing ? *g_download_timeouts_for_testing
                                         : kDefaultDownloadTimeouts;
}

ScopedDownloadTimeoutsForTesting::ScopedDownloadTimeoutsForTesting(
    const DownloadTimeouts& timeouts)
    : timeouts_(timeouts), previous_(g_download_timeouts_for_testing) {
  g_download_timeouts_for_testing = &timeouts_;
}

ScopedDownloadTimeoutsForTesting::~ScopedDownloadTimeoutsForTesting() {
  g_download_timeouts_for_testing = previous_;
}

ProxyAuthDialog* GetProxyAuthDialog() {
  static WinInetProxyAuthDialog wininet_dialog;
  return g_proxy_auth_dialog_for_testing ? g_proxy_auth_dialog_for_testing
                                         : &wininet_dialog;
}

ScopedProxyAuthDialogForTesting::ScopedProxyAuthDialogForTesting(
    ProxyAuthDialog* dialog)
    : previous_(g_proxy_auth_dialog_for_testing) {
  g_proxy_auth_dialog_for_testing = dialog;
}

ScopedProxyAuthDialogForTesting::~ScopedProxyAuthDialogForTesting() {
  g_proxy_auth_dialog_for_testing = previous_;
}

// The context value of a session's connection and requests: what WinINet's
// status callback reaches for them. WinINet calls back for a handle until it
// reports the handle closing, which may be long after the downloader has
// gone, so the context belongs to no downloader: each handle made with it
// holds a reference until its closing, the downloader one until its session
// ends and the termination thread one until it has closed the session. A
// handle whose closing never comes leaves the context behind, never freed
// under a late call.
class WinInetCallbackContext
    : public base::RefCountedThreadSafe<WinInetCallbackContext> {
 public:
  WinInetCallbackContext(WinInetDownloader* downloader, std::string post_data)
      : downloader_(downloader),
        callbacks_left_(base::WaitableEvent::ResetPolicy::MANUAL,
                        base::WaitableEvent::InitialState::NOT_SIGNALED),
        handles_closed_(base::WaitableEvent::ResetPolicy::MANUAL,
                        base::WaitableEvent::InitialState::NOT_SIGNALED),
        post_data_(std::move(post_data)),
        check_generation_(NoteContextMade()) {}

  // The downloader, for a callback to work in until LeaveDownloader(), or
  // null once the session is cancelled. The downloader cannot go while a
  // callback is inside.
  WinInetDownloader* EnterDownloader() {
    base::AutoLock lock(lock_);
    if (cancelled_)
      return nullptr;
    ++callbacks_inside_;
    return downloader_;
  }

  void LeaveDownloader() {
    base::AutoLock lock(lock_);
    if (--callbacks_inside_ == 0 && cancelled_)
      callbacks_left_.Signal();
  }

  // On the owner thread, never from a callback: once it returns no callback
  // is inside the downloader or enters it again. The wait covers only the
  // callbacks inside at this moment, none of which waits for the owner (a
  // refused redirect's wait ends when the owner closes the request, which
  // it does first), for the user or for the network; unbounded, as a
  // callback left inside is about to touch the downloader.
  void Cancel() {
    {
      base::AutoLock lock(lock_);
      cancelled_ = true;
      if (callbacks_inside_ == 0)
        return;
    }
    callbacks_left_.Wait();
  }

  // Before InternetConnectW or HttpOpenRequestW with this context: the
  // handle's reference. Taken before the call, as WinINet may report on the
  // handle before the call returns, and kept when the call fails: whether a
  // handle that failed half made reports its closing is not documented, and
  // an extra reference only leaves the context behind.
  void AddHandle() {
    AddRef();
    open_handles_.fetch_add(1);
  }

  // INTERNET_STATUS_HANDLE_CLOSING, WinINet's last call for |handle|: its
  // read buffer goes with it. May free the context.
  void HandleClosed(InternetHandle handle) {
    {
      base::AutoLock lock(lock_);
      read_buffers_.erase(handle);
    }
    if (open_handles_.fetch_sub(1) == 1)
      handles_closed_.Signal();
    Release();
  }

  int open_handles() const { return open_handles_.load(); }
  bool HandlesClosed() const { return open_handles_.load() == 0; }
  [[nodiscard]] bool WaitForHandlesClosed(base::TimeDelta max_time) {
    return HandlesClosed() || handles_closed_.TimedWait(max_time);
  }

  // WinINet reads the body of a POST while it sends the request, which may
  // go on after the request was closed.
  const std::string& post_data() const { return post_data_; }
  // The buffer and count of one request's reads. A pending read fills them
  // when it completes, which may be after its request was closed and a
  // resumed request reads on, so each request has its own, kept until
  // WinINet reports the request closing.
  struct ReadBuffer {
    // Grown as the reads do, between reads: never while one is pending.
    std::unique_ptr<char[]> data;
    DWORD capacity = 0;
    // InternetReadFileExA's: |dwBufferLength| is the size asked for, which
    // the read replaces by the bytes it brought.
    INTERNET_BUFFERSA io = {sizeof(INTERNET_BUFFERSA)};
    // What the read under way asked for; 0 when none is.
    DWORD asked = 0;
    // What the next read asks for at most (0 until the body's first read),
    // and when the read under way was made.
    DWORD next_size = 0;
    base::TimeTicks made;

    // The bytes of the read that has just ended, once: all it counted when
    // it succeeded; when it failed, a count below what it asked for, as a
    // count it never set is still that size.
    DWORD TakeCount(bool failed) {
      const DWORD count = io.dwBufferLength;
      const DWORD asked_for = asked;
      asked = 0;
      if (!asked_for || (failed && count >= asked_for))
        return 0;
      return count;
    }
  };
  ReadBuffer* ReadBufferFor(InternetHandle request) {
    base::AutoLock lock(lock_);
    std::unique_ptr<ReadBuffer>& buffer = read_buffers_[request];
    if (!buffer)
      buffer = std::make_unique<ReadBuffer>();
    return buffer.get();
  }

 private:
  friend class base::RefCountedThreadSafe<WinInetCallbackContext>;
  ~WinInetCallbackContext() { NoteContextFreed(check_generation_); }

  WinInetDownloader* const downloader_;
  base::Lock lock_;
  // Guarded by |lock_|.
  bool cancelled_ = false;
  int callbacks_inside_ = 0;
  // Signalled when the last callback inside leaves a cancelled session.
  base::WaitableEvent callbacks_left_;
  // The handles made with this context and not reported closed yet.
  std::atomic<int> open_handles_{0};
  base::WaitableEvent handles_closed_;
  const std::string post_data_;
  // Guarded by |lock_|.
  std::map<InternetHandle, std::unique_ptr<ReadBuffer>> read_buffers_;
  const int check_generation_;

  DISALLOW_COPY_AND_ASSIGN(WinInetCallbackContext);
};

namespace {

// Closes an ended session off the owner thread, once WinINet has reported
// the session's connection and requests closed (handles go children first)
// or after kCallbackFinishWait; then deletes itself, and with it its
// reference to the context.
class WinInetTerminationThread : public base::PlatformThread::Delegate {
 public:
  WinInetTerminationThread(scoped_refptr<WinInetCallbackContext> context,
                           InternetHandle session)
      : context_(std::move(context)), session_(session) {}

  void ThreadMain() override {
    base::PlatformThread::SetName("Wininet Termination");
    LOG(INFO) << "Waiting for WinINET to finish";
    if (!context_->WaitForHandlesClosed(
            WinInetDownloader::kCallbackFinishWait)) {
      LOG(WARNING) << "WinINET did not finish; closing the session";
    }
    ::InternetCloseHandle(session_);
    delete this;
  }

 private:
  const scoped_refptr<WinInetCallbackContext> context_;
  const InternetHandle session_;

  DISALLOW_COPY_AND_ASSIGN(WinInetTerminationThread);
};

}  // namespace

WinInetDownloader::WinInetDownloader(PackageFetcherUIDelegate* ui_delegate,
                                     PackageFetcherDelegate* delegate,
                                     base::TimeDelta retry_delay)
    : redirect_closed_(base::WaitableEvent::ResetPolicy::MANUAL,
                       base::WaitableEvent::InitialState::NOT_SIGNALED),
      ui_delegate_(ui_delegate),
      delegate_(delegate),
      retry_delay_(retry_delay),
      weak_factory_(this) {
  CHECK(ui_delegate_);
  weak_this_ = weak_factory_.GetWeakPtr();
  NoteDownloaderMade(this);
}

WinInetDownloader::~WinInetDownloader() {
  CloseSession();
  NoteDownloaderFreed(this);
}

bool WinInetDownloader::CallbacksFinishedForTesting() {
  return !context_ || context_->HandlesClosed();
}

int WinInetDownloader::WaitForCallbacksFinishedForTesting() {
  if (!context_)
    return 0;
  ignore_result(context_->WaitForHandlesClosed(kCallbackFinishWait));
  return context_->open_handles();
}

void WinInetDownloader::SetAllowedDomains(std::vector<std::wstring> domains) {
  allowed_domains_ = std::move(domains);
}

bool WinInetDownloader::Start(const std::wstring& url,
                              const std::string& post_data,
                              const base::Closure& on_done,
                              std::unique_ptr<ResponseWriter> writer,
                              std::unique_ptr<DownloadObserver> observer) {
  CHECK(writer);
  CHECK(observer);
  // A session still open ends first: its callbacks must stop entering the
  // downloader before its state is reused.
  CloseSession();
  LOG(INFO) << "Starting download from " << url;
  {
    base::AutoLock lock(writer_lock_);
    writer_ = std::move(writer);
    writer_closed_ = false;
  }
  observer_ = std::move(observer);
  on_done_ = on_done;
  owner_task_runner_ = base::ThreadTaskRunnerHandle::Get();
  owner_thread_ = base::PlatformThread::CurrentId();
  url_ = url;

  ParsedUrl parsed;
  DWORD error = 0;
  if (!ParseUrl(url_, &parsed, &error)) {
    LOG(ERROR) << "Could not parse URL"
               << " (0x" << std::hex << error << ")";
    writer_->Close();
    return false;
  }
  if (!IsHostAllowed(parsed.host, allowed_domains_)) {
    LOG(ERROR) << "Attempting to download from a disallowed domain";
    writer_->Close();
    return false;
  }
  expected_size_ = 0;
  downloaded_size_ = 0;
  {
    base::AutoLock lock(request_lock_);
    etag_.clear();
    last_modified_.clear();
    discarded_size_ = 0;
  }
  reported_size_ = 0;
  reported_time_ = base::TimeTicks();
  shown_size_ = 0;
  retry_count_ = 0;
  unanswered_from_ = -1;
  redirect_closed_.Reset();
  progress_pending_ = false;
  ++session_number_;

  const std::wstring user_agent =
      L"Zorvi NetInstaller/" + base::UTF8ToWide(GetVersionString());
  session_ = ::InternetOpenW(user_agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG,
                             nullptr, nullptr, INTERNET_FLAG_ASYNC);
  if (!session_) {
    PLOG(ERROR) << "Could not open internet";
    writer_->Close();
    return false;
  }
  session_open_ = true;
  // A new context for each session: a late call of an earlier one finds
  // its own, cancelled.
  context_ = base::MakeRefCounted<WinInetCallbackContext>(this, post_data);
  ::InternetSetStatusCallbackW(session_, &WinInetDownloader::StatusCallback);
  // Set on the session, for the connections it makes, and again on the
  // connection: under Wine the session's reach no request, the
  // connection's reach all of its own.
  timeouts_ = GetDownloadTimeouts();
  SetTimeoutsOrWarn(session_, timeouts_);

  context_->AddHandle();
  connection_ = ::InternetConnectW(session_, parsed.host.c_str(), parsed.port,
                                   nullptr, nullptr, INTERNET_SERVICE_HTTP, 0,
                                   reinterpret_cast<DWORD_PTR>(context_.get()));
  if (!connection_) {
    PLOG(ERROR) << "Could not start session";
    CloseSession();
    return false;
  }
  observer_->OnChunkStart(downloaded_size_);
  SetTimeoutsOrWarn(connection_, timeouts_);
  if (!OpenRequest(parsed, std::wstring())) {
    LOG(ERROR) << "Could not send Request";
    CloseSession();
    state_ = IDLE;
    return false;
  }
  return true;
}

void WinInetDownloader::Stop() {
  LOG(INFO) << "Stopping the download";
  CloseSession();
  state_ = STOPPED;
}

bool WinInetDownloader::OpenRequest(const ParsedUrl& url,
                                    const std::wstring& headers) {
  VLOG(1) << "Opening internet request";
  // The package is read once, straight into its file: a copy in WinINet's
  // cache would only cost the time and disk space of writing it twice.
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  if (url.secure)
    flags |= INTERNET_FLAG_SECURE;
  const std::string& post_data = context_->post_data();
  context_->AddHandle();
  InternetHandle request =
      ::HttpOpenRequestW(connection_, post_data.empty() ? L"GET" : L"POST",
                         url.path.c_str(), L"HTTP/1.1", nullptr, nullptr, flags,
                         reinterpret_cast<DWORD_PTR>(context_.get()));
  if (!request) {
    PLOG(ERROR) << "Could not open Request";
    return false;
  }
  redirects_ = 0;
  body_start_ = base::TimeTicks();
  {
    // Published before the send: its first callbacks may come before the
    // send returns, and must find the request current and the state
    // REQUEST_SENT.
    base::AutoLock lock(request_lock_);
    const uint32_t downloaded = downloaded_size_;
    if (downloaded >= discarded_size_)
      discarded_size_ = 0;
    request_start_size_ = std::max(downloaded, discarded_size_);
    request_ = request;
    head_received_ = false;
    request_decided_ = false;
    request_reached_ = false;
    ++request_number_;
    state_ = REQUEST_SENT;
  }
  PostToOwner(FROM_HERE,
              base::Bind(&WinInetDownloader::WatchHead, base::Unretained(this),
                         request_number_),
              timeouts_.head);
  VLOG(1) << (post_data.empty() ? "Sending GET request"
                                : "Sending POST request");
  if (!::HttpSendRequestW(
          request, headers.empty() ? nullptr : headers.c_str(),
          static_cast<DWORD>(headers.size()),
          post_data.empty() ? nullptr : const_cast<char*>(post_data.data()),
          static_cast<DWORD>(post_data.size()))) {
    DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) {
      LOG(ERROR) << "Could not send Request (0x" << std::hex << error << ")";
      return false;
    }
  }
  return true;
}

void WinInetDownloader::CloseRequest() {
  ignore_result(CloseRequestIf(CloseIf::kAlways));
}

bool WinInetDownloader::CloseRequestIf(CloseIf close_if) {
  InternetHandle request = nullptr;
  {
    // Waits for a callback that acts on the request: once it has the lock
    // again, it finds the request gone.
    base::AutoLock lock(request_lock_);
    if (close_if != CloseIf::kAlways &&
        (request_decided_ ||
         (close_if == CloseIf::kUndecidedWithoutHead && head_received_))) {
      return false;
    }
    request = request_.exchange(nullptr);
  }
  // Closed outside the lock: WinINet may report the closing on this thread.
  // A read or a head still under way keeps the request on a WinINet thread
  // until the server sends what it waits for; its calls no longer reach
  // the downloader.
  if (request)
    ::InternetCloseHandle(request);
  // A refused redirect's callback waits for exactly this.
  redirect_closed_.Signal();
  return request != nullptr;
}

void WinInetDownloader::WatchHead(unsigned request_number) {
  if (request_number != request_number_ ||
      !CloseRequestIf(CloseIf::kUndecidedWithoutHead)) {
    return;
  }
  LOG(WARNING) << "No complete reply head within " << timeouts_.head.InSeconds()
               << " s";
  EndTryForTimeLimit();
}

void WinInetDownloader::StartBodyWatch(unsigned request_number,
                                       base::TimeTicks time,
                                       uint32_t size) {
  if (request_number != request_number_)
    return;
  body_start_ = time;
  body_start_size_ = size;
  window_start_size_ = size;
  if (!on_reply_body_.is_null())
    on_reply_body_.Run();
  PostToOwner(FROM_HERE,
              base::Bind(&WinInetDownloader::WatchBody, base::Unretained(this),
                         request_number),
              std::max(base::TimeDelta(), time + timeouts_.low_speed_window -
                                              base::TimeTicks::Now()));
  PostToOwner(FROM_HERE,
              base::Bind(&WinInetDownloader::WatchProgress,
                         base::Unretained(this), request_number),
              kSlowProgressInterval);
}

void WinInetDownloader::WatchProgress(unsigned request_number) {
  if (request_number != request_number_ || state_.load() != DOWNLOADING)
    return;
  ShowWrittenBytes();
  PostToOwner(FROM_HERE,
              base::Bind(&WinInetDownloader::WatchProgress,
                         base::Unretained(this), request_number),
              kSlowProgressInterval);
}

void WinInetDownloader::WatchBody(unsigned request_number) {
  if (request_number != request_number_ || state_.load() != DOWNLOADING)
    return;
  // Written by callbacks of this request only: it grows.
  const uint32_t size = downloaded_size_;
  if (size - window_start_size_ >= timeouts_.low_speed_bytes) {
    window_start_size_ = size;
    PostToOwner(FROM_HERE,
                base::Bind(&WinInetDownloader::WatchBody,
                           base::Unretained(this), request_number),
                timeouts_.low_speed_window);
    return;
  }
  if (!CloseRequestIf(CloseIf::kUndecided))
    return;
  LOG(WARNING) << "Fewer than " << timeouts_.low_speed_bytes
               << " body bytes in " << timeouts_.low_speed_window.InSeconds()
               << " s: " << size - window_start_size_;
  EndTryForTimeLimit();
}

void WinInetDownloader::EndTryForTimeLimit() {
  // Recorded as the time-out it stands for, and judged like a dropped try
  // by what its body brought: a burst that then slowed down is progress (a
  // server that sends some kilobytes on each reply and then a byte now and
  // then would otherwise use up the retries while the body advances), a
  // dribble from the start or no head at all is not.
  observer_->OnWinInetError(ERROR_INTERNET_TIMEOUT);
  ResumeAfterInterruption(ERROR_INTERNET_TIMEOUT);
}

// static
void CALLBACK WinInetDownloader::StatusCallback(InternetHandle handle,
                                                DWORD_PTR context,
                                                DWORD status,
                                                void* info,
                                                DWORD info_length) {
  // The session handle carries no context; the connection and the
  // requests carry their session's.
  auto* session_context = reinterpret_cast<WinInetCallbackContext*>(context);
  if (!session_context)
    return;
  // Unregistering the callback from the session does not stop it: every
  // connection and request handle keeps the callback it was made with, and
  // a WinINet thread that still holds a closed request calls back when it
  // lets go of it, after the owner's teardown. Only the closing of every
  // handle ends the calls; the last one frees the context.
  if (status == INTERNET_STATUS_HANDLE_CLOSING) {
    session_context->HandleClosed(handle);
    return;
  }
  WinInetDownloader* self = session_context->EnterDownloader();
  if (!self) {
    VLOG(1) << "Wininet request cancelled. ignoring the call.";
    return;
  }
  if (IsDownloaderAlive(self))
    self->OnStatus(handle, status, info);
  session_context->LeaveDownloader();
}

void WinInetDownloader::OnStatus(InternetHandle handle,
                                 DWORD status,
                                 void* info) {
  VLOG(2) << "InternatStatusCallback called with code " << status;
  // News of a request that was closed already (a resume replaced it) must
  // not steer the current one.
  if (handle != request_.load())
    return;
  switch (status) {
    case INTERNET_STATUS_CONNECTED_TO_SERVER:
      request_reached_ = true;
      observer_->OnConnected(info ? static_cast<const char*>(info) : "");
      break;
    case INTERNET_STATUS_REQUEST_SENT:
      // Also over a connection kept from an earlier request, which reports
      // no connecting.
      request_reached_ = true;
      break;
    case INTERNET_STATUS_REDIRECT:
      OnRedirect(info ? static_cast<const wchar_t*>(info) : L"");
      break;
    case INTERNET_STATUS_REQUEST_COMPLETE: {
      const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
      base::AutoLock lock(request_lock_);
      // The owner thread may have ended the request for a time limit while
      // this call waited for the lock.
      if (handle != request_.load())
        return;
      OnRequestComplete(handle, result ? result->dwError : ERROR_SUCCESS);
      break;
    }
    default:
      break;
  }
}

void WinInetDownloader::OnRedirect(const std::wstring& url) {
  VLOG(1) << "Redirect occured";
  observer_->OnRedirect(url);
  ParsedUrl parsed;
  DWORD error = 0;
  if (!ParseUrl(url, &parsed, &error)) {
    LOG(ERROR) << "Failed to parse redirect URL (0x" << std::hex << error
               << ")";
  } else if (++redirects_ > kMaxRedirects) {
    LOG(ERROR) << "Too many redirects";
  } else if (IsHostAllowed(parsed.host, allowed_domains_)) {
    return;
  } else {
    LOG(ERROR) << "Attempting to redirect to a disallowed domain: "
               << parsed.host;
  }
  // WinINet follows the redirect once this callback returns, unless the
  // request is closed by then. The owner thread closes it (it owns the
  // handles); this callback waits for that, bounded, unless it runs on the
  // owner thread itself, inside a WinINet call.
  if (base::PlatformThread::CurrentId() == owner_thread_) {
    CloseRequest();
    PostToOwner(FROM_HERE, base::Bind(&WinInetDownloader::OnDownloadFailed,
                                      base::Unretained(this)));
    return;
  }
  PostToOwner(FROM_HERE, base::Bind(&WinInetDownloader::RefuseRedirect,
                                    base::Unretained(this)));
  redirect_closed_.TimedWait(kRedirectCloseWait);
}

void WinInetDownloader::RefuseRedirect() {
  CloseRequest();
  OnDownloadFailed();
}

void WinInetDownloader::OnRequestComplete(InternetHandle request, DWORD error) {
  observer_->OnWinInetError(error);
  if (error == ERROR_SUCCESS) {
    VLOG(2) << "Handling request completion";
    DownloaderState state = state_.load();
    if (state == REQUEST_SENT) {
      head_received_ = true;
      request_reached_ = true;
      if (HandleInitialCompletion(request)) {
        // The body's low-speed windows, and the wait of bytes short of a
        // progress step, run from here.
        const base::TimeTicks now = base::TimeTicks::Now();
        reported_time_ = now;
        PostToOwner(FROM_HERE,
                    base::Bind(&WinInetDownloader::StartBodyWatch,
                               base::Unretained(this), request_number_, now,
                               downloaded_size_.load()));
        HandleCompletionInProgress(request);
      }
    } else if (state == DOWNLOADING) {
      HandleCompletionInProgress(request);
    }
    return;
  }
  // A read that went on later and then broke off: the bytes it brought are
  // written and the body resumed, as for a read that failed at once.
  if (IsDroppedConnection(error) && state_.load() == DOWNLOADING) {
    HandleCompletionInProgress(request, error);
    return;
  }
  if (IsConnectivityError(error)) {
    LOG(WARNING) << "Request completed with an error "
                 << "indicating connectivity issues: " << error;
    PostDecision(
        FROM_HERE,
        base::Bind(&WinInetDownloader::CheckRetriesAndResume,
                   base::Unretained(this), error, TryEnd::kUnanswered));
    return;
  }
  LOG(ERROR) << "Request completed with an unexpected error: " << error;
  PostDecision(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("InternetStatusCallback"),
      base::Bind(&WinInetDownloader::OnDownloadFailed, base::Unretained(this)));
}

bool WinInetDownloader::HandleInitialCompletion(InternetHandle request) {
  LOG(INFO) << "Initial request completion";
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!::HttpQueryInfoW(request,
                        HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                        &status, &size, nullptr)) {
    PLOG(ERROR) << "Could not obtain HTTP response code";
    PostDecision(FROM_HERE, base::Bind(&WinInetDownloader::OnDownloadFailed,
                                       base::Unretained(this)));
    return false;
  }
  observer_->OnHttpStatus(status);
  for (const wchar_t* name : {L"Date", L"Server", L"X-Served-By"})
    observer_->OnHeader(name, QueryHeader(request, name));

  switch (status) {
    case HTTP_STATUS_OK: {
      DWORD length = 0;
      size = sizeof(length);
      if (::HttpQueryInfoW(request,
                           HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                           &length, &size, nullptr)) {
        VLOG(1) << "Expected total size: " << length;
        body_end_ = length;
      } else {
        PLOG(INFO) << "Could not get Content-Length from response";
        length = 0;
        body_end_ = kNoBodyEnd;
      }
      expected_size_ = length;
      // The version of the file that the body is from now on.
      etag_ = QueryHeader(request, L"ETag");
      last_modified_ = QueryHeader(request, L"Last-Modified");
      // A 200 to a resumed request carries the whole body again: what was
      // written must go, and the next resume starts from 0 again.
      if (downloaded_size_ > 0) {
        LOG(WARNING) << "Whole body sent again; discarding " << downloaded_size_
                     << " bytes";
        if (!DiscardBody())
          return false;
      }
      PostToOwner(FROM_HERE, base::Bind(&WinInetDownloader::NotifyTotalProgress,
                                        base::Unretained(this), length));
      state_ = DOWNLOADING;
      return true;
    }
    case HTTP_STATUS_PARTIAL_CONTENT: {
      // Appended to what was written, a range from another offset than the
      // one asked for would corrupt the file: a failed try.
      const std::wstring range = QueryHeader(request, L"Content-Range");
      const uint32_t offset = downloaded_size_;
      uint64_t first = 0;
      uint64_t last = 0;
      uint64_t total = 0;
      if (!ParseContentRange(range, &first, &last, &total) || first != offset) {
        LOG(WARNING) << "Partial content \"" << range << "\" does not start at "
                     << offset;
        PostDecision(
            FROM_HERE,
            base::Bind(&WinInetDownloader::CheckRetriesAndResume,
                       base::Unretained(this), status, TryEnd::kAnswered));
        return false;
      }
      // A range of another version of the file (the server's file changed
      // between two tries, or another server answered) would make the body a
      // mixture of two files: one whose total is not the body's, or whose
      // validator is not the one the body came with, from a server that
      // ignored If-Range or got none. What was written goes, and the next
      // try asks for the file from byte 0, through the retry rule: a server
      // whose file changes on every try ends at the maximum. A range from
      // byte 0 has nothing to mix with: it begins the body anew.
      const std::wstring etag = QueryHeader(request, L"ETag");
      const std::wstring last_modified = QueryHeader(request, L"Last-Modified");
      auto differs = [](const std::wstring& held, const std::wstring& sent) {
        return !held.empty() && !sent.empty() && held != sent;
      };
      if ((total != kUnknownTotal && expected_size_ > 0 &&
           total != expected_size_) ||
          differs(etag_, etag) || differs(last_modified_, last_modified)) {
        LOG(WARNING) << "Partial content \"" << range << "\" (" << etag << ", "
                     << last_modified << ") is of another file than the "
                     << expected_size_ << " bytes (" << etag_ << ", "
                     << last_modified_ << ") begun";
        expected_size_ = 0;
        etag_.clear();
        last_modified_.clear();
        if (offset > 0) {
          LOG(WARNING) << "Discarding " << offset << " bytes; starting over";
          if (!DiscardBody())
            return false;
          PostDecision(
              FROM_HERE,
              base::Bind(&WinInetDownloader::CheckRetriesAndResume,
                         base::Unretained(this), status, TryEnd::kAnswered));
          return false;
        }
      }
      // Without a length from the 200, the first 206 that names its total
      // gives the body's, and the validators it carries stand for the body
      // from then on: later ranges must agree with them.
      if (expected_size_ == 0 && total != kUnknownTotal) {
        expected_size_ = static_cast<uint32_t>(total);
        VLOG(1) << "Expected total size: " << expected_size_;
        PostToOwner(FROM_HERE,
                    base::Bind(&WinInetDownloader::NotifyTotalProgress,
                               base::Unretained(this), expected_size_));
      }
      if (etag_.empty())
        etag_ = etag;
      if (last_modified_.empty())
        last_modified_ = last_modified;
      // The length of a 206 is what remains; the range's end stands in for
      // a missing one.
      DWORD length = 0;
      size = sizeof(length);
      body_end_ =
          ::HttpQueryInfoW(request,
                           HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                           &length, &size, nullptr)
              ? offset + uint64_t{length}
              : last + 1;
      if (expected_size_ > 0)
        body_end_ = std::min<uint64_t>(body_end_, expected_size_);
      // The retry counter is not reset here but once the reply brings bytes:
      // a 206 with an empty body must not retry for ever.
      state_ = DOWNLOADING;
      return true;
    }
    case HTTP_STATUS_PROXY_AUTH_REQ:
      LOG(WARNING) << "Request completed with a "
                   << "proxy authentication request";
      // Asked from the owner thread: a UI delegate may run the dialog on
      // the calling thread, and the end of a session waits for a callback
      // inside the downloader.
      PostDecision(FROM_HERE,
                   base::Bind(&WinInetDownloader::AskForProxyCredentials,
                              base::Unretained(this), request));
      return false;
    case HTTP_STATUS_BAD_GATEWAY:
    case HTTP_STATUS_SERVICE_UNAVAIL:
    case HTTP_STATUS_GATEWAY_TIMEOUT:
      LOG(WARNING) << "Download failed with " << status << " error";
      PostDecision(
          FROM_HERE,
          base::Bind(&WinInetDownloader::CheckRetriesAndResume,
                     base::Unretained(this), status, TryEnd::kAnswered));
      return false;
    default:
      LOG(ERROR) << "Request completed with an unexpected HTTP status";
      PostDecision(FROM_HERE, base::Bind(&WinInetDownloader::OnDownloadFailed,
                                         base::Unretained(this)));
      return false;
  }
}

void WinInetDownloader::HandleCompletionInProgress(InternetHandle request,
                                                   DWORD read_error) {
  VLOG(2) << "Additional data downloaded";
  DWORD error = read_error;
  // The buffer of this request: one that a resume replaced may still have a
  // read pending, which WinINet fills whenever the old server speaks again.
  WinInetCallbackContext::ReadBuffer* const read =
      context_->ReadBufferFor(request);
  const DWORD smallest_read = SmallestReadSize(timeouts_);
  for (;;) {
    const DWORD got = read->TakeCount(/*failed=*/error != ERROR_SUCCESS);
    if (got > 0) {
      read->next_size = NextReadSize(
          read->next_size, got, base::TimeTicks::Now() - read->made, timeouts_);
      const uint32_t before = downloaded_size_;
      // Never past the announced end, which the reads ask for no more than
      // (below): what lies beyond is not the body.
      const DWORD count =
          static_cast<DWORD>(std::min<uint64_t>(got, body_end_ - before));
      {
        base::AutoLock lock(writer_lock_);
        // The owner closed the session: it owns the writer now.
        if (writer_closed_)
          return;
        if (!writer_->Write(read->data.get(), count)) {
          PostDecision(FROM_HERE,
                       base::Bind(&WinInetDownloader::OnDownloadFailed,
                                  base::Unretained(this)));
          return;
        }
      }
      const uint32_t downloaded = downloaded_size_ = before + count;
      VLOG(2) << "Downloaded size: " << downloaded;
      if (downloaded - reported_size_ >= kProgressStep &&
          base::TimeTicks::Now() - reported_time_ >= kProgressInterval) {
        ReportProgress();
      }
    }
    if (downloaded_size_ >= body_end_) {
      HandleBodyEnd();
      return;
    }
    if (error != ERROR_SUCCESS)
      break;
    // A read fills its buffer before it completes (under Wine also when it
    // goes on later, and past the announced length), so it asks for no more
    // than the announced body holds: a server that sends more on a kept
    // connection would otherwise have its extra bytes taken for the body, or
    // make the read wait for more of them until the receive time-out.
    // From kSteadyReadSize on it ends on a multiple of its size in the body:
    // the first read of a new size asks for what leads there. Smaller reads
    // are left whole: each then brings twice the one before, so that more of
    // a burst is written before a read waits for a line that has slowed.
    if (read->next_size == 0)
      read->next_size = smallest_read;
    const uint32_t downloaded = downloaded_size_;
    const DWORD wanted = read->next_size < kSteadyReadSize
                             ? read->next_size
                             : read->next_size - downloaded % read->next_size;
    const DWORD size =
        static_cast<DWORD>(std::min<uint64_t>(wanted, body_end_ - downloaded));
    if (read->capacity < size) {
      read->data.reset(new char[read->next_size]);
      read->capacity = read->next_size;
    }
    // Not InternetReadFile: under Wine it sets its count to 0 after it has
    // handed a read that goes on later to another thread, which may have
    // completed it and set the count already. The read's bytes were then
    // taken as none and the next read went on after them: a body short of
    // them, resumed as if dropped, or with them missing from its middle.
    read->io.lpvBuffer = read->data.get();
    read->io.dwBufferLength = size;
    read->asked = size;
    read->made = base::TimeTicks::Now();
    if (!::InternetReadFileExA(request, &read->io, IRF_ASYNC,
                               reinterpret_cast<DWORD_PTR>(context_.get()))) {
      error = ::GetLastError();
      // A read that goes on later reports its count at its completion.
      if (error == ERROR_IO_PENDING) {
        VLOG(2) << "More data pending";
        return;
      }
      // A failed read may still have brought bytes: written above.
      continue;
    }
    if (read->io.dwBufferLength == 0) {
      HandleBodyEnd();
      return;
    }
  }
  if (IsDroppedConnection(error) || error == ERROR_INTERNET_NAME_NOT_RESOLVED) {
    LOG(ERROR) << "Download interrupted by loss of connectivity: " << error;
    PostDecision(FROM_HERE,
                 base::Bind(&WinInetDownloader::ResumeAfterInterruption,
                            base::Unretained(this), error));
    return;
  }
  LOG(ERROR) << "Download interrupted for unknown reason: " << error;
  PostDecision(FROM_HERE, base::Bind(&WinInetDownloader::OnDownloadFailed,
                                     base::Unretained(this)));
}

bool WinInetDownloader::DiscardBody() {
  discarded_size_ = std::max<uint32_t>(discarded_size_, downloaded_size_);
  base::AutoLock lock(writer_lock_);
  if (writer_closed_)
    return false;
  downloaded_size_ = 0;
  reported_size_ = 0;
  if (!writer_->Reset()) {
    PostDecision(FROM_HERE, base::Bind(&WinInetDownloader::OnDownloadFailed,
                                       base::Unretained(this)));
    return false;
  }
  return true;
}

void WinInetDownloader::HandleBodyEnd() {
  VLOG(1) << "Done reading from Internet";
  if (reported_size_ != downloaded_size_)
    ReportProgress();
  if (downloaded_size_ < expected_size_) {
    LOG(WARNING) << "Download completed, but we are below response size";
    PostDecision(FROM_HERE,
                 base::Bind(&WinInetDownloader::ResumeAfterInterruption,
                            base::Unretained(this), ERROR_SUCCESS));
  } else {
    PostDecision(FROM_HERE, base::Bind(&WinInetDownloader::OnDownloadCompleted,
                                       base::Unretained(this)));
  }
}

void WinInetDownloader::ReportProgress() {
  reported_size_ = downloaded_size_;
  reported_time_ = base::TimeTicks::Now();
  // One report in flight at a time; it gives the size when it runs.
  if (delegate_ && !progress_pending_.exchange(true)) {
    PostToOwner(FROM_HERE, base::Bind(&WinInetDownloader::NotifyCurrentProgress,
                                      base::Unretained(this)));
  }
}

std::wstring WinInetDownloader::QueryHeader(InternetHandle request,
                                            const std::wstring& name) {
  // HTTP_QUERY_CUSTOM takes the header's name in the buffer and gives the
  // value back in it.
  std::vector<wchar_t> buffer(name.begin(), name.end());
  buffer.resize(std::max<size_t>(buffer.size() + 1, 256));
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (!::HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, buffer.data(), &size,
                        nullptr)) {
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
      return std::wstring();
    buffer.assign(name.begin(), name.end());
    buffer.resize(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (!::HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, buffer.data(), &size,
                          nullptr)) {
      return std::wstring();
    }
  }
  return std::wstring(buffer.data(), size / sizeof(wchar_t));
}

void WinInetDownloader::PostToOwner(const tracked_objects::Location& from_here,
                                    const base::Closure& task,
                                    base::TimeDelta delay) {
  owner_task_runner_->PostDelayedTask(
      from_here,
      base::Bind(&WinInetDownloader::RunForSession, weak_this_,
                 session_number_.load(), task),
      delay);
}

void WinInetDownloader::PostDecision(const tracked_objects::Location& from_here,
                                     const base::Closure& task) {
  request_lock_.AssertAcquired();
  request_decided_ = true;
  PostToOwner(from_here, task);
}

void WinInetDownloader::RunForSession(unsigned session,
                                      const base::Closure& task) {
  DownloaderState state = state_.load();
  if (session == session_number_.load() &&
      (state == REQUEST_SENT || state == DOWNLOADING)) {
    task.Run();
  }
}

void WinInetDownloader::CheckRetriesAndResume(DWORD code, TryEnd end) {
  if (retry_count_ > 1 && delegate_)
    delegate_->NotifyStalled();
  // Read before the next request is opened: still this try's.
  if (unanswered_from_ < 0 && end == TryEnd::kUnanswered &&
      request_reached_.load()) {
    LOG(WARNING) << "The server took the request and gave no whole reply";
    unanswered_from_ = retry_count_;
  }
  const int unanswered_retries =
      unanswered_from_ < 0 ? -1 : retry_count_ - unanswered_from_;
  if (retry_count_ > max_retries_ ||
      unanswered_retries > max_unanswered_retries_) {
    VLOG(1) << "Exceded maximum amount of retries";
    OnDownloadFailed();
    return;
  }
  if (unanswered_retries < 0) {
    LOG(INFO) << "Retrying " << retry_count_ << " of " << max_retries_;
  } else {
    LOG(INFO) << "Retrying " << retry_count_ << " of " << max_retries_ << ", "
              << unanswered_retries << " of " << max_unanswered_retries_
              << " since one went unanswered";
  }
  ++retry_count_;
  PostToOwner(
      FROM_HERE,
      base::Bind(&WinInetDownloader::ResumeDownload, base::Unretained(this)),
      retry_delay_);
}

void WinInetDownloader::ResumeAfterInterruption(DWORD code) {
  // Only progress earns an immediate resume and a fresh retry count: a
  // server that ends every reply early without a byte goes through the
  // retry rule's delay and maximum, and so does one that drops each reply
  // after a few dribbled bytes, before a low-speed window could end it, or
  // dribbles until a window does. Progress is a body that came, over its
  // whole try, at no less than the low-speed minimum: each try resumed at
  // once advances the body at that speed at least, so they cannot go on
  // for ever.
  const uint32_t downloaded = downloaded_size_;
  const int64_t body_time =
      body_start_.is_null()
          ? 0
          : (base::TimeTicks::Now() - body_start_).InMicroseconds();
  if (downloaded <= request_start_size_ ||
      uint64_t{downloaded - body_start_size_} *
              timeouts_.low_speed_window.InMicroseconds() <
          uint64_t{timeouts_.low_speed_bytes} * body_time) {
    CheckRetriesAndResume(code, TryEnd::kUnanswered);
    return;
  }
  retry_count_ = 0;
  unanswered_from_ = -1;
  ResumeDownload();
}

void WinInetDownloader::ResumeDownload() {
  observer_->OnChunkEnd(downloaded_size_);
  CloseRequest();
  LOG(INFO) << "Attempting download resume";
  std::wstring headers =
      L"Range: bytes=" + base::Uint64ToString16(downloaded_size_.load()) + L"-";
  {
    // Without a validator a changed file would come as a range of its own,
    // told only by its total.
    base::AutoLock lock(request_lock_);
    const std::wstring validator = IfRangeValidator(etag_, last_modified_);
    if (!validator.empty())
      headers += L"\r\nIf-Range: " + validator;
  }
  ParsedUrl parsed;
  DWORD error = 0;
  if (!ParseUrl(url_, &parsed, &error)) {
    LOG(ERROR) << "Could not parse URL (0x" << std::hex << error << ")";
    OnDownloadFailed();
    return;
  }
  // The first retries open new chunk records; later ones in a row do not.
  if (retry_count_ < 2)
    observer_->OnChunkStart(downloaded_size_);
  observer_->OnRetry(retry_count_);
  redirect_closed_.Reset();
  if (!OpenRequest(parsed, headers)) {
    LOG(ERROR) << "Could not resume downloading";
    OnDownloadFailed();
  }
}

void WinInetDownloader::AskForProxyCredentials(InternetHandle request) {
  ui_delegate_->RunUICallbackAndPostReply(
      base::Bind(&RunProxyAuthDialog, request), owner_task_runner_,
      base::Bind(&WinInetDownloader::OnProxyCredentialsForSession, weak_this_,
                 session_number_.load()));
}

void WinInetDownloader::OnProxyCredentialsForSession(unsigned session,
                                                     int result) {
  RunForSession(session, base::Bind(&WinInetDownloader::OnProxyCredentials,
                                    base::Unretained(this), result));
}

void WinInetDownloader::OnProxyCredentials(int result) {
  if (static_cast<DWORD>(result) == ERROR_INTERNET_FORCE_RETRY) {
    LOG(INFO) << "Logged in to proxy - resuming download";
    ResumeDownload();
  } else if (result == 0 || result == ERROR_CANCELLED) {
    LOG(ERROR) << "The user cancelled the prompt for proxy credentials";
    OnDownloadFailed();
  } else {
    LOG(ERROR) << "Failed to obtain credentials for proxy";
    OnDownloadFailed();
  }
}

void WinInetDownloader::OnDownloadCompleted() {
  retry_count_ = 0;
  unanswered_from_ = -1;
  CloseSession();
  LOG(INFO) << "Download completed";
  state_ = COMPLETED;
  on_done_.Run();
}

void WinInetDownloader::OnDownloadFailed() {
  LOG(ERROR) << "Download failed";
  CloseSession();
  // The bytes of the last tries may not have been shown yet, and they stay
  // written.
  ShowWrittenBytes();
  state_ = FAILED;
  on_done_.Run();
}

void WinInetDownloader::CloseSession() {
  if (!session_open_)
    return;
  session_open_ = false;
  VLOG(1) << "Closing download session";
  observer_->OnChunkEnd(downloaded_size_);
  // The request goes before the cancel: closing it ends a refused
  // redirect's wait for the owner, the one wait a callback inside the
  // downloader makes, and callbacks ignore news of a request not current.
  CloseRequest();
  // From here no callback enters the downloader: it may go.
  context_->Cancel();
  {
    base::AutoLock lock(writer_lock_);
    writer_closed_ = true;
  }
  writer_->Close();
  InternetHandle session = session_;
  session_ = nullptr;
  if (!connection_) {
    ::InternetCloseHandle(session);
    return;
  }
  ::InternetCloseHandle(connection_);
  connection_ = nullptr;
  // The thread, not the owner, waits for WinINet to let go of the handles.
  auto* termination_thread = new WinInetTerminationThread(context_, session);
  if (!base::PlatformThread::CreateNonJoinable(0, termination_thread)) {
    PLOG(ERROR) << "Could not start the session's termination thread";
    delete termination_thread;
    ::InternetCloseHandle(session);
  }
}

void WinInetDownloader::NotifyTotalProgress(uint32_t total) {
  if (delegate_)
    delegate_->SetTotalProgress(total);
}

void WinInetDownloader::NotifyCurrentProgress() {
  // Cleared before the size is read: a chunk written after this read posts
  // a report of its own.
  progress_pending_ = false;
  ShowWrittenBytes();
}

void WinInetDownloader::ShowWrittenBytes() {
  const uint32_t size = downloaded_size_;
  if (delegate_ && size != shown_size_) {
    shown_size_ = size;
    delegate_->SetCurrentProgress(size);
  }
}

}  // namespace installer
