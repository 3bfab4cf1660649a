// The interactive installer end to end: the real setup executable started
// on the test display without "--silent", its window found and driven from
// this process through the controls' own messages as a user's clicks and
// choices would drive it, and what it shows read back; then the machine and
// the statistics it sent compared with what the silent road leaves.

#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/process/process.h"
#include "base/strings/string16.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/test_source_root.h"
#include "base/time/time.h"
#include "base/values.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/installer_features.h"
#include "desktop/windows/installer/installer_modes.h"
#include "desktop/windows/installer/installer_stats_sender.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/test/fake_package_maker.h"
#include "desktop/windows/installer/setup/resource_ids.h"
#include "desktop/windows/installer/test/installation_test_fixture.h"
#include "desktop/windows/installer/test/screenshot.h"
#include "desktop/windows/installer/wininet/test/loopback_server.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

using test::ExpectOneReport;
using test::FindMessage;
using test::kRunBoundSeconds;
using test::ProcessJobs;
using test::ReportExpectation;
using test::SystemTimeAsReported;

// Between two looks at a window that the test waits for: the wait is on the
// setup process, so that its end is seen at once.
constexpr DWORD kPollMilliseconds = 20;

// What the pages of the window show, by a control that only that page (of
// those the test meets) shows.
enum class Page { kWelcome, kOptions, kProgress, kError, kUninstall, kNone };

const char* PageName(Page page) {
  switch (page) {
    case Page::kWelcome:
      return "WELCOME";
    case Page::kOptions:
      return "OPTIONS";
    case Page::kProgress:
      return "PROGRESS";
    case Page::kError:
      return "ERROR";
    case Page::kUninstall:
      return "UNINSTALL";
    case Page::kNone:
      break;
  }
  return "none";
}

// The controls whose state a failure report lists.
const int kReportedControls[] = {
    IDC_OPTIONS_BUTTON,   IDC_ACCEPT_BUTTON,    IDC_BACK_BUTTON,
    IDC_CANCEL_BUTTON,    IDC_TRY_AGAIN_BUTTON, IDC_FULL_INSTALLER_BUTTON,
    IDC_UNINSTALL_BUTTON, IDC_DELETE_USER_DATA, IDC_STATUS_TEXT,
    IDC_PROGRESS_BAR,     IDC_INSTALL_FAILED,   IDC_LANGUAGE_BOX,
    IDC_INSTALL_MODE_BOX, IDC_FOLDER_BOX,       IDC_INVALID_FOLDER};

// The setup executable's window seen and driven from this process. The
// window belongs to another process: every message goes through the
// system's marshalling, sent with a bound so that a hung window fails the
// test instead of hanging it, or posted where the window opens a modal box
// in answer.
class SetupWindow {
 public:
  // |pid| names the setup process; the window holds a handle of its own.
  SetupWindow(base::ProcessId pid,
              const base::FilePath& log_folder,
              const std::string& test_name)
      : process_(base::Process::Open(pid)),
        log_folder_(log_folder),
        test_name_(test_name) {
    EXPECT_TRUE(process_.IsValid());
  }

  HWND dialog() const { return dialog_; }

  // Waits until |condition| holds; false (with what the window and the
  // logs show) when it does not within the bound or the process ends first.
  [[nodiscard]] bool WaitUntil(const std::function<bool()>& condition,
                               const std::string& what) {
    const base::TimeTicks deadline =
        base::TimeTicks::Now() + base::TimeDelta::FromSeconds(kRunBoundSeconds);
    for (;;) {
      if (condition())
        return true;
      const bool ended =
          ::WaitForSingleObject(process_.Handle(), kPollMilliseconds) ==
          WAIT_OBJECT_0;
      if (ended && condition())
        return true;
      if (ended || base::TimeTicks::Now() > deadline) {
        ADD_FAILURE() << "Waiting for " << what << ": "
                      << (ended ? "the setup process ended" : "timed out")
                      << "\n"
                      << Describe();
        return false;
      }
    }
  }

  // Waits for the process's main dialog, shown.
  [[nodiscard]] bool WaitForDialog() {
    return WaitUntil(
        [this] {
          dialog_ = FindTopLevel(/*main_dialog=*/true);
          return dialog_ && ::IsWindowVisible(dialog_);
        },
        "the installer's dialog");
  }

  // Waits until the window shows |page| with its controls ready: on the
  // welcome page, once the folder's status is known, Accept is enabled.
  [[nodiscard]] bool WaitForPage(Page page) {
    return WaitUntil(
        [this, page] {
          return ShownPage() == page &&
                 (page != Page::kWelcome || Enabled(IDC_ACCEPT_BUTTON));
        },
        std::string("the page ") + PageName(page));
  }

