/*
 * Runs the installer's window from the first message to the exit code. Run() takes a lock that
 * keeps a second UI out, prepares the front end and spins a run loop in which Init(), the window,
 * the package fetcher and the back end's runner all call back into one controller. Two values
 * steer it: the UI phase, changed through MoveTo(), and the progress phase, which tells how far
 * the package is. A click leads through OnAccept() to the back end; an error is stored first and
 * shown once the attempt is over. EndUI() closes the window, but the loop goes on until the front
 * end has finished.
 */
#include "desktop/windows/installer/ui/installer_ui_controller.h"

#include <shellapi.h>

#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/process_iterator.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task_runner.h"
#include "base/threading/thread_task_runner_handle.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/ui/progress_value.h"
#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

namespace {

// The share of the bar of each progress phase: 0 start; 1, 2 and 3 the
// fetcher's download, unpacking and additional files; 4 the package is
// ready; 5 the back end installs it.
const int32_t kPhaseWeights[] = {1, 1000, 200, 1, 1, 100};
// These are indexes into kPhaseWeights. The weights add up to 1303, so downloading, with 1000, has
// about 77 percent of them and installing, with 100, about 8. Anyone who adds or moves a phase
// must change the table and these numbers together.
const int kPhaseFetchingFirst = 1;
const int kPhaseAdditionalFiles = 3;
const int kPhasePackageReady = 4;
const int kPhaseInstalling = 5;

// AcquireUILock() creates this file in the download folder; it holds the thread id of the UI that
// owns the lock.
const wchar_t kLockFileName[] = L"installer.lck";

const wchar_t kInternetExplorer[] =
    L"%ProgramFiles%\\Internet Explorer\\iexplore.exe";

// Whether |path| is |folder| or lies below it, case ignored.
bool IsInFolder(const base::FilePath& path, const base::FilePath& folder) {
  // Without its trailing separator the folder compares equal whether or not it was given with one.
  const base::FilePath::StringType folder_text =
      folder.StripTrailingSeparators().value();
  const base::FilePath::StringType& path_text = path.value();
  if (folder_text.empty() || path_text.size() < folder_text.size())
    return false;
  if (!base::FilePath::CompareEqualIgnoreCase(
          path_text.substr(0, folder_text.size()), folder_text)) {
    return false;
  }
  // A matching prefix is not enough, the match must end at a path boundary. With the folder
  // C:\Foo, C:\foo\a.exe has a separator at index 6 and counts, while C:\Foobar\a.exe has a "b"
  // there and does not.
  return path_text.size() == folder_text.size() ||
         base::FilePath::IsSeparator(path_text[folder_text.size()]);
}

}  // namespace

// The table of legal moves, which MoveTo() asks before it changes the phase. Both ended phases
// have no way out, so code that finds ended() true can rely on it staying true.
bool IsUIPhaseTransitionAllowed(UIPhase from, UIPhase to) {
  if (from == to)
    return false;
  switch (from) {
    case UIPhase::kStarting:
      return to == UIPhase::kChoosing || to == UIPhase::kEnded;
    case UIPhase::kChoosing:
    case UIPhase::kAwaitingStatus:
      // Either way round between these two: an Accept waits for the
      // Status, or one that waited is performed and stopped at once (an
      // incompatible system).
      return to == UIPhase::kChoosing || to == UIPhase::kAwaitingStatus ||
             to == UIPhase::kInstalling || to == UIPhase::kEnded;
    // A running attempt either fails and goes back to the choice, or the UI ends. It cannot reach
    // plain kEnded, so that installing() still tells afterwards that an attempt was under way.
    case UIPhase::kInstalling:
      return to == UIPhase::kChoosing || to == UIPhase::kEndedInstalling;
    case UIPhase::kEnded:
    case UIPhase::kEndedInstalling:
      return false;
  }
  return false;
}

const char* UIPhaseName(UIPhase phase) {
  // In the order of the enum.
  static const char* const kNames[] = {
      "starting",   "choosing", "awaiting status",
      "installing", "ended",    "ended installing",
  };
  // A new phase added after kEndedInstalling escapes this check, since the count is taken from
  // that enumerator; it must be moved to the new last one.
  static_assert(
      arraysize(kNames) == static_cast<size_t>(UIPhase::kEndedInstalling) + 1,
      "a name for each phase");
  const size_t index = static_cast<size_t>(phase);
  return index < arraysize(kNames) ? kNames[index] : "unknown";
}

// Drops each ampersand that marks a shortcut key and keeps the character after it. "&Next" becomes
// "Next", "A && B" becomes "A & B", and an ampersand at the very end stays because nothing follows
// it.
base::string16 WithoutMnemonics(const base::string16& text) {
  base::string16 shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size())
      ++i;
    shown += text[i];
  }
  return shown;
}

namespace {

// Passes each call on to the InstallerWindow it owns. The controller sees nothing but the Window
// interface, so another implementation can take the place of the real dialog.
class ProductWindow : public InstallerUIController::Window {
 public:
  explicit ProductWindow(std::unique_ptr<InstallerWindow> window)
      : window_(std::move(window)) {}

