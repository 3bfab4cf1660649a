// The interactive installer's window: one main dialog whose controls are
// shown and hidden to form six pages, with a child options dialog for the
// options page. It shows the installer's Settings, writes the user's changes
// back into them, records every page and action in the statistics, and
// tells its delegates when the user accepts, cancels or asks for the full
// installer. UI thread only.
//
// The class lives in three files: installer_window.cc (creation, texts,
// layout, the user's changes), installer_window_pages.cc (what each page
// shows and focuses, progress and error) and installer_window_dialog_proc.cc
// (the one procedure of both dialogs, the logo's). BackgroundPainter draws
// the background and the logo.
//
//   std::unique_ptr<InstallerWindow> window =
//       InstallerWindow::Init(&settings, stats_writer,
//                             /*run_immediately=*/false);  // null: no window
//   window->AddDelegate(controller);          // OnAccept(), OnCancel(), ...
//   window->ShowProgress(/*position=*/1202, 1303, /*marquee=*/false);
//   window->SetProgressPosition(1223);
//   window->ShowError(GetLocalizedString(IDS_INSTALL_ERROR),
//                     /*offer_full_package=*/false, "copy failed");
//   window->RemoveDelegate(controller);

#ifndef DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_WINDOW_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_WINDOW_H_

#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <memory>
#include <string>
#include <vector>

#include "base/macros.h"
#include "base/observer_list.h"
#include "base/strings/string16.h"
#include "base/win/scoped_gdi_object.h"
#include "desktop/windows/installer/installer_stats.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/ui/background_painter.h"

namespace installer {

class InstallerWindowDelegate {
 public:
  virtual ~InstallerWindowDelegate() {}
  virtual void OnAccept() = 0;
  virtual void OnCancel() = 0;
  virtual void OnGetFullPackage() = 0;
};

enum InstallerWindowPage : int32_t {
  WELCOME = 0,
  UNINSTALL = 1,
  TOS = 2,
  OPTIONS = 3,
  PROGRESS = 4,
  ERROR_PAGE = 5,
  NO_PAGE = 6,
};

// "WELCOME", ..., "ERROR"; "invalid" for any other value.
const char* InstallerWindowPageName(int32_t page);

// The controls of the main dialog that |page| shows, in the order the page
// layout lists them; it hides the others of the layout.
std::vector<int> PageControls(InstallerWindowPage page);

// The control that takes the focus on entering |page|; 0 for none (the
// progress page, NO_PAGE and any other value).
int PageFocusControl(InstallerWindowPage page);

// The two dialogs of the window.
enum class InstallerDialog { kMain, kOptions };

// What a static-like control (a text, a check box, a read-only edit) is
// drawn on, as its dialog's WM_CTLCOLORSTATIC answers.
enum class StaticBackground {
  // The system's colour of a text field.
  kWindowColor,
  kWhite,
  // The control's copy of the painted background when it has one
  // (BackgroundPainter::ControlBrush), else transparent.
  kPainted,
  // Transparent: the dialog shows through.
  kTransparent,
};

struct StaticControlLook {
  StaticBackground background;
  // CLR_INVALID: the control keeps the text colour it has.
  COLORREF text_color;
};

// How |dialog| draws its static-like control |control|.
StaticControlLook LookOfStaticControl(InstallerDialog dialog, int control);

// The folder picker of the main and options pages: the system's folder
// dialog. Tests give their own.
class FolderPicker {
 public:
  virtual ~FolderPicker() {}
  // The chosen folder, or false when the user cancelled. |initial| is the
  // folder selected when the picker opens (may be empty).
  virtual bool Pick(HWND owner,
                    const base::string16& title,
                    const base::string16& initial,
                    base::string16* folder) = 0;
};

class ScopedFolderPickerForTesting {
 public:
  explicit ScopedFolderPickerForTesting(FolderPicker* picker);
  ~ScopedFolderPickerForTesting();

 private:
  FolderPicker* previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedFolderPickerForTesting);
};

// The terms notice's text with links turned into the markers that become
// rich-edit hyperlink fields: each "<a href="X">Y</a>" becomes "$1X$2Y$3".
base::string16 ReplaceAnchorsWithMarkers(const base::string16& text);

