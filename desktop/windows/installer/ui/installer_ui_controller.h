// The interactive installer: owns the window, the package fetcher and the
// runner of the back end, turns their events into pages, progress and
// errors, decides when the installation may start and sends the statistics
// at the end.
//
//   bool ok = installer::InstallerUIController::RunUI(
//       &settings, payload_reader, download_folder,
//       /*run_immediately=*/false);
//
// Tests build the controller over environments of fakes (the world both
// front ends call, and what only the window needs) and run it:
//
//   installer::InstallerUIController controller(std::move(environment),
//                                               std::move(window_environment));
//   bool ok = controller.Run(&settings, payload_reader, download_folder,
//                            /*run_immediately=*/false);
//
// The controller's life is one UIPhase value; it moves only along
// IsUIPhaseTransitionAllowed.
//
// Everything runs on the calling thread, which must have a UI message loop;
// the fetcher and the runner deliver their reports there as posted tasks.

#ifndef DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_UI_CONTROLLER_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_UI_CONTROLLER_H_

#include <windows.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/callback.h"
#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/memory/weak_ptr.h"
#include "base/run_loop.h"
#include "base/strings/string16.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/front_end_parts.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/ui/installer_window.h"

namespace installer {

// |text| as a label shows it: a button text's "&" marks the next letter as
// the keyboard shortcut and is not drawn, "&&" is drawn as one "&". For a
// button's text quoted in a message, which draws every "&".
base::string16 WithoutMnemonics(const base::string16& text);

class PayloadReader;
class StatsWriter;

// Where the interactive UI is in its life.
enum class UIPhase {
  // Run has made the parts; the window is not there yet.
  kStarting,
  // The window waits for Accept; also after an error has ended an attempt.
  kChoosing,
  // Accepted before the chosen folder's Status was known: the Accept is
  // performed when the Status comes.
  kAwaitingStatus,
  // Accepted: the back end has been started or is being started.
  kInstalling,
  // The UI has ended, before an installation started or after one failed;
  // the statistics may still be on their way. Final.
  kEnded,
  // The UI has ended during an attempt, the back end running or just
  // ended; the fetcher's late reports still go to the back end as during
  // the installation. Final.
  kEndedInstalling,
};

// Whether the UI may move from |from| to |to|: forward through an
// attempt, back to kChoosing when an attempt ends in an error, and to an
// end from every phase that has not ended. Staying is not a move.
[[nodiscard]] bool IsUIPhaseTransitionAllowed(UIPhase from, UIPhase to);

// |phase|'s name, for the log.
const char* UIPhaseName(UIPhase phase);

class InstallerUIController : public SettingsObserver,
                              public InstallerWindowDelegate,
                              public PackageFetcherUIDelegate,
                              public PackageFetcherDelegate,
                              public InstallerObserver {
 public:
  // What the controller needs of the window (InstallerWindow's calls).
  class Window {
   public:
    virtual ~Window() {}
    virtual void AddDelegate(InstallerWindowDelegate* delegate) = 0;
    virtual void RemoveDelegate(InstallerWindowDelegate* delegate) = 0;
    // The bar's range is 0..|maximum|, and it starts at |position|.
    virtual void ShowProgress(int position, int maximum, bool marquee) = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual void ShowProgressPhase(int phase) = 0;
    virtual void ShowError(const base::string16& message,
                           bool offer_full_package,
                           const std::string& failure_reason) = 0;
    // Modal; every delegate's OnCancel() follows it.
    virtual void ShowErrorMessageBox(const base::string16& message) = 0;
    virtual HWND dialog() const = 0;
  };

  // What only the window's front end needs of the world, beside the
  // FrontEndEnvironment that both front ends take. The default one is the
  // product's; tests give their own.
  class WindowEnvironment {
   public:
    virtual ~WindowEnvironment() {}
    // The window, showing its first page; null when it cannot be made.
    virtual std::unique_ptr<Window> CreateInstallerWindow(
        Settings* settings,
        StatsWriter stats,
        bool run_immediately) = 0;
    // Whether a process whose executable file is named |exe_name| runs from
    // |folder| or a folder below it.
    virtual bool IsProcessRunningUnder(const base::string16& exe_name,
                                       const base::FilePath& folder) = 0;
    // Whether the registered "http" handler is the installation in
    // |folder|.
    virtual bool IsHttpHandlerOurs(const base::FilePath& folder) = 0;
    // The branding's endpoint |name|.
    virtual std::string GetBrandingUrl(const std::string& name) = 0;
    // Opens |file| (a program or a URL) with |parameters| (may be empty),
    // environment variables in |file| expanded.
    virtual void Open(const base::string16& file,
                      const base::string16& parameters) = 0;
    // Brings the first enabled, visible top-level window of |thread_id| to
    // the front.
    virtual void BringThreadWindowToFront(DWORD thread_id) = 0;
  };

  // A back end's failure is shown this long after its end, so that its
  // last messages, already on their way, are handled first.
  static constexpr base::TimeDelta kPendingErrorDelay =
      base::TimeDelta::FromMilliseconds(100);
  // Background restarts of a failed fetch before the user has accepted.
  static const int kMaxFetchRestarts = 3;

  // The product's: the real window and system.
  static std::unique_ptr<WindowEnvironment> CreateProductWindowEnvironment();

  InstallerUIController(std::unique_ptr<FrontEndEnvironment> environment,
                        std::unique_ptr<WindowEnvironment> window_environment);
  ~InstallerUIController() override;

  // Builds the controller with the product's environments, runs it and tears
  // it down; the result is what the entry returns. |payload_reader| may be
  // null; |download_folder| is the working folder the package is fetched
  // into.
  [[nodiscard]] static bool RunUI(Settings* settings,
                                  PayloadReader* payload_reader,
                                  const base::FilePath& download_folder,
                                  bool run_immediately);

  // Runs the UI until it has ended and the statistics are sent; true when
  // the installation succeeded: the outcome that the statistics recorded
  // when the UI ended, whatever the back end reports after that. False at
  // once when another UI works on |download_folder| (its window is brought
  // to the front).
  [[nodiscard]] bool Run(Settings* settings,
                         PayloadReader* payload_reader,
                         const base::FilePath& download_folder,
                         bool run_immediately);

  // Makes sure that only one UI works on |folder|: waits for the UI mutex,
  // then tries to create "installer.lck" there, deleted when |lock_file| is
  // closed. The owner's thread id: this thread's when the file was created,
  // the id that the owning UI wrote into it otherwise, 0 when that cannot be
  // told.
  static DWORD AcquireUILock(const base::FilePath& folder,
                             base::win::ScopedHandle* lock_file);

  // SettingsObserver:
  void OnPathChanged() override;

  // InstallerWindowDelegate:
  void OnAccept() override;
  void OnCancel() override;
  void OnGetFullPackage() override;

  // PackageFetcherUIDelegate:
  void RunUICallbackAndPostReply(
      const UICallback& ui_callback,
      const scoped_refptr<base::TaskRunner>& reply_task_runner,
      const ReplyCallback& reply) override;

  // PackageFetcherDelegate:
  void SetTotalProgress(uint32_t total) override;
  void SetCurrentProgress(uint32_t current) override;
  void NotifyStatusChanged(PackageFetcherStatus status) override;

  // InstallerObserver:
  void OnTotalSteps(int total) override;
  void OnStep() override;
  void OnError(int code,
               const base::string16& message,
               const std::string& detail) override;
  void OnSuccess() override;
  void OnInstallerTerminated(bool success) override;

 private:
  struct ErrorRecord {
    int id;
    base::string16 argument;
    std::string detail;
    bool from_fetcher;
  };

  struct PendingCallback {
    UICallback ui_callback;
    scoped_refptr<base::TaskRunner> reply_task_runner;
    ReplyCallback reply;
  };

  StatsWriter* stats() { return front_end_.stats(); }
  bool uninstalling() const;
  // Whether a back end has been started in this attempt, or had been when
  // the UI ended.
  bool installing() const;
  bool ended() const;
  // Moves to |to| when the table allows it; refuses (DCHECK) and stays
  // otherwise. Staying is no move.
  void MoveTo(UIPhase to);
  void Init();
  void PostAccept(const char* from);
  void ObserveSettings(bool observe);
  void WriteInitialStats();
  int ProgressValue() const;
  void UpdateProgress();
  void HandleTrackingData();
  void OnTrackingDataDone();
  void DoRunUICallbackAndPostReply(const PendingCallback& callback);
  void ReportError(int id,
                   const base::string16& argument,
                   const std::string& detail,
                   bool from_fetcher);
  void HandlePendingError();
  void ShowErrorPage(const base::string16& message,
                     bool offer_full_package,
                     const std::string& failure_reason);
  void EndUI();
  void DestroyClosingWindow();

  std::unique_ptr<WindowEnvironment> window_environment_;
  base::RunLoop run_loop_;
  Settings* settings_ = nullptr;
  UIPhase ui_phase_ = UIPhase::kStarting;
  bool observing_settings_ = false;
  std::unique_ptr<PendingCallback> pending_callback_;
  std::unique_ptr<ErrorRecord> pending_error_;
  // The current attempt (or the UI's start, before the first) has ended in
  // an error: the one that is pending or has been shown. Errors after it
  // follow from stopping the attempt and are only logged.
  bool attempt_failed_ = false;
  // The progress bar's phase, an index of |phase_weights_|.
  int progress_phase_ = 0;
  bool fetch_failed_ = false;
  const std::vector<int32_t> phase_weights_;
  uint32_t total_units_ = 0;
  uint32_t current_units_ = 0;
  int fetch_restarts_ = 0;
  bool run_immediately_ = false;
  bool no_fetcher_ = false;
  bool will_download_ = false;
  bool error_shown_before_ = false;
  bool initial_stats_written_ = false;
  bool success_ = false;
  base::win::ScopedHandle lock_file_;
  // The statistics and the parts; outlives everything below that writes
  // into the statistics.
  FrontEnd front_end_;
  std::unique_ptr<Window> window_;
  // The window after the UI has ended: it may be the caller of the call that
  // ended it, so it goes once that call has returned.
  std::unique_ptr<Window> closing_window_;
  base::WeakPtrFactory<InstallerUIController> weak_factory_;

  DISALLOW_COPY_AND_ASSIGN(InstallerUIController);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_UI_CONTROLLER_H_
