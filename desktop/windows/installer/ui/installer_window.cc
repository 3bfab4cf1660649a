#include "desktop/windows/installer/ui/installer_window.h"

#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/resource_util.h"
#include "base/win/scoped_comptr.h"
#include "base/win/scoped_gdi_object.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/installation.h"
#include "desktop/windows/installer/service/current_user.h"
#include "desktop/windows/installer/service/service_utils.h"
#include "desktop/windows/installer/setup/resource_ids.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/ui/background_painter.h"
#include "desktop/windows/installer/ui/control_text_layout.h"
#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

namespace {

FolderPicker* g_folder_picker = nullptr;

// The message-box hook of the UI thread while a box is open.
HHOOK g_message_box_hook = nullptr;

const COLORREF kSloganColor = RGB(255, 27, 44);
const COLORREF kTermsNoticeColor = 0x686868;

// A button fitted to its text (the full installer's, Change) is as wide as
// the text plus this margin.
const int kFittedButtonMargin = 30;
// A wrapped label keeps this many pixels inside its button's content
// rectangle on either side of its widest line.
const int kLabelSideRoom = 2;
// The spacing of the dialog templates, in dialog units: between two buttons
// of a row (horizontally) or a row and the control above it (vertically),
// and between a control and the dialog's edge.
const int kButtonGapDialogUnits = 6;
const int kDialogMarginDialogUnits = 10;
const int kTooltipMaxWidth = 300;

const UINT_PTR kLogoSubclassId = 1;
const UINT_PTR kHideCaretSubclassId = 2;

struct ControlText {
  int control;
  int string;
};

const ControlText kInstallTexts[] = {
    {IDC_OPTIONS_BUTTON, IDS_OPTIONS},
    {IDC_BACK_BUTTON, IDS_BACK},
    {IDC_LANGUAGE_LABEL, IDS_LANGUAGE_LABEL},
    {IDC_INSTALL_MODE_LABEL, IDS_INSTALL_FOR_LABEL},
    {IDC_FOLDER_LABEL, IDS_INSTALL_PATH_LABEL},
    {IDC_CHANGE_BUTTON, IDS_CHANGE},
    {IDC_INVALID_FOLDER, IDS_INVALID_PATH},
    {IDC_RED_TEXT, IDS_INVALID_PATH},
    {IDC_DEFAULT_BROWSER, IDS_DEFAULT_BROWSER},
    {IDC_IMPORT_DATA, IDS_IMPORT_DATA},
    {IDC_USAGE_STATS, IDS_SHARE_USAGE_DATA},
    {IDC_REPLACE_32_BIT, IDS_REPLACE_32_BIT},
    {IDC_THANK_YOU, IDS_THANK_YOU},
    {IDC_INSTALL_FAILED, IDS_INSTALL_FAILED},
    {IDC_TRY_AGAIN_BUTTON, IDS_TRY_AGAIN},
    {IDC_FULL_INSTALLER_BUTTON, IDS_GET_FULL_INSTALLER},
    {IDC_CANCEL_BUTTON, IDS_CANCEL},
};

const ControlText kUninstallTexts[] = {
    {IDC_BACK_BUTTON, IDS_BACK},
    {IDC_INSTALL_FAILED, IDS_UNINSTALL_FAILED},
    {IDC_UNINSTALL_FAILED, IDS_UNINSTALL_FAILED},
    {IDC_TRY_AGAIN_BUTTON, IDS_TRY_AGAIN},
    {IDC_CANCEL_BUTTON, IDS_CANCEL},
    {IDC_UNINSTALL_BUTTON, IDS_UNINSTALL},
    {IDC_UNINSTALL_QUESTION, IDS_UNINSTALL_QUESTION},
    {IDC_DELETE_USER_DATA, IDS_DELETE_USER_DATA},
};

base::win::ScopedFont MakeFont(HDC dc,
                               int points,
                               int weight,
                               DWORD quality,
                               DWORD pitch,
                               const wchar_t* face) {
  int height = -::MulDiv(points, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
  return base::win::ScopedFont(::CreateFontW(
      height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
      OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS, quality, pitch, face));
}

void SetFont(HWND control, HFONT font) {
  if (control)
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

base::string16 GetText(HWND window) {
  int length = ::GetWindowTextLengthW(window);
  if (length <= 0)
    return base::string16();
  base::string16 text(length + 1, L'\0');
  length = ::GetWindowTextW(window, &text[0], length + 1);
  text.resize(std::max(length, 0));
  return text;
}

// The selected item's text, or the edit text when nothing is selected.
base::string16 GetComboText(HWND box) {
  LRESULT selected = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
  if (selected == CB_ERR)
    return GetText(box);
  LRESULT length = ::SendMessageW(box, CB_GETLBTEXTLEN, selected, 0);
  if (length == CB_ERR)
    return base::string16();
  base::string16 text(length + 1, L'\0');
  length = ::SendMessageW(box, CB_GETLBTEXT, selected,
                          reinterpret_cast<LPARAM>(&text[0]));
  text.resize(length == CB_ERR ? 0 : length);
  return text;
}

// The window rectangle of |control| in the client coordinates of |dialog|.
RECT RectInDialog(HWND dialog, HWND control) {
  RECT rect = {};
  if (::GetWindowRect(control, &rect))
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void SetElevationShield(HWND button, bool shield) {
  if (button && base::win::GetVersion() >= base::win::VERSION_VISTA)
    ::SendMessageW(button, BCM_SETSHIELD, 0, shield ? TRUE : FALSE);
}

// Gives the characters [start, end) of the rich edit what |format| names in
// its mask.
void FormatRange(HWND rich_edit, LONG start, LONG end, CHARFORMAT2W format) {
  format.cbSize = sizeof(format);
  ::SendMessageW(rich_edit, EM_SETSEL, start, end);
  ::SendMessageW(rich_edit, EM_SETCHARFORMAT, SCF_SELECTION,
                 reinterpret_cast<LPARAM>(&format));
}

void ColorRange(HWND rich_edit, LONG start, LONG end, COLORREF color) {
  CHARFORMAT2W format = {};
  format.dwMask = CFM_COLOR;
  format.crTextColor = color;
  FormatRange(rich_edit, start, end, format);
}

// The indices of |names| in the order a reader looks for a name: by the
// names' letters, case ignored, the same on every machine whatever its
// language (the invariant locale's linguistic order); equal names keep
// their order.
std::vector<size_t> OrderOfNames(const std::vector<base::string16>& names) {
  std::vector<size_t> order(names.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  DWORD error = ERROR_SUCCESS;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    int result = ::CompareStringEx(
        LOCALE_NAME_INVARIANT, LINGUISTIC_IGNORECASE, names[a].c_str(),
        static_cast<int>(names[a].size()), names[b].c_str(),
        static_cast<int>(names[b].size()), nullptr, nullptr, 0);
    if (result == 0 && error == ERROR_SUCCESS)
      error = ::GetLastError();
    return result == CSTR_LESS_THAN;
  });
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "Comparing the language names failed: "
               << logging::SystemErrorCodeToString(error);
  }
  return order;
}

struct StreamInSource {
  const std::string* data;
  size_t offset;
};

DWORD CALLBACK StreamInCallback(DWORD_PTR cookie,
                                LPBYTE buffer,
                                LONG size,
                                LONG* read) {
  StreamInSource* source = reinterpret_cast<StreamInSource*>(cookie);
  size_t count = std::min(static_cast<size_t>(size),
                          source->data->size() - source->offset);
  memcpy(buffer, source->data->data() + source->offset, count);
  source->offset += count;
  *read = static_cast<LONG>(count);
  return 0;
}

void StreamInRtf(HWND rich_edit, const std::string& rtf) {
  StreamInSource source = {&rtf, 0};
  EDITSTREAM stream = {};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
  stream.pfnCallback = StreamInCallback;
  ::SendMessageW(rich_edit, EM_STREAMIN, SF_RTF,
                 reinterpret_cast<LPARAM>(&stream));
  if (stream.dwError != 0)
    LOG(ERROR) << "Streaming RTF into a rich edit failed: " << stream.dwError;
}

// |text| as RTF characters: the specials escaped, everything outside
// printable ASCII as \uN with "?" as the fallback that a reader without
// Unicode shows (one, as \uc1 says).
void AppendRtfText(const base::string16& text,
                   size_t start,
                   size_t end,
                   std::string* rtf) {
  for (size_t i = start; i < end && i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'\\' || c == L'{' || c == L'}') {
      rtf->push_back('\\');
      rtf->push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      rtf->push_back(static_cast<char>(c));
    } else {
      // RTF takes the UTF-16 unit as a signed 16-bit number.
      *rtf += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
    }
  }
}

// Whether every character of [start, end) is a link.
bool IsLink(HWND rich_edit, LONG start, LONG end) {
  ::SendMessageW(rich_edit, EM_SETSEL, start, end);
  CHARFORMAT2W format = {};
  format.cbSize = sizeof(format);
  ::SendMessageW(rich_edit, EM_GETCHARFORMAT, SCF_SELECTION,
                 reinterpret_cast<LPARAM>(&format));
  return (format.dwMask & CFM_LINK) && (format.dwEffects & CFE_LINK);
}

void MakeLink(HWND rich_edit, LONG start, LONG end) {
  CHARFORMAT2W format = {};
  format.dwMask = CFM_LINK;
  format.dwEffects = CFE_LINK;
  FormatRange(rich_edit, start, end, format);
}

// Sets |text| into the rich edit with its anchors as links in |color|;
// returns the links as the control shows them. The RTF is written from the
// text, never read back from the control, which would carry only what its
// code page holds.
std::vector<TextLink> SetTextWithLinks(HWND rich_edit,
                                       const base::string16& text,
                                       COLORREF color) {
  std::vector<TextLink> links;
  if (!rich_edit)
    return links;
  base::string16 shown =
      SplitMarkedText(ReplaceAnchorsWithMarkers(text), &links);
  StreamInRtf(rich_edit,
              TextWithLinksToRtf(shown, links, color, /*fields=*/true));
  // A control that drops hyperlink fields, or shows their instruction,
  // gets the labels as plain text instead, made links below.
  if (GetText(rich_edit) != shown) {
    StreamInRtf(rich_edit,
                TextWithLinksToRtf(shown, links, color, /*fields=*/false));
  }
  // A label that the control shows without making it a link (as plain text,
  // or as a field result it does not treat as one) becomes one, so that a
  // click on it still reports it.
  for (const TextLink& link : links) {
    if (link.end > link.start && !IsLink(rich_edit, link.start, link.end))
      MakeLink(rich_edit, link.start, link.end);
  }
  ::SendMessageW(rich_edit, EM_SETSEL, 0, 0);
  return links;
}

// Hides the caret of the read-only rich edits when they take the focus.
LRESULT CALLBACK HideCaretProc(HWND window,
                               UINT message,
                               WPARAM wparam,
                               LPARAM lparam,
                               UINT_PTR,
                               DWORD_PTR) {
  LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
  if (message == WM_SETFOCUS)
    ::HideCaret(window);
  return result;
}

// Renames the buttons of the message boxes the window opens.
LRESULT CALLBACK MessageBoxHookProc(int code, WPARAM wparam, LPARAM lparam) {
  if (code < 0)
    return ::CallNextHookEx(g_message_box_hook, code, wparam, lparam);
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wparam);
    const ControlText kButtons[] = {
        {IDYES, IDS_YES}, {IDNO, IDS_NO}, {IDOK, IDS_OK}};
    for (const ControlText& button : kButtons) {
      HWND control = ::GetDlgItem(box, button.control);
      base::string16 text = GetLocalizedString(button.string);
      if (control && !text.empty())
        ::SetWindowTextW(control, text.c_str());
    }
  }
  return 0;
}

