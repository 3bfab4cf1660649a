// The installer window's geometry in every language it speaks: on every
// page, no two visible controls overlap, every control lies inside the
// client area and every text that a control shows on one line (or, for a
// wrapping control, in its box) fits it, measured in the control's own font;
// a multi-line push button's lines are laid out by the button's own rule,
// and the pixels of every push button's label keep off the sides of its
// content rectangle.

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/macros.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "base/values.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/setup/resource_ids.h"
#include "desktop/windows/installer/test/screenshot.h"
#include "desktop/windows/installer/test/settings_test_environment.h"
#include "desktop/windows/installer/ui/control_text_layout.h"
#include "desktop/windows/installer/ui/installer_ui_controller.h"
#include "desktop/windows/installer/ui/installer_window.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// A page as the controller shows it; the error page once with and once
// without the full-installer offer.
enum class Step {
  kWelcome,
  kUninstall,
  kTos,
  kOptions,
  kProgress,
  kError,
  kErrorWithFullInstaller,
};

const char* StepName(Step step) {
  switch (step) {
    case Step::kWelcome:
      return "WELCOME";
    case Step::kUninstall:
      return "UNINSTALL";
    case Step::kTos:
      return "TOS";
    case Step::kOptions:
      return "OPTIONS";
    case Step::kProgress:
      return "PROGRESS";
    case Step::kError:
      return "ERROR";
    case Step::kErrorWithFullInstaller:
      return "ERROR with the full installer";
  }
  return "";
}

enum class Operation { kInstall, kUpgrade, kUninstall };

// The windows the installer makes and the pages each of them shows.
struct WindowCase {
  const char* name;
  Operation operation;
  bool run_immediately;
  std::vector<Step> steps;
  // Started on a relative --installfolder, which is refused.
  bool refused_folder = false;
};

// Pairs of controls that the window overlaps on purpose, with the reason;
// any other pair of visible controls that intersect is a fault. None is
// today: the options dialog, laid over the main dialog's upper part, holds
// its controls rather than overlapping them, and is compared with the main
// dialog's controls only.
struct AllowedOverlap {
  int first;
  int second;
  const char* reason;
};
const std::vector<AllowedOverlap> kAllowedOverlaps = {};

bool OverlapAllowed(int first, int second) {
  for (const AllowedOverlap& allowed : kAllowedOverlaps) {
    if ((allowed.first == first && allowed.second == second) ||
        (allowed.first == second && allowed.second == first)) {
      return true;
    }
  }
  return false;
}

// A visible control, the window it belongs to and its window rectangle in
// the main dialog's client coordinates.
struct PlacedControl {
  HWND window;
  HWND parent;
  int id;
  RECT rect;
};

RECT RectIn(HWND dialog, HWND control) {
  RECT rect = {};
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::string RectText(const RECT& rect) {
  return "(" + base::IntToString(rect.left) + ", " +
         base::IntToString(rect.top) + ", " + base::IntToString(rect.right) +
         ", " + base::IntToString(rect.bottom) + ")";
}

base::string16 WindowText(HWND window) {
  int length = ::GetWindowTextLengthW(window);
  base::string16 text(std::max(length, 0) + 1, L'\0');
  length = ::GetWindowTextW(window, &text[0], static_cast<int>(text.size()));
  text.resize(std::max(length, 0));
  return text;
}

std::string ClassName(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, arraysize(name));
  return base::WideToUTF8(name);
}

