/*
 * Plays scripts of events against a real controller built over fakes and compares what came out
 * with a table. A row sets the machine, the events and the expected calls, log lines, statistics
 * and result; Check builds the machine, runs the controller and compares. The driver feeds the
 * steps as tasks into the loop that Run turns, while the window, the runner and the environments
 * write into one list, so the order between them can be checked. The statistics upload is held
 * until the script has played, and its answer then ends the run. The last tests call the process
 * lookup, the folder lock, the phase table and the label helper directly.
 */
#include "desktop/windows/installer/ui/installer_ui_controller.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/json/json_writer.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/memory/weak_ptr.h"
#include "base/path_service.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "base/values.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer_stats_sender.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/payload_reader.h"
#include "desktop/windows/installer/test/fake_front_end.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/installer/test/stats_collector.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

using Controller = InstallerUIController;

// How the fake back end answers Start.
enum class BackEnd {
  // Start returns true and reports nothing; progress, errors and the exit then come from the
  // script's steps.
  kStarts,
  // Start fails after reporting the failure through OnError.
  kFailsWithError,
  // Start fails without a word.
  kFailsSilently,
};

// The machine and the parts around the controller, as a row sets them.
struct Setup {
  // Whether Run gets a payload reader; false passes null, and the controller then works without a
  // fetcher.
  bool fetcher = true;
  // Check first makes an installation for the current user, so that there is something to remove.
  bool uninstall = false;
  // Goes into the "allusers" switch and also makes the test's user an administrator.
  bool all_users = false;
  bool run_immediately = false;
  // CreateInstallerWindow returns null; the statistics must be sent all the same.
  bool window_fails = false;
  bool sse2 = true;
  // Recent enough to pass the controller's check of the system; the Vista row sets an older one to
  // meet the error.
  base::win::Version version = base::win::VERSION_WIN10;
  // A 32-bit installation in the 32-bit program files, whose browser runs
  // or not.
  bool existing_32_bit = false;
  // The answer for whatever name and folder is asked about; the question itself is recorded, so a
  // row checks it through its calls.
  bool browser_running = false;
  BackEnd back_end = BackEnd::kStarts;
  // When true, the full installer is opened through Internet Explorer instead of the registered
  // handler.
  bool http_handler_ours = false;
  // One row gives a URL that already has a query, so the product's parameters must be joined with
  // "&" and not with "?".
  const char* branding_url = "http://example.com/full";
};

// Everything the fakes saw, in order, and the held statistics upload.
struct Record {
  void Add(const std::string& call) { calls.push_back(call); }

  // The base environment writes into this same vector through a pointer, so its entries are in
  // order with those of the window and the runner.
  std::vector<std::string> calls;
  // Its stats are empty until the controller hands its statistics over, which Finish takes as the
  // sign that the UI has ended.
  test::HeldUpload upload;
};

// Turns each call into a line of text that the rows compare whole. It never acts on its own except
// after a message box, so clicks have to come from the script. The record must outlive it, since
// the destructor writes there too.
class FakeWindow : public Controller::Window {
 public:
  explicit FakeWindow(Record* record) : record_(record) {}
  // Shows when the controller lets the window go; the first row expects that after "send stats".
  ~FakeWindow() override { record_->Add("window closed"); }

  void AddDelegate(InstallerWindowDelegate* delegate) override {
    delegates_.push_back(delegate);
  }
  void RemoveDelegate(InstallerWindowDelegate* delegate) override {
    // remove only moves the kept delegates forward, erase cuts the tail; a delegate that was never
    // added changes nothing.
    delegates_.erase(
        std::remove(delegates_.begin(), delegates_.end(), delegate),
        delegates_.end());
  }
  void ShowProgress(int position, int maximum, bool marquee) override {
    // The marquee flag is not written down, so rows can check the position and the maximum only,
    // as in "progress 0 1303".
    record_->Add("progress " + base::IntToString(position) + " " +
                 base::IntToString(maximum));
  }
  void SetProgressPosition(int position) override {
    record_->Add("position " + base::IntToString(position));
  }
  void ShowProgressPhase(int phase) override {
    record_->Add("phase " + base::IntToString(phase));
  }
  void ShowError(const base::string16& message,
                 bool offer_full_package,
                 const std::string& failure_reason) override {
    // ErrorCall builds the same text for the expected side; the two have to change together.
    record_->Add("error " + base::WideToUTF8(message) + " | offer " +
                 (offer_full_package ? "1" : "0") + " | " + failure_reason);
  }
  // Like the window's: the box, then every delegate's OnCancel().
  void ShowErrorMessageBox(const base::string16& message) override {
    record_->Add("message box " + base::WideToUTF8(message));
    // Loops over a copy: a delegate that removes itself in OnCancel would otherwise change the
    // vector under the loop.
    const std::vector<InstallerWindowDelegate*> delegates = delegates_;
    for (InstallerWindowDelegate* delegate : delegates)
      delegate->OnCancel();
  }
  // There is no real dialog; the script's UI callback ignores the handle it is given.
  HWND dialog() const override { return nullptr; }

 private:
  Record* record_;
  std::vector<InstallerWindowDelegate*> delegates_;
};

// The back end as far as the controller sees it. Only Start has an effect; what a running back end
// would report is played by the script straight into the controller, so the observer is needed for
// the failing Start alone.
class FakeRunner : public FrontEndRunner {
 public:
  FakeRunner(BackEnd back_end, Record* record)
      : back_end_(back_end), record_(record) {}

  // Keeps a single observer; adding a second one would replace the first.
  void AddObserver(InstallerObserver* observer) override {
    observer_ = observer;
  }
  // Clears the observer without comparing it, which is enough while there is only one.
  void RemoveObserver(InstallerObserver* observer) override {
    observer_ = nullptr;
  }
  bool Start(Settings* settings) override {
    record_->Add("runner start");
    switch (back_end_) {
      case BackEnd::kFailsWithError:
        // Reports from inside Start, before the false is returned, so the controller has the error
        // in hand when it learns that the start failed. An observer must have been added before.
        observer_->OnError(IDS_ANOTHER_INSTALLER_RUNNING, base::string16(),
                           "Cannot start");
        return false;
      // Nothing is reported, so the controller has to supply a message itself; the rows expect the
      // detail "Failed to run the backend".
      case BackEnd::kFailsSilently:
        return false;
      case BackEnd::kStarts:
        break;
    }
    // As the real runner does: the Settings freeze once a back end runs.
    settings->DisallowChanges();
    return true;
  }
  // Rows count these entries to see that a second attempt gets the package handed over again.
  void OnPackageReady() override { record_->Add("package ready"); }
  // Does not report an exit in return; a script that wants the stopped back end to end adds
  // Terminated itself.
  void Stop() override { record_->Add("runner stop"); }

 private:
  BackEnd back_end_;
  Record* record_;
  InstallerObserver* observer_ = nullptr;
};