// The message-box hook of the UI thread for the life of the object.
class ScopedMessageBoxHook {
 public:
  ScopedMessageBoxHook() {
    g_message_box_hook = ::SetWindowsHookExW(WH_CBT, MessageBoxHookProc,
                                             nullptr, ::GetCurrentThreadId());
    if (!g_message_box_hook) {
      DWORD error = ::GetLastError();
      LOG(ERROR) << "Installing the message box hook failed: "
                 << logging::SystemErrorCodeToString(error);
    }
  }
  ~ScopedMessageBoxHook() {
    if (g_message_box_hook)
      ::UnhookWindowsHookEx(g_message_box_hook);
    g_message_box_hook = nullptr;
  }

 private:
  DISALLOW_COPY_AND_ASSIGN(ScopedMessageBoxHook);
};

int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED)
    ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

struct CoTaskMemDeleter {
  void operator()(void* memory) const { ::CoTaskMemFree(memory); }
};

// The system's folder dialog.
class SystemFolderPicker : public FolderPicker {
 public:
  bool Pick(HWND owner,
            const base::string16& title,
            const base::string16& initial,
            base::string16* folder) override {
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    if (!initial.empty()) {
      info.lpfn = BrowseCallback;
      info.lParam = reinterpret_cast<LPARAM>(initial.c_str());
    }
    std::unique_ptr<ITEMIDLIST, CoTaskMemDeleter> item(
        ::SHBrowseForFolderW(&info));
    if (!item)
      return false;
    base::win::ScopedComPtr<IShellFolder> desktop;
    STRRET name = {};
    if (SUCCEEDED(::SHGetDesktopFolder(desktop.Receive())) &&
        SUCCEEDED(
            desktop->GetDisplayNameOf(item.get(), SHGDN_FORPARSING, &name)) &&
        name.uType == STRRET_WSTR) {
      std::unique_ptr<wchar_t, CoTaskMemDeleter> text(name.pOleStr);
      *folder = text.get();
      return true;
    }
    wchar_t path[MAX_PATH] = {};
    if (!::SHGetPathFromIDListW(item.get(), path))
      return false;
    *folder = path;
    return true;
  }
};

}  // namespace

ScopedFolderPickerForTesting::ScopedFolderPickerForTesting(FolderPicker* picker)
    : previous_(g_folder_picker) {
  g_folder_picker = picker;
}

