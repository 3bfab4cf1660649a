#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"

#include <commctrl.h>

#include <initializer_list>
#include <vector>

#include "gtest/gtest.h"

namespace installer {

namespace {

constexpr WORD kFirstButton = 10;
constexpr WORD kSecondButton = 11;

// A dialog template in memory: a visible pop-up with two tab-stop buttons.
// The parts of a template and of each item start on DWORD boundaries.
class DialogTemplate {
 public:
  DialogTemplate() {
    DLGTEMPLATE dialog = {};
    dialog.style = WS_POPUP | WS_VISIBLE;
    dialog.cdit = 2;
    dialog.cx = 120;
    dialog.cy = 60;
    Append(&dialog, sizeof(dialog));
    AppendWords({0, 0, 0});  // No menu, the dialog class, no title.
    AddButton(kFirstButton, 10);
    AddButton(kSecondButton, 30);
  }

  const DLGTEMPLATE* get() const {
    return reinterpret_cast<const DLGTEMPLATE*>(words_.data());
  }

 private:
  void AddButton(WORD id, short y) {
    if (words_.size() % 2)
      words_.push_back(0);
    DLGITEMTEMPLATE item = {};
    item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    item.x = 10;
    item.y = y;
    item.cx = 60;
    item.cy = 14;
    item.id = id;
    Append(&item, sizeof(item));
    // The button class by atom, the title "B", no creation data.
    AppendWords({0xFFFF, 0x0080, L'B', 0, 0});
  }

  void Append(const void* data, size_t size) {
    const WORD* words = static_cast<const WORD*>(data);
    words_.insert(words_.end(), words, words + size / sizeof(WORD));
  }
  void AppendWords(std::initializer_list<WORD> words) {
    words_.insert(words_.end(), words);
  }

  // The allocation starts on a DWORD boundary, as the template must.
  std::vector<WORD> words_;
};

// FALSE for WM_INITDIALOG leaves the focus where the test puts it; the
// dialog manager handles everything else.
INT_PTR CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM) {
  return FALSE;
}

}  // namespace

// A dispatcher of the test's own, so that tests do not share a selection.
class Win32DialogDispatcherTest : public testing::Test {
 protected:
  Win32DialogDispatcher dispatcher_;
};

namespace {

MSG MessageFor(HWND window, UINT message, WPARAM wparam) {
  MSG msg = {};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wparam;
  return msg;
}

TEST_F(Win32DialogDispatcherTest, OneInstance) {
  Win32DialogDispatcher* instance = Win32DialogDispatcher::GetInstance();
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance, Win32DialogDispatcher::GetInstance());
}

TEST_F(Win32DialogDispatcherTest, ClearingAnotherDialogKeepsTheSelection) {
  HWND selected = reinterpret_cast<HWND>(0x1234);
  HWND other = reinterpret_cast<HWND>(0x5678);
  dispatcher_.SetDialog(selected);
  EXPECT_EQ(selected, dispatcher_.dialog());
  dispatcher_.ClearDialog(other);
  EXPECT_EQ(selected, dispatcher_.dialog());
  dispatcher_.ClearDialog(selected);
  EXPECT_EQ(nullptr, dispatcher_.dialog());
  // Selecting another replaces the selection.
  dispatcher_.SetDialog(other);
  dispatcher_.SetDialog(selected);
  EXPECT_EQ(selected, dispatcher_.dialog());
}

TEST_F(Win32DialogDispatcherTest, WithoutDialogEveryMessageGoesTheDefaultWay) {
  ASSERT_EQ(nullptr, dispatcher_.dialog());
  HWND desktop = ::GetDesktopWindow();
  const MSG kMessages[] = {
      MessageFor(desktop, WM_KEYDOWN, VK_TAB),
      MessageFor(desktop, WM_CHAR, L'\t'),
      MessageFor(nullptr, WM_KEYDOWN, VK_RETURN),
      MessageFor(desktop, WM_PAINT, 0),
      MessageFor(nullptr, WM_QUIT, 0),
  };
  for (const MSG& msg : kMessages) {
    EXPECT_EQ(static_cast<uint32_t>(
                  base::MessagePumpDispatcher::POST_DISPATCH_PERFORM_DEFAULT),
              dispatcher_.Dispatch(msg))
        << msg.message;
  }
}

TEST_F(Win32DialogDispatcherTest, SelectedDialogTakesItsKeys) {
  DialogTemplate dialog_template;
  HWND dialog = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                             dialog_template.get(), nullptr,
                                             &DialogProc, 0);
  ASSERT_TRUE(dialog) << ::GetLastError();
  HWND first = ::GetDlgItem(dialog, kFirstButton);
  HWND second = ::GetDlgItem(dialog, kSecondButton);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  ::SetForegroundWindow(dialog);
  ::SetFocus(first);
  ASSERT_EQ(first, ::GetFocus());

  // Not selected yet: Tab is left to the default handling, focus stays.
  const MSG tab = MessageFor(first, WM_KEYDOWN, VK_TAB);
  EXPECT_EQ(static_cast<uint32_t>(
                base::MessagePumpDispatcher::POST_DISPATCH_PERFORM_DEFAULT),
            dispatcher_.Dispatch(tab));
  EXPECT_EQ(first, ::GetFocus());

  // Selected: the dialog takes Tab and moves the focus on.
  dispatcher_.SetDialog(dialog);
  EXPECT_EQ(
      static_cast<uint32_t>(base::MessagePumpDispatcher::POST_DISPATCH_NONE),
      dispatcher_.Dispatch(tab));
  EXPECT_EQ(second, ::GetFocus());

  // A message for a window outside the dialog is not the dialog's.
  HWND outside = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10,
                                   nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(outside);
  EXPECT_EQ(static_cast<uint32_t>(
                base::MessagePumpDispatcher::POST_DISPATCH_PERFORM_DEFAULT),
            dispatcher_.Dispatch(MessageFor(outside, WM_KEYDOWN, VK_TAB)));

  dispatcher_.ClearDialog(dialog);
  ::DestroyWindow(outside);
  ::DestroyWindow(dialog);
}

// The program's manifest (which the test executable carries as well) asks
// for common controls 6, so its dialogs get their controls: only their
// button knows its ideal size.
TEST(CommonControlsTest, ManifestSelectsVersion6) {
  HWND button = ::CreateWindowExW(0, L"BUTTON", L"Next", WS_POPUP, 0, 0, 10, 10,
                                  nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(button);
  SIZE size = {};
  EXPECT_TRUE(::SendMessageW(button, BCM_GETIDEALSIZE, 0,
                             reinterpret_cast<LPARAM>(&size)));
  EXPECT_GT(size.cx, 0);
  ::DestroyWindow(button);
}

}  // namespace
}  // namespace installer