  void AddDelegate(InstallerWindowDelegate* delegate) override {
    window_->AddDelegate(delegate);
  }
  void RemoveDelegate(InstallerWindowDelegate* delegate) override {
    window_->RemoveDelegate(delegate);
  }
  void ShowProgress(int position, int maximum, bool marquee) override {
    window_->ShowProgress(position, maximum, marquee);
  }
  void SetProgressPosition(int position) override {
    window_->SetProgressPosition(position);
  }
  void ShowProgressPhase(int phase) override {
    window_->ShowProgressPhase(phase);
  }
  void ShowError(const base::string16& message,
                 bool offer_full_package,
                 const std::string& failure_reason) override {
    window_->ShowError(message, offer_full_package, failure_reason);
  }
  void ShowErrorMessageBox(const base::string16& message) override {
    window_->ShowErrorMessageBox(message);
  }
  HWND dialog() const override { return window_->dialog(); }

 private:
  std::unique_ptr<InstallerWindow> window_;
};

// The real system behind the controller's questions about processes, URL handlers and windows. It
// keeps no state of its own.
class ProductWindowEnvironment
    : public InstallerUIController::WindowEnvironment {
 public:
  std::unique_ptr<InstallerUIController::Window> CreateInstallerWindow(
      Settings* settings,
      StatsWriter stats,
      bool run_immediately) override {
    std::unique_ptr<InstallerWindow> window =
        InstallerWindow::Init(settings, stats, run_immediately);
    // Returning null here instead of a wrapper around nothing lets Init() notice the failure with
    // a plain check of window_.
    if (!window)
      return nullptr;
    return std::make_unique<ProductWindow>(std::move(window));
  }

  bool IsProcessRunningUnder(const base::string16& exe_name,
                             const base::FilePath& folder) override {
    base::NamedProcessIterator processes(exe_name, nullptr);
    while (const base::ProcessEntry* entry = processes.NextProcessEntry()) {
      // The limited query right is enough to read the image path, and is granted for more
      // processes than the full one. A process that cannot be opened, or has exited since the
      // snapshot, is passed over and so counts as not running from the folder.
      base::win::ScopedHandle process(::OpenProcess(
          PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry->pid()));
      if (!process.IsValid())
        continue;
      // A longer image path fails here and is not looked at: the browser
      // is never installed that deep.
      wchar_t image[MAX_PATH];
      // On input this is the size of the buffer, on success the number of characters without the
      // terminator, which is why the string is built from it. It has to be set again for each
      // process.
      DWORD length = MAX_PATH;
      if (!::QueryFullProcessImageNameW(process.Get(), 0, image, &length))
        continue;
      if (IsInFolder(base::FilePath(base::string16(image, length)), folder))
        return true;
    }
    return false;
  }

  bool IsHttpHandlerOurs(const base::FilePath& folder) override {
    InstallationImpl installation(folder.value());
    return installation.IsHandlerOurs(L"http", /*legacy_name=*/true) ||
           installation.IsHandlerOurs(L"http", /*legacy_name=*/false);
  }

  std::string GetBrandingUrl(const std::string& name) override {
    return Branding::GetInstance()->GetUrl(name);
  }

  void Open(const base::string16& file,
            const base::string16& parameters) override {
    SHELLEXECUTEINFOW info = {sizeof(info)};
    // Makes the shell expand environment variables in the file name; kInternetExplorer begins with
    // %ProgramFiles% and would not be found without it.
    info.fMask = SEE_MASK_DOENVSUBST;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOW;
    // A failure is logged and not returned, so OnGetFullPackage() ends the UI in either case.
    if (!::ShellExecuteExW(&info)) {
      const DWORD error = ::GetLastError();
      LOG(ERROR) << "Could not open " << file << ": error " << error;
    }
  }

  void BringThreadWindowToFront(DWORD thread_id) override {
    // A lambda that becomes a plain callback cannot capture anything, so the window it finds
    // travels back through the LPARAM as a pointer to this variable. It stays null when the thread
    // has no visible, enabled window, and then nothing is brought forward.
    HWND found = nullptr;
    ::EnumThreadWindows(
        thread_id,
        [](HWND window, LPARAM param) -> BOOL {
          // Only top-level windows are enumerated; a message box open
          // over the dialog is the one that is enabled.
          if (!::IsWindowEnabled(window) || !::IsWindowVisible(window))
            return TRUE;
          *reinterpret_cast<HWND*>(param) = window;
          // FALSE stops the enumeration, so the first match is kept.
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (found)
      ::SetForegroundWindow(found);
  }
};

}  // namespace

// Before C++17, a static constexpr member whose address or reference is taken needs this
// definition outside the class, or the program does not link.
constexpr base::TimeDelta InstallerUIController::kPendingErrorDelay;
const int InstallerUIController::kMaxFetchRestarts;

InstallerUIController::InstallerUIController(
    std::unique_ptr<FrontEndEnvironment> environment,
    std::unique_ptr<WindowEnvironment> window_environment)
    : window_environment_(std::move(window_environment)),
      run_loop_(Win32DialogDispatcher::GetInstance()),
      phase_weights_(std::begin(kPhaseWeights), std::end(kPhaseWeights)),
      front_end_(std::move(environment), this, this),
      weak_factory_(this) {}

// Cuts the incoming calls before anything is taken down: first the settings, then the runner, then
// the front end's parts, and the windows last. A notification arriving in the middle would
// otherwise reach a half-destroyed controller. After an early return from Run() there are no
// settings yet, which ObserveSettings() allows for.
InstallerUIController::~InstallerUIController() {
  ObserveSettings(false);
  if (front_end_.runner())
    front_end_.runner()->RemoveObserver(this);
  front_end_.DestroyParts();
  window_.reset();
  // Still set when the run loop quit before the posted DestroyClosingWindow() had its turn.
  closing_window_.reset();
}

// static
std::unique_ptr<InstallerUIController::WindowEnvironment>
InstallerUIController::CreateProductWindowEnvironment() {
  return std::make_unique<ProductWindowEnvironment>();
}

// static
bool InstallerUIController::RunUI(Settings* settings,
                                  PayloadReader* payload_reader,
                                  const base::FilePath& download_folder,
                                  bool run_immediately) {
  // The controller lives on this stack frame for the whole UI; tasks posted with its weak pointers
  // are dropped if they come up after it has gone.
  InstallerUIController controller(CreateProductFrontEndEnvironment(),
                                   CreateProductWindowEnvironment());
  return controller.Run(settings, payload_reader, download_folder,
                        run_immediately);
}

// static
DWORD InstallerUIController::AcquireUILock(const base::FilePath& folder,
                                           base::win::ScopedHandle* lock_file) {
  // Returns this thread's id when the lock was obtained, the owner's id when another UI holds it,
  // and 0 when neither can be told (no mutex, or a file that cannot be read in full). Run() gives
  // way just for the id of another thread, so 0 lets the installation go ahead. The lock lasts as
  // long as the handle in lock_file.
  LOG(INFO) << "Getting installer UI mutex";
  // The Local prefix confines the mutex to the current session. A backslash is allowed in a mutex
  // name after such a prefix and nowhere else, hence the forward slashes in the rest.
  const base::string16 mutex_name =
      L"Local\\" + base::UTF8ToWide(GetProductName()) + L"/Installer/UI_lock";
  base::win::ScopedHandle mutex(
      ::CreateMutexW(nullptr, /*bInitialOwner=*/FALSE, mutex_name.c_str()));
  if (!mutex.IsValid()) {
    LOG(WARNING) << "Failed to create installer UI mutex.";
    return 0;
  }
  // The mutex makes the create-or-read below one step: a UI that creates
  // the file has written its thread id before another one reads it.
  ::WaitForSingleObject(mutex.Get(), INFINITE);

  const base::FilePath path = folder.Append(kLockFileName);
  DWORD owner = 0;
  // The open handle is the lock. Sharing is for reading alone, so a second CreateFile asking for
  // write access fails while this one is open. Delete-on-close removes the file with the handle,
  // even when the process dies, so no stale lock stays behind.
  base::win::ScopedHandle file(::CreateFileW(
      path.value().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
      nullptr));
  if (file.IsValid()) {
    owner = ::GetCurrentThreadId();
    DWORD written = 0;
    if (!::WriteFile(file.Get(), &owner, sizeof(owner), &written, nullptr) ||
        written != sizeof(owner)) {
      const DWORD error = ::GetLastError();
      LOG(WARNING) << "Could not write the installer UI lock: error " << error;
    }
    LOG(INFO) << "Obtained installer UI lock";
    *lock_file = std::move(file);
  } else {
    LOG(INFO) << "Didn't obtain installer UI lock";
    // The share mode has to admit what the owner's handle already has, writing and, through
    // delete-on-close, deletion. With less than that this open would fail with a sharing
    // violation.
    base::win::ScopedHandle existing(
        ::CreateFileW(path.value().c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD read = 0;
    if (!existing.IsValid() ||
        !::ReadFile(existing.Get(), &owner, sizeof(owner), &read, nullptr) ||
        read != sizeof(owner)) {
      LOG(WARNING) << "Existing installer UI lock file is invalid";
      owner = 0;
    }
  }
  ::ReleaseMutex(mutex.Get());
  return owner;
}

bool InstallerUIController::Run(Settings* settings,
                                PayloadReader* payload_reader,
                                const base::FilePath& download_folder,
                                bool run_immediately) {
  // The lock comes first: a second UI must leave before it prepares a front end or touches the
  // settings.
  const DWORD owner = AcquireUILock(download_folder, &lock_file_);
  if (owner != 0 && owner != ::GetCurrentThreadId()) {
    LOG(INFO) << "Another instance of the installer UI is running. Switching "
                 "to it";
    window_environment_->BringThreadWindowToFront(owner);
    return false;
  }

  settings_ = settings;
  run_immediately_ = run_immediately;
  no_fetcher_ = !payload_reader;
  LOG(INFO) << "Initializing controller "
            << (payload_reader ? "with" : "without") << " fetcher.";
  // Without a fetcher there is nothing to wait for: the package counts as ready, and the first
  // OnAccept() that gets that far handles its tracking data.
  if (!payload_reader)
    progress_phase_ = kPhasePackageReady;
  front_end_.Prepare(settings_, payload_reader, download_folder);

  // Posted so that Init() runs inside the loop started below, where the tasks it posts are also
  // served.
  base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("RunUI"),
      base::Bind(&InstallerUIController::Init, weak_factory_.GetWeakPtr()));
  run_loop_.Run();
  LOG(INFO) << "Controller exiting";
  return success_;
}

// Needs settings_, which Run() sets before anything can call in.
bool InstallerUIController::uninstalling() const {
  return settings_->operation() == OPERATION_UNINSTALL;
}

// Stays true after the UI has ended during an attempt. A fetcher that fails then gets its error
// reported and is not started again as a background try.
bool InstallerUIController::installing() const {
  return ui_phase_ == UIPhase::kInstalling ||
         ui_phase_ == UIPhase::kEndedInstalling;
}

bool InstallerUIController::ended() const {
  return ui_phase_ == UIPhase::kEnded || ui_phase_ == UIPhase::kEndedInstalling;
}

// Moving to the current phase is no error and does nothing. A move outside the table leaves the
// phase as it was.
void InstallerUIController::MoveTo(UIPhase to) {
  if (to == ui_phase_)
    return;
  if (!IsUIPhaseTransitionAllowed(ui_phase_, to)) {
    NOTREACHED() << "The UI cannot move from " << UIPhaseName(ui_phase_)
                 << " to " << UIPhaseName(to);
    return;
  }
  LOG(INFO) << "UI phase: " << UIPhaseName(to);
  ui_phase_ = to;
}

// The first task of the run loop. It observes settings and runner before the window exists, then
// creates the window, and starts the fetcher while the user is still choosing, so that part of the
// download may be done by the time of the click.
void InstallerUIController::Init() {
  LOG(INFO) << "Initializing installer UI";
  ObserveSettings(true);
  front_end_.runner()->AddObserver(this);

  window_ = window_environment_->CreateInstallerWindow(settings_, *stats(),
                                                       run_immediately_);
  if (!window_) {
    // Records the reason in the statistics before EndUI() hands them to Finish().
    OnError(IDS_INSTALL_ERROR, base::string16(),
            "Could not initialize installer window");
    LOG(ERROR) << "Could not initialize installer window";
    // Nothing could show the error or end the run loop later.
    EndUI();
    return;
  }
  // Comes before AddDelegate(), since the table allows no way from kStarting to awaiting or
  // installing: a click delivered earlier would be refused.
  MoveTo(UIPhase::kChoosing);
  window_->AddDelegate(this);
  window_->ShowProgressPhase(progress_phase_);

  if (!front_end_.environment()->HasSSE2()) {
    LOG(ERROR) << "SSE2 not supported by the computer";
    // The box ends the UI through OnCancel().
    window_->ShowErrorMessageBox(GetLocalizedString(IDS_SSE2_REQUIRED));
    return;
  }
  if (front_end_.fetcher()) {
    LOG(INFO) << "Starting the package fetcher";
    front_end_.fetcher()->Start();
  }
  // While the Status is pending the initial values are not known yet; OnPathChanged() writes them
  // when it arrives.
  if (!settings_->status_pending())
    WriteInitialStats();
  stats()->SetInteger("run_immediately", run_immediately_ ? 1 : 0);
  // With the Status still pending the accept is left to OnPathChanged(), which posts it in the
  // same way.
  if (run_immediately_ && !settings_->status_pending()) {
    LOG(INFO) << "runimmediately set and status already fetched.";
    PostAccept("Init");
  }
}

// Posts the accept instead of calling it, so that the settings or Init() finish their own work
// first. By the time it runs the UI may have ended or an attempt begun, and OnAccept() checks for
// both.
void InstallerUIController::PostAccept(const char* from) {
  base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION(from),
      base::Bind(&InstallerUIController::OnAccept, weak_factory_.GetWeakPtr()));
}

// Calls may be repeated: the flag keeps the controller from being added twice or removed when it
// was not there.
void InstallerUIController::ObserveSettings(bool observe) {
  if (!settings_ || observe == observing_settings_)
    return;
  observing_settings_ = observe;
  if (observe)
    settings_->AddObserver(this);
  else
    settings_->RemoveObserver(this);
}

void InstallerUIController::WriteInitialStats() {
  // The prefix keeps these values apart from the ones OnAccept() writes without it, so the report
  // shows both what was offered and what was accepted.
  settings_->WriteStats("ui.initial_", stats());
  initial_stats_written_ = true;
}

void InstallerUIController::OnPathChanged() {
  // The tracking data of the new folder's Status must be handled again.
  if (progress_phase_ == kPhaseInstalling &&
      !front_end_.has_payload_tracking_data())
    progress_phase_ = kPhasePackageReady;
  // An accept that waited for the Status is repeated here. The phase is left alone, as OnAccept()
  // moves it on itself.
  if (run_immediately_ || ui_phase_ == UIPhase::kAwaitingStatus) {
    LOG(INFO) << "runimmediately set or Accept already clicked";
    PostAccept("OnPathChanged");
  }
  if (!initial_stats_written_)
    WriteInitialStats();
}

// Starts an attempt, in an order that matters. Checks that can refuse come first and leave the
// user at the choice; then the settings are no longer observed and are written to the statistics;
// then the phase moves to kInstalling, and after that the back end starts. It is reached by a
// click, by PostAccept(), and from HandlePendingError() for a retry without elevation.
void InstallerUIController::OnAccept() {
  LOG(INFO) << "Accept clicked.";
  // A posted Accept may come after the UI has ended.
  if (ended())
    return;
  if (ui_phase_ == UIPhase::kInstalling) {
    LOG(WARNING) << "Installation already in progress.";
    return;
  }
  if (settings_->x64_allowed() &&
      settings_->GetFlag(REPLACE_32_BIT_WITH_64_BIT)) {
    const base::FilePath folder_32_bit =
        settings_->GetExisting32BitInstallFolder();
    if (!folder_32_bit.empty() &&
        window_environment_->IsProcessRunningUnder(
            base::UTF8ToWide(GetExeFileName()), folder_32_bit)) {
      ShowErrorPage(GetLocalizedString(IDS_CLOSE_BROWSER),
                    /*offer_full_package=*/false,
                    "Can't replace 32-bit version with 64-bit version when "
                    "32-bit versionis running.");
      return;
    }
  }
  if (settings_->status_pending()) {
    LOG(INFO) << "Still waiting for status";
    MoveTo(UIPhase::kAwaitingStatus);
    return;
  }
  // Accepted now: a later folder change must not accept again by itself.
  if (ui_phase_ == UIPhase::kAwaitingStatus)
    MoveTo(UIPhase::kChoosing);
  // If the package is not ready yet, NotifyStatusChanged() does this when PACKAGE_READY arrives
  // during the attempt. Once OnTrackingDataDone() has run the phase is kPhaseInstalling, so a
  // second click does not repeat it.
  if (progress_phase_ == kPhasePackageReady) {
    LOG(INFO) << "Tracking data is ready for handling";
    HandleTrackingData();
  }
  // From here a folder change must not post another accept; HandlePendingError() turns the
  // observation on again when the attempt fails.
  ObserveSettings(false);
  settings_->WriteStats(std::string(), stats());

  if (front_end_.environment()->GetWindowsVersion() < base::win::VERSION_WIN7) {
    // The message is given the button's label as an argument, and the label's shortcut ampersand
    // would show up in running text.
    ShowErrorPage(
        GetLocalizedString(
            IDS_INCOMPATIBLE_SYSTEM,
            WithoutMnemonics(GetLocalizedString(IDS_GET_FULL_INSTALLER))),
        /*offer_full_package=*/true,
        "This version of Zorvi doesn't support windows versions "
        "prior to Windows 7");
    return;
  }

  // Comes before the check for a pending error, because HandlePendingError() treats that as the
  // end of an attempt and moves back to kChoosing.
  MoveTo(UIPhase::kInstalling);
  // An error reported while the user was still choosing was stored without being shown. It is
  // shown now in place of starting the back end, and the next click can make a real attempt.
  if (pending_error_) {
    LOG(INFO) << "An error is pending. Show it first.";
    HandlePendingError();
    return;
  }
  // A new attempt: whatever the last one reported after its end is none
  // of this one's.
  attempt_failed_ = false;
  // If the runner reported an error during Start() it is pending now and gets shown; if it
  // reported none, HandlePendingError() supplies a general one.
  if (!front_end_.runner()->Start(settings_)) {
    LOG(INFO) << "Failed to run the backend. Show whatever error was reported";
    HandlePendingError();
    return;
  }
  if (pending_callback_) {
    LOG(INFO) << "Running pending fetcher callback.";
    // Taken out of the member before it runs, so that EndUI(), if reached from within the
    // callback, finds nothing left to refuse and no second reply is posted.
    std::unique_ptr<PendingCallback> callback = std::move(pending_callback_);
    DoRunUICallbackAndPostReply(*callback);
  }
  // The background tries are used up, so a click buys one more. The flag is cleared before
  // Start(), since a failure reported from inside it would set the flag again.
  if (fetch_failed_ && front_end_.fetcher()) {
    LOG(INFO) << "Restarting fetching after background tries failed.";
    fetch_failed_ = false;
    front_end_.fetcher()->Start();
  }
  if (window_) {
    // Progress made before the click was not shown, so the bar starts at the value reached by now
    // and not at zero.
    window_->ShowProgress(ProgressValue(), TotalProgressWeight(phase_weights_),
                          /*marquee=*/false);
    window_->ShowProgressPhase(progress_phase_);
  }
}

void InstallerUIController::NotifyStatusChanged(PackageFetcherStatus status) {
  switch (status) {
    case REQUESTING_DOWNLOAD_URL:
      LOG(INFO) << "Package will be downloaded.";
      will_download_ = true;
      break;
    case DOWNLOADING_PACKAGE:
    case UNPACKING_PACKAGE:
    case DOWNLOADING_ADDITIONAL_FILES:
      // Relies on the three fetcher states having consecutive values in this order: the first
      // gives 1 + 0 = 1, unpacking 1 + 1 = 2 and the additional files 1 + 2 = 3, the indexes of
      // their weights.
      progress_phase_ = kPhaseFetchingFirst + (status - DOWNLOADING_PACKAGE);
      break;
    case PACKAGE_READY:
      LOG(INFO) << "Package fetched successfully.";
      progress_phase_ = kPhasePackageReady;
      // Before the click the ready phase is just noted, and OnAccept() handles the tracking data
      // later.
      if (installing()) {
        LOG(INFO) << "Got tracking data from status.";
        HandleTrackingData();
      }
      break;
    case INITIALIZATION_FAILED:
    case DOWNLOAD_FAILED:
    case UNPACKING_FAILED:
      LOG(INFO) << "Package fetcher failed.";
      if (installing()) {
        LOG(INFO) << "Reporting fetcher error.";
        // Stores the error and stops the runner; the page appears when OnInstallerTerminated()
        // follows. Setting fetch_failed_ afterwards makes the next accepted attempt start the
        // fetcher anew.
        ReportError(status == UNPACKING_FAILED ? IDS_PACKAGE_CORRUPTED
                                               : IDS_DOWNLOAD_FAILED,
                    base::string16(), "Fetcher error", /*from_fetcher=*/true);
        fetch_failed_ = true;
      } else {
        LOG(INFO) << "Installation hasn't started yet";
        // The start made by Init() is not counted. The count is not reset in this code, so after
        // the limit each further try needs a click.
        if (fetch_restarts_ < kMaxFetchRestarts) {
          ++fetch_restarts_;
          LOG(INFO) << "Restarting package fetching, " << fetch_restarts_
                    << " of " << kMaxFetchRestarts;
          front_end_.fetcher()->Start();
        } else {
          LOG(WARNING) << "Exceeded maximum number of fetcher retries,"
                       << " we won't retry until user decides to.";
          fetch_failed_ = true;
        }
      }
      break;
    default:
      break;
  }
  if (window_ && installing())
    window_->ShowProgressPhase(progress_phase_);
}

void InstallerUIController::SetTotalProgress(uint32_t total) {
  // The additional files report no usable total: their phase counts as one
  // step.
  total_units_ = progress_phase_ == kPhaseAdditionalFiles ? 0 : total;
}

void InstallerUIController::SetCurrentProgress(uint32_t current) {
  // A total of zero means the phase has no usable units, and the bar then stays where it is until
  // the phase changes.
  if (total_units_ == 0)
    return;
  current_units_ = current;
  UpdateProgress();
}

void InstallerUIController::OnTotalSteps(int total) {
  total_units_ = static_cast<uint32_t>(total);
  current_units_ = 1;
}

void InstallerUIController::OnStep() {
  ++current_units_;
  UpdateProgress();
}

int InstallerUIController::ProgressValue() const {
  return ComputeProgressValue(phase_weights_, progress_phase_, current_units_,
                              total_units_);
}

// Called for background downloads too. Before the click there is no bar to move, and after the end
// window_ is null; the numbers are kept in both cases.
void InstallerUIController::UpdateProgress() {
  if (!installing() || !window_)
    return;
  LOG(INFO) << "Updating installation progress";
  window_->SetProgressPosition(ProgressValue());
}

void InstallerUIController::HandleTrackingData() {
  front_end_.HandleTrackingData(base::Bind(
      &InstallerUIController::OnTrackingDataDone, weak_factory_.GetWeakPtr()));
}

// Tells the runner that the package is complete. OnAccept() asks for the tracking data before it
// starts the runner, so this call can come before Start() if the work finishes at once.
void InstallerUIController::OnTrackingDataDone() {
  LOG(INFO) << "Tracking data actions done: package complete.";
  progress_phase_ = kPhaseInstalling;
  front_end_.runner()->OnPackageReady();
  if (window_ && installing()) {
    LOG(INFO) << "Notifying installation phase change.";
    window_->ShowProgressPhase(kPhaseInstalling);
  }
}

// Answers a request by the fetcher to show something to the user. After the end it is refused with
// ERROR_CANCELLED, during an attempt without a pending error it runs at once, and otherwise it is
// stored until OnAccept() has started the back end, or until EndUI() refuses it.
void InstallerUIController::RunUICallbackAndPostReply(
    const UICallback& ui_callback,
    const scoped_refptr<base::TaskRunner>& reply_task_runner,
    const ReplyCallback& reply) {
  LOG(INFO) << "Obtained UI callback request from fetcher";
  if (ended()) {
    LOG(INFO) << "UI has been terminated already.";
    reply_task_runner->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("RunUICallbackAndPostReply"),
        base::Bind(reply, static_cast<int>(ERROR_CANCELLED)));
    return;
  }
  PendingCallback callback{ui_callback, reply_task_runner, reply};
  if (ui_phase_ == UIPhase::kInstalling && !pending_error_) {
    LOG(INFO) << "Run the callback at once.";
    DoRunUICallbackAndPostReply(callback);
    return;
  }
  LOG(INFO) << "Store callback information for later.";
  pending_callback_ = std::make_unique<PendingCallback>(std::move(callback));
}

void InstallerUIController::DoRunUICallbackAndPostReply(
    const PendingCallback& callback) {
  // The callback runs here, with the dialog as its window or null when there is none; just the
  // result goes back to the caller's own task runner.
  const int result =
      callback.ui_callback.Run(window_ ? window_->dialog() : nullptr);
  callback.reply_task_runner->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("DoRunUICallbackAndPostReply"),
      base::Bind(callback.reply, result));
}