ScopedFolderPickerForTesting::~ScopedFolderPickerForTesting() {
  g_folder_picker = previous_;
}

base::string16 ReplaceAnchorsWithMarkers(const base::string16& text) {
  static const wchar_t kAnchor[] = L"<a ";
  static const wchar_t kHref[] = L"href=";
  static const wchar_t kClose[] = L"</a>";
  base::string16 result;
  size_t position = 0;
  for (;;) {
    size_t anchor = text.find(kAnchor, position);
    if (anchor == base::string16::npos) {
      result.append(text, position, base::string16::npos);
      return result;
    }
    result.append(text, position, anchor - position);
    size_t tag_end = text.find(L'>', anchor);
    base::string16 target;
    size_t href = text.find(kHref, anchor);
    if (href != base::string16::npos && href < tag_end) {
      size_t open = text.find(L'"', href);
      if (open != base::string16::npos && open < tag_end) {
        size_t close = text.find(L'"', open + 1);
        target = text.substr(open + 1, close == base::string16::npos
                                           ? base::string16::npos
                                           : close - open - 1);
      }
    }
    base::string16 label;
    if (tag_end == base::string16::npos) {
      position = text.size();
    } else {
      size_t close = text.find(kClose, tag_end);
      label = text.substr(tag_end + 1, close == base::string16::npos
                                           ? base::string16::npos
                                           : close - tag_end - 1);
      position = close == base::string16::npos ? text.size()
                                               : close + arraysize(kClose) - 1;
    }
    result += L"$1" + target + L"$2" + label + L"$3";
  }
}

base::string16 SplitMarkedText(const base::string16& marked,
                               std::vector<TextLink>* links) {
  links->clear();
  base::string16 shown;
  size_t position = 0;
  for (;;) {
    size_t open = marked.find(L"$1", position);
    size_t middle =
        open == base::string16::npos ? open : marked.find(L"$2", open + 2);
    size_t close = middle == base::string16::npos
                       ? middle
                       : marked.find(L"$3", middle + 2);
    if (close == base::string16::npos) {
      shown.append(marked, position, base::string16::npos);
      return shown;
    }
    shown.append(marked, position, open - position);
    TextLink link;
    link.target = marked.substr(open + 2, middle - open - 2);
    link.start = static_cast<LONG>(shown.size());
    shown.append(marked, middle + 2, close - middle - 2);
    link.end = static_cast<LONG>(shown.size());
    links->push_back(link);
    position = close + 2;
  }
}

std::string TextWithLinksToRtf(const base::string16& text,
                               const std::vector<TextLink>& links,
                               COLORREF link_color,
                               bool fields) {
  std::string rtf = "{\\rtf1\\ansi\\uc1{\\colortbl;\\red" +
                    std::to_string(GetRValue(link_color)) + "\\green" +
                    std::to_string(GetGValue(link_color)) + "\\blue" +
                    std::to_string(GetBValue(link_color)) + ";}";
  size_t position = 0;
  for (const TextLink& link : links) {
    size_t start =
        std::max(position, static_cast<size_t>(std::max<LONG>(link.start, 0)));
    size_t end =
        std::max(start, static_cast<size_t>(std::max<LONG>(link.end, 0)));
    AppendRtfText(text, position, start, &rtf);
    if (fields) {
      rtf += "{\\field{\\*\\fldinst{HYPERLINK \"";
      AppendRtfText(link.target, 0, link.target.size(), &rtf);
      rtf += "\"}}{\\fldrslt{\\cf1\\ul ";
      AppendRtfText(text, start, end, &rtf);
      rtf += "}}}";
    } else {
      rtf += "{\\cf1\\ul ";
      AppendRtfText(text, start, end, &rtf);
      rtf += "}";
    }
    position = end;
  }
  AppendRtfText(text, position, text.size(), &rtf);
  rtf += "}";
  return rtf;
}

base::string16 TermsTextFromResource(const char* data, size_t size) {
  // The text ends at the resource's end, or at a NUL before it.
  std::string text(data, strnlen(data, size));
  base::ReplaceSubstringsAfterOffset(&text, 0, "\n", "\r\n");
  return base::UTF8ToWide(text);
}

size_t FindLanguageItem(const std::vector<base::string16>& tags,
                        const base::string16& language) {
  // The language switch is accepted in any case ("zh-tw"); so is the item.
  for (size_t i = 0; i < tags.size(); ++i) {
    if (base::EqualsCaseInsensitiveASCII(tags[i], language))
      return i;
  }
  return 0;
}

std::unique_ptr<InstallerWindow> InstallerWindow::Init(Settings* settings,
                                                       StatsWriter stats,
                                                       bool run_immediately) {
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_WIN95_CLASSES | ICC_USEREX_CLASSES |
                   ICC_STANDARD_CLASSES | ICC_LINK_CLASS;
  if (!::InitCommonControlsEx(&controls)) {
    DWORD error = ::GetLastError();
    LOG(ERROR) << "InitCommonControlsEx failed. "
               << logging::SystemErrorCodeToString(error);
  }
  // Stays loaded for the process: the rich edit class lives in it.
  if (!::LoadLibraryW(L"Msftedit.dll")) {
    DWORD error = ::GetLastError();
    LOG(ERROR) << "Loading library Msftedit.dll failed. "
               << logging::SystemErrorCodeToString(error);
  }
  std::unique_ptr<InstallerWindow> window(
      new InstallerWindow(settings, stats, run_immediately));
  if (!window->CreateDialogs()) {
    LOG(ERROR) << "Window creation failed.";
    return nullptr;
  }
  return window;
}

InstallerWindow::InstallerWindow(Settings* settings,
                                 StatsWriter stats,
                                 bool run_immediately)
    : settings_(settings),
      run_immediately_(run_immediately),
      languages_(LoadTxtResource()),
      stats_(stats) {
  if (!run_immediately_)
    settings_->AddObserver(this);
}

InstallerWindow::~InstallerWindow() {
  if (!run_immediately_)
    settings_->RemoveObserver(this);
  if (tooltip_)
    ::DestroyWindow(tooltip_);
  if (dialog_) {
    for (WPARAM type : {ICON_SMALL, ICON_BIG}) {
      HICON icon =
          reinterpret_cast<HICON>(::SendMessageW(dialog_, WM_SETICON, type, 0));
      if (icon)
        ::DestroyIcon(icon);
    }
  }
  if (options_dialog_)
    ::DestroyWindow(options_dialog_);
  if (dialog_)
    ::DestroyWindow(dialog_);
  Win32DialogDispatcher::GetInstance()->ClearDialog(dialog_);
  // The fonts and the painter's pictures go after the dialogs that used them.
}

void InstallerWindow::AddDelegate(InstallerWindowDelegate* delegate) {
  delegates_.AddObserver(delegate);
}

void InstallerWindow::RemoveDelegate(InstallerWindowDelegate* delegate) {
  delegates_.RemoveObserver(delegate);
}