// The world both front ends call, as the row sets it; the upload is held
// until the script has played, so that the steps after the UI's end run
// while the loop still runs, as they do while a real upload lasts.
class FakeEnvironment : public test::FakeFrontEndEnvironment {
 public:
  // Hands the record's list to the base class and then sets the base's public fields from the row,
  // before the controller can ask for them.
  FakeEnvironment(const Setup& setup, Record* record)
      : FakeFrontEndEnvironment(&record->calls),
        back_end_(setup.back_end),
        record_(record) {
    windows_version = setup.version;
    sse2 = setup.sse2;
    // Makes the upload wait in the record until ScriptDriver::Finish sends it.
    held_upload = &record->upload;
  }

 protected:
  // The runner shares the record, so its entries fall in line with the others'.
  std::unique_ptr<FrontEndRunner> MakeRunner(
      const base::FilePath& package_folder) override {
    return std::make_unique<FakeRunner>(back_end_, record_);
  }

 private:
  const BackEnd back_end_;
  Record* record_;
};

// Answers the window front end's questions from the row's setup and records the requests that
// would act on the real system, so that no browser is opened and no window moved by a test.
class FakeWindowEnvironment : public Controller::WindowEnvironment {
 public:
  FakeWindowEnvironment(const Setup& setup, Record* record)
      : setup_(setup), record_(record) {}

  std::unique_ptr<Controller::Window> CreateInstallerWindow(
      Settings* settings,
      StatsWriter stats,
      bool run_immediately) override {
    if (setup_.window_fails)
      return nullptr;
    // Written only when a window is made, so the entry also tells that creation succeeded.
    record_->Add("window");
    return std::make_unique<FakeWindow>(record_);
  }
  bool IsProcessRunningUnder(const base::string16& exe_name,
                             const base::FilePath& folder) override {
    // Recorded before the answer, so that a row can check both the executable's name and the
    // folder that the controller asked about.
    record_->Add("process " + base::WideToUTF8(exe_name) + " under " +
                 base::WideToUTF8(folder.value()));
    return setup_.browser_running;
  }
  // Neither recorded nor compared with the folder; a row sees the answer's effect in the "open"
  // entry that follows.
  bool IsHttpHandlerOurs(const base::FilePath& folder) override {
    return setup_.http_handler_ours;
  }
  std::string GetBrandingUrl(const std::string& name) override {
    // A wrong endpoint name fails the test here, since the answer would be the same for any name.
    EXPECT_EQ("download_full_windows", name);
    return setup_.branding_url;
  }
  void Open(const base::string16& file,
            const base::string16& parameters) override {
    // The parameters follow after a space only when there are some, so a URL opened by itself
    // leaves no trailing space in the entry.
    record_->Add(
        "open " + base::WideToUTF8(file) +
        (parameters.empty() ? "" : " " + base::WideToUTF8(parameters)));
  }
  void BringThreadWindowToFront(DWORD thread_id) override {
    record_->Add("front " + base::UintToString(thread_id));
  }

 private:
  const Setup setup_;
  Record* record_;
};

// One event of a script, made by the helpers below.
struct Step {
  // The kinds up to kUIRequest are calls on the controller; the ones after it work on the Settings
  // or make the driver wait.
  enum Kind {
    kStatus,
    kTotalProgress,
    kCurrentProgress,
    kTotalSteps,
    kStep,
    kError,
    kSuccess,
    kTerminated,
    kAccept,
    kCancel,
    kFullPackage,
    kUIRequest,
    // Chooses the folder |text| below the test's temporary folder.
    kFolder,
    // Until the Settings have applied the Status they wait for.
    kAwaitStatus,
    // Until a back end's failure has been handled.
    kAwaitError,
  };
  // Its meaning depends on the kind: a status, a number of units or steps, a string id, or 1 and 0
  // for the exit's success. Kinds without a number leave it 0.
  Kind kind;
  int value = 0;
  // An error's detail or a folder's name; empty for the other kinds.
  std::string text;
  // Runs in the same task as the step before it, with nothing between.
  bool together = false;
};

// The status travels as an int and is cast back in ScriptDriver::Play.
Step Status(PackageFetcherStatus status) {
  return {Step::kStatus, static_cast<int>(status)};
}
// The controller takes the units unsigned, so a script must not give negative ones.
Step TotalProgress(int units) {
  return {Step::kTotalProgress, units};
}
Step CurrentProgress(int units) {
  return {Step::kCurrentProgress, units};
}
Step TotalSteps(int steps) {
  return {Step::kTotalSteps, steps};
}
Step OneStep() {
  return {Step::kStep};
}
// |id| names a localized string, and the expected page text is looked up from the same id by
// ErrorCall; |detail| is what the log and the "failure_reason" statistic show.
Step Error(int id, const std::string& detail) {
  return {Step::kError, id, detail};
}
Step Success() {
  return {Step::kSuccess};
}
// Only plays the exit report; it does not wait for the error page that may follow later, for which
// a script adds AwaitError.
Step Terminated(bool success) {
  return {Step::kTerminated, success ? 1 : 0};
}
Step Accept() {
  return {Step::kAccept};
}
Step Cancel() {
  return {Step::kCancel};
}
Step FullPackage() {
  return {Step::kFullPackage};
}
Step UIRequest() {
  return {Step::kUIRequest};
}
// |name| must be ASCII, as it is appended with AppendASCII.
Step Folder(const std::string& name) {
  return {Step::kFolder, 0, name};
}
Step AwaitStatus() {
  return {Step::kAwaitStatus};
}
Step AwaitError() {
  return {Step::kAwaitError};
}
// Marks a copy of |step|. Folder("Other"), Together(Accept()) makes the Accept arrive before any
// task can bring the new folder's Status. It has no effect on a script's first step or right after
// an Await step, where the driver has returned to the loop anyway.
Step Together(Step step) {
  step.together = true;
  return step;
}

// The window's error page call for string |id|.
std::string ErrorCall(int id,
                      bool offer,
                      const std::string& reason,
                      const base::string16& argument = base::string16()) {
  // Check compares whole entries, so this must equal FakeWindow::ShowError's text to the
  // character.
  return "error " + base::WideToUTF8(GetLocalizedString(id, argument)) +
         " | offer " + (offer ? "1" : "0") + " | " + reason;
}

// Plays a script on the controller's run loop: each step as a task of its
// own, after the tasks that the step before queued (and the tasks those
// queued) have run.
class ScriptDriver : public SettingsObserver {
 public:
  // To be made before Run is called and on the same thread: it posts its first task at once, and
  // that task waits in the queue until Run turns the loop.
  ScriptDriver(Controller* controller,
               Settings* settings,
               std::vector<Step> script,
               Record* record,
               const base::FilePath& temp)
      : controller_(controller),
        settings_(settings),
        script_(std::move(script)),
        record_(record),
        temp_(temp),
        weak_factory_(this) {
    // Before the controller: the driver hears of a new Status first, and
    // the controller's reaction is queued before the next step.
    settings_->AddObserver(this);
    // Gives the controller's own start tasks time too: the first step is played only after all the
    // rounds have gone by.
    Settle();
  }
  // The Settings must still be there, so Check makes them before the driver. Tasks still queued
  // hold weak pointers and do nothing afterwards.
  ~ScriptDriver() override { settings_->RemoveObserver(this); }

