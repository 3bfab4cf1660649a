/*
 * Drives a real installer window on real Settings in a temporary folder and checks what a user
 * would see and what gets recorded. The fixture's MakeWindow() prepares a folder for the
 * operation, builds the Settings on it and then the window, which keeps a pointer to those
 * Settings and so has to go before them. Tests act by window messages or by calling the window's
 * methods, and read the result from the controls, the Settings, the counting delegate and the
 * stats tree, where the last entry of "ui.page_sequence" belongs to the page now shown. A folder's
 * verdict arrives later than the edit that asked for it, so WaitForStatus() stands between the
 * two. The plain TESTs at the end check the window's free functions with tables of inputs and
 * results.
 */
#include "desktop/windows/installer/ui/installer_window.h"
#include "desktop/windows/installer/install_folder.h"

#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/test_source_root.h"
#include "base/values.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/service/current_user.h"
#include "desktop/windows/installer/setup/resource_ids.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/test/screenshot.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

enum class Operation { kInstall, kUpgrade, kUninstall };

// The names go into failure traces and into screenshot file names, where they are widened as
// ASCII, so they have to stay plain ASCII and fit for a file name.
const char* OperationName(Operation operation) {
  switch (operation) {
    case Operation::kInstall:
      return "install";
    case Operation::kUpgrade:
      return "upgrade";
    case Operation::kUninstall:
      return "uninstall";
  }
  // The switch names each enumerator and has no default, so control gets here only with a value
  // outside the enum.
  return "";
}

// Counts the calls and does nothing else, so pressing Accept in a test starts no installation. The
// counts belong to the fixture and are not reset between windows: a test that builds several
// windows goes on from the earlier numbers.
struct RecordingDelegate : public InstallerWindowDelegate {
  void OnAccept() override { ++accepted; }
  void OnCancel() override { ++cancelled; }
  void OnGetFullPackage() override { ++full_package; }
  int accepted = 0;
  int cancelled = 0;
  int full_package = 0;
};

// Stands in for the folder dialog while a ScopedFolderPickerForTesting holds it. It answers at
// once and keeps the arguments of the last call, so a test can check which window, title and
// starting folder were handed over.
class RecordingFolderPicker : public FolderPicker {
 public:
  bool Pick(HWND owner,
            const base::string16& title,
            const base::string16& initial,
            base::string16* folder) override {
    ++picks;
    last_owner = owner;
    last_title = title;
    last_initial = initial;
    // An empty answer plays the user who cancels: the call is still counted, |folder| is left
    // untouched and the result is false.
    if (answer.empty())
      return false;
    *folder = answer;
    return true;
  }
  base::string16 answer;
  int picks = 0;
  HWND last_owner = nullptr;
  base::string16 last_title;
  base::string16 last_initial;
};

// Answers the next message box of this thread by its button |button|,
// from a timer that the box's own message loop runs. The texts of the
// box's buttons are kept for the test.
class MessageBoxAnswerer {
 public:
  // Create the object before the call that opens the box, since that call returns only when the
  // box is closed. The timer has no window, so SetTimer() picks the id, and the destructor needs
  // that id to stop it. It fires every 10 ms or so, whenever a message loop of this thread
  // dispatches it.
  MessageBoxAnswerer(HWND owner, int button) : owner_(owner), button_(button) {
    // A timer procedure gets no pointer to an object, so the callbacks find theirs through this
    // static. It has room for one: two answerers alive at once would share it, and the first to be
    // destroyed would clear it for both.
    instance_ = this;
    timer_ = ::SetTimer(nullptr, 0, 10, OnTimer);
  }
  ~MessageBoxAnswerer() {
    ::KillTimer(nullptr, timer_);
    instance_ = nullptr;
  }

  bool answered() const { return answered_; }
  base::string16 text;
  // Id and caption of each button found, in the order Yes, No, OK whatever their order on the box.
  // A Yes/No box gives two entries with Yes first, a box with OK alone gives one.
  std::vector<std::pair<int, base::string16>> buttons;

 private:
  // Called for one top-level window of the thread after another. FALSE ends the enumeration at the
  // first match; TRUE asks for the next window.
  static BOOL CALLBACK FindBox(HWND window, LPARAM) {
    wchar_t class_name[16] = {};
    ::GetClassNameW(window, class_name, arraysize(class_name));
    // "#32770" is the system's class for dialogs in general, so the class alone does not single
    // out a message box; its owner has to be the expected window too. A box that is not visible
    // yet is passed over and looked for again at the next tick. A class name longer than the
    // buffer is cut and cannot equal this one.
    if (base::string16(class_name) == L"#32770" &&
        ::GetWindow(window, GW_OWNER) == instance_->owner_ &&
        ::IsWindowVisible(window)) {
      instance_->box_ = window;
      return FALSE;
    }
    return TRUE;
  }

  // Runs at each tick until the box is found, then answers it once. The ticks go on until the
  // destructor, so |answered_| is what keeps a later one from collecting the buttons again or
  // pressing a second time. Ticks before the box appears find no window and change nothing.
  static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    MessageBoxAnswerer* self = instance_;
    if (!self || self->answered_)
      return;
    ::EnumThreadWindows(::GetCurrentThreadId(), FindBox, 0);
    if (!self->box_)
      return;
    // Asks for each id in turn instead of walking the box's children, which fixes the order of
    // |buttons|. Ids the box does not have are skipped, and the captions are read before the
    // answer closes the box.
    for (int id : {IDYES, IDNO, IDOK}) {
      HWND button = ::GetDlgItem(self->box_, id);
      if (!button)
        continue;
      wchar_t text[64] = {};
      ::GetWindowTextW(button, text, arraysize(text));
      self->buttons.push_back({id, text});
    }
    // Set before the click is posted. The click is posted and not sent, so the box's own loop
    // handles it after this callback has returned, as it would a user's click, and the box is not
    // torn down underneath the callback.
    self->answered_ = true;
    ::PostMessageW(
        self->box_, WM_COMMAND, MAKEWPARAM(self->button_, BN_CLICKED),
        reinterpret_cast<LPARAM>(::GetDlgItem(self->box_, self->button_)));
  }

  static MessageBoxAnswerer* instance_;
  HWND owner_;
  int button_;
  HWND box_ = nullptr;
  bool answered_ = false;
  UINT_PTR timer_ = 0;
};

MessageBoxAnswerer* MessageBoxAnswerer::instance_ = nullptr;

// Reads at most 1023 characters; longer texts come back cut. The buffer starts zeroed, so a window
// without text gives an empty string.
base::string16 Text(HWND window) {
  wchar_t text[1024] = {};
  ::GetWindowTextW(window, text, arraysize(text));
  return text;
}

// The text of the item |item| of the combo box |box|.
base::string16 ItemText(HWND box, LRESULT item) {
  // The length comes without the terminating null. For an item that does not exist it is CB_ERR,
  // which is negative and has to be caught before it is used as a size.
  LRESULT length = ::SendMessageW(box, CB_GETLBTEXTLEN, item, 0);
  if (length < 0)
    return base::string16();
  // One character more than the length, because CB_GETLBTEXT writes the terminating null as well.
  // "Dansk" has length 5, gets a buffer of 6 and is cut back to 5 below, so that no null stays
  // inside the string and spoils comparisons.
  base::string16 text(length + 1, L'\0');
  length = ::SendMessageW(box, CB_GETLBTEXT, item,
                          reinterpret_cast<LPARAM>(&text[0]));
  // CB_GETLBTEXT reports an error as a negative number too; the lower bound of 0 turns that into
  // an empty string instead of an enormous size.
  text.resize(std::max<LRESULT>(length, 0));
  return text;
}

// The whole text of a rich edit, in UTF-16.
base::string16 RichText(HWND rich_edit) {
  wchar_t text[1024] = {};
  GETTEXTEX get = {};
  // In bytes, not characters, with the terminating null included: 1024 characters of two bytes
  // make 2048, so at most 1023 characters of text come back.
  get.cb = sizeof(text);
  get.flags = GT_DEFAULT;
  // 1200 is the code page number of UTF-16. With it the control hands over its text without a
  // detour through an 8-bit code page, which would lose letters such as the Turkish ones.
  get.codepage = 1200;
  ::SendMessageW(rich_edit, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                 reinterpret_cast<LPARAM>(text));
  return text;
}

// Counts the messages that move the progress bar.
struct ProgressRecorder {
  static LRESULT CALLBACK Proc(HWND window,
                               UINT message,
                               WPARAM wparam,
                               LPARAM lparam,
                               UINT_PTR,
                               DWORD_PTR data) {
    // |data| is the pointer given to SetWindowSubclass(), so the recorder has to stay at its
    // address until the subclass is removed. Every message is passed on afterwards: the bar really
    // moves, and its position can be checked beside the counts.
    ProgressRecorder* self = reinterpret_cast<ProgressRecorder*>(data);
    if (message == PBM_STEPIT)
      ++self->steps;
    if (message == PBM_SETPOS)
      ++self->jumps;
    return ::DefSubclassProc(window, message, wparam, lparam);
  }
  int steps = 0;
  int jumps = 0;
};

// The terms text of the program's resources; empty when there is none.
base::string16 TermsResourceText() {
  // A null module name means the running program, here the test itself, so the terms have to be
  // linked into it as a resource of type "TXT". If the resource is missing or cannot be loaded,
  // the later steps are skipped and the result is empty.
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(IDR_TERMS), L"TXT");
  HGLOBAL loaded = resource ? ::LoadResource(module, resource) : nullptr;
  const char* data =
      loaded ? static_cast<const char*>(::LockResource(loaded)) : nullptr;
  // The size is passed along because resource data has no terminating null; reading up to one
  // would run into whatever follows. The locked memory belongs to the module and is not freed
  // here.
  return data ? TermsTextFromResource(data, ::SizeofResource(module, resource))
              : base::string16();
}

// Holds what one window needs and gives tests short ways to press controls and read records.
// MakeWindow() may be called again in the same test once the earlier window and Settings have been
// reset, in that order. The windows of a test write to the same |root_|, so a test that compares
// the whole page sequence clears it in between.
class InstallerWindowTest : public test::SettingsTest {
 protected:
  // A new writer for each window, with its clock starting now, but always on the fixture's one
  // tree and lock. Records of a second window therefore land behind those of the first.
  StatsWriter writer() {
    return StatsWriter(&root_, &lock_, base::TimeTicks::Now());
  }

  // Settings for |operation| in a folder of the test, and their window.
  void MakeWindow(Operation operation,
                  bool run_immediately = false,
                  const base::string16& language = base::string16()) {
    // Without a language the switches stay as the test left them. With one, the switch has to be
    // set before the Settings are made below.
    if (!language.empty())
      SetSwitches({{"language", language}});
    // A folder of its own: an earlier window's installation stays.
    base::FilePath folder =
        temp().Append(L"Zorvi" + base::IntToString16(++windows_made_));
    // An install and an upgrade make their Settings by the same call further down, so what lies in
    // the folder is the whole difference between them. The installation has to be there before
    // that call.
    if (operation != Operation::kInstall) {
      InstallLog log;
      log.path = folder;
      log.version = "1.0.0.0";
      MakeInstallation(folder, log);
      // An installation keeps its own language, which its upgrade and its
      // uninstallation speak.
      if (!language.empty()) {
        // The JSON is put together by hand without escaping, which works for language tags such as
        // "zh-tw" but not for text with quotes or backslashes.
        std::string prefs =
            "{\"language\": \"" + base::WideToUTF8(language) + "\"}";
        // WriteFile() returns the number of bytes written, so a short write fails as well. A
        // failed ASSERT leaves only MakeWindow(), not the test that called it, which is why
        // callers check HasFatalFailure() before they touch the window.
        ASSERT_EQ(
            static_cast<int>(prefs.size()),
            base::WriteFile(folder.Append(kInstallerPrefsFileName),
                            prefs.data(), static_cast<int>(prefs.size())));
      }
    }
    if (operation == Operation::kUninstall) {
      // The uninstallation's folder is the running program's, which holds
      // no installation: it is given the test's as the entry would.
      settings_ = MakeSettings(base::FilePath(), /*uninstall=*/true);
      ASSERT_TRUE(settings_);
      // The folder is changed after the Settings were made, which asks for a new verdict. Waiting
      // for it here means the window opens on a settled folder, not on a pending one.
      settings_->SetInstallFolder(folder);
      WaitForStatus(settings_.get());
    } else {
      settings_ = MakeSettings(folder);
    }
    ASSERT_TRUE(settings_);
    // The window gets a bare pointer; |settings_| keeps the ownership. Everything that replaces or
    // resets the Settings has to destroy the window first.
    window_ = InstallerWindow::Init(settings_.get(), writer(), run_immediately);
    ASSERT_TRUE(window_);
    // Added after Init(), so the counters hold only calls made once the window exists.
    window_->AddDelegate(&delegate_);
  }