bool InstallerWindow::CreateDialogs() {
  HINSTANCE module = ::GetModuleHandleW(nullptr);
  HWND dialog = ::CreateDialogParamW(module, MAKEINTRESOURCEW(IDD_MAIN),
                                     nullptr, DialogProc,
                                     reinterpret_cast<LPARAM>(&main_binding_));
  if (!dialog) {
    DWORD error = ::GetLastError();
    LOG(ERROR) << "Creating the main dialog failed: "
               << logging::SystemErrorCodeToString(error);
    return false;
  }
  HWND options = ::CreateDialogParamW(
      module, MAKEINTRESOURCEW(IDD_OPTIONS), dialog, DialogProc,
      reinterpret_cast<LPARAM>(&options_binding_));
  if (!options) {
    DWORD error = ::GetLastError();
    LOG(ERROR) << "Creating the options dialog failed: "
               << logging::SystemErrorCodeToString(error);
    return false;
  }
  // A window that runs at once has opened on the progress page already.
  if (!run_immediately_)
    ShowPage(IsUninstalling() ? UNINSTALL : WELCOME);
  ::ShowWindow(dialog_, SW_SHOW);
  // Focus takes effect only once the dialog is visible.
  FocusPageControl();
  LayoutAndFillTexts();
  if (!settings_->status_pending()) {
    LogRefusedFolder();
    UpdateControls(/*refill_folders=*/true);
  }
  return true;
}

HWND InstallerWindow::Control(int id) const {
  HWND control = dialog_ ? ::GetDlgItem(dialog_, id) : nullptr;
  if (!control && options_dialog_)
    control = ::GetDlgItem(options_dialog_, id);
  return control;
}

bool InstallerWindow::IsUninstalling() const {
  return settings_->GetFlag(UNINSTALL_FLAG);
}

bool InstallerWindow::ShowsReplace32Bit() const {
  return settings_->x64_allowed() &&
         settings_->operation() != OPERATION_UPGRADE;
}

void InstallerWindow::SetControlText(int id, const base::string16& text) {
  if (HWND control = Control(id))
    ::SetWindowTextW(control, text.c_str());
}