  void OnPathChanged() override {
    // Changes may be reported when no step waits for them. Settling on those as well would start a
    // second chain of Next tasks, both counting down the same rounds and playing steps too early.
    if (waiting_for_status_) {
      waiting_for_status_ = false;
      Settle();
    }
  }

  // Ends the UI when the script did not, then lets the statistics go.
  void Finish() {
    // Both the script's end and the watchdog come here; only the first one counts.
    if (finished_)
      return;
    finished_ = true;
    // Without held statistics the UI is still running. The test fails, and the cancel gives the
    // run a way to end instead of hanging.
    if (!record_->upload.stats) {
      ADD_FAILURE() << "The UI did not end";
      controller_->OnCancel();
    }
    // The collector's answer ends the run loop.
    ignore_result(record_->upload.Send());
  }

 private:
  // Chains of posted tasks in the controller are short; this many rounds
  // through the queue let them all run.
  static const int kSettleRounds = 6;

  // Starts the countdown anew. There must be no other countdown under way, since all of them would
  // share |rounds_|.
  void Settle() {
    rounds_ = kSettleRounds;
    Post();
  }

  // The weak pointer lets the task outlive the driver without touching it.
  void Post() {
    base::ThreadTaskRunnerHandle::Get()->PostTask(
        FROM_HERE, base::Bind(&ScriptDriver::Next, weak_factory_.GetWeakPtr()));
  }

  void Next() {
    // Each round goes to the back of the queue, so what was posted before it runs first. After a
    // step, the first six calls of Next only count down from 6 to 0 and the seventh goes on, which
    // lets a chain of seven tasks, each posting the next, run out. Delayed tasks are not covered;
    // AwaitError is for those.
    if (rounds_ > 0) {
      --rounds_;
      Post();
      return;
    }
    // The watchdog may have finished the run while a round was still queued; no further step may
    // be played then.
    if (finished_)
      return;
    // Reached a full countdown after the last step, so the effects of that step are recorded
    // before the statistics go. An empty script comes here directly after the first countdown.
    if (index_ == script_.size()) {
      Finish();
      return;
    }
    // Plays one step and then those marked as together with it, without returning to the loop
    // between them.
    do {
      const Step& step = script_[index_++];
      // A waiting step has arranged its own Settle, through OnPathChanged or a delayed task;
      // settling here as well would end the wait at once.
      if (!Play(step))
        return;
    } while (index_ < script_.size() && script_[index_].together);
    Settle();
  }

  // False when the driver waits for something before it goes on.
  bool Play(const Step& step) {
    switch (step.kind) {
      case Step::kStatus:
        controller_->NotifyStatusChanged(
            static_cast<PackageFetcherStatus>(step.value));
        break;
      case Step::kTotalProgress:
        // Converted to the unsigned count that the controller takes.
        controller_->SetTotalProgress(step.value);
        break;
      case Step::kCurrentProgress:
        controller_->SetCurrentProgress(step.value);
        break;
      case Step::kTotalSteps:
        controller_->OnTotalSteps(step.value);
        break;
      case Step::kStep:
        controller_->OnStep();
        break;
      case Step::kError:
        // The message is left empty, so the page's text depends on the string id alone; the step's
        // text goes in as the detail.
        controller_->OnError(step.value, base::string16(), step.text);
        break;
      case Step::kSuccess:
        controller_->OnSuccess();
        break;
      case Step::kTerminated:
        controller_->OnInstallerTerminated(step.value != 0);
        break;
      case Step::kAccept:
        controller_->OnAccept();
        break;
      case Step::kCancel:
        controller_->OnCancel();
        break;
      case Step::kFullPackage:
        controller_->OnGetFullPackage();
        break;
      case Step::kUIRequest:
        // The callback returns 7, so "reply 7" proves that its own result was passed on. The
        // "reply 1223" that some rows expect comes from the controller, without the callback
        // having run.
        controller_->RunUICallbackAndPostReply(
            base::Bind(
                [](Record* record, HWND) {
                  record->Add("callback run");
                  return 7;
                },
                record_),
            base::ThreadTaskRunnerHandle::Get(),
            base::Bind(
                [](Record* record, int result) {
                  record->Add("reply " + base::IntToString(result));
                },
                record_));
        break;
      case Step::kFolder:
        // Goes to the Settings directly, and the controller learns of it as their observer.
        // FakeRunner::Start freezes the Settings, so rows that choose a folder after a start do so
        // once the error has been handled.
        settings_->SetInstallFolder(temp_.AppendASCII(step.text));
        break;
      case Step::kAwaitStatus:
        // The Status may have been applied during the rounds before this step. Waiting then would
        // last until the watchdog, as no further report would come.
        if (!settings_->status_pending())
          break;
        // OnPathChanged clears this and resumes the script.
        waiting_for_status_ = true;
        return false;
      case Step::kAwaitError:
        // Delayed tasks of one delay run in the order they were posted:
        // this one comes after the controller's.
        base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
            FROM_HERE,
            base::Bind(&ScriptDriver::Settle, weak_factory_.GetWeakPtr()),
            Controller::kPendingErrorDelay);
        // The delayed Settle resumes the script, so the steps after this one see the error page
        // already shown or dropped.
        return false;
    }
    return true;
  }

  // Not owned; Check declares the controller before the driver, so it is destroyed after it.
  Controller* controller_;
  Settings* settings_;
  const std::vector<Step> script_;
  Record* record_;
  const base::FilePath temp_;
  // The next step to play; equal to the script's size once all have been played.
  size_t index_ = 0;
  // Passes through the task queue still to go before the next step.
  int rounds_ = 0;
  bool waiting_for_status_ = false;
  // Set once by Finish; from then on Next plays nothing more.
  bool finished_ = false;
  // Declared last, so the weak pointers become invalid before the other fields are destroyed.
  base::WeakPtrFactory<ScriptDriver> weak_factory_;
};

// Not valid JSON text, so no value written as JSON can equal it.
const char kAbsent[] = "(absent)";

// One rule of the controller: a machine, a script of events and what the
// window, the fetcher, the runner, the log and the statistics show.
struct Row {
  // Shown with each failure of the row through SCOPED_TRACE.
  const char* name;
  // Written as {} for the default machine; a row names only the fields that differ.
  Setup setup;
  std::vector<Step> script;
  // Calls that must be seen in this order (others may come between).
  std::vector<std::string> calls;
  // Prefixes of calls that must not be seen.
  std::vector<std::string> never;
  // How often a call is seen.
  std::vector<std::pair<std::string, int>> counts;
  // Pieces of text that the captured log must contain, in no particular order.
  std::vector<std::string> logs;
  // Pieces of text that the log must not contain.
  std::vector<std::string> no_logs;
  // Values of the sent statistics as JSON text, or kAbsent.
  std::vector<std::pair<std::string, std::string>> stats;
  // What Run must return.
  bool success;
};