  // The window may be missing, when MakeWindow() failed early or the test reset it itself. It goes
  // before the Settings it points to, and both go before the base class cleans up.
  void TearDown() override {
    if (window_)
      window_->RemoveDelegate(&delegate_);
    window_.reset();
    settings_.reset();
    test::SettingsTest::TearDown();
  }

  // Looks in the main dialog first and in the options dialog after it, so tests need not know
  // where a control lives. An id found in neither gives null, which Visible() reports as hidden.
  HWND Control(int id) const {
    HWND control = ::GetDlgItem(window_->dialog(), id);
    return control ? control : ::GetDlgItem(window_->options_dialog(), id);
  }
  // IsWindowVisible() also asks the control's parents, so a control of the options dialog counts
  // as hidden while that dialog is hidden, whatever its own state.
  bool Visible(int id) const { return ::IsWindowVisible(Control(id)) != 0; }

  // The page names in the order the pages were shown. An entry without a readable type still adds
  // an empty string, so the result has as many elements as the list. Before the first record the
  // list does not exist and the result is empty.
  std::vector<std::string> PageSequence() const {
    std::vector<std::string> pages;
    const base::ListValue* list = nullptr;
    if (!root_.GetList("ui.page_sequence", &list))
      return pages;
    for (size_t i = 0; i < list->GetSize(); ++i) {
      const base::DictionaryValue* page = nullptr;
      std::string type;
      if (list->GetDictionary(i, &page))
        page->GetString("page_type", &type);
      pages.push_back(type);
    }
    return pages;
  }

  // The entry of the page now shown, because ShowPage() adds one for each change of page. Null
  // when nothing has been recorded. The pointer leads into |root_|, so use it at once and do not
  // keep it across a page change or root_.Clear().
  const base::DictionaryValue* LastPage() const {
    const base::ListValue* list = nullptr;
    const base::DictionaryValue* page = nullptr;
    if (root_.GetList("ui.page_sequence", &list) && list->GetSize())
      list->GetDictionary(list->GetSize() - 1, &page);
    return page;
  }

  // A counter that was never written reads as 0. Counters lie in the entry of a single page, so
  // after a page change this looks at a new entry and no longer sees the old counts.
  int Counter(const std::string& name) const {
    int value = 0;
    const base::DictionaryValue* page = LastPage();
    if (page)
      page->GetInteger(name, &value);
    return value;
  }

  // Like Counter(), for strings, with "" for a missing one. |name| may be a path:
  // "navigation_time.time" reads "time" inside the dictionary "navigation_time".
  std::string PageString(const std::string& name) const {
    std::string value;
    const base::DictionaryValue* page = LastPage();
    if (page)
      page->GetString(name, &value);
    return value;
  }

  // Sends the notification a control would send after a user's action. Tests need it because a
  // change made by message, such as CB_SETCURSEL, does not notify the dialog. |dialog| has to be
  // the one that holds the control, since the control's handle is looked up there.
  void SendCommand(HWND dialog, int id, int code) {
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
  }

  // BM_CLICK makes the button act as if pressed and released: a check box toggles itself and the
  // dialog gets BN_CLICKED. The message is sent, so the handler has finished when this returns,
  // including any message box it opened.
  void Click(int id) { ::SendMessageW(Control(id), BM_CLICK, 0, 0); }

  // The item of the language box that carries the tag |tag|; -1 for none.
  LRESULT LanguageItem(size_t tag) const {
    // An item's place follows the order of the names, while its data is the tag's index in
    // LoadTxtResource(). The two numbers differ in general, so the box has to be searched by data.
    HWND languages = Control(IDC_LANGUAGE_BOX);
    LRESULT count = ::SendMessageW(languages, CB_GETCOUNT, 0, 0);
    for (LRESULT item = 0; item < count; ++item) {
      if (static_cast<size_t>(
              ::SendMessageW(languages, CB_GETITEMDATA, item, 0)) == tag) {
        return item;
      }
    }
    return -1;
  }

  // Members are destroyed from the last to the first, so the tree and its lock outlive the window
  // that writes to them. The delegate comes after the window and would go before it, which is one
  // more reason for TearDown() to take the window down itself.
  base::Lock lock_;
  base::DictionaryValue root_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<InstallerWindow> window_;
  RecordingDelegate delegate_;
  // Raised before use: the first window of a test gets the folder "Zorvi1", the next "Zorvi2".
  int windows_made_ = 0;
};

// Every control of the page layout, the main page's folder choice, which no
// page shows, and the red notice, which the welcome page shows only while
// the folder is refused.
const int kMainControls[] = {IDC_LOGO,
                             IDC_TERMS_TEXT,
                             IDC_BACK_BUTTON,
                             IDC_SLOGAN,
                             IDC_TERMS_NOTICE,
                             IDC_OPTIONS_BUTTON,
                             IDC_ACCEPT_BUTTON,
                             IDC_THANK_YOU,
                             IDC_STATUS_TEXT,
                             IDC_PROGRESS_BAR,
                             IDC_INSTALL_FAILED,
                             IDC_UNINSTALL_FAILED,
                             IDC_TRY_AGAIN_BUTTON,
                             IDC_FULL_INSTALLER_BUTTON,
                             IDC_CANCEL_BUTTON,
                             IDC_UNINSTALL_BUTTON,
                             IDC_DELETE_USER_DATA,
                             IDC_UNINSTALL_QUESTION,
                             IDC_MAIN_FOLDER_BOX,
                             IDC_MAIN_BROWSE_BUTTON,
                             IDC_RED_TEXT};

// One page and what it should look like for the operations that have it. |visible| holds the
// headings of both kinds of operation; the test takes out those that do not belong to the running
// one.
struct PageCase {
  InstallerWindowPage page;
  std::vector<Operation> operations;
  // The visible controls of the main dialog.
  std::set<int> visible;
  // The control that should have the focus, or 0 when the page sets none and the focus is not
  // checked.
  int focus;
};

// Walks one window through the pages of its operation, for four languages and three operations, so
// twelve windows in all. An install or an upgrade passes five pages, an uninstallation three. For
// each page it checks the current page and its record, then the visible controls and the focus,
// then texts and enabled states.
TEST_F(InstallerWindowTest, PagesShowTheirControlsTextsAndFocus) {
  const PageCase kCases[] = {
      {WELCOME,
       {Operation::kInstall, Operation::kUpgrade},
       {IDC_LOGO, IDC_SLOGAN, IDC_TERMS_NOTICE, IDC_OPTIONS_BUTTON,
        IDC_ACCEPT_BUTTON},
       IDC_ACCEPT_BUTTON},
      {UNINSTALL,
       {Operation::kUninstall},
       {IDC_LOGO, IDC_CANCEL_BUTTON, IDC_UNINSTALL_BUTTON, IDC_DELETE_USER_DATA,
        IDC_UNINSTALL_QUESTION},
       IDC_UNINSTALL_BUTTON},
      {TOS,
       {Operation::kInstall, Operation::kUpgrade},
       {IDC_TERMS_TEXT, IDC_BACK_BUTTON, IDC_ACCEPT_BUTTON},
       IDC_ACCEPT_BUTTON},
      {OPTIONS,
       {Operation::kInstall, Operation::kUpgrade},
       {IDC_BACK_BUTTON, IDC_ACCEPT_BUTTON},
       IDC_ACCEPT_BUTTON},
      {PROGRESS,
       {Operation::kInstall, Operation::kUpgrade, Operation::kUninstall},
       {IDC_LOGO, IDC_THANK_YOU, IDC_STATUS_TEXT, IDC_PROGRESS_BAR},
       0},
      // Shown by ShowError() offering the full installer.
      {ERROR_PAGE,
       {Operation::kInstall, Operation::kUpgrade, Operation::kUninstall},
       {IDC_LOGO, IDC_BACK_BUTTON, IDC_STATUS_TEXT, IDC_INSTALL_FAILED,
        IDC_UNINSTALL_FAILED, IDC_TRY_AGAIN_BUTTON, IDC_FULL_INSTALLER_BUTTON},
       IDC_TRY_AGAIN_BUTTON},
  };
  // An empty folder means no pictures are wanted; the checks are the same either way.
  const base::FilePath screenshots = test::ScreenshotFolder();
  if (!screenshots.empty()) {
    ASSERT_TRUE(base::CreateDirectory(screenshots));
  }

  // Greek wraps the full installer's button on the error page; Dutch wraps
  // it as well, where its one line would fill the button.
  for (const wchar_t* language : {L"en", L"ru", L"el", L"nl"}) {
    for (Operation operation :
         {Operation::kInstall, Operation::kUpgrade, Operation::kUninstall}) {
      SCOPED_TRACE(std::string(OperationName(operation)) + " " +
                   base::WideToUTF8(language));
      MakeWindow(operation, /*run_immediately=*/false, language);
      ASSERT_FALSE(HasFatalFailure());
      bool uninstalling = operation == Operation::kUninstall;
      // The comparison works in both directions: an upgrade has to be recognised as one, and
      // neither an install nor an uninstallation may be taken for one.
      ASSERT_EQ(operation == Operation::kUpgrade,
                settings_->operation() == OPERATION_UPGRADE);
      ASSERT_TRUE(settings_->status().valid_install_path());
      EXPECT_EQ(uninstalling ? UNINSTALL : WELCOME, window_->current_page());
      EXPECT_EQ(GetLocalizedString(IDS_INSTALLER_TITLE),
                Text(window_->dialog()));

      for (const PageCase& page_case : kCases) {
        if (std::find(page_case.operations.begin(), page_case.operations.end(),
                      operation) == page_case.operations.end()) {
          continue;
        }
        SCOPED_TRACE(InstallerWindowPageName(page_case.page));
        base::string16 message = GetLocalizedString(
            uninstalling ? IDS_UNINSTALL_ERROR : IDS_INSTALL_ERROR);
        if (page_case.page == ERROR_PAGE) {
          // An uninstallation has no full installer to offer.
          window_->ShowError(message, /*offer_full_package=*/!uninstalling,
                             "test");
        } else if (page_case.page == PROGRESS) {
          // The first call switches to the page and sets the range to 0..100 with the bar at 0.
          // The position can only follow that: 40 is more than 10 steps ahead, so the bar jumps
          // there. Phase 3 then picks the text for installing or uninstalling.
          window_->ShowProgress(0, 100, /*marquee=*/false);
          window_->SetProgressPosition(40);
          window_->ShowProgressPhase(3);
        } else {
          // For the first page of each operation this changes nothing, because the window already
          // opened on it. The checks then look at the page as Init() left it.
          window_->ShowPage(page_case.page);
        }
        ASSERT_EQ(page_case.page, window_->current_page());
        EXPECT_EQ(InstallerWindowPageName(page_case.page),
                  PageSequence().back());

        // A copy, since the table serves all languages and operations. Erasing an id that a page
        // does not list has no effect, so the same lines work for each page: the UNINSTALL page
        // has no IDC_THANK_YOU to lose.
        std::set<int> visible = page_case.visible;
        // One heading of each kind: the operation's.
        if (uninstalling) {
          visible.erase(IDC_THANK_YOU);
          visible.erase(IDC_INSTALL_FAILED);
          // An uninstallation cannot go back from its error.
          visible.erase(IDC_BACK_BUTTON);
          visible.erase(IDC_FULL_INSTALLER_BUTTON);
        } else {
          visible.erase(IDC_UNINSTALL_FAILED);
        }
        for (int id : kMainControls) {
          SCOPED_TRACE(id);
          // Checks both directions: a listed control has to be visible and any other control of
          // the main dialog hidden, so a control left over from the page before is caught as well.
          EXPECT_EQ(visible.count(id) != 0, Visible(id));
        }
        EXPECT_EQ(page_case.page == OPTIONS,
                  ::IsWindowVisible(window_->options_dialog()) != 0);
        if (page_case.focus) {
          EXPECT_EQ(Control(page_case.focus), ::GetFocus());
        }

        // Texts, enabled states and the options page's rules.
        switch (page_case.page) {
          case WELCOME:
            EXPECT_EQ(GetLocalizedString(IDS_OPTIONS),
                      Text(Control(IDC_OPTIONS_BUTTON)));
            EXPECT_EQ(GetLocalizedString(operation == Operation::kUpgrade
                                             ? IDS_ACCEPT_AND_UPGRADE
                                             : IDS_ACCEPT_AND_INSTALL),
                      Text(Control(IDC_ACCEPT_BUTTON)));
            EXPECT_TRUE(::IsWindowEnabled(Control(IDC_ACCEPT_BUTTON)));
            break;
          case UNINSTALL:
            EXPECT_EQ(GetLocalizedString(IDS_UNINSTALL),
                      Text(Control(IDC_UNINSTALL_BUTTON)));
            EXPECT_EQ(GetLocalizedString(IDS_UNINSTALL_QUESTION),
                      Text(Control(IDC_UNINSTALL_QUESTION)));
            EXPECT_EQ(GetLocalizedString(IDS_DELETE_USER_DATA),
                      Text(Control(IDC_DELETE_USER_DATA)));
            EXPECT_EQ(GetLocalizedString(IDS_CANCEL),
                      Text(Control(IDC_CANCEL_BUTTON)));
            break;
          case TOS:
            EXPECT_EQ(GetLocalizedString(IDS_BACK),
                      Text(Control(IDC_BACK_BUTTON)));
            // The whole terms text, shown from its beginning.
            EXPECT_EQ(static_cast<int>(TermsResourceText().size()),
                      ::GetWindowTextLengthW(Control(IDC_TERMS_TEXT)));
            EXPECT_EQ(0, ::SendMessageW(Control(IDC_TERMS_TEXT),
                                        EM_GETFIRSTVISIBLELINE, 0, 0));
            EXPECT_TRUE(::IsWindowEnabled(Control(IDC_BACK_BUTTON)));
            break;
          case OPTIONS:
            // The install mode and the replacing of a 32-bit installation are open to a fresh
            // install only. An upgrade is expected to show the mode box disabled and to hide the
            // other control.
            EXPECT_EQ(operation == Operation::kInstall,
                      ::IsWindowEnabled(Control(IDC_INSTALL_MODE_BOX)) != 0);
            EXPECT_EQ(operation == Operation::kInstall,
                      Visible(IDC_REPLACE_32_BIT));
            EXPECT_EQ(base::win::GetVersion() < base::win::VERSION_WIN8,
                      Visible(IDC_DEFAULT_BROWSER));
            EXPECT_FALSE(Visible(IDC_INVALID_FOLDER));
            for (int id : {IDC_LANGUAGE_BOX, IDC_INSTALL_MODE_BOX,
                           IDC_FOLDER_BOX, IDC_CHANGE_BUTTON, IDC_IMPORT_DATA,
                           IDC_USAGE_STATS, IDC_LANGUAGE_LABEL}) {
              EXPECT_TRUE(Visible(id)) << id;
            }
            EXPECT_EQ(GetLocalizedString(IDS_LANGUAGE_LABEL),
                      Text(Control(IDC_LANGUAGE_LABEL)));
            EXPECT_EQ(GetLocalizedString(IDS_CHANGE),
                      Text(Control(IDC_CHANGE_BUTTON)));
            EXPECT_EQ(settings_->install_folder().value(),
                      Text(Control(IDC_FOLDER_BOX)));
            break;
          case PROGRESS:
            // For an uninstallation both sides are true and nothing is compared, since the heading
            // is hidden then. For the others the control has to have text exactly when the
            // language has a string for it; the wording itself is not compared.
            EXPECT_EQ(GetLocalizedString(IDS_THANK_YOU).empty() || uninstalling,
                      Text(Control(IDC_THANK_YOU)).empty() || uninstalling);
            if (uninstalling) {
              // Phase 3 of an install depends on the user and the mode and is checked in
              // ProgressPhasesShowTheirTexts; an uninstallation has one text for it.
              EXPECT_EQ(GetLocalizedString(IDS_UNINSTALLING),
                        Text(Control(IDC_STATUS_TEXT)));
            }
            break;
          case ERROR_PAGE:
            EXPECT_EQ(message, Text(Control(IDC_STATUS_TEXT)));
            EXPECT_EQ(GetLocalizedString(IDS_TRY_AGAIN),
                      Text(Control(IDC_TRY_AGAIN_BUTTON)));
            EXPECT_EQ(GetLocalizedString(uninstalling ? IDS_UNINSTALL_FAILED
                                                      : IDS_INSTALL_FAILED),
                      Text(Control(uninstalling ? IDC_UNINSTALL_FAILED
                                                : IDC_INSTALL_FAILED)));
            EXPECT_EQ("test", PageString("failure_reason"));
            break;
          default:
            break;
        }

        if (!screenshots.empty()) {
          // Gives names such as "en_install_WELCOME.png", so no two pictures of a run share a
          // file.
          base::string16 name =
              base::string16(language) + L"_" +
              base::ASCIIToUTF16(OperationName(operation)) + L"_" +
              base::ASCIIToUTF16(InstallerWindowPageName(page_case.page)) +
              L".png";
          EXPECT_TRUE(test::SaveScreenshot(window_->dialog(),
                                           screenshots.Append(name)));
        }
      }
      // The next round's MakeWindow() replaces the Settings before the window, so the old window
      // is taken down here first. The records in |root_| stay and pile up, which is why only the
      // last one is looked at above.
      window_->RemoveDelegate(&delegate_);
      window_.reset();
      settings_.reset();
    }
  }
}