// A link of a shown text: the characters [start, end) of its label and
// its target.
struct TextLink {
  LONG start;
  LONG end;
  base::string16 target;
};

// The text that |marked| (of ReplaceAnchorsWithMarkers) shows, each link's
// markers and target replaced by its label; its links in |links|. A "$1"
// without a "$2" and a "$3" after it is text.
base::string16 SplitMarkedText(const base::string16& marked,
                               std::vector<TextLink>* links);

// An RTF document of |text| for a rich edit: "\\", "{" and "}" escaped and
// every character outside printable ASCII written as \uN? (N its signed
// UTF-16 unit), so that no code page is involved; each of |links| (in
// order, not overlapping) underlined in |link_color|, as the result of a
// HYPERLINK field of its target when |fields|, else as plain text. Font
// and paragraph are left to the control's defaults.
std::string TextWithLinksToRtf(const base::string16& text,
                               const std::vector<TextLink>& links,
                               COLORREF link_color,
                               bool fields);

// The terms text of a resource of |size| bytes (UTF-8, ending at its size or
// at a NUL before it) with every "\n" made "\r\n", for an edit control.
base::string16 TermsTextFromResource(const char* data, size_t size);

// The item of the language box for |language|: the index of the tag equal
// to it, ASCII case ignored; 0 when none is.
size_t FindLanguageItem(const std::vector<base::string16>& tags,
                        const base::string16& language);

class InstallerWindow : public SettingsObserver {
 public:
  // Initialises the common controls and the rich edit library, creates the
  // dialogs from the main module's templates 101 and 138 and shows the
  // first page (UNINSTALL with UNINSTALL_FLAG, else WELCOME; PROGRESS when
  // |run_immediately|). Null when the dialogs cannot be created.
  static std::unique_ptr<InstallerWindow> Init(Settings* settings,
                                               StatsWriter stats,
                                               bool run_immediately);
  ~InstallerWindow() override;

  void AddDelegate(InstallerWindowDelegate* delegate);
  void RemoveDelegate(InstallerWindowDelegate* delegate);

  // Nothing when |page| is the current page; else records the page in
  // "ui.page_sequence", applies the page layout and focuses the page's
  // control.
  void ShowPage(InstallerWindowPage page);
  // The progress page with the bar's range 0..|maximum| and the bar at
  // |position|, where the installation stands; a marquee instead when
  // |marquee|.
  void ShowProgress(int position, int maximum, bool marquee);
  // Steps up one unit at a time when |position| is at most 10 above the
  // current one, jumps when further; a lower or equal position does nothing.
  void SetProgressPosition(int position);
  void ShowProgressPhase(int phase);
  void ShowError(const base::string16& message,
                 bool offer_full_package,
                 const std::string& failure_reason);
  // A modal error box; then "error_displayed" and every delegate's
  // OnCancel().
  void ShowErrorMessageBox(const base::string16& message);
  void UpdateControls(bool refill_folders);
  void LayoutAndFillTexts();

  HWND dialog() const { return dialog_; }
  HWND options_dialog() const { return options_dialog_; }
  InstallerWindowPage current_page() const { return current_page_; }

  // SettingsObserver:
  void OnSettingsChanged() override;
  void OnLanguageChanged() override;
  void OnPathChanged() override;

 private:
  // What GWLP_USERDATA of each dialog points to, from its WM_INITDIALOG
  // on: the window and which of its dialogs that one is.
  struct DialogBinding {
    InstallerWindow* window;
    InstallerDialog dialog;
  };

  InstallerWindow(Settings* settings, StatsWriter stats, bool run_immediately);