// Runs the rows on real Settings over folders made on disk, so the operation and the flags follow
// from what the Settings find there rather than being set by hand.
class InstallerUIControllerTest : public test::SettingsTest {
 protected:
  // A new collector for each run.
  void StartCollector() {
    // Destroys the earlier row's collector before the next one starts, so two never run side by
    // side.
    collector_.reset();
    collector_ = std::make_unique<test::StatsCollector>();
    ASSERT_TRUE(collector_->Start());
  }

  // Takes one row from an emptied machine to the collected statistics. The order matters: the
  // folders, switches and privileges must be in place before the Settings look at them, and the
  // controller must be gone before its record is compared.
  void Check(const Row& row) {
    SCOPED_TRACE(row.name);
    StartCollector();
    // "allusers" is given as "0" too, so that no row inherits the answer of the row before; the
    // assertion on ALL_USERS_FLAG below confirms it.
    SetSwitches({{"allusers", row.setup.all_users ? L"1" : L"0"},
                 {"enable-installer-stats", L"1"},
                 {kLocalStatsServerSwitch, L""}});
    // The 32-bit installation is one for all users in the program files, so its rows run as an
    // administrator as well.
    privileges_.admin = row.setup.all_users || row.setup.existing_32_bit;
    // FollowsItsRules builds the same path for its expected calls.
    const base::FilePath installation_32_bit = program_files_x86().Append(
        base::UTF8ToWide(GetVisibleProductNameWithChannel()));
    const base::FilePath install_folder = temp().Append(L"Zorvi");
    // Nothing of an earlier row's machine stays.
    ASSERT_TRUE(base::DeleteFile(installation_32_bit, /*recursive=*/true));
    // DeleteFile also succeeds when the folder is not there, so the first row passes here.
    ASSERT_TRUE(base::DeleteFile(install_folder, /*recursive=*/true));
    if (row.setup.existing_32_bit) {
      // An all-users installation whose program is marked as an i386 one, which makes the Settings
      // raise REPLACE_32_BIT_WITH_64_BIT.
      InstallLog log;
      log.all_users = true;
      MakeInstallation(installation_32_bit, log, IMAGE_FILE_MACHINE_I386);
    }
    // What is uninstalled: an installation for the current user.
    if (row.setup.uninstall) {
      // The log names the folder it lies in and no all-users mode, to agree with the row's
      // all_users being false.
      InstallLog log;
      log.all_users = false;
      log.path = install_folder;
      log.version = "1.0.0.0";
      MakeInstallation(install_folder, log);
    }
    // An uninstallation starts at the running program's folder.
    std::unique_ptr<Settings> settings =
        MakeSettings(row.setup.uninstall ? base::FilePath() : install_folder,
                     row.setup.uninstall);
    if (row.setup.uninstall) {
      // Moves the Settings from the running program's folder to the installation just made and
      // waits, so the Status is known when the controller starts.
      settings->SetInstallFolder(install_folder);
      WaitForStatus(settings.get());
    }
    // These three checks stop a row whose machine did not come out as meant, before it can fail in
    // a way that looks like the controller's doing.
    ASSERT_EQ(row.setup.uninstall ? OPERATION_UNINSTALL : OPERATION_INSTALL,
              settings->operation());
    ASSERT_EQ(row.setup.all_users, settings->GetFlag(ALL_USERS_FLAG));
    ASSERT_EQ(row.setup.existing_32_bit,
              settings->GetFlag(REPLACE_32_BIT_WITH_64_BIT));

    // Any file that surely exists will do for the reader, and the test program is one; what the
    // fetcher reports is decided by the script, not by this file.
    base::FilePath own_exe;
    ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &own_exe));
    PayloadReader payload(own_exe);
    const base::FilePath download_folder = temp().Append(L"download");
    // The rows share this folder, and CreateDirectory accepts an existing one. Each run must
    // therefore give up its lock there, or the next Run would return false at once.
    ASSERT_TRUE(base::CreateDirectory(download_folder));

    // Declared before the controller and the fakes, which write into it until they are destroyed.
    Record record;
    bool success;
    // Captures from here on only, so messages from making the Settings cannot satisfy or break a
    // row's log expectations.
    base::ScopedLogCapture log(logging::LOG_INFO);
    {
      // The block ends before the comparisons, so calls made during destruction, such as the
      // window's closing, are in the record.
      Controller controller(
          std::make_unique<FakeEnvironment>(row.setup, &record),
          std::make_unique<FakeWindowEnvironment>(row.setup, &record));
      // Declared after the controller, so it goes first, and before Run, so its first task is
      // already queued when the loop starts.
      ScriptDriver driver(&controller, settings.get(), row.script, &record,
                          temp());
      base::OneShotTimer watchdog;
      // Runs on the same loop as the script, so it ends a script that waits for something that
      // never comes, for example a Status, but not a blocked thread. The raw pointer holds because
      // the timer is destroyed before the driver.
      watchdog.Start(FROM_HERE, base::TimeDelta::FromSeconds(60),
                     base::Bind(
                         [](ScriptDriver* driver) {
                           ADD_FAILURE() << "The run did not end in time";
                           driver->Finish();
                         },
                         &driver));
      success =
          controller.Run(settings.get(), row.setup.fetcher ? &payload : nullptr,
                         download_folder, row.setup.run_immediately);
    }
    EXPECT_EQ(row.success, success);

    // In order, others between.
    size_t next = 0;
    for (const std::string& call : row.calls) {
      // Searches on from the last match, so an entry listed twice, like "phase 0" in the first
      // row, has to be recorded twice. When an entry is not found, the search has used up the
      // record and the row's later entries are reported as well.
      while (next < record.calls.size() && record.calls[next] != call)
        ++next;
      EXPECT_LT(next, record.calls.size())
          << "missing or out of order: " << call;
      ++next;
    }
    // A prefix covers a whole group: "error" forbids every error page, whatever its text.
    for (const std::string& call : record.calls) {
      for (const std::string& prefix : row.never)
        EXPECT_FALSE(
            base::StartsWith(call, prefix, base::CompareCase::SENSITIVE))
            << call;
    }
    for (const auto& count : row.counts) {
      // Compares the whole text, unlike the prefixes above.
      EXPECT_EQ(count.second, std::count(record.calls.begin(),
                                         record.calls.end(), count.first))
          << count.first;
    }
    for (const std::string& line : row.logs)
      EXPECT_TRUE(log.Contains(line)) << line;
    for (const std::string& line : row.no_logs)
      EXPECT_FALSE(log.Contains(line)) << line;
    // Prints the calls to help in reading a failure. HasFailure speaks for the whole test, so once
    // one row has failed the later rows print theirs too.
    if (HasFailure()) {
      for (const std::string& call : record.calls)
        LOG(INFO) << "call: " << call;
    }

    std::vector<std::unique_ptr<base::DictionaryValue>> documents =
        collector_->Stop();
    // Sent once, at the end.
    ASSERT_EQ(1u, documents.size());
    // Exactly one report is expected even when the window could not be made or the UI was
    // cancelled.
    const base::DictionaryValue& document = *documents[0];
    for (const auto& stat : row.stats) {
      const base::Value* value = nullptr;
      std::string text = kAbsent;
      // Get splits the key at its dots, so "ui.initial_installation_mode" is looked up inside the
      // dictionary "ui".
      if (document.Get(stat.first, &value)) {
        // Text values come out with their quotes and numbers without, which is why rows write
        // "\"installing\"" but "1".
        ASSERT_TRUE(base::JSONWriter::Write(*value, &text));
      }
      EXPECT_EQ(stat.second, text) << stat.first;
    }

    settings.reset();
  }

 private:
  std::unique_ptr<test::StatsCollector> collector_;
};