// The visible children of |dialog| (its options dialog among them, named
// by its template's id) and those of its visible options dialog, in
// |dialog|'s client coordinates.
std::vector<PlacedControl> VisibleControls(HWND dialog, HWND options) {
  std::vector<PlacedControl> controls;
  for (HWND parent : {dialog, options}) {
    if (!::IsWindowVisible(parent))
      continue;
    for (HWND child = ::GetWindow(parent, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      if (::IsWindowVisible(child)) {
        controls.push_back(
            {child, parent,
             child == options ? IDD_OPTIONS : ::GetDlgCtrlID(child),
             RectIn(dialog, child)});
      }
    }
  }
  return controls;
}

bool IsPushButton(HWND control) {
  LONG_PTR type = ::GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
  return base::EqualsCaseInsensitiveASCII(ClassName(control), "Button") &&
         (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// The size |text| takes in |control|'s own font, drawn with |format| within
// |width| (which only a wrapping format uses).
SIZE MeasureText(HWND control,
                 const base::string16& text,
                 UINT format,
                 int width) {
  HFONT font =
      reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
  HDC dc = ::GetDC(control);
  HGDIOBJ old = ::SelectObject(
      dc, font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(SYSTEM_FONT));
  RECT rect = {0, 0, width, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
              DT_CALCRECT | format);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// Why |text| does not fit into |room| when drawn as |format| in |control|;
// empty when it fits.
std::string TextFault(HWND control,
                      const base::string16& text,
                      UINT format,
                      const SIZE& room) {
  if (text.empty())
    return std::string();
  SIZE needed = MeasureText(control, text, format, room.cx);
  bool wraps = (format & DT_WORDBREAK) != 0;
  if (needed.cx <= room.cx && (!wraps || needed.cy <= room.cy))
    return std::string();
  return "text \"" + base::WideToUTF8(text) + "\" needs " +
         base::IntToString(needed.cx) + " x " + base::IntToString(needed.cy) +
         " px, has " + base::IntToString(room.cx) + " x " +
         base::IntToString(room.cy);
}

// Why the lines that the multi-line push button |button| draws of |text|
// do not all lie inside its content rectangle, |client| less the button's
// insets; empty when they do.
std::string WrappedButtonFault(HWND button,
                               const base::string16& text,
                               const RECT& client) {
  if (text.empty())
    return std::string();
  const WrappedButtonLabel label =
      LayOutWrappedButtonLabel(button, nullptr, text, client.right);
  const RECT& insets = label.insets;
  const int top = label.TextTop(client.bottom);
  const int bottom = label.TextBottom(client.bottom);
  const int room_width = client.right - insets.left - insets.right;
  const int room_bottom = client.bottom - insets.bottom;
  if (top >= insets.top && bottom <= room_bottom &&
      label.measured.cx <= room_width && label.drawn.cx <= room_width) {
    return std::string();
  }
  return "text \"" + base::WideToUTF8(text) + "\" draws " +
         base::IntToString(label.drawn.cx) + " px wide from y " +
         base::IntToString(top) + " to " + base::IntToString(bottom) +
         ", has " + base::IntToString(room_width) + " px from y " +
         base::IntToString(insets.top) + " to " +
         base::IntToString(room_bottom);
}

// A push button's label keeps this many pixels inside its content
// rectangle on either side: closer, it touches the frame, and the focus
// rectangle runs through it.
const int kLabelSideRoom = 2;

// Why the pixels that |button| draws of its label come closer than
// kLabelSideRoom to the left or the right side of its content rectangle,
// |client| less the button's insets; empty when they keep off. A focused
// button draws its focus rectangle along that rectangle's edge: the pixels
// inside the edge are looked at, where a label that reaches or crosses a
// side has no room either. How the lines fit from top to bottom the
// checks of the text measure.
std::string LabelSideFault(HWND button, const RECT& client) {
  const RECT insets = PushButtonInsets(button);
  const RECT content = {insets.left, insets.top, client.right - insets.right,
                        client.bottom - insets.bottom};
  const RECT text =
      test::DarkPixelBounds(button, {content.left + 1, content.top + 1,
                                     content.right - 1, content.bottom - 1});
  if (text.left >= text.right ||
      (text.left - content.left >= kLabelSideRoom &&
       content.right - text.right >= kLabelSideRoom)) {
    return std::string();
  }
  return "label drawn from x " + base::IntToString(text.left) + " to " +
         base::IntToString(text.right) + ", less than " +
         base::IntToString(kLabelSideRoom) +
         " px inside the content rectangle " + RectText(content);
}

// The text faults of one control, by its kind. Rich edit controls, the
// terms text and the folder boxes are left out: they wrap or scroll their
// text themselves.
std::vector<std::string> TextFaults(HWND control) {
  std::vector<std::string> faults;
  RECT client;
  ::GetClientRect(control, &client);
  const std::string kind = ClassName(control);
  const LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE);
  const base::string16 text = WindowText(control);
  auto add = [&faults](const std::string& fault) {
    if (!fault.empty())
      faults.push_back(fault);
  };

  if (base::EqualsCaseInsensitiveASCII(kind, "Button")) {
    const LONG_PTR type = style & BS_TYPEMASK;
    const UINT format = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)
      add(LabelSideFault(control, client));
    if ((type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) &&
        (style & BS_MULTILINE)) {
      add(WrappedButtonFault(control, text, client));
    } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
      // A push button draws its label inside a raised frame of two edges.
      const int inset_x = 2 * ::GetSystemMetrics(SM_CXEDGE);
      const int inset_y = 2 * ::GetSystemMetrics(SM_CYEDGE);
      add(TextFault(control, text, DT_SINGLELINE,
                    {client.right - 2 * inset_x, client.bottom - 2 * inset_y}));
    } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX ||
               type == BS_3STATE || type == BS_AUTO3STATE ||
               type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
      // The label starts after the check mark and a gap.
      const int mark = ::GetSystemMetrics(SM_CXMENUCHECK) +
                       2 * ::GetSystemMetrics(SM_CXEDGE);
      add(TextFault(control, text, format,
                    {client.right - mark, client.bottom}));
    }
    return faults;
  }

  if (base::EqualsCaseInsensitiveASCII(kind, "Static")) {
    const LONG_PTR type = style & SS_TYPEMASK;
    const UINT prefix = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    if (style & SS_EDITCONTROL)
      return faults;
    if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) {
      // These wrap at word breaks: the text must fit the box.
      add(TextFault(control, text, DT_WORDBREAK | prefix,
                    {client.right, client.bottom}));
    } else if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) {
      add(TextFault(control, text, DT_SINGLELINE | prefix,
                    {client.right, client.bottom}));
    }
    return faults;
  }

  if (base::EqualsCaseInsensitiveASCII(kind, "ComboBox") &&
      (style & 0x3) == CBS_DROPDOWNLIST) {
    // The box shows the selected item and its list every item, both at the
    // box's width: left of the arrow, inside the frame.
    const int room = client.right - ::GetSystemMetrics(SM_CXVSCROLL) -
                     2 * ::GetSystemMetrics(SM_CXEDGE);
    LRESULT count = ::SendMessageW(control, CB_GETCOUNT, 0, 0);
    for (LRESULT item = 0; item < count; ++item) {
      LRESULT length = ::SendMessageW(control, CB_GETLBTEXTLEN, item, 0);
      if (length <= 0)
        continue;
      base::string16 item_text(length + 1, L'\0');
      length = ::SendMessageW(control, CB_GETLBTEXT, item,
                              reinterpret_cast<LPARAM>(&item_text[0]));
      item_text.resize(std::max<LRESULT>(length, 0));
      add(TextFault(control, item_text, DT_SINGLELINE | DT_NOPREFIX,
                    {room, client.bottom}));
    }
  }
  return faults;
}