  // The page the window shows now.
  Page ShownPage() const {
    if (!dialog_ || !::IsWindow(dialog_))
      return Page::kNone;
    HWND options = OptionsDialog();
    if (options && ::IsWindowVisible(options))
      return Page::kOptions;
    const std::pair<int, Page> kMarks[] = {
        {IDC_TRY_AGAIN_BUTTON, Page::kError},
        {IDC_PROGRESS_BAR, Page::kProgress},
        {IDC_UNINSTALL_BUTTON, Page::kUninstall},
        {IDC_OPTIONS_BUTTON, Page::kWelcome}};
    for (const auto& mark : kMarks) {
      if (Shows(mark.first))
        return mark.second;
    }
    return Page::kNone;
  }

  HWND OptionsDialog() const {
    return ::FindWindowExW(dialog_, nullptr, L"#32770", nullptr);
  }

  // A control of the main dialog or of the options dialog.
  HWND Control(int id) const {
    if (!dialog_)
      return nullptr;
    HWND control = ::GetDlgItem(dialog_, id);
    if (!control) {
      if (HWND options = OptionsDialog())
        control = ::GetDlgItem(options, id);
    }
    return control;
  }

  bool Shows(int id) const {
    HWND control = Control(id);
    return control && ::IsWindowVisible(control);
  }

  bool Enabled(int id) const {
    HWND control = Control(id);
    return control && ::IsWindowEnabled(control);
  }

  base::string16 Text(int id) const { return WindowText(Control(id)); }