TEST_F(InstallerUIControllerTest, FollowsItsRules) {
  base::FilePath exe_folder;
  // A row without a fetcher expects the runner to be made for this folder instead of a download
  // folder.
  ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_folder));
  // The part of the full installer's URL that the controller adds; the space between the two names
  // is escaped as "%20".
  const std::string product_query =
      "product=" + GetProductName() + "%20" + GetStreamName();
  const base::FilePath installation_32_bit = program_files_x86().Append(
      base::UTF8ToWide(GetVisibleProductNameWithChannel()));
  // The button's text is quoted as the button shows it.
  const base::string16 vista_text =
      GetLocalizedString(IDS_INCOMPATIBLE_SYSTEM, L"Get full installer");

  // Failures of a running back end are written as Terminated(false), AwaitError(), since the page
  // comes only after kPendingErrorDelay. In the restart row the first start, three restarts
  // (kMaxFetchRestarts) and the one that Accept causes make five "fetcher start" calls; the fourth
  // failure starts nothing by itself. The offer rows show that a later error offers the full
  // installer only where the package is downloaded, while the Vista error offers it at once.
  const Row rows[] = {
      {"the phases and the progress of an installation",
       {},
       {Accept(), Status(FETCH_STARTED), Status(DOWNLOADING_PACKAGE),
        Status(UNPACKING_PACKAGE), TotalProgress(100), CurrentProgress(50),
        Status(DOWNLOADING_ADDITIONAL_FILES), TotalProgress(7),
        CurrentProgress(3), Status(PACKAGE_READY), TotalSteps(10), OneStep(),
        Success(), Terminated(true)},
       {"runner for C:\\temp\\zorvi_installer_1", "window", "phase 0",
        "fetcher start", "runner start", "progress 0 1303", "phase 0",
        "phase 1", "phase 2", "position 1101", "phase 3", "package ready",
        "phase 5", "position 1223", "position 1303", "runner stop",
        "send stats", "window closed"},
       {"error", "position 1201"},
       {{"send stats", 1}, {"runner start", 1}},
       {"Initializing controller with fetcher.", "Starting the package fetcher",
        "Package fetched successfully.", "Got tracking data from status.",
        "Tracking data actions done: package complete.",
        "Installer terminated successfully. Finishing.", "Sending stats",
        "Controller exiting"},
       {},
       {{"installation_success", "1"},
        {"failure_reason", kAbsent},
        {"run_immediately", "0"},
        {"ui.initial_installation_operation", "\"installing\""},
        {"installation_operation", "\"installing\""},
        {"installation_cancelled", kAbsent}},
       true},

      {"three background restarts, then a wait; Accept restarts the fetch",
       {},
       {Status(DOWNLOAD_FAILED), Status(DOWNLOAD_FAILED),
        Status(DOWNLOAD_FAILED), Status(DOWNLOAD_FAILED), Accept(),
        Status(PACKAGE_READY), Success(), Terminated(true)},
       {"fetcher start", "fetcher start", "fetcher start", "fetcher start",
        "runner start", "fetcher start", "package ready"},
       {"error"},
       {{"fetcher start", 5}},
       {"Restarting package fetching, 1 of 3",
        "Restarting package fetching, 2 of 3",
        "Restarting package fetching, 3 of 3",
        "Exceeded maximum number of fetcher retries, we won't retry until "
        "user decides to.",
        "Restarting fetching after background tries failed."},
       {"Restarting package fetching, 4 of 3"},
       {{"installation_success", "1"}},
       true},

      {"Accept before the Status is known is performed when it comes, once",
       {},
       {Folder("Other"), Together(Accept()), AwaitStatus(),
        Error(IDS_COPY_FILE_ERROR, "Disk full"), Terminated(false),
        AwaitError(), Folder("Third"), AwaitStatus(), Cancel()},
       {"runner start", "runner stop",
        ErrorCall(IDS_COPY_FILE_ERROR, false, "Disk full")},
       {},
       // A folder chosen after the error does not start the installation
       // again without a click.
       {{"runner start", 1}},
       {"Still waiting for status",
        "runimmediately set or Accept already clicked"},
       {},
       {{"installation_success", "0"},
        {"installation_cancelled", "1"},
        {"failure_reason", "\"Disk full\""}},
       false},

      {"the first error never offers the full installer, a later one does",
       {},
       {Status(REQUESTING_DOWNLOAD_URL), Accept(), Status(DOWNLOAD_FAILED),
        Terminated(false), AwaitError(), Accept(), Status(UNPACKING_FAILED),
        Terminated(false), AwaitError(), Cancel()},
       {"runner start", "runner stop",
        ErrorCall(IDS_DOWNLOAD_FAILED, false, "Fetcher error"), "runner start",
        "fetcher start", "runner stop",
        ErrorCall(IDS_PACKAGE_CORRUPTED, true, "Fetcher error")},
       {},
       {{"fetcher start", 2}},
       {"Package will be downloaded.", "Reporting fetcher error.",
        "Restarting fetching after background tries failed."},
       {},
       {{"installation_success", "0"}, {"failure_reason", "\"Fetcher error\""}},
       false},

      {"an error of an embedded package's installation offers nothing",
       {},
       {Accept(), Status(UNPACKING_PACKAGE), Status(PACKAGE_READY),
        Error(IDS_COPY_FILE_ERROR, "Copy failed"), Terminated(false),
        AwaitError(), Accept(), Error(IDS_COPY_FILE_ERROR, "Copy failed"),
        Terminated(false), AwaitError(), Cancel()},
       {ErrorCall(IDS_COPY_FILE_ERROR, false, "Copy failed"),
        ErrorCall(IDS_COPY_FILE_ERROR, false, "Copy failed")},
       {ErrorCall(IDS_COPY_FILE_ERROR, true, "Copy failed")},
       {},
       {},
       {},
       {{"installation_success", "0"}},
       false},

      {"a new folder after an error hands the package over again",
       {},
       {Status(PACKAGE_READY), Accept(), Error(IDS_COPY_FILE_ERROR, "Copy"),
        Terminated(false), AwaitError(), Folder("Other"), AwaitStatus(),
        Accept(), Success(), Terminated(true)},
       {"package ready", "runner start", "runner stop",
        ErrorCall(IDS_COPY_FILE_ERROR, false, "Copy"), "package ready",
        "runner start"},
       {},
       {{"package ready", 2}, {"runner start", 2}},
       {"Tracking data is ready for handling"},
       {},
       {{"installation_success", "1"}, {"failure_reason", kAbsent}},
       true},

      {"37063 on an all-users installation switches to the current user",
       {.all_users = true},
       {Accept(), Error(IDS_ELEVATION_FAILED, "Elevation refused"),
        Terminated(false), AwaitError(), Success(), Terminated(true)},
       {"runner start", "runner stop", "runner start"},
       {"error"},
       {{"runner start", 2}},
       {"Offering the user to switch to a Current User install"},
       {},
       {{"installation_success", "1"},
        {"failure_reason", kAbsent},
        {"ui.initial_installation_mode", "\"all_users\""},
        {"installation_mode", "\"current_user\""}},
       true},

      {"a back end that ends without a word gets the generic message",
       {},
       {Accept(), Terminated(false), AwaitError(), Cancel()},
       {"runner start", "runner stop",
        ErrorCall(IDS_INSTALL_ERROR, false, "Unreported installer error.")},
       {},
       {},
       {"Unreported installer error."},
       {},
       {{"installation_success", "0"},
        {"failure_reason", "\"Unreported installer error.\""}},
       false},

      {"a back end that cannot start shows its error at once",
       {.back_end = BackEnd::kFailsWithError},
       {Accept(), Cancel()},
       {"runner start",
        ErrorCall(IDS_ANOTHER_INSTALLER_RUNNING, false, "Cannot start")},
       {"progress"},
       {},
       {"Failed to run the backend. Show whatever error was reported"},
       {},
       {{"failure_reason", "\"Cannot start\""}},
       false},

      {"a back end that cannot start and says nothing gets a message",
       {.back_end = BackEnd::kFailsSilently},
       {Accept(), Cancel()},
       {"runner start",
        ErrorCall(IDS_INSTALL_ERROR, false, "Failed to run the backend")},
       {},
       {},
       {},
       {},
       {{"failure_reason", "\"Failed to run the backend\""}},
       false},

      {"an uninstallation runs from the executable's folder",
       {.fetcher = false,
        .uninstall = true,
        .back_end = BackEnd::kFailsSilently},
       {Accept(), Cancel()},
       {"runner for " + base::WideToUTF8(exe_folder.value()), "window",
        "phase 4", "package ready", "runner start",
        ErrorCall(IDS_UNINSTALL_ERROR, false, "Failed to run the backend")},
       {"fetcher start"},
       {},
       {"Initializing controller without fetcher.",
        "Tracking data is ready for handling"},
       {},
       {{"installation_operation", "\"uninstalling\""}},
       false},

      {"Windows Vista shows 37066 with the offer",
       {.version = base::win::VERSION_VISTA},
       {Accept(), FullPackage()},
       {"error " + base::WideToUTF8(vista_text) +
            " | offer 1 | This version of Zorvi doesn't support windows "
            "versions prior to Windows 7",
        "open http://example.com/full?" + product_query},
       {"runner start"},
       {},
       {"Obtaining full package",
        "Downloading full package with default browser"},
       {},
       {{"installation_cancelled", "2"}, {"installation_success", "0"}},
       false},

      {"the full installer through the old browser, the query extended",
       {.http_handler_ours = true,
        .branding_url = "http://example.com/full?os=windows"},
       {Accept(), Terminated(false), AwaitError(), FullPackage()},
       {"open %ProgramFiles%\\Internet Explorer\\iexplore.exe "
        "\"http://example.com/full?os=windows&" +
        product_query + "\""},
       {},
       {},
       {"Downloading full package with IE"},
       {},
       {{"installation_cancelled", "2"}},
       false},

      {"a processor without SSE2 gets a message box that ends the UI",
       {.sse2 = false},
       {},
       {"window", "phase 0",
        "message box " +
            base::WideToUTF8(GetLocalizedString(IDS_SSE2_REQUIRED)),
        "send stats"},
       {"fetcher start", "runner start"},
       {},
       {"SSE2 not supported by the computer"},
       {},
       {{"installation_cancelled", "1"}, {"installation_success", "0"}},
       false},

      {"the 32-bit browser still running",
       {.all_users = true, .existing_32_bit = true, .browser_running = true},
       {Accept(), Cancel()},
       {"process " + GetExeFileName() + " under " +
            base::WideToUTF8(installation_32_bit.value()),
        ErrorCall(IDS_CLOSE_BROWSER, false,
                  "Can't replace 32-bit version with 64-bit version when "
                  "32-bit versionis running.")},
       {"runner start"},
       {},
       {},
       {},
       {{"installation_cancelled", "1"}},
       false},

      {"the 32-bit browser not running",
       {.all_users = true, .existing_32_bit = true},
       {Accept(), Success(), Terminated(true)},
       {"process " + GetExeFileName() + " under " +
            base::WideToUTF8(installation_32_bit.value()),
        "runner start"},
       {"error"},
       {},
       {},
       {},
       {{"installation_success", "1"}},
       true},

      {"run immediately accepts without a click",
       {.run_immediately = true},
       {Status(PACKAGE_READY), Success(), Terminated(true)},
       {"runner start", "package ready", "send stats"},
       {},
       {},
       {"runimmediately set and status already fetched."},
       {},
       {{"run_immediately", "1"}, {"installation_success", "1"}},
       true},

      {"fetcher UI requests: stored, run at once, refused at the end",
       {},
       {UIRequest(), Accept(), UIRequest(), Cancel(), UIRequest()},
       {"runner start", "callback run", "reply 7", "callback run", "reply 7",
        "send stats", "reply 1223"},
       {},
       {{"callback run", 2}},
       {"Store callback information for later.",
        "Running pending fetcher callback.", "Run the callback at once.",
        "UI has been terminated already."},
       {},
       {{"installation_cancelled", "1"}},
       false},

      {"a stored fetcher UI request is refused when the UI ends",
       {},
       {UIRequest(), Cancel()},
       {"send stats", "reply 1223"},
       {"callback run"},
       {},
       {},
       {},
       {{"installation_cancelled", "1"}},
       false},

      {"a pending error after the UI's end is left alone",
       {},
       {Accept(), Terminated(false), Together(Cancel()), AwaitError()},
       {"runner start", "runner stop", "send stats"},
       {"error"},
       {},
       {"Pending error not shown: the UI has ended"},
       {"Handling pending error"},
       {{"installation_cancelled", "1"}, {"installation_success", "0"}},
       false},

      {"a window that cannot be made ends the run",
       {.window_fails = true},
       {},
       {"send stats"},
       {"fetcher start", "runner start"},
       {},
       {"Could not initialize installer window"},
       {},
       {{"installation_success", "0"},
        {"failure_reason", "\"Could not initialize installer window\""}},
       false},
  };
  // An ASSERT that fails in Check leaves only that row; the loop goes on with the next.
  for (const Row& row : rows)
    Check(row);
}