  [[nodiscard]] bool CreateDialogs();
  void LoadResources();
  void PrepareOptionsDialog();
  bool IsUninstalling() const;
  // Whether the options page offers to replace a 32-bit installation.
  bool ShowsReplace32Bit() const;
  base::string16 ModeDescription() const;
  // The install-mode box's tool of the tooltip, showing |text|.
  TOOLINFOW ModeTool(base::string16* text) const;
  // The control |id| of the main dialog, else of the options dialog.
  HWND Control(int id) const;
  void SetControlText(int id, const base::string16& text);
  // Skips an empty string.
  void SetLocalizedText(int control, int string);
  void ShowControl(int id, bool show);
  void EnableControl(int id, bool enable);
  void CheckControl(int id, bool checked);
  // The welcome page's line that the install folder is invalid, shown
  // there while the Settings' folder is refused: Accept is disabled then,
  // and the options page, which says so too, may never have been opened
  // (a refused --installfolder).
  void ShowWelcomeInvalidFolder();
  // The full-installer button as wide as its text, up to a gap right of
  // the error page's controls left of it; beyond that its text wraps, its
  // lines keeping room on both sides, and it grows taller until every line
  // that it draws shows.
  void FitFullInstallerButton();
  // The Change button as wide as its text, at least as the template's.
  void FitChangeButton();
  void FocusPageControl();
  void ConfirmCancel();
  void RecordAction(const char* action);
  void Count(const char* counter);
  // The painter's rendering of the main dialog (BackgroundPainter::Render).
  void RenderBackground(bool force);
  void OnLink(const ENLINK& link);
  void OnMainCommand(int id, int code, HWND control);
  void OnOptionsCommand(int id, int code, HWND control);
  void ApplyLanguage(HWND box);
  void ApplyMode(HWND box);
  void ApplyFolder(HWND box);
  void ApplyCheckBox(int id);
  void BrowseForFolder();
  // Logs why the Settings' folder is refused, once for each folder they
  // take, at the default level: the page shows one line for every reason.
  void LogRefusedFolder();
  // The user is done with the folder in a folder box (the box lost the
  // focus, Accept was tried, the page is left): its verdict, now or when
  // it comes, is logged.
  void SettleFolderVerdict();
  // Refills the options page's folder list with the candidates and shows
  // the Settings' folder in the box, unless the box already shows the
  // folder the Settings are about to hold.
  void FillFolderBox(HWND box);

  // The procedure of both dialogs, created with a DialogBinding as their
  // parameter: it hands each message to the binding's window.
  static INT_PTR CALLBACK DialogProc(HWND dialog,
                                     UINT message,
                                     WPARAM wparam,
                                     LPARAM lparam);
  // A message of the dialog |which|, answered as a dialog procedure does.
  INT_PTR OnDialogMessage(InstallerDialog which,
                          HWND dialog,
                          UINT message,
                          WPARAM wparam,
                          LPARAM lparam);
  // WM_CTLCOLORSTATIC of |control| in the dialog |which|, drawing on |dc|.
  INT_PTR ColorStaticControl(InstallerDialog which, HWND control, HDC dc);
  static LRESULT CALLBACK LogoProc(HWND control,
                                   UINT message,
                                   WPARAM wparam,
                                   LPARAM lparam,
                                   UINT_PTR id,
                                   DWORD_PTR data);

  Settings* settings_;
  bool run_immediately_;
  const DialogBinding main_binding_{this, InstallerDialog::kMain};
  const DialogBinding options_binding_{this, InstallerDialog::kOptions};
  HWND dialog_ = nullptr;
  // The controls draw with these: as members they are freed only after
  // the destructor has destroyed the dialogs.
  base::win::ScopedFont text_font_;
  base::win::ScopedFont bold_font_;
  base::win::ScopedFont heading_font_;
  base::win::ScopedFont slogan_font_;
  BackgroundPainter painter_;
  std::vector<base::string16> languages_;
  // The links of the terms notice as it shows them.
  std::vector<TextLink> notice_links_;
  base::ObserverList<InstallerWindowDelegate> delegates_;
  HWND options_dialog_ = nullptr;
  InstallerWindowPage current_page_ = NO_PAGE;
  HWND tooltip_ = nullptr;
  // The Change button's width in the template, taken before fitting it.
  int change_button_width_ = 0;
  // A folder box has taken what the user typed or picked in it, and the
  // user may still be at it: a verdict that comes meanwhile is not logged.
  // A box sends a change for each key: logging each verdict would log
  // every folder on the way to the one meant.
  bool folder_in_box_unsettled_ = false;
  // The Settings' folder that LogRefusedFolder() last saw, once it has seen
  // one.
  bool folder_seen_ = false;
  base::FilePath seen_folder_;
  StatsWriter stats_;
  std::unique_ptr<StatsWriter> page_stats_;

  DISALLOW_COPY_AND_ASSIGN(InstallerWindow);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_WINDOW_H_
