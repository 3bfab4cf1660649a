// The pages of the installer window: which controls each one shows and
// focuses, the progress page's bar and phase text, and the error page.

#include <algorithm>
#include <vector>

#include "base/logging.h"
#include "base/macros.h"
#include "desktop/windows/installer/service/current_user.h"
#include "desktop/windows/installer/setup/resource_ids.h"
#include "desktop/windows/installer/ui/background_painter.h"
#include "desktop/windows/installer/ui/installer_window.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

namespace {

// The progress bar steps one unit at a time up to this distance, so that a
// small advance animates; further advances jump.
const int kMaxProgressSteps = 10;

// The page layout: each control is shown on the pages of its bit set
// (bit n = page n) and hidden on the others, in this order.
struct PageLayoutRow {
  int control;
  unsigned pages;
};

constexpr unsigned Page(InstallerWindowPage page) {
  return 1u << page;
}

const PageLayoutRow kPageLayout[] = {
    {IDC_LOGO,
     Page(WELCOME) | Page(UNINSTALL) | Page(PROGRESS) | Page(ERROR_PAGE)},
    {IDC_TERMS_TEXT, Page(TOS)},
    {IDC_BACK_BUTTON, Page(TOS) | Page(OPTIONS) | Page(ERROR_PAGE)},
    {IDC_SLOGAN, Page(WELCOME)},
    {IDC_TERMS_NOTICE, Page(WELCOME)},
    {IDC_OPTIONS_BUTTON, Page(WELCOME)},
    {IDC_ACCEPT_BUTTON, Page(WELCOME) | Page(TOS) | Page(OPTIONS)},
    {IDC_THANK_YOU, Page(PROGRESS)},
    {IDC_STATUS_TEXT, Page(PROGRESS) | Page(ERROR_PAGE)},
    {IDC_PROGRESS_BAR, Page(PROGRESS)},
    {IDC_INSTALL_FAILED, Page(ERROR_PAGE)},
    {IDC_UNINSTALL_FAILED, Page(ERROR_PAGE)},
    {IDC_TRY_AGAIN_BUTTON, Page(ERROR_PAGE)},
    {IDC_FULL_INSTALLER_BUTTON, Page(ERROR_PAGE)},
    {IDC_CANCEL_BUTTON, Page(UNINSTALL)},
    {IDC_UNINSTALL_BUTTON, Page(UNINSTALL)},
    {IDC_DELETE_USER_DATA, Page(UNINSTALL)},
    {IDC_UNINSTALL_QUESTION, Page(UNINSTALL)},
};

// The control focused on entering each page; 0 for none.
const int kPageFocus[] = {IDC_ACCEPT_BUTTON,
                          IDC_UNINSTALL_BUTTON,
                          IDC_ACCEPT_BUTTON,
                          IDC_ACCEPT_BUTTON,
                          0,
                          IDC_TRY_AGAIN_BUTTON};

}  // namespace

const char* InstallerWindowPageName(int32_t page) {
  static const char* const kNames[] = {"WELCOME", "UNINSTALL", "TOS",
                                       "OPTIONS", "PROGRESS",  "ERROR"};
  static_assert(arraysize(kNames) == NO_PAGE, "a name for every page");
  return page >= 0 && page < NO_PAGE ? kNames[page] : "invalid";
}

std::vector<int> PageControls(InstallerWindowPage page) {
  std::vector<int> controls;
  if (page < 0 || page >= NO_PAGE)
    return controls;
  for (const PageLayoutRow& row : kPageLayout) {
    if (row.pages & Page(page))
      controls.push_back(row.control);
  }
  return controls;
}

int PageFocusControl(InstallerWindowPage page) {
  if (page < 0 || page >= NO_PAGE)
    return 0;
  return kPageFocus[page];
}