// The back end's messages and the exit of its process in the orders they
// may come; the statistics are still being sent for every step after the
// UI's end. The result is the outcome that the report carries.
TEST_F(InstallerUIControllerTest, ReturnsTheOutcomeItReported) {
  // The exit decides, not the messages before it: Success() followed by Terminated(false) is a
  // failure with the generic message, and an error followed by Terminated(true) is a success
  // without a "failure_reason". Once a cancel has ended the UI, even a success with exit 0 leaves
  // "installation_success" at 0 and the result false.
  const Row rows[] = {
      {"success, then a failed exit",
       {},
       {Accept(), Success(), Terminated(false), AwaitError(), Cancel()},
       {"runner start",
        ErrorCall(IDS_INSTALL_ERROR, false, "Unreported installer error.")},
       {},
       {},
       {},
       {},
       {{"installation_success", "0"}},
       false},

      {"an error, then exit 0",
       {},
       {Accept(), Error(IDS_COPY_FILE_ERROR, "Disk full"), Terminated(true)},
       {"runner start", "send stats"},
       {"error"},
       {},
       {"Installer terminated successfully. Finishing."},
       {},
       {{"installation_success", "1"}, {"failure_reason", kAbsent}},
       true},

      {"exit 0 alone",
       {},
       {Accept(), Terminated(true)},
       {"runner start", "send stats"},
       {"error"},
       {},
       {},
       {},
       {{"installation_success", "1"}},
       true},

      {"success and exit 0 while the report of a cancel is sent",
       {},
       {Accept(), Cancel(), Success(), Terminated(true)},
       {"runner start", "send stats"},
       {},
       {},
       {"UI already terminated"},
       {"Installer terminated successfully. Finishing."},
       {{"installation_success", "0"}, {"installation_cancelled", "1"}},
       false},
  };
  for (const Row& row : rows)
    Check(row);
}