// ShowPage() returns at once when the page is already shown, before it starts a new entry.
// ShowProgress() and ShowError() call it each time they run, so without that return every progress
// update would add an entry and lose sight of the current one's counters.
TEST_F(InstallerWindowTest, ShowingTheCurrentPageAgainRecordsNothing) {
  MakeWindow(Operation::kInstall);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(std::vector<std::string>({"WELCOME"}), PageSequence());
  window_->ShowPage(WELCOME);
  EXPECT_EQ(std::vector<std::string>({"WELCOME"}), PageSequence());
  window_->ShowPage(TOS);
  window_->ShowPage(TOS);
  EXPECT_EQ(std::vector<std::string>({"WELCOME", "TOS"}), PageSequence());
}

// Follows one user through the pages by clicks and then reads the trail left in the stats. Accept
// only tells the delegate and does not change the page itself; the test shows the error page on
// its own, as the delegate's owner would after a failure.
TEST_F(InstallerWindowTest, ButtonsNavigateRecordAndCallTheDelegates) {
  MakeWindow(Operation::kInstall);
  ASSERT_FALSE(HasFatalFailure());
  Click(IDC_OPTIONS_BUTTON);
  EXPECT_EQ(OPTIONS, window_->current_page());
  Click(IDC_BACK_BUTTON);
  EXPECT_EQ(WELCOME, window_->current_page());
  Click(IDC_ACCEPT_BUTTON);
  EXPECT_EQ(1, delegate_.accepted);
  window_->ShowError(L"failed", /*offer_full_package=*/true, "reason");
  Click(IDC_FULL_INSTALLER_BUTTON);
  EXPECT_EQ(1, delegate_.full_package);
  Click(IDC_TRY_AGAIN_BUTTON);
  // Try Again reaches the delegate by the same call as Accept, so the count goes from 1 to 2.
  EXPECT_EQ(2, delegate_.accepted);

  std::vector<std::string> actions;
  const base::ListValue* list = nullptr;
  ASSERT_TRUE(root_.GetList("ui.page_sequence", &list));
  for (size_t i = 0; i < list->GetSize(); ++i) {
    const base::DictionaryValue* page = nullptr;
    ASSERT_TRUE(list->GetDictionary(i, &page));
    std::string type;
    std::string action;
    page->GetString("page_type", &type);
    page->GetString("navigation_action", &action);
    std::string time;
    // The time has to be there exactly when an action is: an entry with one but not the other
    // fails.
    EXPECT_EQ(!action.empty(), page->GetString("navigation_time.time", &time));
    actions.push_back(type + ":" + action);
  }
  // Four entries for three different pages: coming back to the welcome page starts a second
  // WELCOME entry and leaves the first with its action. The error entry took two clicks and holds
  // the action of the last, RETRY.
  EXPECT_EQ(std::vector<std::string>({"WELCOME:OPTIONS", "OPTIONS:BACK",
                                      "WELCOME:ACCEPT", "ERROR:RETRY"}),
            actions);
}

// Sends the link notification straight to the dialog, to test the handler without the control's
// own hit testing. The ranges count characters from 0 with the end left out: in "read other or
// tos" the word "other" is 5 to 10 and "tos" is 14 to 17.
TEST_F(InstallerWindowTest, TermsLinkShowsTermsOnlyForItsAnchor) {
  MakeWindow(Operation::kInstall);
  ASSERT_FALSE(HasFatalFailure());
  HWND notice = Control(IDC_TERMS_NOTICE);
  ::SetWindowTextW(notice, L"read other or tos");
  // The notification the rich edit sends for a click on a link: Wine drops
  // the hyperlink fields that carry the links of the notice.
  auto click = [&](LONG start, LONG end, UINT message) {
    ENLINK link = {};
    link.nmhdr.hwndFrom = notice;
    link.nmhdr.idFrom = IDC_TERMS_NOTICE;
    link.nmhdr.code = EN_LINK;
    link.msg = message;
    link.chrg.cpMin = start;
    link.chrg.cpMax = end;
    ::SendMessageW(window_->dialog(), WM_NOTIFY, IDC_TERMS_NOTICE,
                   reinterpret_cast<LPARAM>(&link));
  };
  // Pressing the button must do nothing yet. The release on "other" records the action "TOS" but
  // stays on the page, and the release on "tos" also shows the terms.
  click(5, 10, WM_LBUTTONDOWN);
  EXPECT_EQ("", PageString("navigation_action"));
  click(5, 10, WM_LBUTTONUP);  // "other"
  EXPECT_EQ(WELCOME, window_->current_page());
  EXPECT_EQ("TOS", PageString("navigation_action"));
  EXPECT_NE("", PageString("navigation_time.time"));
  int elapsed = -1;
  EXPECT_TRUE(LastPage()->GetInteger("navigation_time.elapsed", &elapsed));
  click(14, 17, WM_LBUTTONUP);  // "tos"
  EXPECT_EQ(TOS, window_->current_page());
  EXPECT_EQ(std::vector<std::string>({"WELCOME", "TOS"}), PageSequence());
}

// The counterpart of the test above: real mouse messages go to the rich edit, which has to find
// the link under the pointer and notify the dialog itself. In "read tos" the selection 5 to 8 is
// the word "tos".
TEST_F(InstallerWindowTest, ClickOnTheNoticeLinkGoesThroughTheControl) {
  MakeWindow(Operation::kInstall);
  ASSERT_FALSE(HasFatalFailure());
  HWND notice = Control(IDC_TERMS_NOTICE);
  // A link the control formats itself, which it reports as Wine does too.
  ::SetWindowTextW(notice, L"read tos");
  ::SendMessageW(notice, EM_SETSEL, 5, 8);
  CHARFORMAT2W format = {};
  format.cbSize = sizeof(format);
  // |dwMask| names the attributes that are to change. Without CFM_LINK there, the link bit in
  // |dwEffects| would be ignored.
  format.dwMask = CFM_LINK;
  format.dwEffects = CFE_LINK;
  ::SendMessageW(notice, EM_SETCHARFORMAT, SCF_SELECTION,
                 reinterpret_cast<LPARAM>(&format));
  // A rich edit takes a pointer to the point here and the character's index as the last argument,
  // unlike a plain edit control. Index 6 is the "o" in the middle of "tos", and the small offset
  // below moves the click from the character's corner into it.
  POINTL point = {};
  ::SendMessageW(notice, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point), 6);
  LPARAM position = MAKELPARAM(point.x + 1, point.y + 2);
  ::SendMessageW(notice, WM_LBUTTONDOWN, MK_LBUTTON, position);
  // The press alone must not leave the page; the terms come with the release.
  EXPECT_EQ(WELCOME, window_->current_page());
  ::SendMessageW(notice, WM_LBUTTONUP, 0, position);
  EXPECT_EQ(TOS, window_->current_page());
  EXPECT_EQ(std::vector<std::string>({"WELCOME", "TOS"}), PageSequence());
}