void InstallerUIController::OnError(int code,
                                    const base::string16& message,
                                    const std::string& detail) {
  ReportError(code, message, detail, /*from_fetcher=*/false);
}

// Keeps the first error of an attempt and drops those that follow. Nothing is shown here: stopping
// the runner leads to OnInstallerTerminated(), which schedules HandlePendingError(). With no
// attempt running the error waits for the next OnAccept().
void InstallerUIController::ReportError(int id,
                                        const base::string16& argument,
                                        const std::string& detail,
                                        bool from_fetcher) {
  // Stopping the attempt makes its other parts fail in turn (a back end
  // whose package-ready event is gone, a fetch cut off): their errors
  // come after the cause, in whatever order the processes run, and would
  // hide it from the user and from the report.
  if (attempt_failed_) {
    LOG(WARNING) << "Error " << id << " after the attempt has failed, not "
                 << "shown: " << detail;
    return;
  }
  LOG(INFO) << "Reporting error " << id;
  attempt_failed_ = true;
  stats()->SetString("failure_reason", detail);
  pending_error_.reset(new ErrorRecord{id, argument, detail, from_fetcher});
  // Last, because errors reported while the runner stops must already find attempt_failed_ set.
  front_end_.runner()->Stop();
}

void InstallerUIController::OnSuccess() {
  LOG(INFO) << "Installer success reported";
  // Ending the UI recorded the outcome in the report, which is on its way
  // then; Run's result, the process's exit code, must say the same.
  if (ended()) {
    LOG(INFO) << "UI already terminated";
    return;
  }
  // Provisional: OnInstallerTerminated() overwrites it with the outcome of the run if that arrives
  // before the UI has ended.
  success_ = true;
}