class InstallerWindowLayoutTest : public test::SettingsTest {
 protected:
  void MakeWindow(const WindowCase& window_case) {
    window_.reset();
    settings_.reset();
    base::FilePath folder =
        temp().Append(L"Zorvi" + base::IntToString16(++windows_made_));
    if (window_case.operation != Operation::kInstall) {
      InstallLog log;
      log.path = folder;
      log.version = "1.0.0.0";
      MakeInstallation(folder, log);
    }
    if (window_case.refused_folder) {
      SetSwitches({{"installfolder", L"relative"}});
      settings_ = MakeSettings(base::FilePath(L"relative"));
    } else if (window_case.operation == Operation::kUninstall) {
      // The uninstallation's folder is the running program's, which holds
      // no installation: it is given the test's as the entry would.
      settings_ = MakeSettings(base::FilePath(), /*uninstall=*/true);
      ASSERT_TRUE(settings_);
      settings_->SetInstallFolder(folder);
      WaitForStatus(settings_.get());
    } else {
      settings_ = MakeSettings(folder);
    }
    ASSERT_TRUE(settings_);
    ASSERT_NE(window_case.refused_folder,
              settings_->status().valid_install_path());
    window_ = InstallerWindow::Init(
        settings_.get(), StatsWriter(&root_, &lock_, base::TimeTicks::Now()),
        window_case.run_immediately);
    ASSERT_TRUE(window_);
  }

