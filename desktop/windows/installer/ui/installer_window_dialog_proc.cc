// The window procedures of the installer window: one dialog procedure for
// its main and options dialogs, which hands each message to the window that
// created the dialog, and the logo control's subclass procedure.

#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include "desktop/windows/installer/setup/resource_ids.h"
#include "desktop/windows/installer/ui/installer_window.h"
#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"

namespace installer {

namespace {

const COLORREF kBlackTextColor = RGB(0, 0, 0);
const COLORREF kRedTextColor = RGB(255, 0, 0);

// The static-like controls that do not draw as the rest of their dialog.
struct StaticControlRule {
  InstallerDialog dialog;
  int control;
  StaticControlLook look;
};

// In the text colour the control has already.
const StaticControlLook kOnWhite = {StaticBackground::kWhite, CLR_INVALID};

const StaticControlRule kStaticControlRules[] = {
    // The terms are read like a document, on the colour of a text field.
    {InstallerDialog::kMain,
     IDC_TERMS_TEXT,
     {StaticBackground::kWindowColor, CLR_INVALID}},
    {InstallerDialog::kMain,
     IDC_RED_TEXT,
     {StaticBackground::kPainted, kRedTextColor}},
    // The options' check boxes sit on the options dialog's white.
    {InstallerDialog::kOptions, IDC_DEFAULT_BROWSER, kOnWhite},
    {InstallerDialog::kOptions, IDC_IMPORT_DATA, kOnWhite},
    {InstallerDialog::kOptions, IDC_USAGE_STATS, kOnWhite},
    {InstallerDialog::kOptions, IDC_REPLACE_32_BIT, kOnWhite},
    {InstallerDialog::kOptions,
     IDC_INVALID_FOLDER,
     {StaticBackground::kTransparent, kRedTextColor}},
};

}  // namespace

StaticControlLook LookOfStaticControl(InstallerDialog dialog, int control) {
  for (const StaticControlRule& rule : kStaticControlRules) {
    if (rule.dialog == dialog && rule.control == control)
      return rule.look;
  }
  // Black text on whatever the dialog shows under the control.
  return {dialog == InstallerDialog::kMain ? StaticBackground::kPainted
                                           : StaticBackground::kTransparent,
          kBlackTextColor};
}

// static
INT_PTR CALLBACK InstallerWindow::DialogProc(HWND dialog,
                                             UINT message,
                                             WPARAM wparam,
                                             LPARAM lparam) {
  // Messages that come before WM_INITDIALOG find no binding and get the
  // default handling.
  if (message == WM_INITDIALOG)
    ::SetWindowLongPtrW(dialog, GWLP_USERDATA, lparam);
  const DialogBinding* binding = reinterpret_cast<const DialogBinding*>(
      ::GetWindowLongPtrW(dialog, GWLP_USERDATA));
  if (!binding)
    return FALSE;
  return binding->window->OnDialogMessage(binding->dialog, dialog, message,
                                          wparam, lparam);
}

INT_PTR InstallerWindow::OnDialogMessage(InstallerDialog which,
                                         HWND dialog,
                                         UINT message,
                                         WPARAM wparam,
                                         LPARAM lparam) {
  const bool main = which == InstallerDialog::kMain;
  // What both dialogs answer, each in its own way.
  switch (message) {
    case WM_INITDIALOG:
      if (!main) {
        options_dialog_ = dialog;
        PrepareOptionsDialog();
        return TRUE;
      }
      dialog_ = dialog;
      LoadResources();
      // Each page focuses its own control. The dialog's default, its first
      // tab stop, is the terms text, which would select it all and scroll
      // to its end.
      return FALSE;
    case WM_CTLCOLORDLG:
      return reinterpret_cast<INT_PTR>(::GetStockObject(WHITE_BRUSH));
    case WM_CTLCOLORSTATIC:
      return ColorStaticControl(which, reinterpret_cast<HWND>(lparam),
                                reinterpret_cast<HDC>(wparam));
    case WM_COMMAND:
      if (main) {
        OnMainCommand(LOWORD(wparam), HIWORD(wparam),
                      reinterpret_cast<HWND>(lparam));
      } else {
        OnOptionsCommand(LOWORD(wparam), HIWORD(wparam),
                         reinterpret_cast<HWND>(lparam));
      }
      return TRUE;
  }
  if (!main)
    return FALSE;

  // What only the main dialog answers.
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE)
        Win32DialogDispatcher::GetInstance()->ClearDialog(dialog);
      else
        Win32DialogDispatcher::GetInstance()->SetDialog(dialog);
      return FALSE;
    case WM_CLOSE:
      ConfirmCancel();
      return TRUE;
    case WM_ERASEBKGND:
      // The options page is the options dialog on the plain dialog colour.
      if (current_page_ == OPTIONS)
        return FALSE;
      RenderBackground(/*force=*/false);
      painter_.PaintBackground(dialog, reinterpret_cast<HDC>(wparam));
      ::SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
      return TRUE;
    case WM_WINDOWPOSCHANGED: {
      const WINDOWPOS* position = reinterpret_cast<const WINDOWPOS*>(lparam);
      if ((position->flags & (SWP_NOSIZE | SWP_NOMOVE)) !=
          (SWP_NOSIZE | SWP_NOMOVE)) {
        RenderBackground(/*force=*/true);
      }
      return FALSE;
    }
    case WM_THEMECHANGED:
      RenderBackground(/*force=*/true);
      return FALSE;
    case WM_CTLCOLORBTN:
      return reinterpret_cast<INT_PTR>(::GetStockObject(WHITE_BRUSH));
    case WM_NOTIFY: {
      const NMHDR* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->code == EN_LINK)
        OnLink(*reinterpret_cast<const ENLINK*>(lparam));
      return FALSE;
    }
  }
  return FALSE;
}

INT_PTR InstallerWindow::ColorStaticControl(InstallerDialog which,
                                            HWND control,
                                            HDC dc) {
  const StaticControlLook look =
      LookOfStaticControl(which, ::GetDlgCtrlID(control));
  if (look.text_color != CLR_INVALID)
    ::SetTextColor(dc, look.text_color);
  switch (look.background) {
    case StaticBackground::kWindowColor:
      return reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_WINDOW));
    case StaticBackground::kWhite:
      return reinterpret_cast<INT_PTR>(::GetStockObject(WHITE_BRUSH));
    case StaticBackground::kPainted:
      if (HBRUSH brush = painter_.ControlBrush(control))
        return reinterpret_cast<INT_PTR>(brush);
      break;
    case StaticBackground::kTransparent:
      break;
  }
  ::SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<INT_PTR>(::GetStockObject(NULL_BRUSH));
}

// static
LRESULT CALLBACK InstallerWindow::LogoProc(HWND control,
                                           UINT message,
                                           WPARAM wparam,
                                           LPARAM lparam,
                                           UINT_PTR,
                                           DWORD_PTR data) {
  if (message == WM_PAINT) {
    const InstallerWindow* window = reinterpret_cast<InstallerWindow*>(data);
    window->painter_.PaintLogo(
        control,
        /*error_page=*/window->current_page_ == ERROR_PAGE);
    return 0;
  }
  return ::DefSubclassProc(control, message, wparam, lparam);
}

}  // namespace installer