TEST_F(InstallerWindowTest, TermsNoticeShowsItsWholeTextWithTheLabelALink) {
  for (const wchar_t* language : {L"en", L"ru", L"tr"}) {
    SCOPED_TRACE(base::WideToUTF8(language));
    MakeWindow(Operation::kInstall, /*run_immediately=*/false, language);
    ASSERT_FALSE(HasFatalFailure());
    // The string's anchor taken apart: the text shows its label in place.
    base::string16 notice_string =
        GetLocalizedString(IDS_TERMS_NOTICE, Text(Control(IDC_ACCEPT_BUTTON)));
    // With "Agree to <a href="tos">Terms</a>." the tag starts at 9 and is 14 characters long, so
    // the label starts at 23 and ends at 28. The expected text is "Agree to " with "Terms" and
    // ".", as the 4 added below step over "</a>".
    const base::string16 kOpen = L"<a href=\"tos\">";
    size_t open = notice_string.find(kOpen);
    ASSERT_NE(base::string16::npos, open) << notice_string;
    size_t label_start = open + kOpen.size();
    size_t close = notice_string.find(L"</a>", label_start);
    ASSERT_NE(base::string16::npos, close) << notice_string;
    base::string16 label =
        notice_string.substr(label_start, close - label_start);
    base::string16 expected =
        notice_string.substr(0, open) + label + notice_string.substr(close + 4);

    HWND notice = Control(IDC_TERMS_NOTICE);
    // Read in two ways, by the rich edit's own message and by the general window text. Both have
    // to give the plain text without any trace of the tag.
    EXPECT_EQ(expected, RichText(notice));
    EXPECT_EQ(expected, Text(notice));
    if (base::string16(language) == L"tr") {
      // Letters outside the Western code page.
      for (wchar_t letter : {L'\u011F', L'\u0131', L'\u015F'})
        EXPECT_NE(base::string16::npos, Text(notice).find(letter)) << letter;
    }

    // The label is a link, and a click on it shows the terms.
    LONG start = static_cast<LONG>(open);
    // With the tag gone the label begins where the tag did, so |open| serves as its position in
    // the control: 9 to 14 in the example.
    LONG end = start + static_cast<LONG>(label.size());
    ::SendMessageW(notice, EM_SETSEL, start, end);
    CHARFORMAT2W format = {};
    format.cbSize = sizeof(format);
    ::SendMessageW(notice, EM_GETCHARFORMAT, SCF_SELECTION,
                   reinterpret_cast<LPARAM>(&format));
    // When a format is read back, a bit in |dwMask| means the attribute is the same over the whole
    // selection. Both checks together say that the entire label is a link, not just some part of
    // it.
    EXPECT_TRUE(format.dwMask & CFM_LINK);
    EXPECT_TRUE(format.dwEffects & CFE_LINK);
    ::SendMessageW(notice, EM_SETSEL, 0, 0);
    POINTL point = {};
    ::SendMessageW(notice, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point),
                   start + 1);
    LPARAM position = MAKELPARAM(point.x + 1, point.y + 2);
    ::SendMessageW(notice, WM_LBUTTONDOWN, MK_LBUTTON, position);
    ::SendMessageW(notice, WM_LBUTTONUP, 0, position);
    EXPECT_EQ(TOS, window_->current_page());
    window_->RemoveDelegate(&delegate_);
    window_.reset();
    settings_.reset();
  }
}

TEST_F(InstallerWindowTest, ProgressPhasesShowTheirTexts) {
  MakeWindow(Operation::kInstall);
  ASSERT_FALSE(HasFatalFailure());
  // Follows ShowProgressPhase(): the display name if there is one that is not empty, else the
  // logon name. Taking the logon name first and replacing it gives the same result.
  base::string16 user;
  ASSERT_TRUE(GetCurrentUserLogonName(&user));
  base::string16 display_name;
  if (GetCurrentUserDisplayName(&display_name) && !display_name.empty())
    user = display_name;
  // Phase 3 names the user only when neither COPY_ONLY nor ALL_USERS_FLAG is set, so the table's
  // last row depends on this.
  ASSERT_FALSE(settings_->GetFlag(ALL_USERS_FLAG));
  window_->ShowProgress(0, 100, /*marquee=*/false);
  const struct {
    int phase;
    base::string16 text;
  } kCases[] = {
      {0, GetLocalizedString(IDS_DOWNLOADING)},
      {1, GetLocalizedString(IDS_DOWNLOADING)},
      {2, GetLocalizedString(IDS_EXTRACTING)},
      {3, GetLocalizedString(IDS_INSTALLING_FOR_USER, user)},
  };
  for (const auto& test_case : kCases) {
    window_->ShowProgressPhase(test_case.phase);
    EXPECT_EQ(test_case.text, Text(Control(IDC_STATUS_TEXT)))
        << test_case.phase;
  }
  // The same phase now gives the text without a name, because a stand-alone copy is not installed
  // for a particular user.
  ASSERT_TRUE(settings_->SetMode(MODE_STANDALONE));
  window_->ShowProgressPhase(3);
  EXPECT_EQ(GetLocalizedString(IDS_INSTALLING), Text(Control(IDC_STATUS_TEXT)));
}

// Advances of up to 10 go by single steps, longer ones by one jump, and the bar never moves back
// here. From 5, 15 is 10 away and takes ten steps, while 16 is 11 away and takes one jump. From
// 40, neither 5 nor 40 sends anything.
TEST_F(InstallerWindowTest, ProgressStepsSmallAdvancesAndJumpsLargeOnes) {
  const struct {
    int from;
    int to;
    int steps;
    int jumps;
    int position;
  } kCases[] = {
      {5, 12, 7, 0, 12}, {5, 15, 10, 0, 15}, {5, 16, 0, 1, 16},
      {5, 40, 0, 1, 40}, {40, 5, 0, 0, 40},  {40, 40, 0, 0, 40},
  };
  MakeWindow(Operation::kInstall);
  ASSERT_FALSE(HasFatalFailure());
  HWND bar = Control(IDC_PROGRESS_BAR);
  // The bar keeps this object's address while it is subclassed, so the subclass is removed at the
  // end, before the recorder goes out of scope.
  ProgressRecorder recorder;
  ASSERT_TRUE(::SetWindowSubclass(bar, ProgressRecorder::Proc, 1,
                                  reinterpret_cast<DWORD_PTR>(&recorder)));
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(std::to_string(test_case.from) + "->" +
                 std::to_string(test_case.to));
    // Sets the range to 0..100 and the step size to 1. A bar's default step is 10, with which
    // seven steps from 5 would not end at 12.
    window_->ShowProgress(0, 100, /*marquee=*/false);
    ::SendMessageW(bar, PBM_SETPOS, test_case.from, 0);
    // Preparing the bar has sent PBM_SETPOS itself, so the counts start over only now. The
    // assignment keeps the object at its address, which the subclass relies on.
    recorder = ProgressRecorder();
    window_->SetProgressPosition(test_case.to);
    EXPECT_EQ(test_case.steps, recorder.steps);
    EXPECT_EQ(test_case.jumps, recorder.jumps);
    EXPECT_EQ(test_case.position, ::SendMessageW(bar, PBM_GETPOS, 0, 0));
  }
  // ShowProgress() ran once per case, yet the page was recorded once.
  EXPECT_EQ(std::vector<std::string>({"WELCOME", "PROGRESS"}), PageSequence());
  window_->ShowProgress(0, 0, /*marquee=*/true);
  EXPECT_TRUE(::GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE);
  ::RemoveWindowSubclass(bar, ProgressRecorder::Proc, 1);
}

TEST_F(InstallerWindowTest, ProgressStartsWhereTheInstallationStands) {
  MakeWindow(Operation::kInstall);
  ASSERT_FALSE(HasFatalFailure());
  HWND bar = Control(IDC_PROGRESS_BAR);
  // Accepted with the package that came with the installer unpacked
  // already: 1202 of the 1303 weights of the phases are done.
  window_->ShowProgress(1202, 1303, /*marquee=*/false);
  // Receives both ends of the range. The upper end is the weight of the whole installation, 1303,
  // and not the 101 that remain, so the bar opens at 1202, mostly filled.
  PBRANGE range = {};
  ::SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(0, range.iLow);
  EXPECT_EQ(1303, range.iHigh);
  EXPECT_EQ(1202, ::SendMessageW(bar, PBM_GETPOS, 0, 0));
  // Three units ahead, so the bar goes there by single steps of 1.
  window_->SetProgressPosition(1205);
  EXPECT_EQ(1205, ::SendMessageW(bar, PBM_GETPOS, 0, 0));
  // Another try starts where that one stands, even below the bar.
  window_->ShowProgress(0, 1303, /*marquee=*/false);
  // ShowProgress() sets the position outright and may go back, whereas SetProgressPosition()
  // ignores a smaller value. A new attempt therefore has to go through ShowProgress().
  EXPECT_EQ(0, ::SendMessageW(bar, PBM_GETPOS, 0, 0));
}