// Stopping an attempt makes its other parts fail in turn, in whatever order
// the processes run: the page and the report show the error that ended the
// attempt, the ones after it are only logged, and the next attempt starts
// afresh.
TEST_F(InstallerUIControllerTest, ShowsTheErrorThatEndedTheAttempt) {
  // The detail of an error that only follows from the fetcher's failure; it may appear in the log
  // but not on the page.
  const char kEventGone[] =
      "Failed to open a handle to the package ready event";
  // The start of the log line for an error that comes after the attempt has failed; its detail
  // follows. Where a row lists it alone in its forbidden log lines, no such error may have been
  // logged at all.
  const std::string kNotShown = "after the attempt has failed, not shown: ";
  // In the row with the late report, the unreported failure is already pending when "Late" arrives
  // in the same task, so it keeps its place although no page has been shown yet. In the last row a
  // report between the two attempts still belongs to the first; the second Accept clears the
  // failed state, so "Disk full" is shown and recorded instead of the fetcher's error.
  const Row rows[] = {
      {"the fetcher, then the back end it stopped",
       {},
       {Accept(), Status(DOWNLOAD_FAILED), Error(IDS_INSTALL_ERROR, kEventGone),
        Terminated(false), AwaitError(), Cancel()},
       {"runner start", "runner stop",
        ErrorCall(IDS_DOWNLOAD_FAILED, false, "Fetcher error")},
       {"error " + base::WideToUTF8(GetLocalizedString(IDS_INSTALL_ERROR))},
       {},
       {kNotShown + kEventGone},
       {},
       {{"failure_reason", "\"Fetcher error\""}, {"installation_success", "0"}},
       false},

      {"the back end, then the fetch that went on",
       {},
       {Accept(), Error(IDS_COPY_FILE_ERROR, "Disk full"),
        Status(DOWNLOAD_FAILED), Terminated(false), AwaitError(), Cancel()},
       {"runner start", "runner stop",
        ErrorCall(IDS_COPY_FILE_ERROR, false, "Disk full")},
       {"error " + base::WideToUTF8(GetLocalizedString(IDS_DOWNLOAD_FAILED))},
       {},
       {kNotShown + "Fetcher error"},
       {},
       {{"failure_reason", "\"Disk full\""}},
       false},

      {"the back end twice: its interruption follows its error",
       {},
       {Accept(), Error(IDS_COPY_FILE_ERROR, "Disk full"),
        Error(IDS_INSTALL_ERROR, "Installation interrupted"), Terminated(false),
        AwaitError(), Cancel()},
       {ErrorCall(IDS_COPY_FILE_ERROR, false, "Disk full")},
       {"error " + base::WideToUTF8(GetLocalizedString(IDS_INSTALL_ERROR))},
       {},
       {kNotShown + "Installation interrupted"},
       {},
       {{"failure_reason", "\"Disk full\""}},
       false},

      {"the fetcher alone",
       {},
       {Accept(), Status(DOWNLOAD_FAILED), Terminated(false), AwaitError(),
        Cancel()},
       {ErrorCall(IDS_DOWNLOAD_FAILED, false, "Fetcher error")},
       {},
       {},
       {},
       {"Unreported installer error.", kNotShown},
       {{"failure_reason", "\"Fetcher error\""}},
       false},

      {"the back end alone",
       {},
       {Accept(), Error(IDS_COPY_FILE_ERROR, "Disk full"), Terminated(false),
        AwaitError(), Cancel()},
       {ErrorCall(IDS_COPY_FILE_ERROR, false, "Disk full")},
       {},
       {},
       {},
       {kNotShown},
       {{"failure_reason", "\"Disk full\""}},
       false},

      {"a back end that ends without a word, then a late report",
       {},
       {Accept(), Terminated(false),
        Together(Error(IDS_COPY_FILE_ERROR, "Late")), AwaitError(), Cancel()},
       {ErrorCall(IDS_INSTALL_ERROR, false, "Unreported installer error.")},
       {ErrorCall(IDS_COPY_FILE_ERROR, false, "Late")},
       {},
       {kNotShown + "Late"},
       {},
       {{"failure_reason", "\"Unreported installer error.\""}},
       false},

      {"Try Again starts afresh: a late error of the first attempt is not "
       "the second one's",
       {},
       {Accept(), Status(DOWNLOAD_FAILED), Error(IDS_INSTALL_ERROR, kEventGone),
        Terminated(false), AwaitError(),
        Error(IDS_INSTALL_ERROR, "Late report"), Accept(),
        Error(IDS_COPY_FILE_ERROR, "Disk full"), Terminated(false),
        AwaitError(), Cancel()},
       {"runner start", ErrorCall(IDS_DOWNLOAD_FAILED, false, "Fetcher error"),
        "runner start", ErrorCall(IDS_COPY_FILE_ERROR, true, "Disk full")},
       {"error " + base::WideToUTF8(GetLocalizedString(IDS_INSTALL_ERROR))},
       {{"runner start", 2}},
       {kNotShown + kEventGone, kNotShown + "Late report"},
       {"An error is pending. Show it first."},
       {{"failure_reason", "\"Disk full\""}},
       false},
  };
  for (const Row& row : rows)
    Check(row);
}