  static base::string16 WindowText(HWND window) {
    if (!window)
      return base::string16();
    DWORD_PTR length = 0;
    if (!Send(window, WM_GETTEXTLENGTH, 0, 0, &length) || length == 0)
      return base::string16();
    base::string16 text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!Send(window, WM_GETTEXT, text.size(),
              reinterpret_cast<LPARAM>(&text[0]), &copied)) {
      return base::string16();
    }
    text.resize(std::min<size_t>(copied, length));
    return text;
  }

  bool Checked(int id) const {
    DWORD_PTR state = 0;
    return Send(Control(id), BM_GETCHECK, 0, 0, &state) && state == BST_CHECKED;
  }

  // The selected item of the combo box |id|; -1 when none.
  int Selection(int id) const {
    DWORD_PTR item = 0;
    return Send(Control(id), CB_GETCURSEL, 0, 0, &item)
               ? static_cast<int>(static_cast<LRESULT>(item))
               : -1;
  }

  // The item of the combo box |id| whose text is |text|; -1 when none.
  int FindItem(int id, const base::string16& text) const {
    HWND box = Control(id);
    DWORD_PTR count = 0;
    if (!Send(box, CB_GETCOUNT, 0, 0, &count))
      return -1;
    for (int item = 0; item < static_cast<int>(count); ++item) {
      DWORD_PTR length = 0;
      if (!Send(box, CB_GETLBTEXTLEN, item, 0, &length))
        continue;
      base::string16 item_text(length + 1, L'\0');
      if (Send(box, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(&item_text[0]),
               &length)) {
        item_text.resize(length);
        if (item_text == text)
          return item;
      }
    }
    return -1;
  }

  // A click on the button |id|: posted, as the window may answer it with a
  // modal box.
  void Click(int id) const {
    HWND button = Control(id);
    EXPECT_TRUE(button && ::PostMessageW(button, BM_CLICK, 0, 0))
        << "button " << id;
  }

  // The user picks item |index| of the combo box |id|: the box selects it,
  // and its dialog hears of the change as it does from the list.
  void Select(int id, int index) const {
    HWND box = Control(id);
    DWORD_PTR result = 0;
    EXPECT_TRUE(Send(box, CB_SETCURSEL, index, 0, &result)) << id;
    EXPECT_TRUE(Send(::GetParent(box), WM_COMMAND,
                     MAKEWPARAM(id, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(box), &result))
        << id;
  }

  // The user selects the whole text of the combo box |id| and types |text|
  // over it, one key at a time into the box's edit field: each key is a
  // change the window hears of, and the folder's Status may come back
  // between two keys.
  void Type(int id, const base::string16& text) const {
    HWND box = Control(id);
    HWND edit = box ? ::FindWindowExW(box, nullptr, L"Edit", nullptr) : nullptr;
    ASSERT_TRUE(edit) << id;
    DWORD_PTR result = 0;
    EXPECT_TRUE(Send(box, CB_SETEDITSEL, 0, MAKELPARAM(0, -1), &result)) << id;
    for (wchar_t character : text)
      EXPECT_TRUE(Send(edit, WM_CHAR, character, 1, &result)) << id;
  }

  // Whether the edit field of the combo box |id| shows |text| with the
  // caret after it and nothing selected.
  bool ShowsTyped(int id, const base::string16& text) const {
    DWORD_PTR selection = 0;
    return Text(id) == text &&
           Send(Control(id), CB_GETEDITSEL, 0, 0, &selection) &&
           LOWORD(selection) == text.size() && HIWORD(selection) == text.size();
  }

  // The user closes the window from its title bar.
  void Close() const { EXPECT_TRUE(::PostMessageW(dialog_, WM_CLOSE, 0, 0)); }

  // Waits for the message box that the dialog opened and answers it with
  // its button |button|; the box's text, empty when there was none.
  base::string16 AnswerMessageBox(int button, const std::string& step) {
    HWND box = nullptr;
    if (!WaitUntil(
            [this, &box] {
              box = FindTopLevel(/*main_dialog=*/false);
              return box && ::IsWindowVisible(box) &&
                     ::GetDlgItem(box, IDYES) && ::GetDlgItem(box, IDNO);
            },
            "the question box")) {
      return base::string16();
    }
    base::string16 text;
    for (HWND child = ::GetWindow(box, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      wchar_t class_name[16] = {};
      ::GetClassNameW(child, class_name, arraysize(class_name));
      if (base::EqualsCaseInsensitiveASCII(base::string16(class_name),
                                           L"Static")) {
        text += WindowText(child);
      }
    }
    Screenshot(box, step);
    HWND answer = ::GetDlgItem(box, button);
    EXPECT_TRUE(::PostMessageW(answer, BM_CLICK, 0, 0));
    EXPECT_TRUE(WaitUntil([box] { return !::IsWindow(box); },
                          "the question box to close"));
    return text;
  }

  // Saves what the main dialog shows as e2e_<test>_<step>.png.
  void Screenshot(const std::string& step) const { Screenshot(dialog_, step); }

  void Screenshot(HWND window, const std::string& step) const {
    const base::FilePath folder = test::ScreenshotFolder();
    if (folder.empty() || !window)
      return;
    ASSERT_TRUE(base::CreateDirectory(folder));
    EXPECT_TRUE(test::SaveScreenshot(
        window, folder.Append(base::UTF8ToWide("e2e_" + test_name_ + "_" +
                                               step + ".png"))))
        << step;
  }

  // What the window shows and what the run logged, for a failure.
  std::string Describe() const {
    std::string text = "The window shows the page " +
                       std::string(PageName(ShownPage())) + "\n";
    for (int id : kReportedControls) {
      HWND control = Control(id);
      if (!control)
        continue;
      text += "  control " + base::IntToString(id) +
              (::IsWindowVisible(control) ? " shown" : " hidden") +
              (::IsWindowEnabled(control) ? "" : " disabled") + " \"" +
              base::WideToUTF8(WindowText(control)) + "\"\n";
    }
    text += "The run's logs:\n";
    for (const std::vector<std::string>& file : test::ReadLogMessages(
             log_folder_.Append(GetInstallerTempFolderName()))) {
      for (const std::string& line : file)
        text += "  " + line + "\n";
    }
    return text;
  }

 private:
  static bool Send(HWND window,
                   UINT message,
                   WPARAM wparam,
                   LPARAM lparam,
                   DWORD_PTR* result) {
    return window && ::SendMessageTimeoutW(
                         window, message, wparam, lparam, SMTO_ABORTIFHUNG,
                         kRunBoundSeconds * 1000, result) != 0;
  }

  struct Search {
    DWORD pid;
    HWND owner;
    bool main_dialog;
    HWND found;
  };

  // The process's visible main dialog (the dialog with the Accept button),
  // or a dialog box that the main dialog owns.
  HWND FindTopLevel(bool main_dialog) const {
    Search search = {process_.Pid(), dialog_, main_dialog, nullptr};
    ::EnumWindows(&SetupWindow::Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  static BOOL CALLBACK Visit(HWND window, LPARAM data) {
    Search* search = reinterpret_cast<Search*>(data);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    wchar_t class_name[16] = {};
    ::GetClassNameW(window, class_name, arraysize(class_name));
    if (pid != search->pid || base::string16(class_name) != L"#32770")
      return TRUE;
    const bool is_main = ::GetDlgItem(window, IDC_ACCEPT_BUTTON) != nullptr;
    if (search->main_dialog
            ? is_main
            : !is_main && ::GetWindow(window, GW_OWNER) == search->owner) {
      search->found = window;
      return FALSE;
    }
    return TRUE;
  }

  const base::Process process_;
  const base::FilePath log_folder_;
  const std::string test_name_;
  HWND dialog_ = nullptr;
};

// The processes that run an executable named |name| (ASCII case ignored).
std::set<DWORD> ProcessesNamed(const base::string16& name) {
  std::set<DWORD> pids;
  base::win::ScopedHandle snapshot(
      ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  EXPECT_TRUE(snapshot.IsValid());
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
       more = ::Process32NextW(snapshot.Get(), &entry)) {
    if (base::EqualsCaseInsensitiveASCII(base::string16(entry.szExeFile),
                                         name)) {
      pids.insert(entry.th32ProcessID);
    }
  }
  return pids;
}

// The report's list "ui.page_sequence": each page's type and, where the user
// left it by an action, the action ("WELCOME:ACCEPT").
std::vector<std::string> PageSequence(const base::DictionaryValue& report) {
  std::vector<std::string> pages;
  const base::ListValue* sequence = nullptr;
  if (!report.GetList("ui.page_sequence", &sequence))
    return pages;
  for (size_t i = 0; i < sequence->GetSize(); ++i) {
    const base::DictionaryValue* page = nullptr;
    std::string type = "?";
    std::string action;
    if (sequence->GetDictionary(i, &page)) {
      page->GetString("page_type", &type);
      page->GetString("navigation_action", &action);
    }
    pages.push_back(action.empty() ? type : type + ":" + action);
  }
  return pages;
}

// The counter |name| of the page at |index| of the report's
// "ui.page_sequence"; -1 when there is none.
int PageCount(const base::DictionaryValue& report,
              size_t index,
              const char* name) {
  const base::ListValue* sequence = nullptr;
  const base::DictionaryValue* page = nullptr;
  int count = -1;
  if (report.GetList("ui.page_sequence", &sequence) &&
      sequence->GetDictionary(index, &page)) {
    page->GetInteger(name, &count);
  }
  return count;
}

class InstallerUIEndToEndTest : public test::UninstallTest {
 protected:
  void SetUp() override {
    test::UninstallTest::SetUp();
    // Every run but the uninstall's starts a setup executable of the payload
    // fixtures, which CTest names.
    if (base::GetTestFolderFromEnvironment(L"ZORVI_PAYLOAD_FIXTURES").empty())
      GTEST_SKIP() << "ZORVI_PAYLOAD_FIXTURES is not set";
    ASSERT_TRUE(collector_.Start(R"({"routes": {"/": [{"body": "ok"}]},)"
                                 R"( "max_requests": 10, "time_limit": 600})"));
    test_name_ =
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  void TearDown() override {
    // A window the test left open ends with the test.
    for (base::Process& process : processes_) {
      if (process.IsValid() &&
          !process.WaitForExitWithTimeout(base::TimeDelta(), nullptr)) {
        ADD_FAILURE() << "The setup process still ran";
        ::TerminateProcess(process.Handle(), /*uExitCode=*/1);
        process.WaitForExit(nullptr);
      }
    }
    window_.reset();
    test::UninstallTest::TearDown();
  }

  // The interactive run of |setup| with the choices of the silent road's
  // command line (the same folder, shortcuts and statistics to the test's
  // collector), its working files below |temp_folder|.
  base::CommandLine InteractiveCommandLine(const base::FilePath& setup,
                                           const base::FilePath& temp_folder) {
    const base::CommandLine silent =
        SilentSetupCommandLine(setup, temp_folder, collector_.port());
    base::CommandLine command_line(setup);
    for (const auto& entry : silent.GetSwitches()) {
      if (entry.first != "silent")
        command_line.AppendSwitchNative(entry.first, entry.second);
    }
    return command_line;
  }

  // Starts |command_line| with TMP and TEMP at |log_folder_|, in a job of
  // |jobs_| unless said, and waits for its dialog; the first start is the
  // window the test drives.
  [[nodiscard]] bool Start(const base::CommandLine& command_line,
                           bool in_job = true) {
    if (in_job) {
      processes_.push_back(LaunchWithTemp(&jobs_, command_line, log_folder_));
    } else {
      test::ScopedEnvironmentVariable tmp(L"TMP", log_folder_.value());
      test::ScopedEnvironmentVariable temp(L"TEMP", log_folder_.value());
      processes_.push_back(
          base::LaunchProcess(command_line, base::LaunchOptions()));
    }
    if (!processes_.back().IsValid())
      return false;
    if (!window_) {
      window_ = std::make_unique<SetupWindow>(processes_.back().Pid(),
                                              log_folder_, test_name_);
      return window_->WaitForDialog();
    }
    return true;
  }

  // Starts the setup executable that carries the sample package, for an
  // installation with the silent road's choices, and waits until the window
  // shows its welcome page, ready.
  [[nodiscard]] bool StartAtWelcome() {
    embedded_setup_ = CopyEmbeddedSetup();
    return !embedded_setup_.empty() &&
           Start(InteractiveCommandLine(embedded_setup_, log_folder_)) &&
           window_->WaitForPage(Page::kWelcome);
  }

  // Waits until every process the test started has ended; the exit code of
  // the first.
  int WaitForEnd() {
    EXPECT_TRUE(jobs_.WaitForAll()) << "The installer did not end\n"
                                    << window_->Describe();
    int exit_code = -1;
    EXPECT_TRUE(
        processes_[0].WaitForExitWithTimeout(base::TimeDelta(), &exit_code));
    return exit_code;
  }

  // The one report the run sent, checked as ExpectOneReport() checks the
  // silent road's.
  std::unique_ptr<base::DictionaryValue> Report(
      const ReportExpectation& expectation) {
    return ExpectOneReport(collector_.Stop(), expectation, start_time_,
                           SystemTimeAsReported());
  }

  // A setup executable without a package: a copy of the build's, named
  // as a download names it, with its library.
  base::FilePath CopyPlainSetup() {
    const base::FilePath folder = temp().Append(L"front end");
    EXPECT_TRUE(base::CreateDirectory(folder));
    for (const wchar_t* name : {L"installer.exe", L"zorvi.dll"}) {
      EXPECT_TRUE(base::internal::CopyFileUnsafe(
          base::GetTestBinDir().Append(name),
          folder.Append(base::string16(name) == L"installer.exe"
                            ? L"zorvi_setup.exe"
                            : name)));
    }
    return folder.Append(L"zorvi_setup.exe");
  }

  const std::string start_time_ = SystemTimeAsReported();
  LoopbackServer collector_;
  ProcessJobs jobs_;
  std::vector<base::Process> processes_;
  std::unique_ptr<SetupWindow> window_;
  std::string test_name_;
  base::FilePath embedded_setup_;
};

// WELCOME, Accept, PROGRESS, success: the machine as the silent road leaves
// it, and one report with the pages and the first settings.
TEST_F(InstallerUIEndToEndTest, InstallsFromTheEmbeddedPackage) {
  ASSERT_TRUE(StartAtWelcome());
  SetupWindow& window = *window_;
  EXPECT_EQ(GetLocalizedString(IDS_ACCEPT_AND_INSTALL),
            window.Text(IDC_ACCEPT_BUTTON));
  window.Screenshot("welcome");
  window.Click(IDC_ACCEPT_BUTTON);
  // The progress page, unless the installation has ended already.
  EXPECT_TRUE(window.WaitUntil(
      [&window] {
        return window.ShownPage() == Page::kProgress ||
               !::IsWindow(window.dialog());
      },
      "the progress page"));
  window.Screenshot("progress");
  EXPECT_EQ(0, WaitForEnd());

  std::unique_ptr<base::DictionaryValue> report = Report(ReportExpectation());
  EXPECT_EQ(std::vector<std::string>({"WELCOME:ACCEPT", "PROGRESS"}),
            PageSequence(*report));
  const base::DictionaryValue* welcome = nullptr;
  const base::ListValue* sequence = nullptr;
  ASSERT_TRUE(report->GetList("ui.page_sequence", &sequence));
  ASSERT_TRUE(sequence->GetDictionary(0, &welcome));
  // The click's time, in the run's clock, and the time since the run
  // started.
  std::string clicked;
  EXPECT_TRUE(welcome->GetString("navigation_time.time", &clicked));
  EXPECT_LE(start_time_, clicked);
  int elapsed = -1;
  EXPECT_TRUE(welcome->GetInteger("navigation_time.elapsed", &elapsed));
  EXPECT_LE(0, elapsed);
  int value = -1;
  EXPECT_TRUE(report->GetInteger("installation_success", &value));
  EXPECT_EQ(1, value);
  EXPECT_FALSE(report->HasKey("failure_reason"));
  // The settings as the window opened with them.
  std::string initial;
  EXPECT_TRUE(report->GetString("ui.initial_installation_mode", &initial));
  EXPECT_EQ("current_user", initial);
  EXPECT_TRUE(report->GetString("ui.initial_installation_operation", &initial));
  EXPECT_EQ("installing", initial);
  ExpectInstalled(log_folder_);
}

// The options page: another language turns the window's texts into it; a
// relative folder is refused until a valid one is typed; back on the
// welcome page, Accept installs.
TEST_F(InstallerUIEndToEndTest, OptionsChangeLanguageModeAndFolder) {
  ASSERT_TRUE(StartAtWelcome());
  SetupWindow& window = *window_;
  window.Click(IDC_OPTIONS_BUTTON);
  ASSERT_TRUE(window.WaitForPage(Page::kOptions));
  window.Screenshot("options");

  // A language the window does not show yet.
  base::string16 language = L"de";
  if (window.Text(IDC_ACCEPT_BUTTON) ==
      GetLocalizedStringForLanguage(language, IDS_ACCEPT_AND_INSTALL)) {
    language = L"fr";
  }
  const int item = window.FindItem(
      IDC_LANGUAGE_BOX,
      GetLocalizedStringForLanguage(language, IDS_LANGUAGE_NAME));
  ASSERT_LE(0, item) << window.Describe();
  window.Select(IDC_LANGUAGE_BOX, item);
  const base::string16 accept =
      GetLocalizedStringForLanguage(language, IDS_ACCEPT_AND_INSTALL);
  const base::string16 back = GetLocalizedStringForLanguage(language, IDS_BACK);
  EXPECT_TRUE(window.WaitUntil(
      [&] {
        return window.Text(IDC_ACCEPT_BUTTON) == accept &&
               window.Text(IDC_BACK_BUTTON) == back;
      },
      "the texts of the language " + base::WideToUTF8(language)));
  window.Screenshot("language");

  // Standalone, then for this user again: the folder of the user's choice
  // stays.
  for (int mode : {MODE_STANDALONE, MODE_CURRENT_USER}) {
    window.Select(IDC_INSTALL_MODE_BOX, mode);
    EXPECT_TRUE(window.WaitUntil(
        [&] { return window.Selection(IDC_INSTALL_MODE_BOX) == mode; },
        "the mode " + base::IntToString(mode)));
    window.Screenshot("mode_" + base::IntToString(mode));
  }

  const base::string16 relative = L"relative\\folder";
  window.Type(IDC_FOLDER_BOX, relative);
  EXPECT_TRUE(window.WaitUntil(
      [&] {
        return window.ShowsTyped(IDC_FOLDER_BOX, relative) &&
               window.Shows(IDC_INVALID_FOLDER) &&
               !window.Enabled(IDC_ACCEPT_BUTTON) &&
               !window.Enabled(IDC_BACK_BUTTON);
      },
      "the folder refused"));
  window.Screenshot("invalid_folder");
  // Typed over the refused folder, as the page still takes keys.
  window.Type(IDC_FOLDER_BOX, install_folder_.value());
  EXPECT_TRUE(window.WaitUntil(
      [&] {
        return window.ShowsTyped(IDC_FOLDER_BOX, install_folder_.value()) &&
               !window.Shows(IDC_INVALID_FOLDER) &&
               window.Enabled(IDC_ACCEPT_BUTTON) &&
               window.Enabled(IDC_BACK_BUTTON);
      },
      "the typed folder accepted"));
  window.Screenshot("typed_folder");

  window.Click(IDC_BACK_BUTTON);
  ASSERT_TRUE(window.WaitForPage(Page::kWelcome));
  EXPECT_EQ(accept, window.Text(IDC_ACCEPT_BUTTON));
  window.Screenshot("back");
  window.Click(IDC_ACCEPT_BUTTON);
  EXPECT_EQ(0, WaitForEnd());

  std::unique_ptr<base::DictionaryValue> report = Report(ReportExpectation());
  EXPECT_EQ(std::vector<std::string>({"WELCOME:OPTIONS", "OPTIONS:BACK",
                                      "WELCOME:ACCEPT", "PROGRESS"}),
            PageSequence(*report));
  // What the options page counted of the user's changes.
  EXPECT_EQ(1, PageCount(*report, 1, "changed_language"));
  EXPECT_EQ(2, PageCount(*report, 1, "changed_install_mode"));
  // One edit per key.
  EXPECT_EQ(static_cast<int>(relative.size() + install_folder_.value().size()),
            PageCount(*report, 1, "edited_install_path"));
  ExpectInstalled(log_folder_);
}

// Closing the window asks first: No keeps it, Yes ends the run with nothing
// installed and the cancel reported.
TEST_F(InstallerUIEndToEndTest, CancelAsksFirst) {
  ASSERT_TRUE(StartAtWelcome());
  SetupWindow& window = *window_;

  window.Close();
  EXPECT_EQ(GetLocalizedString(IDS_CONFIRM_QUIT_INSTALL),
            window.AnswerMessageBox(IDNO, "cancel_question"));
  // Still there, on its page.
  EXPECT_TRUE(window.WaitForPage(Page::kWelcome));
  EXPECT_FALSE(
      processes_[0].WaitForExitWithTimeout(base::TimeDelta(), nullptr));
  window.Screenshot("after_no");

  window.Close();
  window.AnswerMessageBox(IDYES, "cancel_again");
  EXPECT_NE(0, WaitForEnd());

  // Nothing was accepted: the report has no settings of an installation
  // to check as ExpectOneReport() does.
  const std::vector<LoopbackRequest> requests = collector_.Stop();
  ASSERT_EQ(1u, requests.size());
  const std::unique_ptr<base::DictionaryValue> report =
      requests[0].JsonObjectBody();
  ASSERT_TRUE(report) << requests[0].body;
  int value = -1;
  EXPECT_TRUE(report->GetInteger("installation_cancelled", &value));
  EXPECT_EQ(1, value);
  EXPECT_TRUE(report->GetInteger("installation_success", &value));
  EXPECT_EQ(0, value);
  EXPECT_EQ(std::vector<std::string>({"WELCOME:CANCEL"}),
            PageSequence(*report));
  ExpectRolledBack("cancelled");
}

// A download service that fails twice after Accept: the error page with
// Try Again, the full installer offered from the second error on; the third
// answer brings the package, which installs.
TEST_F(InstallerUIEndToEndTest, DownloadFailsTwiceThenTryAgainInstalls) {
  std::string package;
  ASSERT_TRUE(base::ReadFileToString(
      base::GetTestFolderFromEnvironment(L"ZORVI_PAYLOAD_FIXTURES")
          .Append(L"package_installer.exe"),
      &package));
  LoopbackServer package_server;
  ASSERT_TRUE(package_server.Start(
      "{\"routes\": {\"/package.exe\": [{\"body\": " + JsonBytes(package) +
      "}]}, \"max_requests\": 10, \"time_limit\": 600}"));
  // Each failure waits for the test: it comes once the window shows the
  // progress page of the click before it.
  const std::string reply =
      "{\"installer\": \"" +
      base::WideToUTF8(package_server.Url("/package.exe")) +
      "\", \"installer_checksum\": \"" + Sha256(package) + "\"}";
  LoopbackServer service;
  ASSERT_TRUE(service.Start(
      "{\"routes\": {\"/service\": ["
      "{\"hold\": true, \"status\": 500, \"reason\": \"Server Error\", "
      "\"times\": 2}, {\"body\": " +
      JsonBytes(reply) + "}]}, \"max_requests\": 10, \"time_limit\": 600}"));
  // The downloaded setup executable loads its library from its own folder,
  // the working folder.
  ASSERT_TRUE(base::CreateDirectory(LogFolder()));
  ASSERT_TRUE(
      base::internal::CopyFileUnsafe(base::GetTestBinDir().Append(L"zorvi.dll"),
                                     LogFolder().Append(L"zorvi.dll")));

  base::CommandLine command_line =
      InteractiveCommandLine(CopyPlainSetup(), log_folder_);
  command_line.AppendSwitchNative("internal-package-server",
                                  service.Url("/service"));
  ASSERT_TRUE(Start(command_line));
  SetupWindow& window = *window_;
  ASSERT_TRUE(window.WaitForPage(Page::kWelcome));
  window.Click(IDC_ACCEPT_BUTTON);
  for (int error = 1; error <= 2; ++error) {
    SCOPED_TRACE("error " + base::IntToString(error));
    ASSERT_TRUE(window.WaitForPage(Page::kProgress));
    window.Screenshot("progress_" + base::IntToString(error));
    ASSERT_TRUE(service.Release());
    ASSERT_TRUE(window.WaitForPage(Page::kError));
    window.Screenshot("error_" + base::IntToString(error));
    EXPECT_TRUE(window.Shows(IDC_TRY_AGAIN_BUTTON));
    EXPECT_EQ(error == 2, window.Shows(IDC_FULL_INSTALLER_BUTTON));
    EXPECT_EQ(GetLocalizedString(IDS_DOWNLOAD_FAILED),
              window.Text(IDC_STATUS_TEXT));
    window.Click(IDC_TRY_AGAIN_BUTTON);
  }
  EXPECT_EQ(0, WaitForEnd());

  std::unique_ptr<base::DictionaryValue> report = Report(ReportExpectation());
  EXPECT_EQ(
      std::vector<std::string>({"WELCOME:ACCEPT", "PROGRESS", "ERROR:RETRY",
                                "PROGRESS", "ERROR:RETRY", "PROGRESS"}),
      PageSequence(*report));
  EXPECT_FALSE(report->HasKey("failure_reason"));
  ExpectInstalled(log_folder_);
}

// The installed copy's setup executable run with "--uninstall": the
// UNINSTALL page, the box that deletes the user's data checked, Uninstall,
// and the installation gone.
TEST_F(InstallerUIEndToEndTest, UninstallsFromTheInstalledCopy) {
  Install();
  base::CommandLine command_line(VersionFolder().Append(L"installer.exe"));
  command_line.AppendSwitch("uninstall");
  command_line.AppendSwitchASCII("allusers", "0");
  command_line.AppendSwitchASCII("v", "1");
  command_line.AppendSwitchPath("temp-folder", log_folder_);
  command_line.AppendSwitchASCII("enable-installer-stats", "1");
  command_line.AppendSwitchASCII(kLocalStatsServerSwitch,
                                 base::UintToString(collector_.port()));
  ClearLogs();
  // Outside the test's jobs: the clean-up batch file that the uninstaller
  // starts runs short-lived programs whose ends Wine does not always report
  // to the job, which would then never be empty.
  const std::set<DWORD> browsers = ProcessesNamed(L"iexplore.exe");
  ASSERT_TRUE(Start(command_line, /*in_job=*/false));
  SetupWindow& window = *window_;
  ASSERT_TRUE(window.WaitForPage(Page::kUninstall));
  window.Screenshot("uninstall");
  if (!window.Checked(IDC_DELETE_USER_DATA))
    window.Click(IDC_DELETE_USER_DATA);
  EXPECT_TRUE(
      window.WaitUntil([&] { return window.Checked(IDC_DELETE_USER_DATA); },
                       "the delete-data box checked"));
  window.Screenshot("delete_data");
  window.Click(IDC_UNINSTALL_BUTTON);
  int exit_code = -1;
  EXPECT_TRUE(processes_[0].WaitForExitWithTimeout(
      base::TimeDelta::FromSeconds(kRunBoundSeconds), &exit_code))
      << window.Describe();
  EXPECT_EQ(0, exit_code);
  test::WaitForChildInstallers(processes_[0]);
  // The uninstall survey opens in the system's browser, which does not end
  // by itself.
  EXPECT_NE("", FindMessage(RunLogs(log_folder_),
                            "Trying to display the uninstall survey"));
  for (DWORD pid : ProcessesNamed(L"iexplore.exe")) {
    if (browsers.count(pid))
      continue;
    const base::Process browser = base::Process::Open(pid);
    EXPECT_TRUE(::TerminateProcess(browser.Handle(), /*uExitCode=*/0));
    EXPECT_TRUE(browser.WaitForExit(nullptr));
  }

  ReportExpectation expectation;
  expectation.operation = "uninstalling";
  std::unique_ptr<base::DictionaryValue> report = Report(expectation);
  EXPECT_EQ(std::vector<std::string>({"UNINSTALL:UNINSTALL", "PROGRESS"}),
            PageSequence(*report));
  EXPECT_EQ(1, PageCount(*report, 0, "changed_delete_profile"));
  ExpectRegistryAsBeforeInstall();
  const base::string16 shortcut =
      base::UTF8ToWide(GetVisibleProductNameWithChannel()) + L".lnk";
  EXPECT_FALSE(base::PathExists(desktop_.Append(shortcut)));
  EXPECT_FALSE(base::PathExists(start_menu_.Append(shortcut)));
  // Nothing of the installation is left but what the clean-up batch file
  // deletes once the running setup executable has ended (it may have run
  // already, or not); the installer prefs neither.
  base::FileEnumerator left(install_folder_, /*recursive=*/true,
                            base::FileEnumerator::FILES);
  for (base::FilePath path = left.Next(); !path.empty(); path = left.Next()) {
    EXPECT_TRUE(path == VersionFolder().Append(L"installer.exe") ||
                path == VersionFolder().Append(L"zorvi.dll") ||
                path == install_folder_.Append(L"k.bat") ||
                path.value().find(L".old") != base::string16::npos)
        << path.value();
  }
  EXPECT_FALSE(
      base::PathExists(install_folder_.Append(L"installer_prefs.json")));
}

// A second interactive installer on the same temporary folder brings the
// first one's window to the front and ends without installing.
TEST_F(InstallerUIEndToEndTest, SecondInstallerRaisesTheFirst) {
  ASSERT_TRUE(StartAtWelcome());
  SetupWindow& window = *window_;

  // A window of this process in front, which the second installer must
  // push back.
  HWND front =
      ::CreateWindowExW(0, L"STATIC", L"in front", WS_POPUP | WS_VISIBLE, 0, 0,
                        200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(front);
  ::SetForegroundWindow(front);
  const bool front_taken = ::GetForegroundWindow() == front;

  ASSERT_TRUE(Start(InteractiveCommandLine(embedded_setup_, log_folder_)));
  int second_exit = 0;
  EXPECT_TRUE(processes_[1].WaitForExitWithTimeout(
      base::TimeDelta::FromSeconds(kRunBoundSeconds), &second_exit));
  EXPECT_NE(0, second_exit);
  EXPECT_NE("", FindMessage(RunLogs(log_folder_),
                            "Another instance of the installer UI is running"))
      << window.Describe();
  const HWND foreground = ::GetForegroundWindow();
  window.Screenshot("raised");
  ::DestroyWindow(front);

  // The first one goes on as it was.
  EXPECT_EQ(Page::kWelcome, window.ShownPage());
  window.Close();
  window.AnswerMessageBox(IDYES, "cancel");
  EXPECT_NE(0, WaitForEnd());
  ExpectRolledBack("second installer");
  if (!front_taken) {
    GTEST_SKIP() << "This system gives the foreground to no window of the "
                    "test, so no change of the foreground can be seen";
  }
  // Tests running beside this one on the display may bring a window of
  // theirs to the front meanwhile; only this test's own window in front
  // shows that the first installer was not raised.
  if (foreground != window.dialog() && foreground != front) {
    GTEST_SKIP() << "Another program's window came to the front before the "
                    "foreground could be read";
  }
  EXPECT_EQ(window.dialog(), foreground);
}

}  // namespace
}  // namespace installer