void InstallerUIController::OnInstallerTerminated(bool success) {
  LOG(INFO) << "Installer termination reported";
  if (ended()) {
    LOG(INFO) << "UI already terminated";
    return;
  }
  success_ = success;
  if (success) {
    LOG(INFO) << "Installer terminated successfully. Finishing.";
    // Fills the share of the current phase, in case the last steps were not reported one by one.
    current_units_ = total_units_;
    UpdateProgress();
    EndUI();
    return;
  }
  // The back end failed without saying why, and the user still has to be told something. Through
  // OnError() this sets pending_error_, so the check below lets it pass.
  if (!attempt_failed_) {
    const char* detail = uninstalling() ? "Unreported uninstaller error."
                                        : "Unreported installer error.";
    LOG(ERROR) << detail;
    OnError(uninstalling() ? IDS_UNINSTALL_ERROR : IDS_INSTALL_ERROR,
            base::string16(), detail);
  }
  // Happens when HandlePendingError() has already taken the error, as after a failed Start() whose
  // termination is reported later.
  if (!pending_error_) {
    LOG(INFO) << "The attempt's error has been shown already";
    return;
  }
  // During the delay the phase is still kInstalling, so a click is ignored, but the user can
  // cancel; HandlePendingError() therefore checks ended() again.
  base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("OnInstallerTerminated"),
      base::Bind(&InstallerUIController::HandlePendingError,
                 weak_factory_.GetWeakPtr()),
      kPendingErrorDelay);
}