// Changes each option once on a single page and follows it into the Settings. The counters belong
// to the options page's entry, so the test stays there from start to end; showing another page
// would put them out of reach of Counter().
TEST_F(InstallerWindowTest, OptionsChangeTheSettingsAndCount) {
  MakeWindow(Operation::kInstall);
  ASSERT_FALSE(HasFatalFailure());
  Click(IDC_OPTIONS_BUTTON);
  ASSERT_EQ(OPTIONS, window_->current_page());
  HWND options = window_->options_dialog();

  // The install-mode box's tooltip describes the modes.
  struct Finder {
    // A tooltip is a window of its own on this thread and not a control of the dialog, so it is
    // looked for by its class. The search goes through all windows and keeps the last match.
    static BOOL CALLBACK Find(HWND window, LPARAM data) {
      wchar_t class_name[32] = {};
      ::GetClassNameW(window, class_name, arraysize(class_name));
      if (base::string16(class_name) == TOOLTIPS_CLASSW)
        *reinterpret_cast<HWND*>(data) = window;
      return TRUE;
    }
  };
  HWND tooltip = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), Finder::Find,
                      reinterpret_cast<LPARAM>(&tooltip));
  ASSERT_TRUE(tooltip);
  wchar_t tip[2048] = {};
  // A tool is named by the window and id it was registered with; here the id is the handle of the
  // mode box. |tip| starts zeroed, so an unknown tool would leave it empty and fail the
  // comparison.
  TOOLINFOW tool = {};
  tool.cbSize = sizeof(tool);
  tool.hwnd = options;
  tool.uId = reinterpret_cast<UINT_PTR>(Control(IDC_INSTALL_MODE_BOX));
  tool.lpszText = tip;
  ::SendMessageW(tooltip, TTM_GETTEXTW, arraysize(tip),
                 reinterpret_cast<LPARAM>(&tool));
  EXPECT_EQ(GetLocalizedString(IDS_MODE_ALL_USERS_TITLE) + L"\n\t" +
                GetLocalizedString(IDS_MODE_ALL_USERS_HELP) + L"\n\n" +
                GetLocalizedString(IDS_MODE_CURRENT_USER_TITLE) + L"\n\t" +
                GetLocalizedString(IDS_MODE_CURRENT_USER_HELP) + L"\n\n" +
                GetLocalizedString(IDS_MODE_STANDALONE_TITLE) + L"\n\t" +
                GetLocalizedString(IDS_MODE_STANDALONE_HELP),
            base::string16(tip));

  // Check boxes by their own clicks.
  const struct {
    int id;
    SettingsFlag flag;
    const char* counter;
  } kCheckBoxes[] = {
      {IDC_IMPORT_DATA, IMPORT_BROWSER_DATA, "changed_import_data"},
      {IDC_USAGE_STATS, ENABLE_ZORVI_STATS, "changed_enable_stats"},
      {IDC_DEFAULT_BROWSER, DEFAULT_BROWSER, "changed_make_default_browser"},
  };
  for (const auto& box : kCheckBoxes) {
    SCOPED_TRACE(box.counter);
    // The start value is read and not assumed, so the check holds whatever the defaults are: flag
    // and check mark both have to end up the opposite.
    bool before = settings_->GetFlag(box.flag);
    // A hidden check box takes no click; its notification is the same.
    if (Visible(box.id)) {
      Click(box.id);
    } else {
      ::SendMessageW(Control(box.id), BM_SETCHECK,
                     before ? BST_UNCHECKED : BST_CHECKED, 0);
      // The mark is set by hand first, as a click would have done, because the handler is only
      // told that something was clicked.
      SendCommand(options, box.id, BN_CLICKED);
    }
    EXPECT_EQ(!before, settings_->GetFlag(box.flag));
    EXPECT_EQ(1, Counter(box.counter));
    EXPECT_EQ(!before, ::SendMessageW(Control(box.id), BM_GETCHECK, 0, 0) ==
                           BST_CHECKED);
  }
  // One check box answers for both kinds of statistics, so the two flags have to agree after the
  // click.
  EXPECT_EQ(settings_->GetFlag(ENABLE_ZORVI_STATS),
            settings_->GetFlag(ENABLE_INSTALLER_STATS));

  // The install mode: stand-alone.
  ::SendMessageW(Control(IDC_INSTALL_MODE_BOX), CB_SETCURSEL, 2, 0);
  // Item 2 is the stand-alone mode, the third in the order that the tooltip describes.
  SendCommand(options, IDC_INSTALL_MODE_BOX, CBN_SELCHANGE);
  EXPECT_EQ(MODE_STANDALONE, settings_->mode());
  EXPECT_EQ(1, Counter("changed_install_mode"));

  // The language: the item carrying "de".
  std::vector<base::string16> tags = LoadTxtResource();
  // If "de" were missing, the index would equal tags.size(), which the assertion catches.
  size_t german = std::find(tags.begin(), tags.end(), L"de") - tags.begin();
  ASSERT_LT(german, tags.size());
  HWND languages = Control(IDC_LANGUAGE_BOX);
  ASSERT_EQ(static_cast<LRESULT>(tags.size()),
            ::SendMessageW(languages, CB_GETCOUNT, 0, 0));
  // Good only until the language changes: the box is then filled anew with names in the order of
  // the new texts, so German is looked up again afterwards.
  LRESULT german_item = LanguageItem(german);
  ASSERT_GE(german_item, 0);
  ::SendMessageW(languages, CB_SETCURSEL, german_item, 0);
  SendCommand(options, IDC_LANGUAGE_BOX, CBN_SELCHANGE);
  EXPECT_EQ(L"de", settings_->install_language());
  EXPECT_EQ(1, Counter("changed_language"));
  // The box, filled again in German, selects German's item.
  EXPECT_EQ(LanguageItem(german),
            ::SendMessageW(languages, CB_GETCURSEL, 0, 0));

  // The folder: typed, then picked.
  base::FilePath typed = temp().Append(L"typed");
  ::SetWindowTextW(Control(IDC_FOLDER_BOX), typed.value().c_str());
  SendCommand(options, IDC_FOLDER_BOX, CBN_EDITCHANGE);
  EXPECT_EQ(1, Counter("edited_install_path"));
  WaitForStatus(settings_.get());
  EXPECT_EQ(typed, settings_->install_folder());

  // Declared before the override, so it outlives the scope that points to it. The override has to
  // be in place before the click, or a real folder dialog would open and wait for a user.
  RecordingFolderPicker picker;
  ScopedFolderPickerForTesting picker_override(&picker);
  base::FilePath picked = temp().Append(L"picked");
  picker.answer = picked.value();
  Click(IDC_CHANGE_BUTTON);
  EXPECT_EQ(1, picker.picks);
  EXPECT_EQ(window_->dialog(), picker.last_owner);
  EXPECT_EQ(GetLocalizedString(IDS_BROWSE_FOR_FOLDER), picker.last_title);
  // The dialog should open at the folder typed just before, not at the default one.
  EXPECT_EQ(typed.value(), picker.last_initial);
  WaitForStatus(settings_.get());
  EXPECT_EQ(picked, settings_->install_folder());
  EXPECT_EQ(picked.value(), Text(Control(IDC_FOLDER_BOX)));

  // Once the installation has started, a click is taken back.
  settings_->DisallowChanges();
  bool import = settings_->GetFlag(IMPORT_BROWSER_DATA);
  Click(IDC_IMPORT_DATA);
  EXPECT_EQ(import, settings_->GetFlag(IMPORT_BROWSER_DATA));
  // The check box toggles itself before the dialog hears of the click, so a refusal has to put the
  // mark back as well as leave the flag alone. The count stays at the 1 from the earlier click.
  EXPECT_EQ(import, ::SendMessageW(Control(IDC_IMPORT_DATA), BM_GETCHECK, 0,
                                   0) == BST_CHECKED);
  EXPECT_EQ(1, Counter("changed_import_data"));
}

TEST_F(InstallerWindowTest, InvalidFolderDisablesAcceptAndShowsTheNotice) {
  MakeWindow(Operation::kInstall);
  ASSERT_FALSE(HasFatalFailure());
  Click(IDC_OPTIONS_BUTTON);
  ASSERT_TRUE(::IsWindowEnabled(Control(IDC_ACCEPT_BUTTON)));
  ASSERT_FALSE(Visible(IDC_INVALID_FOLDER));
  // A file where the folder should be.
  base::FilePath file = temp().Append(L"file");
  // The result is the number of bytes written, 1. A file in that place makes a well-formed path
  // unusable, which checking the text alone would not notice.
  ASSERT_EQ(1, base::WriteFile(file, "x", 1));
  ::SetWindowTextW(Control(IDC_FOLDER_BOX), file.value().c_str());
  SendCommand(window_->options_dialog(), IDC_FOLDER_BOX, CBN_EDITCHANGE);
  WaitForStatus(settings_.get());
  ASSERT_FALSE(settings_->status().valid_install_path());
  EXPECT_FALSE(::IsWindowEnabled(Control(IDC_ACCEPT_BUTTON)));
  // Back is disabled along with Accept, so the user cannot leave the options page by its buttons
  // until the folder is taken.
  EXPECT_FALSE(::IsWindowEnabled(Control(IDC_BACK_BUTTON)));
  EXPECT_TRUE(Visible(IDC_INVALID_FOLDER));
  EXPECT_EQ(GetLocalizedString(IDS_INVALID_PATH),
            Text(Control(IDC_INVALID_FOLDER)));
}

// The page shows one line whatever the reason; the log says which one, once
// for each folder the Settings take, in the words of a silent run's
// refusal. Whatever else updates the page says nothing again.
TEST_F(InstallerWindowTest, LogsWhyEachFolderIsInvalidOnce) {
  // The third kind of refusal needs a drive letter that is not in use; without one its expected
  // line could not be built.
  const base::FilePath missing_drive = test::MissingDriveRoot();
  ASSERT_FALSE(missing_drive.empty());
  const base::string16 kRelative = L"relative\\folder";
  const base::string16 kBadCharacter = L"C:\\bad|name";
  const base::string16 kMissingDrive = missing_drive.Append(L"Zorvi").value();
  const std::string kPrefix = "The install path is invalid: The install folder";
  const std::string kRelativeLine =
      kPrefix +
      " \"relative\\folder\" is relative: a folder begins with a drive "
      "(\"C:\\\") or a network share (\"\\\\server\\share\\\")";
  const std::string kBadCharacterLine =
      kPrefix +
      " \"C:\\bad|name\" is no valid folder path: a name in it holds a control "
      "character or one of ?\"<>*|:, begins with a blank, ends with a blank "
      "or a dot, or names a device";
  const std::string kMissingDriveLine = kPrefix + " \"" +
                                        base::WideToUTF8(kMissingDrive) +
                                        "\" is on a drive that does not exist";

  // Starts before the window is made, so that the refusal of the folder it opens on is captured
  // too.
  base::ScopedLogCapture log(logging::LOG_WARNING);
  // Keeps just the lines about a refused folder, in order, without their line ends. Other warnings
  // do not disturb the comparison.
  auto refusals = [&log, &kPrefix]() {
    std::vector<std::string> lines;
    for (const std::string& line : log.lines()) {
      if (base::StartsWith(line, kPrefix, base::CompareCase::SENSITIVE)) {
        lines.push_back(
            base::TrimWhitespaceASCII(line, base::TRIM_TRAILING).as_string());
      }
    }
    return lines;
  };

  // A window that opens on a folder of the command line that is refused.
  SetSwitches({{"installfolder", L"relative"}});
  // The folder is given both as the switch and to the Settings. The expected line names
  // "--installfolder" as the source, which the lines for typed folders below do not.
  settings_ = MakeSettings(base::FilePath(L"relative"));
  ASSERT_FALSE(settings_->status().valid_install_path());
  window_ = InstallerWindow::Init(settings_.get(), writer(),
                                  /*run_immediately=*/false);
  ASSERT_TRUE(window_);
  Click(IDC_OPTIONS_BUTTON);
  EXPECT_TRUE(Visible(IDC_INVALID_FOLDER));
  EXPECT_EQ(
      std::vector<std::string>(
          {kPrefix + " \"relative\" of --installfolder is relative: a folder "
                     "begins with a drive (\"C:\\\") or a network share "
                     "(\"\\\\server\\share\\\")"}),
      refusals());

  HWND options = window_->options_dialog();
  const base::string16 valid = temp().Append(L"valid").value();
  const struct {
    base::string16 folder;
    const std::string* line;  // Null for a folder that is taken.
  } kSteps[] = {
      {valid, nullptr},
      {kRelative, &kRelativeLine},
      {kBadCharacter, &kBadCharacterLine},
      {kMissingDrive, &kMissingDriveLine},
      {valid, nullptr},
      // The same refusal again, after another folder.
      {kBadCharacter, &kBadCharacterLine},
  };
  // Starts with the line already logged on opening and grows by one for each refused step.
  // Comparing the whole list catches an extra line as well as a missing one: after the six steps
  // it holds 1 + 4 lines.
  std::vector<std::string> expected = refusals();
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.folder);
    ::SetWindowTextW(Control(IDC_FOLDER_BOX), step.folder.c_str());
    SendCommand(options, IDC_FOLDER_BOX, CBN_EDITCHANGE);
    WaitForStatus(settings_.get());
    ASSERT_EQ(step.folder, settings_->install_folder().value());
    EXPECT_EQ(step.line != nullptr, Visible(IDC_INVALID_FOLDER));
    // The notice's text is the same for each reason, and it is set even while the folder is valid
    // and the notice hidden.
    EXPECT_EQ(GetLocalizedString(IDS_INVALID_PATH),
              Text(Control(IDC_INVALID_FOLDER)));
    // Typed into the box, the folder is logged once the box loses the
    // focus.
    SendCommand(options, IDC_FOLDER_BOX, CBN_KILLFOCUS);
    if (step.line)
      expected.push_back(*step.line);
    EXPECT_EQ(expected, refusals());
    // The page updated for other reasons: a check box, a second look at
    // the same folder, the focus leaving it again.
    Click(IDC_IMPORT_DATA);
    // Asks for the same folder a second time and lets its verdict come in, which must not count as
    // a new folder.
    SendCommand(options, IDC_FOLDER_BOX, CBN_EDITCHANGE);
    WaitForStatus(settings_.get());
    SendCommand(options, IDC_FOLDER_BOX, CBN_KILLFOCUS);
    EXPECT_EQ(expected, refusals());
  }
}