  // The language as choosing it in the options would set it; a window that
  // runs at once watches no settings and is laid out again by hand.
  void SetLanguage(const WindowCase& window_case,
                   const base::string16& language) {
    settings_->SetInstallLanguage(language);
    if (window_case.run_immediately)
      window_->LayoutAndFillTexts();
    window_->UpdateControls(/*refill_folders=*/false);
  }

  void Show(Step step) {
    bool uninstalling = settings_->GetFlag(UNINSTALL_FLAG);
    switch (step) {
      case Step::kWelcome:
        window_->ShowPage(WELCOME);
        return;
      case Step::kUninstall:
        window_->ShowPage(UNINSTALL);
        return;
      case Step::kTos:
        window_->ShowPage(TOS);
        return;
      case Step::kOptions:
        window_->ShowPage(OPTIONS);
        return;
      case Step::kProgress:
        window_->ShowProgress(0, 100, /*marquee=*/false);
        window_->SetProgressPosition(40);
        window_->ShowProgressPhase(3);
        return;
      case Step::kError:
        window_->ShowError(GetLocalizedString(uninstalling ? IDS_UNINSTALL_ERROR
                                                           : IDS_INSTALL_ERROR),
                           /*offer_full_package=*/false, "test");
        return;
      case Step::kErrorWithFullInstaller:
        // The longest message that comes with the offer.
        window_->ShowError(
            GetLocalizedString(
                IDS_INCOMPATIBLE_SYSTEM,
                WithoutMnemonics(GetLocalizedString(IDS_GET_FULL_INSTALLER))),
            /*offer_full_package=*/true, "test");
        return;
    }
  }

  // The faults of the page on show.
  std::vector<std::string> PageFaults() const {
    std::vector<std::string> faults;
    HWND dialog = window_->dialog();
    RECT client;
    ::GetClientRect(dialog, &client);
    auto outside = [&client](const RECT& rect) {
      return rect.left < client.left || rect.top < client.top ||
             rect.right > client.right || rect.bottom > client.bottom;
    };
    HWND options = window_->options_dialog();
    // Buttons keep a gap between them, which the dialogs leave as 6 dialog
    // units; fewer than 4 is a fault.
    RECT gap = {4, 4, 0, 0};
    ::MapDialogRect(dialog, &gap);
    std::vector<PlacedControl> controls = VisibleControls(dialog, options);
    for (size_t i = 0; i < controls.size(); ++i) {
      const PlacedControl& control = controls[i];
      const std::string name = "control " + base::IntToString(control.id);
      if (outside(control.rect)) {
        faults.push_back(name + " " + RectText(control.rect) +
                         " leaves the client area " + RectText(client));
      }
      for (size_t j = i + 1; j < controls.size(); ++j) {
        // The options dialog holds its controls.
        if (controls[j].parent == control.window ||
            control.parent == controls[j].window) {
          continue;
        }
        RECT common;
        if (::IntersectRect(&common, &control.rect, &controls[j].rect) &&
            !OverlapAllowed(control.id, controls[j].id)) {
          faults.push_back(name + " " + RectText(control.rect) +
                           " and control " + base::IntToString(controls[j].id) +
                           " " + RectText(controls[j].rect) + " intersect");
          continue;
        }
        RECT widened = control.rect;
        ::InflateRect(&widened, gap.left - 1, gap.top - 1);
        if (IsPushButton(control.window) && IsPushButton(controls[j].window) &&
            ::IntersectRect(&common, &widened, &controls[j].rect)) {
          faults.push_back(name + " " + RectText(control.rect) +
                           " and control " + base::IntToString(controls[j].id) +
                           " " + RectText(controls[j].rect) +
                           " leave no gap between them");
        }
      }
      for (const std::string& fault : TextFaults(control.window))
        faults.push_back(name + ": " + fault);
    }
    return faults;
  }