void InstallerUIController::HandlePendingError() {
  // The run loop goes on while the statistics are sent; the window is gone
  // by then.
  if (ended()) {
    LOG(INFO) << "Pending error not shown: the UI has ended";
    return;
  }
  LOG(INFO) << "Handling pending error";
  // The error ends this attempt; only a new click may start the next one.
  MoveTo(UIPhase::kChoosing);
  settings_->AllowChanges();
  ObserveSettings(true);
  // ReportError() stores the general error only if the attempt has not failed before. If it has,
  // its error was already taken, pending_error_ stays null, and the check below returns without a
  // second page.
  if (!pending_error_) {
    // The back end could not start and did not say why.
    ReportError(uninstalling() ? IDS_UNINSTALL_ERROR : IDS_INSTALL_ERROR,
                base::string16(), "Failed to run the backend",
                /*from_fetcher=*/false);
  }
  // Must leave the member before the OnAccept() below, which would otherwise find it pending and
  // come straight back here instead of starting the back end.
  std::unique_ptr<ErrorRecord> error = std::move(pending_error_);
  if (!error) {
    LOG(INFO) << "The attempt's error has been shown already";
    return;
  }

  const Status& status = settings_->status();
  const bool at_default = IsSameFolder(
      status.path(),
      settings_->DefaultInstallFolder(Settings::SOURCE_REGISTRY |
                                      Settings::SOURCE_STANDARD_FOLDER));
  // Elevation was refused for an all-users install. A retry for the current user makes sense if
  // the folder is the default one, which can be replaced, or one that can be written to anyway; a
  // protected folder the user picked gets the error page instead.
  if (error->id == IDS_ELEVATION_FAILED &&
      settings_->operation() == OPERATION_INSTALL &&
      settings_->GetFlag(ALL_USERS_FLAG) &&
      (at_default || status.has_write_access())) {
    LOG(INFO) << "Offering the user to switch to a Current User install";
    if (!settings_->SetAllUsers(false))
      LOG(WARNING) << "Could not switch to a Current User install";
    // The flag is read again after the switch. A default folder that still needs elevation is
    // replaced by the standard one, leaving out the registry as a source; a folder the user chose
    // is not touched.
    if (at_default && NeedsElevation(settings_->GetFlag(ALL_USERS_FLAG),
                                     status.has_write_access())) {
      settings_->SetInstallFolder(
          settings_->DefaultInstallFolder(Settings::SOURCE_STANDARD_FOLDER));
    }
    OnAccept();
    return;
  }

  // The first error does not offer the full package, as error_shown_before_ is set below. A second
  // one does while the phase is under 3 or a download was announced: in phase 1 yes, in phase 5
  // with a package that needed no download no.
  const bool offer =
      error_shown_before_ && !no_fetcher_ &&
      (progress_phase_ < kPhaseAdditionalFiles || will_download_);
  error_shown_before_ = true;
  ShowErrorPage(GetLocalizedString(error->id, error->argument), offer,
                error->detail);
}