void InstallerWindow::ShowControl(int id, bool show) {
  if (HWND control = Control(id))
    ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

void InstallerWindow::EnableControl(int id, bool enable) {
  if (HWND control = Control(id))
    ::EnableWindow(control, enable ? TRUE : FALSE);
}

void InstallerWindow::CheckControl(int id, bool checked) {
  if (HWND control = Control(id)) {
    ::SendMessageW(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED,
                   0);
  }
}

void InstallerWindow::LoadResources() {
  painter_.LoadImages();

  {
    base::win::ScopedGetDC dc(dialog_);
    text_font_ = MakeFont(dc.Get(), 8, 378, DEFAULT_QUALITY, DEFAULT_PITCH,
                          L"MS Shell Dlg");
    bold_font_ = MakeFont(dc.Get(), 8, FW_BOLD, ANTIALIASED_QUALITY,
                          VARIABLE_PITCH, L"MS Shell Dlg");
    heading_font_ = MakeFont(dc.Get(), 14, FW_MEDIUM, ANTIALIASED_QUALITY,
                             VARIABLE_PITCH, L"MS Shell Dlg 2");
    slogan_font_ = MakeFont(dc.Get(), 22, FW_HEAVY, ANTIALIASED_QUALITY,
                            VARIABLE_PITCH, L"Segoe UI");
  }

  HINSTANCE module = ::GetModuleHandleW(nullptr);
  const struct {
    WPARAM type;
    int metric_x;
    int metric_y;
  } kIcons[] = {{ICON_SMALL, SM_CXSMICON, SM_CYSMICON},
                {ICON_BIG, SM_CXICON, SM_CYICON}};
  for (const auto& icon : kIcons) {
    HICON image = static_cast<HICON>(
        ::LoadImageW(module, MAKEINTRESOURCEW(IDI_INSTALLER), IMAGE_ICON,
                     ::GetSystemMetrics(icon.metric_x),
                     ::GetSystemMetrics(icon.metric_y), 0));
    if (!image)
      continue;
    HICON replaced = reinterpret_cast<HICON>(::SendMessageW(
        dialog_, WM_SETICON, icon.type, reinterpret_cast<LPARAM>(image)));
    if (replaced)
      ::DestroyIcon(replaced);
  }

  if (HWND logo = ::GetDlgItem(dialog_, IDC_LOGO))
    ::SetWindowSubclass(logo, LogoProc, kLogoSubclassId,
                        reinterpret_cast<DWORD_PTR>(this));
  SetFont(::GetDlgItem(dialog_, IDC_UNINSTALL_QUESTION), bold_font_.Get());
  SetFont(::GetDlgItem(dialog_, IDC_RED_TEXT), bold_font_.Get());
  if (HWND notice = ::GetDlgItem(dialog_, IDC_TERMS_NOTICE)) {
    LRESULT mask = ::SendMessageW(notice, EM_GETEVENTMASK, 0, 0);
    ::SendMessageW(notice, EM_SETEVENTMASK, 0, mask | ENM_LINK);
    ::SetWindowSubclass(notice, HideCaretProc, kHideCaretSubclassId, 0);
  }
  for (int id : {IDC_THANK_YOU, IDC_INSTALL_FAILED, IDC_UNINSTALL_FAILED})
    SetFont(::GetDlgItem(dialog_, id), heading_font_.Get());
  if (HWND slogan = ::GetDlgItem(dialog_, IDC_SLOGAN)) {
    ::SetWindowSubclass(slogan, HideCaretProc, kHideCaretSubclassId, 0);
    SetFont(slogan, slogan_font_.Get());
  }

  if (run_immediately_) {
    ShowPage(PROGRESS);
    return;
  }
  if (IsUninstalling())
    return;
  const void* data = nullptr;
  size_t size = 0;
  HWND terms = ::GetDlgItem(dialog_, IDC_TERMS_TEXT);
  if (terms && base::win::GetResourceFromModule(module, IDR_TERMS, L"TXT",
                                                &data, &size)) {
    base::string16 text =
        TermsTextFromResource(static_cast<const char*>(data), size);
    ::SetWindowTextW(terms, text.c_str());
    // The terms are read from their beginning: the caret goes there, as
    // the control scrolls to it, wherever setting the text left it.
    ::SendMessageW(terms, EM_SETSEL, 0, 0);
    ::SendMessageW(terms, WM_VSCROLL, SB_TOP, 0);
  }
}

void InstallerWindow::PrepareOptionsDialog() {
  if (run_immediately_)
    return;
  ::ShowWindow(
      ::GetDlgItem(options_dialog_, IDC_DEFAULT_BROWSER),
      base::win::GetVersion() < base::win::VERSION_WIN8 ? SW_SHOW : SW_HIDE);
  ::ShowWindow(::GetDlgItem(options_dialog_, IDC_REPLACE_32_BIT),
               ShowsReplace32Bit() ? SW_SHOW : SW_HIDE);
  SetFont(::GetDlgItem(options_dialog_, IDC_INVALID_FOLDER), bold_font_.Get());

  HWND folder_box = ::GetDlgItem(options_dialog_, IDC_FOLDER_BOX);
  HWND change = ::GetDlgItem(options_dialog_, IDC_CHANGE_BUTTON);
  RECT box_rect;
  RECT change_rect;
  if (folder_box && change && ::GetWindowRect(folder_box, &box_rect) &&
      ::GetWindowRect(change, &change_rect)) {
    ::SetWindowPos(change, nullptr, 0, 0, change_rect.right - change_rect.left,
                   box_rect.bottom - box_rect.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  tooltip_ = ::CreateWindowExW(
      0, TOOLTIPS_CLASSW, nullptr,
      WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX | TTS_USEVISUALSTYLE,
      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
      options_dialog_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!tooltip_) {
    DWORD error = ::GetLastError();
    LOG(ERROR) << "Creating the tooltip failed: "
               << logging::SystemErrorCodeToString(error);
    return;
  }
  base::string16 description = ModeDescription();
  TOOLINFOW tool = ModeTool(&description);
  ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, kTooltipMaxWidth);
}

base::string16 InstallerWindow::ModeDescription() const {
  std::vector<base::string16> parts;
  for (int id = IDS_MODE_ALL_USERS_TITLE; id <= IDS_MODE_STANDALONE_HELP; ++id)
    parts.push_back(GetLocalizedString(id));
  return base::ReplaceStringPlaceholders(L"$1\n\t$2\n\n$3\n\t$4\n\n$5\n\t$6",
                                         parts, nullptr);
}

TOOLINFOW InstallerWindow::ModeTool(base::string16* text) const {
  TOOLINFOW tool = {};
  // The size that every common controls version takes: version 5, which a
  // program without the version 6 manifest gets, refuses the larger one.
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = options_dialog_;
  tool.uId = reinterpret_cast<UINT_PTR>(
      ::GetDlgItem(options_dialog_, IDC_INSTALL_MODE_BOX));
  tool.lpszText = &(*text)[0];
  return tool;
}

void InstallerWindow::LayoutAndFillTexts() {
  bool uninstalling = IsUninstalling();
  if (uninstalling) {
    for (const ControlText& entry : kUninstallTexts)
      SetLocalizedText(entry.control, entry.string);
  } else {
    for (const ControlText& entry : kInstallTexts)
      SetLocalizedText(entry.control, entry.string);
  }

  if (HWND slogan = ::GetDlgItem(dialog_, IDC_SLOGAN)) {
    base::string16 product = GetLocalizedString(IDS_SLOGAN_PRODUCT);
    base::string16 text = GetLocalizedString(IDS_SLOGAN, product);
    ::SetWindowTextW(slogan, text.c_str());
    ColorRange(slogan, 0, -1, kSloganColor);
    size_t start = product.empty() ? base::string16::npos : text.find(product);
    if (start != base::string16::npos) {
      ColorRange(slogan, static_cast<LONG>(start),
                 static_cast<LONG>(start + product.size()), RGB(0, 0, 0));
    }
    ::SendMessageW(slogan, EM_SETSEL, 0, 0);
  }

  ::SetWindowTextW(dialog_, GetLocalizedString(IDS_INSTALLER_TITLE).c_str());
  if (uninstalling)
    return;

  if (HWND languages = Control(IDC_LANGUAGE_BOX)) {
    ::SendMessageW(languages, CB_RESETCONTENT, 0, 0);
    std::vector<base::string16> names;
    for (const base::string16& tag : languages_)
      names.push_back(GetLocalizedStringForLanguage(tag, IDS_LANGUAGE_NAME));
    for (size_t i : OrderOfNames(names)) {
      LRESULT item = ::SendMessageW(languages, CB_ADDSTRING, 0,
                                    reinterpret_cast<LPARAM>(names[i].c_str()));
      if (item < 0) {
        LOG(ERROR) << "Adding item #" << i
                   << " to the language dropdown failed";
        continue;
      }
      // The item carries its tag as the index into the language list.
      ::SendMessageW(languages, CB_SETITEMDATA, item, i);
    }
    size_t wanted = FindLanguageItem(languages_, settings_->install_language());
    LRESULT count = ::SendMessageW(languages, CB_GETCOUNT, 0, 0);
    LRESULT selected = 0;
    for (LRESULT item = 0; item < count; ++item) {
      if (static_cast<size_t>(
              ::SendMessageW(languages, CB_GETITEMDATA, item, 0)) == wanted) {
        selected = item;
        break;
      }
    }
    ::SendMessageW(languages, CB_SETCURSEL, selected, 0);
  }

  if (HWND modes = Control(IDC_INSTALL_MODE_BOX)) {
    LRESULT selected = ::SendMessageW(modes, CB_GETCURSEL, 0, 0);
    ::SendMessageW(modes, CB_RESETCONTENT, 0, 0);
    base::string16 current_user = GetLocalizedString(IDS_MODE_CURRENT_USER);
    base::string16 logon_name;
    if (GetCurrentUserLogonName(&logon_name))
      current_user += L" (" + logon_name + L")";
    for (const base::string16& mode :
         {GetLocalizedString(IDS_MODE_ALL_USERS), current_user,
          GetLocalizedString(IDS_MODE_STANDALONE)}) {
      ::SendMessageW(modes, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(mode.c_str()));
    }
    ::SendMessageW(modes, CB_SETCURSEL, selected, 0);
  }

  if (tooltip_) {
    base::string16 description = ModeDescription();
    TOOLINFOW tool = ModeTool(&description);
    ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0,
                   reinterpret_cast<LPARAM>(&tool));
  }

  FitFullInstallerButton();
  FitChangeButton();
}

void InstallerWindow::SetLocalizedText(int control, int string) {
  base::string16 text = GetLocalizedString(string);
  if (!text.empty())
    SetControlText(control, text);
}

void InstallerWindow::FitFullInstallerButton() {
  HWND button = ::GetDlgItem(dialog_, IDC_FULL_INSTALLER_BUTTON);
  HWND try_again = ::GetDlgItem(dialog_, IDC_TRY_AGAIN_BUTTON);
  RECT client;
  if (!button || !try_again || !::GetClientRect(dialog_, &client))
    return;
  // The button shares Try Again's row: its bottom and, while the text takes
  // one line, its height. A text of an earlier language that made it taller
  // is undone here.
  const RECT row = RectInDialog(dialog_, try_again);
  const int right = RectInDialog(dialog_, button).right;
  RECT spacing = {kButtonGapDialogUnits, kButtonGapDialogUnits,
                  kDialogMarginDialogUnits, 0};
  ::MapDialogRect(dialog_, &spacing);
  const int gap_x = spacing.left;
  const int gap_y = spacing.top;
  const int margin = spacing.right;

  // The button grows leftwards up to a gap right of the controls that the
  // error page shows left of it in its row (Back, unless this window hides
  // it there), else up to the dialog's margin.
  const bool back_on_error_page = !run_immediately_ && !IsUninstalling();
  const std::vector<int> error_page_controls = PageControls(ERROR_PAGE);
  int left_bound = margin;
  for (int id : error_page_controls) {
    if (id == IDC_FULL_INSTALLER_BUTTON ||
        (id == IDC_BACK_BUTTON && !back_on_error_page)) {
      continue;
    }
    HWND other = ::GetDlgItem(dialog_, id);
    if (!other)
      continue;
    RECT rect = RectInDialog(dialog_, other);
    if (rect.top < row.bottom && rect.bottom > row.top && rect.right < right)
      left_bound = std::max<int>(left_bound, rect.right + gap_x);
  }

  // Measured in the font that the button draws with.
  const base::string16 text = GetText(button);
  const RECT line =
      MeasureControlText(button, text_font_.Get(), text, DT_SINGLELINE, 0);
  int width =
      std::max<int>(line.right + kFittedButtonMargin, row.right - row.left);
  const int max_width = std::max<int>(right - left_bound, 0);
  const bool wraps = width > max_width;
  const int row_height = row.bottom - row.top;
  int needed_height = row_height;
  if (wraps) {
    // Beyond the bound the text wraps inside the bounded width, laid out
    // as the button draws it. A line that fills the content rectangle
    // from side to side touches the frame, and the focus rectangle runs
    // through it: the button narrows, down to Try Again's width, until its
    // lines keep their room on both sides, which wraps a label that the
    // bounded width holds on one line just so.
    width = max_width;
    WrappedButtonLabel label =
        LayOutWrappedButtonLabel(button, text_font_.Get(), text, width);
    const int min_width = std::min<int>(row.right - row.left, max_width);
    while (width > min_width && label.SideRoom(width) < kLabelSideRoom) {
      --width;
      label = LayOutWrappedButtonLabel(button, text_font_.Get(), text, width);
    }
    // The button grows until its last line keeps the room below it that
    // the row leaves below a single line, which the button centres like a
    // label of one line.
    const SIZE line_size = {line.right - line.left, line.bottom - line.top};
    const WrappedButtonLabel single_line = {label.insets, line_size, line_size};
    const int room_below = row_height - single_line.TextBottom(row_height);
    // No taller than the client area, which bounds it below.
    while (needed_height < client.bottom &&
           label.TextBottom(needed_height) + room_below > needed_height) {
      ++needed_height;
    }
  }

  int top = row.top;
  int bottom = row.bottom;
  if (needed_height > bottom - top) {
    // Taller upwards, short of the lowest control above it that the error
    // page shows in its columns; what is still missing, downwards to the
    // client area's edge.
    int top_bound = 0;
    for (int id : error_page_controls) {
      HWND other = ::GetDlgItem(dialog_, id);
      if (!other || other == button)
        continue;
      RECT rect = RectInDialog(dialog_, other);
      if (rect.bottom <= row.top && rect.right > right - width &&
          rect.left < right) {
        top_bound = std::max<int>(top_bound, rect.bottom + gap_y);
      }
    }
    top = std::max(bottom - needed_height, std::min<int>(top_bound, top));
    bottom = std::min<int>(top + needed_height, client.bottom);
  }
  LONG_PTR style = ::GetWindowLongPtrW(button, GWL_STYLE);
  LONG_PTR wanted = wraps ? style | BS_MULTILINE : style & ~BS_MULTILINE;
  if (wanted != style)
    ::SetWindowLongPtrW(button, GWL_STYLE, wanted);
  ::SetWindowPos(button, nullptr, right - width, top, width, bottom - top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void InstallerWindow::FitChangeButton() {
  HWND box = ::GetDlgItem(options_dialog_, IDC_FOLDER_BOX);
  HWND change = ::GetDlgItem(options_dialog_, IDC_CHANGE_BUTTON);
  if (!box || !change)
    return;
  RECT box_rect = RectInDialog(options_dialog_, box);
  RECT change_rect = RectInDialog(options_dialog_, change);
  if (!change_button_width_)
    change_button_width_ = change_rect.right - change_rect.left;
  // A text longer than the template's button widens it leftwards, taking
  // the room from the folder box and keeping the gap between them; the box
  // keeps at least half of their row.
  const RECT line = MeasureControlText(change, text_font_.Get(),
                                       GetText(change), DT_SINGLELINE, 0);
  const int gap = change_rect.left - box_rect.right;
  const int row = change_rect.right - box_rect.left;
  int width =
      std::max<int>(change_button_width_, line.right + kFittedButtonMargin);
  width = std::min(width, (row - gap) / 2);
  if (width == change_rect.right - change_rect.left)
    return;
  ::SetWindowPos(change, nullptr, change_rect.right - width, change_rect.top,
                 width, change_rect.bottom - change_rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // A combo box's height is that of its dropped-down state, which its
  // window rectangle does not show.
  RECT dropped = box_rect;
  ::SendMessageW(box, CB_GETDROPPEDCONTROLRECT, 0,
                 reinterpret_cast<LPARAM>(&dropped));
  ::SetWindowPos(box, nullptr, 0, 0, row - width - gap,
                 dropped.bottom - dropped.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void InstallerWindow::SettleFolderVerdict() {
  folder_in_box_unsettled_ = false;
  LogRefusedFolder();
}

void InstallerWindow::LogRefusedFolder() {
  // A folder still being examined has no verdict yet: OnPathChanged()
  // brings it. Called only then, when the window opens and when the
  // verdict settles, never on any other change of the Settings: those
  // come also while a folder is being taken, before its operation is
  // decided, and would refuse a sound one.
  if (settings_->status_pending())
    return;
  const base::FilePath& folder = settings_->install_folder();
  if (folder_seen_ && folder == seen_folder_)
    return;
  folder_seen_ = true;
  seen_folder_ = folder;
  if (settings_->operation() == OPERATION_UNDECIDED) {
    LOG(WARNING) << base::UTF16ToUTF8(
                        GetLocalizedStringForLanguage(L"en", IDS_INVALID_PATH))
                 << ": " << settings_->DescribeUndecidedOperation();
  }
}

void InstallerWindow::UpdateControls(bool refill_folders) {
  const Status& status = settings_->status();
  bool ready = status.valid_install_path();
  bool shield = ready && NeedsElevation(settings_->GetFlag(ALL_USERS_FLAG),
                                        status.has_write_access());
  if (IsUninstalling()) {
    SetElevationShield(Control(IDC_UNINSTALL_BUTTON), shield);
    CheckControl(IDC_DELETE_USER_DATA, settings_->GetFlag(DELETE_PROFILE));
    return;
  }

  EnableControl(IDC_INSTALL_MODE_BOX,
                settings_->operation() == OPERATION_INSTALL);
  int mode = settings_->GetFlag(COPY_ONLY)         ? 2
             : !settings_->GetFlag(ALL_USERS_FLAG) ? 1
                                                   : 0;
  if (HWND modes = Control(IDC_INSTALL_MODE_BOX))
    ::SendMessageW(modes, CB_SETCURSEL, mode, 0);

  base::string16 accept = GetLocalizedString(
      status.existing_installation() || status.existing_installation_traces()
          ? IDS_ACCEPT_AND_UPGRADE
          : IDS_ACCEPT_AND_INSTALL);
  SetControlText(IDC_ACCEPT_BUTTON, accept);
  notice_links_ = SetTextWithLinks(Control(IDC_TERMS_NOTICE),
                                   GetLocalizedString(IDS_TERMS_NOTICE, accept),
                                   kTermsNoticeColor);

  SetElevationShield(Control(IDC_ACCEPT_BUTTON), shield);
  SetElevationShield(Control(IDC_TRY_AGAIN_BUTTON), shield);

  EnableControl(
      IDC_DEFAULT_BROWSER,
      !settings_->GetFlag(COPY_ONLY) &&
          (!settings_->GetFlag(REPLACE_BRIMEL_INSTALLATION) ||
           !status.brimel_installation() || !status.is_http_handler()));
  CheckControl(IDC_DEFAULT_BROWSER, settings_->GetFlag(DEFAULT_BROWSER));
  CheckControl(IDC_IMPORT_DATA, settings_->GetFlag(IMPORT_BROWSER_DATA));
  CheckControl(IDC_USAGE_STATS, settings_->GetFlag(ENABLE_ZORVI_STATS) ||
                                    settings_->GetFlag(ENABLE_INSTALLER_STATS));
  EnableControl(IDC_REPLACE_32_BIT,
                ShowsReplace32Bit() &&
                    !settings_->GetExisting32BitInstallFolder().empty());
  CheckControl(IDC_REPLACE_32_BIT,
               settings_->GetFlag(REPLACE_32_BIT_WITH_64_BIT));

  HWND folders = Control(IDC_FOLDER_BOX);
  if (refill_folders && folders)
    FillFolderBox(folders);

  EnableControl(IDC_ACCEPT_BUTTON, ready);
  EnableControl(IDC_BACK_BUTTON, ready);
  ShowControl(IDC_INVALID_FOLDER, !ready);
  RepaintTransparentControl(Control(IDC_INVALID_FOLDER));
  ShowWelcomeInvalidFolder();
}

void InstallerWindow::ShowWelcomeInvalidFolder() {
  // Not while a folder is being examined: the Status of the one before
  // is still in place.
  ShowControl(IDC_RED_TEXT, current_page_ == WELCOME && !IsUninstalling() &&
                                !settings_->status_pending() &&
                                !settings_->status().valid_install_path());
  RepaintTransparentControl(Control(IDC_RED_TEXT));
}

void InstallerWindow::FillFolderBox(HWND box) {
  // A folder's Status is computed on a worker and applied later, while the
  // user may have typed on: the Status of "C:\ab" arrives while the box
  // shows "C:\ab\", which names the same folder and asked for no Status
  // of its own. Writing the text back, even unchanged, would move the caret
  // to the start and turn the next keys around. A box whose text names the
  // folder the Settings are about to hold shows the user's own choice: its
  // text, caret and selection stay exactly as they are, and only the list
  // under it is refilled. Any other text was not the box's doing (a mode
  // change picked another default folder, or changes are no longer
  // allowed) and gives way to the Settings' folder.
  const bool keep_text = IsSameFolder(base::FilePath(GetText(box)),
                                      settings_->coming_install_folder());
  if (keep_text) {
    // CB_RESETCONTENT would empty the edit as well: the items go one by one.
    for (LRESULT item = ::SendMessageW(box, CB_GETCOUNT, 0, 0) - 1; item >= 0;
         --item) {
      ::SendMessageW(box, CB_DELETESTRING, item, 0);
    }
  } else {
    ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
  }
  const base::string16& folder = settings_->install_folder().value();
  LRESULT selected = CB_ERR;
  for (const base::FilePath& candidate :
       settings_->GetInstallFolderCandidates()) {
    LRESULT item =
        ::SendMessageW(box, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(candidate.value().c_str()));
    if (selected == CB_ERR && item >= 0 &&
        ::CompareStringOrdinal(candidate.value().c_str(), -1, folder.c_str(),
                               -1, TRUE) == CSTR_EQUAL) {
      selected = item;
    }
  }
  // Selecting an item rewrites the edit and selects all of it.
  if (keep_text)
    return;
  if (selected != CB_ERR)
    ::SendMessageW(box, CB_SETCURSEL, selected, 0);
  else
    ::SetWindowTextW(box, folder.c_str());
}

void InstallerWindow::ShowErrorMessageBox(const base::string16& message) {
  {
    ScopedMessageBoxHook hook;
    ::MessageBoxW(dialog_, message.c_str(),
                  GetLocalizedString(IDS_INSTALLER_TITLE).c_str(),
                  MB_OK | MB_ICONERROR);
  }
  if (page_stats_)
    page_stats_->SetString("error_displayed", base::WideToUTF8(message));
  for (InstallerWindowDelegate& delegate : delegates_)
    delegate.OnCancel();
}

void InstallerWindow::ConfirmCancel() {
  int answer;
  {
    ScopedMessageBoxHook hook;
    answer = ::MessageBoxW(
        dialog_,
        GetLocalizedString(IsUninstalling() ? IDS_CONFIRM_QUIT_UNINSTALL
                                            : IDS_CONFIRM_QUIT_INSTALL)
            .c_str(),
        GetLocalizedString(IDS_INSTALLER_TITLE).c_str(),
        MB_YESNO | MB_ICONQUESTION);
  }
  if (answer != IDYES)
    return;
  RecordAction("CANCEL");
  for (InstallerWindowDelegate& delegate : delegates_)
    delegate.OnCancel();
}

void InstallerWindow::RecordAction(const char* action) {
  if (!page_stats_)
    return;
  page_stats_->SetString("navigation_action", action);
  page_stats_->RecordTime("navigation_time");
}

void InstallerWindow::Count(const char* counter) {
  if (page_stats_)
    page_stats_->Increment(counter);
}

void InstallerWindow::RenderBackground(bool force) {
  painter_.Render(dialog_, Control(IDC_DELETE_USER_DATA), force);
}

void InstallerWindow::OnLink(const ENLINK& link) {
  if (link.msg != WM_LBUTTONUP)
    return;
  LONG length = link.chrg.cpMax - link.chrg.cpMin;
  base::string16 text;
  if (length > 0) {
    text.resize(length + 1);
    TEXTRANGEW range = {link.chrg, &text[0]};
    LRESULT copied = ::SendMessageW(link.nmhdr.hwndFrom, EM_GETTEXTRANGE, 0,
                                    reinterpret_cast<LPARAM>(&range));
    text.resize(std::max<LRESULT>(copied, 0));
  }
  // A field reports its target as its text; a label the window made a link
  // reports its own text, and the target is the one recorded for it.
  if (link.nmhdr.hwndFrom == Control(IDC_TERMS_NOTICE)) {
    for (const TextLink& notice_link : notice_links_) {
      if (link.chrg.cpMin < notice_link.end &&
          link.chrg.cpMax > notice_link.start) {
        text = notice_link.target;
        break;
      }
    }
  }
  RecordAction("TOS");
  if (text == L"tos")
    ShowPage(TOS);
}

void InstallerWindow::OnMainCommand(int id, int code, HWND control) {
  switch (id) {
    case IDC_OPTIONS_BUTTON:
      if (code == BN_CLICKED) {
        RecordAction("OPTIONS");
        ShowPage(OPTIONS);
      }
      return;
    case IDC_ACCEPT_BUTTON:
    case IDC_TRY_AGAIN_BUTTON:
    case IDC_UNINSTALL_BUTTON:
      if (code != BN_CLICKED)
        return;
      RecordAction(id == IDC_ACCEPT_BUTTON      ? "ACCEPT"
                   : id == IDC_TRY_AGAIN_BUTTON ? "RETRY"
                                                : "UNINSTALL");
      // Enter in a folder box tries Accept with the box still focused.
      SettleFolderVerdict();
      for (InstallerWindowDelegate& delegate : delegates_)
        delegate.OnAccept();
      return;
    case IDC_FULL_INSTALLER_BUTTON:
      if (code == BN_CLICKED) {
        RecordAction("FULL_PACKAGE");
        for (InstallerWindowDelegate& delegate : delegates_)
          delegate.OnGetFullPackage();
      }
      return;
    case IDC_BACK_BUTTON:
      if (code == BN_CLICKED) {
        RecordAction("BACK");
        ShowPage(WELCOME);
      }
      return;
    case IDC_CANCEL_BUTTON:
      if (code == BN_CLICKED)
        ConfirmCancel();
      return;
    case IDC_TERMS_TEXT:
      if (code == EN_SETFOCUS)
        ::SendMessageW(control, EM_SETSEL, static_cast<WPARAM>(-1), 0);
      return;
    case IDC_MAIN_FOLDER_BOX:
      if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE) {
        Count(code == CBN_SELCHANGE ? "changed_install_path_from_main_screen"
                                    : "edited_install_path_from_main_screen");
        ApplyFolder(control);
      } else if (code == CBN_KILLFOCUS) {
        SettleFolderVerdict();
      }
      return;
    case IDC_MAIN_BROWSE_BUTTON:
      if (code == BN_CLICKED)
        BrowseForFolder();
      return;
    case IDC_DELETE_USER_DATA:
      if (code == BN_CLICKED)
        ApplyCheckBox(id);
      return;
  }
}

void InstallerWindow::OnOptionsCommand(int id, int code, HWND control) {
  switch (id) {
    case IDC_LANGUAGE_BOX:
      if (code == CBN_SELCHANGE) {
        Count("changed_language");
        ApplyLanguage(control);
      }
      return;
    case IDC_INSTALL_MODE_BOX:
      if (code == CBN_SELCHANGE) {
        Count("changed_install_mode");
        ApplyMode(control);
      }
      return;
    case IDC_FOLDER_BOX:
      if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE) {
        Count(code == CBN_SELCHANGE ? "changed_install_path"
                                    : "edited_install_path");
        ApplyFolder(control);
      } else if (code == CBN_KILLFOCUS) {
        SettleFolderVerdict();
      }
      return;
    case IDC_CHANGE_BUTTON:
      if (code == BN_CLICKED)
        BrowseForFolder();
      return;
    case IDC_DEFAULT_BROWSER:
    case IDC_IMPORT_DATA:
    case IDC_USAGE_STATS:
    case IDC_REPLACE_32_BIT:
      if (code == BN_CLICKED)
        ApplyCheckBox(id);
      return;
  }
}

void InstallerWindow::ApplyLanguage(HWND box) {
  if (!settings_->may_still_change()) {
    UpdateControls(/*refill_folders=*/false);
    return;
  }
  LRESULT selected = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
  size_t index = selected == CB_ERR ? languages_.size()
                                    : static_cast<size_t>(::SendMessageW(
                                          box, CB_GETITEMDATA, selected, 0));
  if (index < languages_.size())
    settings_->SetInstallLanguage(languages_[index]);
  UpdateControls(/*refill_folders=*/false);
}

void InstallerWindow::ApplyMode(HWND box) {
  if (!settings_->may_still_change()) {
    UpdateControls(/*refill_folders=*/false);
    return;
  }
  LRESULT selected = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
  if (selected < MODE_ALL_USERS || selected > MODE_STANDALONE)
    return;
  if (!settings_->SetMode(static_cast<InstallationMode>(selected)))
    UpdateControls(/*refill_folders=*/false);
}

void InstallerWindow::ApplyFolder(HWND box) {
  if (!settings_->may_still_change()) {
    UpdateControls(/*refill_folders=*/true);
    return;
  }
  // Each key, or each item the list's arrows pass, asks for a verdict on
  // what the box holds so far; the user is not done with it yet.
  folder_in_box_unsettled_ = true;
  settings_->SetInstallFolder(GetComboText(box));
}

void InstallerWindow::ApplyCheckBox(int id) {
  HWND control = Control(id);
  if (!settings_->may_still_change() || !control) {
    UpdateControls(/*refill_folders=*/false);
    return;
  }
  bool checked = ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
  bool applied = true;
  switch (id) {
    case IDC_DEFAULT_BROWSER:
      Count("changed_make_default_browser");
      applied = settings_->SetDefaultBrowser(checked);
      break;
    case IDC_IMPORT_DATA:
      Count("changed_import_data");
      applied = settings_->SetImportBrowserData(checked);
      break;
    case IDC_USAGE_STATS:
      Count("changed_enable_stats");
      applied = settings_->SetEnableZorviStats(checked) &&
                settings_->SetEnableInstallerStats(checked);
      break;
    case IDC_DELETE_USER_DATA:
      Count("changed_delete_profile");
      applied = settings_->SetDeleteProfile(checked);
      break;
    case IDC_REPLACE_32_BIT:
      Count("changed_replace_32_with_64");
      applied = settings_->SetReplace32BitWith64Bit(checked);
      break;
  }
  if (!applied)
    UpdateControls(/*refill_folders=*/false);
  RepaintTransparentControl(control);
}

void InstallerWindow::BrowseForFolder() {
  HWND box = Control(IDC_FOLDER_BOX);
  base::string16 initial = box ? GetComboText(box) : base::string16();
  SystemFolderPicker system_picker;
  FolderPicker* picker = g_folder_picker ? g_folder_picker : &system_picker;
  base::string16 folder;
  if (!picker->Pick(dialog_, GetLocalizedString(IDS_BROWSE_FOR_FOLDER), initial,
                    &folder)) {
    return;
  }
  if (box) {
    LRESULT item = ::SendMessageW(box, CB_FINDSTRINGEXACT, -1,
                                  reinterpret_cast<LPARAM>(folder.c_str()));
    if (item != CB_ERR)
      ::SendMessageW(box, CB_SETCURSEL, item, 0);
    else
      ::SetWindowTextW(box, folder.c_str());
  }
  if (!settings_->may_still_change()) {
    UpdateControls(/*refill_folders=*/true);
    return;
  }
  // A chosen folder is the user's last word on it.
  folder_in_box_unsettled_ = false;
  settings_->SetInstallFolder(folder);
}

void InstallerWindow::OnSettingsChanged() {
  UpdateControls(/*refill_folders=*/false);
}

void InstallerWindow::OnLanguageChanged() {
  LayoutAndFillTexts();
}

void InstallerWindow::OnPathChanged() {
  if (!folder_in_box_unsettled_)
    LogRefusedFolder();
  UpdateControls(/*refill_folders=*/true);
}

}  // namespace installer
