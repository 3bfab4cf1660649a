#include "desktop/windows/installer/ui/control_text_layout.h"

#include <string>

#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_gdi_object.h"
#include "desktop/windows/installer/test/screenshot.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// The layout names the rows that a multi-line push button draws its text
// in, for texts that wrap into one to five lines (the first and the last
// line hold text), and the room beside its lines. Greek wraps into more lines
// than DrawText measures at some of these widths under Wine; elsewhere the two
// agree.
TEST(ControlTextLayoutTest, WrappedButtonLabelIsWhereTheButtonDrawsIt) {
  HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 200,
                                  nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent);
  // The dialogs' font.
  base::win::ScopedGetDC screen(nullptr);
  base::win::ScopedFont font(::CreateFontW(
      -::MulDiv(8, ::GetDeviceCaps(screen.Get(), LOGPIXELSY), 72), 0, 0, 0,
      FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"MS Shell Dlg"));
  ASSERT_TRUE(font.IsValid());

  // Tall enough for every line, wherever the label is centred.
  const int kHeight = 160;
  for (const wchar_t* language : {L"el", L"it", L"ro", L"en"}) {
    const base::string16 text =
        GetLocalizedStringForLanguage(language, IDS_GET_FULL_INSTALLER);
    ASSERT_FALSE(text.empty());
    for (int width : {120, 150, 176, 200, 226, 260, 300}) {
      SCOPED_TRACE(base::WideToUTF8(language) + " at " + std::to_string(width) +
                   " px");
      HWND button = ::CreateWindowExW(
          0, L"BUTTON", text.c_str(),
          WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_MULTILINE, 0, 0, width,
          kHeight, parent, nullptr, nullptr, nullptr);
      ASSERT_TRUE(button);
      ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()),
                     FALSE);
      const WrappedButtonLabel label =
          LayOutWrappedButtonLabel(button, nullptr, text, width);
      const int line =
          MeasureControlText(button, nullptr, text, DT_SINGLELINE, 0).bottom;
      // Between the insets, which keep the frame out.
      const RECT text_pixels = test::DarkPixelBounds(
          button, {label.insets.left, label.insets.top,
                   width - label.insets.right, kHeight - label.insets.bottom});
      ::DestroyWindow(button);
      ASSERT_LT(text_pixels.top, text_pixels.bottom);
      const int top = label.TextTop(kHeight);
      const int bottom = label.TextBottom(kHeight);
      EXPECT_GE(text_pixels.top, top);
      EXPECT_LT(text_pixels.top, top + line);
      EXPECT_LE(text_pixels.bottom, bottom);
      EXPECT_GT(text_pixels.bottom, bottom - line);
      // Its side room is no more than the drawing leaves.
      EXPECT_GE(text_pixels.left - label.insets.left, label.SideRoom(width));
      EXPECT_GE(width - label.insets.right - text_pixels.right,
                label.SideRoom(width));
    }
  }
  ::DestroyWindow(parent);
}

}  // namespace
}  // namespace installer