void InstallerUIController::ShowErrorPage(const base::string16& message,
                                          bool offer_full_package,
                                          const std::string& failure_reason) {
  if (window_)
    window_->ShowError(message, offer_full_package, failure_reason);
}

void InstallerUIController::OnCancel() {
  // Set before EndUI(), which hands the statistics over. The value 1 stands for a plain cancel, 2
  // for leaving to get the full package.
  stats()->SetInteger("installation_cancelled", 1);
  EndUI();
}

void InstallerUIController::OnGetFullPackage() {
  LOG(INFO) << "Obtaining full package";
  std::string url =
      window_environment_->GetBrandingUrl("download_full_windows");
  // The extra parameter joins the URL with "&" if it already has a query and with "?" if not: a
  // URL ending in "get?x=1" continues with "&product=", one ending in "get" with "?product=".
  if (kReleaseChannel != CHANNEL_STABLE) {
    // An escaped space between the two names.
    url += base::StringPrintf(
        "%cproduct=%s%%20%s", url.find('?') == std::string::npos ? '?' : '&',
        GetProductName().c_str(), GetStreamName().c_str());
  }
  const base::string16 wide_url = base::UTF8ToWide(url);
  if (window_environment_->IsHttpHandlerOurs(settings_->status().path())) {
    // Opening the URL would start this product's browser, which the user
    // has not got in a usable state.
    LOG(INFO) << "Downloading full package with IE";
    window_environment_->Open(kInternetExplorer, L"\"" + wide_url + L"\"");
  } else {
    LOG(INFO) << "Downloading full package with default browser";
    window_environment_->Open(wide_url, base::string16());
  }
  stats()->SetInteger("installation_cancelled", 2);
  EndUI();
}