// A folder box sends a change for every key, and each folder on the way to
// the one meant gets its verdict: none is logged while the user types. The
// verdict of the folder typed is logged once the user is done with it: the
// box loses the focus, Accept is tried (Enter in the box, which keeps the
// focus; its verdict may come after it) or the page is left.
TEST_F(InstallerWindowTest, TypedFolderIsLoggedOnceItsVerdictSettles) {
  const base::string16 kTyped = L"C:\\bad|name";
  const std::string kLine =
      "The install path is invalid: The install folder \"C:\\bad|name\" is "
      "no valid folder path: a name in it holds a control character or one "
      "of ?\"<>*|:, begins with a blank, ends with a blank or a dot, or names "
      "a device";
  // The ways in which the user can be done with the folder box; each of them should log the last
  // verdict once.
  enum class Settles { kFocusLeaves, kAcceptTried, kPageLeft };
  const struct {
    const char* name;
    Settles settles;
    // Whether the last key's verdict has come when the verdict settles.
    bool verdict_came;
  } kCases[] = {
      {"the box loses the focus", Settles::kFocusLeaves, true},
      {"Accept is tried before the last verdict", Settles::kAcceptTried, false},
      {"the page is left", Settles::kPageLeft, true},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    // MakeWindow() assigns the Settings before the window, so an old window still alive would be
    // left pointing at deleted Settings. In the first round both are empty and nothing happens.
    window_.reset();
    settings_.reset();
    MakeWindow(Operation::kInstall);
    ASSERT_FALSE(HasFatalFailure());
    Click(IDC_OPTIONS_BUTTON);
    HWND options = window_->options_dialog();
    base::ScopedLogCapture log(logging::LOG_WARNING);
    auto refusals = [&log]() {
      std::vector<std::string> lines;
      for (const std::string& line : log.lines()) {
        if (line.find("The install path is invalid: ") != std::string::npos)
          lines.push_back(line);
      }
      return lines;
    };

    // Key by key; "C", "C:" and "C:\\bad|" are refused on the way.
    for (size_t keys = 1; keys <= kTyped.size(); ++keys) {
      ::SetWindowTextW(Control(IDC_FOLDER_BOX), kTyped.substr(0, keys).c_str());
      SendCommand(options, IDC_FOLDER_BOX, CBN_EDITCHANGE);
      // Waits after each key, except the last one when the case wants its verdict still open. The
      // text has 11 characters: in the Accept case ten verdicts are in and the eleventh is
      // pending.
      if (keys < kTyped.size() || test_case.verdict_came)
        WaitForStatus(settings_.get());
    }
    EXPECT_EQ(std::vector<std::string>(), refusals());
    // Makes sure that the case really is in the state it describes before the folder settles.
    EXPECT_EQ(!test_case.verdict_came, settings_->status_pending());

    switch (test_case.settles) {
      case Settles::kFocusLeaves:
        SendCommand(options, IDC_FOLDER_BOX, CBN_KILLFOCUS);
        break;
      case Settles::kAcceptTried:
        // Sent to the dialog as a command, so it does not matter whether the refused folders
        // before have disabled the button.
        SendCommand(window_->dialog(), IDC_ACCEPT_BUTTON, BN_CLICKED);
        break;
      case Settles::kPageLeft:
        // ShowPage() settles the typed folder itself before it moves on, so no loss of focus is
        // needed.
        window_->ShowPage(WELCOME);
        break;
    }
    // In the Accept case the verdict arrives only here, and the line has to be logged then,
    // although the attempt came earlier.
    WaitForStatus(settings_.get());
    ASSERT_EQ(kTyped, settings_->install_folder().value());
    const std::vector<std::string> lines = refusals();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(kLine)) << lines[0];

    // Settled again, the same folder logs nothing more.
    SendCommand(options, IDC_FOLDER_BOX, CBN_KILLFOCUS);
    window_->ShowPage(TOS);
    EXPECT_EQ(1u, refusals().size());
  }
}

// A window started on a refused --installfolder opens on the welcome page
// with Accept disabled: the page says why, as the options page does, until
// a folder is taken.
TEST_F(InstallerWindowTest, WelcomePageSaysTheFolderIsInvalid) {
  // Built by hand, because MakeWindow() makes folders that are accepted and this window has to
  // open on a refused one.
  SetSwitches({{"installfolder", L"relative"}});
  settings_ = MakeSettings(base::FilePath(L"relative"));
  ASSERT_FALSE(settings_->status().valid_install_path());
  window_ = InstallerWindow::Init(settings_.get(), writer(),
                                  /*run_immediately=*/false);
  ASSERT_TRUE(window_);
  ASSERT_EQ(WELCOME, window_->current_page());
  EXPECT_FALSE(::IsWindowEnabled(Control(IDC_ACCEPT_BUTTON)));
  EXPECT_TRUE(Visible(IDC_RED_TEXT));
  EXPECT_EQ(GetLocalizedString(IDS_INVALID_PATH), Text(Control(IDC_RED_TEXT)));
  const base::FilePath screenshots = test::ScreenshotFolder();
  if (!screenshots.empty()) {
    ASSERT_TRUE(base::CreateDirectory(screenshots));
    EXPECT_TRUE(test::SaveScreenshot(
        window_->dialog(), screenshots.Append(L"welcome_invalid_folder.png")));
  }

  // The options page has its own line; the welcome page's goes.
  Click(IDC_OPTIONS_BUTTON);
  ASSERT_EQ(OPTIONS, window_->current_page());
  EXPECT_FALSE(Visible(IDC_RED_TEXT));
  EXPECT_TRUE(Visible(IDC_INVALID_FOLDER));

  // A folder that is taken: back on the welcome page, nothing to say.
  ::SetWindowTextW(Control(IDC_FOLDER_BOX),
                   temp().Append(L"valid").value().c_str());
  SendCommand(window_->options_dialog(), IDC_FOLDER_BOX, CBN_EDITCHANGE);
  WaitForStatus(settings_.get());
  ASSERT_TRUE(settings_->status().valid_install_path());
  // The button can be clicked again because the verdict just received has enabled it.
  Click(IDC_BACK_BUTTON);
  ASSERT_EQ(WELCOME, window_->current_page());
  EXPECT_TRUE(::IsWindowEnabled(Control(IDC_ACCEPT_BUTTON)));
  EXPECT_FALSE(Visible(IDC_RED_TEXT));
}

// A folder typed with separators after it, or with "/", stays in the box
// as typed, while the Settings take the folder itself: what the
// installation stores then names it without a separator after it.
TEST_F(InstallerWindowTest, TypedFolderIsTakenWithoutSeparatorsAfterIt) {
  MakeWindow(Operation::kInstall);
  ASSERT_FALSE(HasFatalFailure());
  Click(IDC_OPTIONS_BUTTON);
  HWND options = window_->options_dialog();
  HWND box = Control(IDC_FOLDER_BOX);
  const base::FilePath folder = temp().Append(L"typed");
  const base::FilePath other = temp().Append(L"other");
  for (const base::string16& spelling :
       {folder.value() + L"\\", folder.value() + L"\\\\\\",
        folder.value() + L"/"}) {
    SCOPED_TRACE(spelling);
    // Another folder first, so that each spelling is asked for anew.
    for (const base::string16& text : {other.value(), spelling}) {
      ::SetWindowTextW(box, text.c_str());
      SendCommand(options, IDC_FOLDER_BOX, CBN_EDITCHANGE);
      WaitForStatus(settings_.get());
    }
    EXPECT_EQ(folder, settings_->install_folder());
    // The box must keep the user's spelling: rewriting it to the folder taken would delete a
    // separator just typed, before the next name could follow it.
    EXPECT_EQ(spelling, Text(box));
    EXPECT_TRUE(settings_->status().valid_install_path());
  }
}

// Where the text typed into the options page's folder box starts.
enum class TypingStart {
  // The user emptied the box: no folder, so the page refuses to go on.
  kEmptied,
  // A default folder that a mode change put into the box, with the caret
  // put at its end.
  kModeDefault,
};

// When the folder's Status is let in while typing.
enum class StatusArrives {
  // Waits for the verdict after every key, so each partial path is judged while the user goes on
  // typing.
  kAfterEachCharacter,
  // After each separator: the Status of the folder before it arrives while
  // the box shows the same folder with a trailing separator.
  kAfterEachSeparator,
};

// One way of typing a folder: where the text starts and when the verdicts come in between the
// keys.
struct TypingCase {
  const char* name;
  TypingStart start;
  StatusArrives status;
};

// GoogleTest finds this function by the argument's type and prints the case's name in messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const TypingCase& test_case, std::ostream* os) {
  *os << test_case.name;
}

// Joins the window fixture with the parameter, so the test body has MakeWindow() and GetParam()
// alike.
class InstallerWindowTypingTest
    : public InstallerWindowTest,
      public testing::WithParamInterface<TypingCase> {};