  base::Lock lock_;
  base::DictionaryValue root_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<InstallerWindow> window_;
  int windows_made_ = 0;
};

TEST_F(InstallerWindowLayoutTest, ControlsKeepApartInsideAndFitTheirTexts) {
  const std::vector<base::string16> languages = LoadTxtResource();
  ASSERT_EQ(56u, languages.size());
  const WindowCase kWindows[] = {
      {"install",
       Operation::kInstall,
       false,
       {Step::kWelcome, Step::kTos, Step::kOptions, Step::kProgress,
        Step::kError, Step::kErrorWithFullInstaller}},
      // The upgrade's own texts: the Accept button's.
      {"upgrade", Operation::kUpgrade, false, {Step::kWelcome}},
      {"uninstall",
       Operation::kUninstall,
       false,
       {Step::kUninstall, Step::kProgress, Step::kError}},
      // Without Back on the error page.
      {"run at once",
       Operation::kInstall,
       true,
       {Step::kProgress, Step::kErrorWithFullInstaller}},
      // The welcome page's line that the folder is invalid.
      {"refused folder", Operation::kInstall, false, {Step::kWelcome}, true},
  };

  // The language whose full-installer text is the widest, whose error page
  // goes with the screenshots.
  base::string16 widest;
  int widest_width = -1;
  const base::FilePath screenshots = test::ScreenshotFolder();
  if (!screenshots.empty()) {
    ASSERT_TRUE(base::CreateDirectory(screenshots));
  }

  std::vector<std::string> faults;
  for (const WindowCase& window_case : kWindows) {
    SCOPED_TRACE(window_case.name);
    MakeWindow(window_case);
    ASSERT_FALSE(HasFatalFailure());
    if (widest.empty()) {
      HWND button = ::GetDlgItem(window_->dialog(), IDC_FULL_INSTALLER_BUTTON);
      for (const base::string16& language : languages) {
        int width = MeasureText(button,
                                GetLocalizedStringForLanguage(
                                    language, IDS_GET_FULL_INSTALLER),
                                DT_SINGLELINE, 0)
                        .cx;
        if (width > widest_width) {
          widest_width = width;
          widest = language;
        }
      }
    }
    for (const base::string16& language : languages) {
      SetLanguage(window_case, language);
      ASSERT_EQ(language, settings_->install_language());
      for (Step step : window_case.steps) {
        Show(step);
        for (const std::string& fault : PageFaults()) {
          faults.push_back(base::WideToUTF8(language) + ", " +
                           window_case.name + " window, " + StepName(step) +
                           ": " + fault);
        }
        if (!screenshots.empty() && language == widest &&
            step == Step::kErrorWithFullInstaller &&
            !window_case.run_immediately) {
          EXPECT_TRUE(test::SaveScreenshot(
              window_->dialog(), screenshots.Append(L"error_full_installer_" +
                                                    language + L".png")));
        }
      }
    }
  }
  window_.reset();
  settings_.reset();

  std::string report;
  for (const std::string& fault : faults)
    report += fault + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << report;
}

}  // namespace
}  // namespace installer