// The one way out, for success, cancel and a window that could not be created. The phase changes
// first, so that calls coming in during the rest find ended() true, and a second call returns
// before anything is done twice.
void InstallerUIController::EndUI() {
  LOG(INFO) << "Terminating the UI";
  if (ended()) {
    LOG(INFO) << "Installer UI already terminated";
    return;
  }
  MoveTo(ui_phase_ == UIPhase::kInstalling ? UIPhase::kEndedInstalling
                                           : UIPhase::kEnded);
  if (window_) {
    // Keeps the closing window from calling back, for example with another OnCancel().
    window_->RemoveDelegate(this);
    // OnCancel() is called by the window itself, so destroying it here would pull it away beneath
    // its own caller. It is parked and destroyed from a posted task, while window_ is null at once
    // for the other methods.
    closing_window_ = std::move(window_);
    base::ThreadTaskRunnerHandle::Get()->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("EndUI"),
        base::Bind(&InstallerUIController::DestroyClosingWindow,
                   weak_factory_.GetWeakPtr()));
  }
  front_end_.runner()->Stop();
  // Closing the handle deletes the lock file, so a new installer UI can start while this process
  // is still sending its statistics.
  lock_file_.Close();
  // An earlier attempt may have failed before this one succeeded, and its reason would contradict
  // the outcome.
  if (success_)
    stats()->Remove("failure_reason");
  if (pending_callback_) {
    // Its owner waits for an answer; a UI that has ended refuses.
    std::unique_ptr<PendingCallback> callback = std::move(pending_callback_);
    callback->reply_task_runner->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("EndUI"),
        base::Bind(callback->reply, static_cast<int>(ERROR_CANCELLED)));
  }
  // An autoupdate's window reports nothing.
  const bool send = settings_->GetFlag(ENABLE_INSTALLER_STATS) &&
                    !settings_->GetFlag(AUTOUPDATE);
  // Takes over the closure that quits the run loop, so Run() returns when the closure is run and
  // not when EndUI() does.
  front_end_.Finish(success_, send, /*wait_for_network=*/will_download_,
                    run_loop_.QuitClosure());
}

void InstallerUIController::DestroyClosingWindow() {
  closing_window_.reset();
}

}  // namespace installer