// Keys typed one at a time into the folder box's edit field read back as
// typed, the caret after them, while the folder's Status comes back between
// them; once the folder is valid, the page lets the user go on.
TEST_P(InstallerWindowTypingTest, TypedFolderReadsBackAsTypedAndCanBeAccepted) {
  const TypingCase& test_case = GetParam();
  MakeWindow(Operation::kInstall);
  ASSERT_FALSE(HasFatalFailure());
  Click(IDC_OPTIONS_BUTTON);
  ASSERT_EQ(OPTIONS, window_->current_page());
  HWND options = window_->options_dialog();
  HWND box = Control(IDC_FOLDER_BOX);
  // |cbSize| has to be set before the call. The combo box hands over its inner edit field here,
  // and that is the window to which a keyboard would send the characters.
  COMBOBOXINFO info = {};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(::GetComboBoxInfo(box, &info));
  HWND edit = info.hwndItem;
  ASSERT_TRUE(edit);

  // What the box should show at any moment, while |typed| is what is still to be entered. Starting
  // from an empty box it begins empty; after a mode change it begins with the default folder.
  base::string16 expected;
  base::string16 typed;
  // A selection from 0 to -1 covers the whole text, and one backspace then deletes it through the
  // edit field, as a user would, so the box sends its own notifications.
  if (test_case.start == TypingStart::kEmptied) {
    ::SendMessageW(box, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    ::SendMessageW(edit, WM_CHAR, VK_BACK, 1);
    ASSERT_EQ(L"", Text(box));
    WaitForStatus(settings_.get());
    ASSERT_TRUE(settings_->install_folder().empty());
    // No folder: the page holds the user there until one is typed.
    EXPECT_FALSE(::IsWindowEnabled(Control(IDC_ACCEPT_BUTTON)));
    EXPECT_FALSE(::IsWindowEnabled(Control(IDC_BACK_BUTTON)));
    EXPECT_FALSE(::IsWindowEnabled(Control(IDC_INSTALL_MODE_BOX)));
    EXPECT_TRUE(Visible(IDC_INVALID_FOLDER));
    typed = temp().Append(L"Typed").Append(L"folder").value();
  } else {
    // The mode's default folder picked from the list; then the other
    // mode, whose default folder replaces it.
    ::SendMessageW(box, CB_SETCURSEL, 0, 0);
    SendCommand(options, IDC_FOLDER_BOX, CBN_SELCHANGE);
    WaitForStatus(settings_.get());
    const base::FilePath before = settings_->install_folder();
    ASSERT_EQ(settings_->GetInstallFolderCandidates().front(), before);
    // Picks whichever of the two modes is not set. The value also serves as the item's index in
    // the mode box, so the modes' numbers and the items have to keep the same order.
    const int mode =
        settings_->GetFlag(ALL_USERS_FLAG) ? MODE_CURRENT_USER : MODE_ALL_USERS;
    ::SendMessageW(Control(IDC_INSTALL_MODE_BOX), CB_SETCURSEL, mode, 0);
    SendCommand(options, IDC_INSTALL_MODE_BOX, CBN_SELCHANGE);
    WaitForStatus(settings_.get());
    ASSERT_EQ(mode, settings_->mode());
    // Without a different folder the case would not test a default put into the box by a mode
    // change.
    ASSERT_NE(before, settings_->install_folder());
    ASSERT_EQ(settings_->install_folder().value(), Text(box));
    expected = Text(box);
    // Start and end are equal, which selects nothing and only places the caret behind the last
    // character. The keys then extend the folder instead of replacing it.
    const LPARAM end = MAKELPARAM(expected.size(), expected.size());
    ::SendMessageW(box, CB_SETEDITSEL, 0, end);
    typed = L"\\Typed\\folder";
  }

  for (wchar_t character : typed) {
    ::SendMessageW(edit, WM_CHAR, character, 1);
    expected += character;
    // A separator waits in both kinds of case, any other character in just one. For
    // "\Typed\folder" typed after a default folder the verdicts come after the 1st and the 7th
    // character.
    if (test_case.status == StatusArrives::kAfterEachCharacter ||
        character == L'\\') {
      WaitForStatus(settings_.get());
    }
    // The text as typed, the caret after it, whatever the Status did.
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(box, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    // Checked after each key and not just at the end, so that a box that rewrites its text or
    // moves the caret fails at the very character where it happens.
    ASSERT_EQ(expected, Text(box));
    ASSERT_EQ(expected.size(), start);
    ASSERT_EQ(expected.size(), end);
  }
  // With verdicts after separators only, the last name has not been judged yet; the checks below
  // need the verdict on the complete folder.
  WaitForStatus(settings_.get());
  EXPECT_EQ(expected, Text(box));
  EXPECT_EQ(expected, settings_->install_folder().value());
  EXPECT_TRUE(settings_->status().valid_install_path());
  EXPECT_TRUE(::IsWindowEnabled(Control(IDC_ACCEPT_BUTTON)));
  EXPECT_TRUE(::IsWindowEnabled(Control(IDC_BACK_BUTTON)));
  EXPECT_TRUE(::IsWindowEnabled(Control(IDC_INSTALL_MODE_BOX)));
  EXPECT_FALSE(Visible(IDC_INVALID_FOLDER));
  // The list still offers the mode's default folders.
  EXPECT_EQ(
      static_cast<LRESULT>(settings_->GetInstallFolderCandidates().size()),
      ::SendMessageW(box, CB_GETCOUNT, 0, 0));
}

const TypingCase kTypingCases[] = {
    {"FromEmptyStatusAfterEachCharacter", TypingStart::kEmptied,
     StatusArrives::kAfterEachCharacter},
    {"FromEmptyStatusAfterEachSeparator", TypingStart::kEmptied,
     StatusArrives::kAfterEachSeparator},
    {"AfterAModeDefaultFolder", TypingStart::kModeDefault,
     StatusArrives::kAfterEachSeparator},
};

INSTANTIATE_TEST_SUITE_P(Cases,
                         InstallerWindowTypingTest,
                         testing::ValuesIn(kTypingCases),
                         [](const testing::TestParamInfo<TypingCase>& info) {
                           // The name becomes the end of the test's name, so it has to be unique
                           // among the cases and made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST_F(InstallerWindowTest, MainScreenFolderAndUserDataCount) {
  MakeWindow(Operation::kUninstall);
  ASSERT_FALSE(HasFatalFailure());
  bool before = settings_->GetFlag(DELETE_PROFILE);
  Click(IDC_DELETE_USER_DATA);
  EXPECT_EQ(!before, settings_->GetFlag(DELETE_PROFILE));
  EXPECT_EQ(1, Counter("changed_delete_profile"));

  // The order matters: the window goes first, then the Settings it uses, and the tree is cleared
  // once no window writes to it.
  window_.reset();
  settings_.reset();
  root_.Clear();
  MakeWindow(Operation::kInstall);
  ASSERT_FALSE(HasFatalFailure());
  // No page shows this box, so it is driven by messages, which reach a hidden control just as
  // well.
  HWND box = Control(IDC_MAIN_FOLDER_BOX);
  base::FilePath folder = temp().Append(L"main");
  ::SendMessageW(box, CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(folder.value().c_str()));
  ::SendMessageW(box, CB_SETCURSEL, 0, 0);
  SendCommand(window_->dialog(), IDC_MAIN_FOLDER_BOX, CBN_SELCHANGE);
  EXPECT_EQ(1, Counter("changed_install_path_from_main_screen"));
  // Picking from the list and editing the text are counted apart: this notification must raise the
  // second counter, not the one checked above.
  SendCommand(window_->dialog(), IDC_MAIN_FOLDER_BOX, CBN_EDITCHANGE);
  EXPECT_EQ(1, Counter("edited_install_path_from_main_screen"));
  WaitForStatus(settings_.get());
  EXPECT_EQ(folder, settings_->install_folder());
}

// The switch says "zh-tw" while the program's tag is "zh-TW". The selected item has to carry the
// program's spelling and show that language's own name.
TEST_F(InstallerWindowTest, LanguageBoxSelectsTheSwitchInAnyCase) {
  MakeWindow(Operation::kInstall, /*run_immediately=*/false, L"zh-tw");
  ASSERT_FALSE(HasFatalFailure());
  std::vector<base::string16> tags = LoadTxtResource();
  HWND languages = Control(IDC_LANGUAGE_BOX);
  LRESULT selected = ::SendMessageW(languages, CB_GETCURSEL, 0, 0);
  ASSERT_GE(selected, 0);
  // The selection is a place in the sorted box; the item's data leads from it to the index in
  // |tags|.
  size_t tag = ::SendMessageW(languages, CB_GETITEMDATA, selected, 0);
  ASSERT_LT(tag, tags.size());
  EXPECT_EQ(L"zh-TW", tags[tag]);
  EXPECT_EQ(GetLocalizedStringForLanguage(tags[tag], IDS_LANGUAGE_NAME),
            ItemText(languages, selected));
}

TEST_F(InstallerWindowTest, LanguageBoxListsTheNamesInTheirOrder) {
  MakeWindow(Operation::kInstall);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<base::string16> tags = LoadTxtResource();
  HWND languages = Control(IDC_LANGUAGE_BOX);
  ASSERT_EQ(static_cast<LRESULT>(tags.size()),
            ::SendMessageW(languages, CB_GETCOUNT, 0, 0));
  // Each item shows the name of the tag it carries, every tag once.
  std::vector<base::string16> names;
  // Every index is below tags.size(), none occurs twice, and there are as many items as tags:
  // together this proves that no language is missing.
  std::set<size_t> seen;
  for (size_t item = 0; item < tags.size(); ++item) {
    size_t tag = ::SendMessageW(languages, CB_GETITEMDATA, item, 0);
    ASSERT_LT(tag, tags.size());
    EXPECT_TRUE(seen.insert(tag).second) << tags[tag];
    names.push_back(ItemText(languages, item));
    EXPECT_EQ(GetLocalizedStringForLanguage(tags[tag], IDS_LANGUAGE_NAME),
              names.back());
  }
  // Comparing neighbours is enough to prove the whole order. Two names that compare as equal may
  // stand in either order, so just "greater" is an error.
  for (size_t i = 1; i < names.size(); ++i) {
    EXPECT_NE(CSTR_GREATER_THAN,
              ::CompareStringEx(LOCALE_NAME_INVARIANT, LINGUISTIC_IGNORECASE,
                                names[i - 1].c_str(), -1, names[i].c_str(), -1,
                                nullptr, nullptr, 0))
        << names[i - 1] << " before " << names[i];
  }
  // What a reader expects: "Filipino", "Français", "Suomi" by their
  // letters; a letter with a mark beside the plain one ("Čeština" before
  // "Dansk"); case ignored ("isiZulu" between "Hrvatski" and "Italiano").
  const std::pair<const wchar_t*, const wchar_t*> kBefore[] = {
      {L"fil", L"fr"}, {L"fr", L"fi"}, {L"cs", L"da"},
      {L"hr", L"zu"},  {L"zu", L"it"},
  };
  auto item_of = [&](const wchar_t* tag) {
    return LanguageItem(std::find(tags.begin(), tags.end(), tag) -
                        tags.begin());
  };
  // Plain comparison of character codes would fail here: "Č" is U+010C and would come after "D",
  // and a small "i" has a higher code than the capital "I" of "Italiano".
  for (const auto& pair : kBefore) {
    EXPECT_LT(item_of(pair.first), item_of(pair.second))
        << pair.first << " before " << pair.second;
  }
}

// Only a whole tag matches, in any case of its ASCII letters: "zh" does not find "zh-CN". A
// language that is unknown or empty falls back to item 0.
TEST(FindLanguageItemTest, MatchesAsciiCaseInsensitivelyElseTheFirst) {
  const std::vector<base::string16> tags = {L"en", L"pt-BR", L"zh-CN",
                                            L"zh-TW"};
  const struct {
    const wchar_t* language;
    size_t item;
  } kCases[] = {
      {L"zh-TW", 3}, {L"zh-tw", 3}, {L"ZH-CN", 2}, {L"pt-br", 1},
      {L"en", 0},    {L"de", 0},    {L"", 0},      {L"zh", 0},
  };
  for (const auto& test_case : kCases) {
    EXPECT_EQ(test_case.item, FindLanguageItem(tags, test_case.language))
        << test_case.language;
  }
  // The fallback is 0 even for an empty list, where no item 0 exists, so a caller has to know that
  // its list has items before it uses the result as an index.
  EXPECT_EQ(0u, FindLanguageItem({}, L"en"));
}

TEST_F(InstallerWindowTest, ErrorMessageBoxRenamesItsButtonAndCancels) {
  MakeWindow(Operation::kInstall);
  ASSERT_FALSE(HasFatalFailure());
  // Has to exist before the next call, which does not return until the box is answered.
  MessageBoxAnswerer answerer(window_->dialog(), IDOK);
  window_->ShowErrorMessageBox(L"Disk full \u2026");
  ASSERT_TRUE(answerer.answered());
  ASSERT_EQ(1u, answerer.buttons.size());
  EXPECT_EQ(IDOK, answerer.buttons[0].first);
  if (!GetLocalizedString(IDS_OK).empty()) {
    EXPECT_EQ(GetLocalizedString(IDS_OK), answerer.buttons[0].second);
  }
  // The text goes in as UTF-16 and is stored as UTF-8: the ellipsis U+2026 becomes the three bytes
  // E2 80 A6.
  EXPECT_EQ("Disk full \xE2\x80\xA6", PageString("error_displayed"));
  // Closing the error box counts as giving up, so the delegate is told to cancel exactly once.
  EXPECT_EQ(1, delegate_.cancelled);
}

TEST_F(InstallerWindowTest, CancelAsksAndCancelsOnlyOnYes) {
  MakeWindow(Operation::kUninstall);
  ASSERT_FALSE(HasFatalFailure());
  // No comes first, on the same window: it must leave the count at 0 and record no action, so that
  // the 1 and "CANCEL" after Yes can only come from Yes.
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    // Made anew for each answer and destroyed at the end of the round, so there is never more than
    // one alive.
    MessageBoxAnswerer answerer(window_->dialog(), answer);
    Click(IDC_CANCEL_BUTTON);
    ASSERT_TRUE(answerer.answered());
    ASSERT_EQ(2u, answerer.buttons.size());
    if (!GetLocalizedString(IDS_YES).empty()) {
      // The captions were collected with Yes before No, so the indexes hold whatever the layout of
      // the box.
      EXPECT_EQ(GetLocalizedString(IDS_YES), answerer.buttons[0].second);
      EXPECT_EQ(GetLocalizedString(IDS_NO), answerer.buttons[1].second);
    }
    EXPECT_EQ(answer == IDYES ? 1 : 0, delegate_.cancelled);
    EXPECT_EQ(answer == IDYES ? "CANCEL" : "", PageString("navigation_action"));
  }
}

TEST_F(InstallerWindowTest, ErrorPageOffersAndRecords) {
  const struct {
    Operation operation;
    bool run_immediately;
    bool offer;
    // Back is shown only for an install with a welcome page behind it: not when the window started
    // at once, and not for an uninstallation.
    bool back;
  } kCases[] = {
      {Operation::kInstall, false, false, true},
      {Operation::kInstall, true, true, false},
      {Operation::kUninstall, false, true, false},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(std::string(OperationName(test_case.operation)) +
                 (test_case.run_immediately ? " at once" : ""));
    // Cleared before the window is made, so that the page sequence of a window started at once can
    // be compared as a whole.
    root_.Clear();
    MakeWindow(test_case.operation, test_case.run_immediately);
    ASSERT_FALSE(HasFatalFailure());
    if (test_case.run_immediately) {
      EXPECT_EQ(PROGRESS, window_->current_page());
      EXPECT_EQ(std::vector<std::string>({"PROGRESS"}), PageSequence());
    }
    // The offer is the caller's decision: the last case shows the button for an uninstallation,
    // too, because it asks for it.
    window_->ShowError(L"broken", test_case.offer, "copy failed");
    EXPECT_EQ(ERROR_PAGE, window_->current_page());
    EXPECT_EQ(test_case.offer, Visible(IDC_FULL_INSTALLER_BUTTON));
    // The full installer's button fits its text, and is no narrower than
    // Try Again beside it.
    RECT full;
    RECT retry;
    ASSERT_TRUE(::GetWindowRect(Control(IDC_FULL_INSTALLER_BUTTON), &full));
    ASSERT_TRUE(::GetWindowRect(Control(IDC_TRY_AGAIN_BUTTON), &retry));
    EXPECT_GE(full.right - full.left, retry.right - retry.left);
    // A rectangle's right edge lies just outside it, so equal values mean that the buttons touch
    // without overlapping.
    EXPECT_LE(full.right, retry.left);
    EXPECT_EQ(test_case.back, Visible(IDC_BACK_BUTTON));
    EXPECT_EQ(L"broken", Text(Control(IDC_STATUS_TEXT)));
    EXPECT_EQ("copy failed", PageString("failure_reason"));
    EXPECT_EQ("ERROR", PageString("page_type"));
    window_->RemoveDelegate(&delegate_);
    window_.reset();
    settings_.reset();
  }
}

TEST(InstallerWindowPageNameTest, NamesEveryPage) {
  EXPECT_STREQ("WELCOME", InstallerWindowPageName(WELCOME));
  EXPECT_STREQ("UNINSTALL", InstallerWindowPageName(UNINSTALL));
  EXPECT_STREQ("TOS", InstallerWindowPageName(TOS));
  EXPECT_STREQ("OPTIONS", InstallerWindowPageName(OPTIONS));
  EXPECT_STREQ("PROGRESS", InstallerWindowPageName(PROGRESS));
  EXPECT_STREQ("ERROR", InstallerWindowPageName(ERROR_PAGE));
  // NO_PAGE lies one past the last page and -1 below the first; both get a name instead of a read
  // outside the table.
  EXPECT_STREQ("invalid", InstallerWindowPageName(NO_PAGE));
  EXPECT_STREQ("invalid", InstallerWindowPageName(-1));
}

// The controls come in the order of the layout table. They are the page's controls before the
// operation is considered, so the error page lists both failure headings, of which ShowPage()
// hides one. A value outside the pages gives an empty list.
TEST(PageControlsTest, ListsThePageLayoutsControlsOfAPage) {
  EXPECT_EQ(std::vector<int>({IDC_LOGO, IDC_BACK_BUTTON, IDC_STATUS_TEXT,
                              IDC_INSTALL_FAILED, IDC_UNINSTALL_FAILED,
                              IDC_TRY_AGAIN_BUTTON, IDC_FULL_INSTALLER_BUTTON}),
            PageControls(ERROR_PAGE));
  EXPECT_EQ(
      std::vector<int>({IDC_TERMS_TEXT, IDC_BACK_BUTTON, IDC_ACCEPT_BUTTON}),
      PageControls(TOS));
  EXPECT_TRUE(PageControls(NO_PAGE).empty());
  EXPECT_TRUE(PageControls(static_cast<InstallerWindowPage>(-1)).empty());
}

TEST(PageControlsTest, EachPageFocusesAControlItShows) {
  const struct {
    InstallerWindowPage page;
    int focus;
  } kCases[] = {
      {WELCOME, IDC_ACCEPT_BUTTON},
      {UNINSTALL, IDC_UNINSTALL_BUTTON},
      {TOS, IDC_ACCEPT_BUTTON},
      {OPTIONS, IDC_ACCEPT_BUTTON},
      {PROGRESS, 0},
      {ERROR_PAGE, IDC_TRY_AGAIN_BUTTON},
      {NO_PAGE, 0},
      {static_cast<InstallerWindowPage>(-1), 0},
  };
  // The pages without a focus, and the invalid ones, end the round after the first check. For the
  // others the focus has to be among the controls shown, because a hidden control cannot take it.
  for (const auto& test_case : kCases) {
    EXPECT_EQ(test_case.focus, PageFocusControl(test_case.page))
        << InstallerWindowPageName(test_case.page);
    if (test_case.focus == 0)
      continue;
    // Kept in a variable, because the iterators compared below have to come from the same vector.
    const std::vector<int> shown = PageControls(test_case.page);
    EXPECT_NE(shown.end(),
              std::find(shown.begin(), shown.end(), test_case.focus))
        << InstallerWindowPageName(test_case.page);
  }
}

// The same id can look different in the two dialogs: IDC_RED_TEXT is red in the main dialog and
// black in the options dialog, and IDC_INVALID_FOLDER the other way round. Changing a control's
// look in one dialog must not leak into the other.
TEST(LookOfStaticControlTest, EachDialogDrawsItsControls) {
  const COLORREF kBlack = RGB(0, 0, 0);
  const COLORREF kRed = RGB(255, 0, 0);
  const InstallerDialog kMain = InstallerDialog::kMain;
  const InstallerDialog kOptions = InstallerDialog::kOptions;
  const struct {
    InstallerDialog dialog;
    int control;
    StaticBackground background;
    COLORREF text_color;
  } kCases[] = {
      {kMain, IDC_TERMS_TEXT, StaticBackground::kWindowColor, CLR_INVALID},
      {kMain, IDC_RED_TEXT, StaticBackground::kPainted, kRed},
      {kMain, IDC_DELETE_USER_DATA, StaticBackground::kPainted, kBlack},
      {kMain, IDC_STATUS_TEXT, StaticBackground::kPainted, kBlack},
      // The options dialog's controls look as they do only there.
      {kMain, IDC_INVALID_FOLDER, StaticBackground::kPainted, kBlack},
      {kMain, IDC_USAGE_STATS, StaticBackground::kPainted, kBlack},
      {kOptions, IDC_DEFAULT_BROWSER, StaticBackground::kWhite, CLR_INVALID},
      {kOptions, IDC_IMPORT_DATA, StaticBackground::kWhite, CLR_INVALID},
      {kOptions, IDC_USAGE_STATS, StaticBackground::kWhite, CLR_INVALID},
      {kOptions, IDC_REPLACE_32_BIT, StaticBackground::kWhite, CLR_INVALID},
      {kOptions, IDC_INVALID_FOLDER, StaticBackground::kTransparent, kRed},
      {kOptions, IDC_LANGUAGE_LABEL, StaticBackground::kTransparent, kBlack},
      {kOptions, IDC_RED_TEXT, StaticBackground::kTransparent, kBlack},
      {kOptions, IDC_TERMS_TEXT, StaticBackground::kTransparent, kBlack},
  };
  for (const auto& test_case : kCases) {
    const StaticControlLook look =
        LookOfStaticControl(test_case.dialog, test_case.control);
    const bool main = test_case.dialog == kMain;
    // Compared as integers, so that a failure prints readable numbers for the enum class.
    EXPECT_EQ(static_cast<int>(test_case.background),
              static_cast<int>(look.background))
        << (main ? "main " : "options ") << test_case.control;
    EXPECT_EQ(test_case.text_color, look.text_color)
        << (main ? "main " : "options ") << test_case.control;
  }
}

// An anchor becomes "$1", its target, "$2", its label and "$3", while text and other tags stay as
// they are: <a href="tos">Terms</a> turns into "$1tos$2Terms$3". All three markers are written
// even when the target, the label or the closing tag is missing, so the result can still be split.
TEST(ReplaceAnchorsWithMarkersTest, TurnsAnchorsIntoMarkers) {
  const struct {
    const wchar_t* text;
    const wchar_t* marked;
  } kCases[] = {
      {L"", L""},
      {L"no links", L"no links"},
      {L"Agree to <a href=\"tos\">Terms</a>.", L"Agree to $1tos$2Terms$3."},
      {L"<a href=\"a\">A</a> and <a href=\"b\">B</a>",
       L"$1a$2A$3 and $1b$2B$3"},
      {L"<a class=\"x\" href=\"u\">U</a>!", L"$1u$2U$3!"},
      // What an anchor lacks stays out; the rest is kept.
      {L"see <a title=\"t\">T</a> now", L"see $1$2T$3 now"},
      {L"see <a href=\"u\">T", L"see $1u$2T$3"},
      {L"see <a href=\"u\"", L"see $1u$2$3"},
      {L"<b>bold</b> <a href=\"x\">y</a>", L"<b>bold</b> $1x$2y$3"},
  };
  for (const auto& test_case : kCases) {
    EXPECT_EQ(test_case.marked, ReplaceAnchorsWithMarkers(test_case.text))
        << test_case.text;
  }
}

// Takes the marked form apart again. Positions count in the text shown, with the end left out:
// "Agree to $1tos$2Terms$3." shows "Agree to Terms." with the link from 9 to 14. Without all three
// markers in order the text stays as it is, and a link with an empty label is kept as 0 to 0.
TEST(SplitMarkedTextTest, ShowsTheLabelsAndKeepsTheTargets) {
  const struct {
    const wchar_t* marked;
    const wchar_t* shown;
    std::vector<TextLink> links;
  } kCases[] = {
      {L"", L"", {}},
      {L"no links", L"no links", {}},
      {L"Agree to $1tos$2Terms$3.", L"Agree to Terms.", {{9, 14, L"tos"}}},
      {L"$1a$2A$3 and $1b$2Bb$3", L"A and Bb", {{0, 1, L"a"}, {6, 8, L"b"}}},
      {L"$1$2$3", L"", {{0, 0, L""}}},
      // Markers cut short are text.
      {L"costs $1 and $2", L"costs $1 and $2", {}},
      {L"x $1u$2y", L"x $1u$2y", {}},
      {L"$1u$2\u015Eart$3 $1", L"\u015Eart $1", {{0, 4, L"u"}}},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.marked);
    // Starts with an old entry, so the function has to replace the list and not add to it.
    std::vector<TextLink> links = {{1, 2, L"stale"}};
    EXPECT_EQ(test_case.shown, SplitMarkedText(test_case.marked, &links));
    // An ASSERT, since the loop below indexes both lists by the length of one.
    ASSERT_EQ(test_case.links.size(), links.size());
    for (size_t i = 0; i < links.size(); ++i) {
      EXPECT_EQ(test_case.links[i].start, links[i].start);
      EXPECT_EQ(test_case.links[i].end, links[i].end);
      EXPECT_EQ(test_case.links[i].target, links[i].target);
    }
  }
}

TEST(TextWithLinksToRtfTest, EscapesEveryCharacterAndMarksTheLinks) {
  const std::string kHead =
      "{\\rtf1\\ansi\\uc1{\\colortbl;\\red1\\green2\\blue3;}";
  const struct {
    const wchar_t* text;
    std::vector<TextLink> links;
    // True writes each link as a hyperlink field that carries its target; false writes only the
    // colored, underlined label, so the target does not appear in the output at all.
    bool fields;
    const char* body;
  } kCases[] = {
      {L"", {}, true, ""},
      {L"plain", {}, true, "plain"},
      {L"a\\b{c}", {}, false, "a\\\\b\\{c\\}"},
      // Signed 16-bit units, a pair's two halves apart, controls too.
      {L"\u015F\u0131\uFFFD", {}, true, "\\u351?\\u305?\\u-3?"},
      {L"\U0001F600\t", {}, true, "\\u-10179?\\u-8704?\\u9?"},
      {L"Agree to Terms.",
       {{9, 14, L"tos"}},
       true,
       "Agree to {\\field{\\*\\fldinst{HYPERLINK \"tos\"}}"
       "{\\fldrslt{\\cf1\\ul Terms}}}."},
      {L"Agree to Terms.",
       {{9, 14, L"tos"}},
       false,
       "Agree to {\\cf1\\ul Terms}."},
      {L"\u0423\u0441 Zorvi",
       {{0, 2, L"tos"}},
       true,
       "{\\field{\\*\\fldinst{HYPERLINK \"tos\"}}"
       "{\\fldrslt{\\cf1\\ul \\u1059?\\u1089?}}} Zorvi"},
      {L"A and B",
       {{0, 1, L"a"}, {6, 7, L"{b}"}},
       false,
       "{\\cf1\\ul A} and {\\cf1\\ul B}"},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.text);
    // The "}" closes the group that the head opens; without it the document would be incomplete.
    EXPECT_EQ(kHead + test_case.body + "}",
              TextWithLinksToRtf(test_case.text, test_case.links, RGB(1, 2, 3),
                                 test_case.fields));
  }
}

TEST(TermsTextFromResourceTest, ReadsNoFurtherThanTheResource) {
  // The resource's bytes are followed by others of the image: no NUL ends
  // the text.
  const char kImage[] =
      "line one\nline two\r\nend\xD1\x8F"
      "FOLLOWING";
  // The array counts its terminating null, which is taken off together with the 9 letters of the
  // tail: 34 - 1 - 9 = 24 bytes. The tail is a literal of its own because the F would otherwise be
  // read as part of the hex escape before it.
  const size_t kResourceSize = sizeof(kImage) - 1 - strlen("FOLLOWING");
  // Each "\n" gets a "\r" in front, even one that already has it, so "\r\n" turns into "\r\r\n".
  // The bytes D1 8F are the UTF-8 form of U+044F; the size ends right after them, so the letter is
  // complete and nothing of the tail appears.
  EXPECT_EQ(L"line one\r\nline two\r\r\nend\u044F",
            TermsTextFromResource(kImage, kResourceSize));
  // A null inside the size ends the text early: of the five bytes only "ab" remains.
  EXPECT_EQ(L"ab", TermsTextFromResource("ab\0cd", 5));
  EXPECT_EQ(L"", TermsTextFromResource("", 0));
}

}  // namespace
}  // namespace installer