void InstallerWindow::ShowPage(InstallerWindowPage page) {
  if (page == current_page_)
    return;
  // Leaving a page settles the folder typed there.
  if (current_page_ != NO_PAGE)
    SettleFolderVerdict();
  page_stats_.reset(new StatsWriter(stats_.AddListEntry("ui.page_sequence")));
  page_stats_->SetString("page_type", InstallerWindowPageName(page));

  // The layout comes before the focus: a hidden control cannot take it.
  for (const PageLayoutRow& row : kPageLayout)
    ShowControl(row.control, (row.pages & Page(page)) != 0);
  if (IsUninstalling()) {
    ShowControl(IDC_THANK_YOU, false);
    ShowControl(IDC_INSTALL_FAILED, false);
  } else {
    ShowControl(IDC_UNINSTALL_FAILED, false);
  }
  if (options_dialog_) {
    ::ShowWindow(::GetDlgItem(options_dialog_, IDC_REPLACE_32_BIT),
                 ShowsReplace32Bit() ? SW_SHOW : SW_HIDE);
    ::ShowWindow(options_dialog_, page == OPTIONS ? SW_SHOW : SW_HIDE);
  }
  current_page_ = page;
  ShowWelcomeInvalidFolder();
  FocusPageControl();
  ::InvalidateRect(dialog_, nullptr, TRUE);
}

void InstallerWindow::FocusPageControl() {
  int id = PageFocusControl(current_page_);
  HWND control = id ? ::GetDlgItem(dialog_, id) : nullptr;
  if (control && ::IsWindowVisible(dialog_))
    ::SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control),
                   TRUE);
}

void InstallerWindow::ShowProgress(int position, int maximum, bool marquee) {
  ShowPage(PROGRESS);
  HWND bar = ::GetDlgItem(dialog_, IDC_PROGRESS_BAR);
  if (!bar)
    return;
  LONG_PTR style = ::GetWindowLongPtrW(bar, GWL_STYLE);
  if (marquee) {
    ::SetWindowLongPtrW(bar, GWL_STYLE, style | PBS_MARQUEE);
    ::SendMessageW(bar, PBM_SETMARQUEE, TRUE, 0);
    return;
  }
  if (style & PBS_MARQUEE) {
    ::SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
    ::SetWindowLongPtrW(bar, GWL_STYLE, style & ~PBS_MARQUEE);
  }
  // The range covers the whole installation, whatever part of it is done
  // already (a package that came with the installer is unpacked before
  // Accept): the bar starts filled to there, never empty.
  ::SendMessageW(bar, PBM_SETRANGE32, 0, maximum);
  ::SendMessageW(bar, PBM_SETSTEP, 1, 0);
  ::SendMessageW(bar, PBM_SETPOS, std::min(std::max(position, 0), maximum), 0);
}

void InstallerWindow::SetProgressPosition(int position) {
  HWND bar = ::GetDlgItem(dialog_, IDC_PROGRESS_BAR);
  if (!bar)
    return;
  int current = static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0));
  if (position <= current)
    return;
  if (position - current > kMaxProgressSteps) {
    ::SendMessageW(bar, PBM_SETPOS, position, 0);
    return;
  }
  for (int i = current; i < position; ++i)
    ::SendMessageW(bar, PBM_STEPIT, 0, 0);
}

void InstallerWindow::ShowProgressPhase(int phase) {
  base::string16 text;
  if (phase <= 1) {
    text = GetLocalizedString(IDS_DOWNLOADING);
  } else if (phase == 2) {
    text = GetLocalizedString(IDS_EXTRACTING);
  } else if (IsUninstalling()) {
    text = GetLocalizedString(IDS_UNINSTALLING);
  } else if (!settings_->GetFlag(COPY_ONLY) &&
             !settings_->GetFlag(ALL_USERS_FLAG)) {
    base::string16 user;
    if (!GetCurrentUserDisplayName(&user) || user.empty())
      (void)GetCurrentUserLogonName(&user);
    text = GetLocalizedString(IDS_INSTALLING_FOR_USER, user);
  } else {
    text = GetLocalizedString(IDS_INSTALLING);
  }
  if (text.empty())
    return;
  SetControlText(IDC_STATUS_TEXT, text);
  RepaintTransparentControl(::GetDlgItem(dialog_, IDC_STATUS_TEXT));
}

void InstallerWindow::ShowError(const base::string16& message,
                                bool offer_full_package,
                                const std::string& failure_reason) {
  ShowPage(ERROR_PAGE);
  ShowControl(IDC_FULL_INSTALLER_BUTTON, offer_full_package);
  LOG(INFO) << "Showing the error \"" << message
            << "\", full installer offered: " << offer_full_package;
  if (run_immediately_ || IsUninstalling())
    ShowControl(IDC_BACK_BUTTON, false);
  SetControlText(IDC_STATUS_TEXT, message);
  RepaintTransparentControl(::GetDlgItem(dialog_, IDC_STATUS_TEXT));
  page_stats_->SetString("failure_reason", failure_reason);
}

}  // namespace installer