// The product's look for the 32-bit browser, with this test program in its
// place: found under its own folder, not under another one or one whose
// name only begins like its folder.
TEST(InstallerUIControllerEnvironmentTest, FindsAProcessUnderItsFolder) {
  // This program is certain to be running while the test looks for it.
  base::FilePath exe;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &exe));
  const base::FilePath folder = exe.DirName();
  // The name and the folder match in any letter case, a folder further up counts, and a trailing
  // backslash changes nothing. The case with the last character cut off guards against plain text
  // comparison: for a program in C:\out\bin the folder C:\out\bi begins its path but does not
  // contain it.
  const struct {
    base::string16 name;
    base::FilePath folder;
    bool found;
  } cases[] = {
      {exe.BaseName().value(), folder, true},
      {base::ToUpperASCII(exe.BaseName().value()), folder, true},
      {exe.BaseName().value(), folder.DirName(), true},
      {exe.BaseName().value(),
       base::FilePath(base::ToUpperASCII(folder.value()) + L"\\"), true},
      {exe.BaseName().value(), folder.Append(L"sub"), false},
      {exe.BaseName().value(),
       base::FilePath(folder.value().substr(0, folder.value().size() - 1)),
       false},
      {L"no_such_program.exe", folder, false},
  };
  std::unique_ptr<Controller::WindowEnvironment> environment =
      Controller::CreateProductWindowEnvironment();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + L" under " + c.folder.value());
    EXPECT_EQ(c.found, environment->IsProcessRunningUnder(c.name, c.folder));
  }
}

TEST(InstallerUIControllerLockTest, ASecondUIFindsTheFirstOwner) {
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  base::win::ScopedHandle first_lock;
  // The thread's own id means that the lock file was created by this call.
  ASSERT_EQ(::GetCurrentThreadId(),
            Controller::AcquireUILock(folder.GetPath(), &first_lock));
  ASSERT_TRUE(first_lock.IsValid());
  EXPECT_TRUE(base::PathExists(folder.GetPath().Append(L"installer.lck")));

  // The starting values are the opposite of what is expected, so the checks fail if the thread
  // does not set them.
  DWORD second_owner = 0;
  bool second_locked = true;
  // Needs another thread: the owner is told by its thread id, and on one thread the owner's and
  // the caller's would be the same.
  std::thread second([&] {
    base::win::ScopedHandle second_lock;
    second_owner = Controller::AcquireUILock(folder.GetPath(), &second_lock);
    second_locked = second_lock.IsValid();
  });
  // After the join the results can be read without further synchronization.
  second.join();
  EXPECT_EQ(::GetCurrentThreadId(), second_owner);
  EXPECT_FALSE(second_locked);

  // The lock goes with its handle; the next UI owns the folder.
  first_lock.Close();
  // The file is deleted by closing the handle; nothing else removes it here.
  EXPECT_FALSE(base::PathExists(folder.GetPath().Append(L"installer.lck")));
  DWORD third_id = 0;
  // Reuses the second thread's variables, which now have to change to the new owner and to true.
  std::thread third([&] {
    // Kept for the comparison after the thread has ended, when its id can no longer be asked for.
    third_id = ::GetCurrentThreadId();
    base::win::ScopedHandle third_lock;
    second_owner = Controller::AcquireUILock(folder.GetPath(), &third_lock);
    second_locked = third_lock.IsValid();
  });
  third.join();
  EXPECT_EQ(third_id, second_owner);
  EXPECT_TRUE(second_locked);
}

// Every pair of phases: the moves of the table, and no other.
TEST(UIPhaseTest, AllowsOnlyTheMovesOfItsTable) {
  // All six phases; a new one has to be added here, or its moves go untested.
  const UIPhase phases[] = {
      UIPhase::kStarting,   UIPhase::kChoosing, UIPhase::kAwaitingStatus,
      UIPhase::kInstalling, UIPhase::kEnded,    UIPhase::kEndedInstalling,
  };
  // Ten of the 36 pairs are allowed. The two ended phases start none of them, being final, and
  // kInstalling ends only in kEndedInstalling, never in kEnded.
  const std::vector<std::pair<UIPhase, UIPhase>> allowed = {
      // The window is there, or could not be made.
      {UIPhase::kStarting, UIPhase::kChoosing},
      {UIPhase::kStarting, UIPhase::kEnded},
      // Accept, before or once the Status is known; the end.
      {UIPhase::kChoosing, UIPhase::kAwaitingStatus},
      {UIPhase::kChoosing, UIPhase::kInstalling},
      {UIPhase::kChoosing, UIPhase::kEnded},
      // The Status came: the Accept is performed, or refused at once.
      {UIPhase::kAwaitingStatus, UIPhase::kChoosing},
      {UIPhase::kAwaitingStatus, UIPhase::kInstalling},
      {UIPhase::kAwaitingStatus, UIPhase::kEnded},
      // An error ends the attempt; the end keeps that the back end ran.
      {UIPhase::kInstalling, UIPhase::kChoosing},
      {UIPhase::kInstalling, UIPhase::kEndedInstalling},
  };
  for (UIPhase from : phases) {
    for (UIPhase to : phases) {
      // The pairs with equal phases are tried as well and are expected to be refused, since
      // staying is not a move.
      const bool expected =
          std::find(allowed.begin(), allowed.end(), std::make_pair(from, to)) !=
          allowed.end();
      EXPECT_EQ(expected, IsUIPhaseTransitionAllowed(from, to))
          << UIPhaseName(from) << " -> " << UIPhaseName(to);
    }
  }
}

TEST(WithoutMnemonicsTest, DropsTheShortcutMarks) {
  // "&&" becomes one "&", a single "&" before a letter goes, and one at the very end stays because
  // there is no letter for it to mark.
  const struct {
    const wchar_t* text;
    const wchar_t* shown;
  } cases[] = {
      {L"Get &full installer", L"Get full installer"},
      {L"&Retry", L"Retry"},
      {L"Save && exit", L"Save & exit"},
      {L"Ends with &", L"Ends with &"},
      {L"no marks", L"no marks"},
      {L"", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.shown, WithoutMnemonics(c.text)) << c.text;
}

}  // namespace
}  // namespace installer
