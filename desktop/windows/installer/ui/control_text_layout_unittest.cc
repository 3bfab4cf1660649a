#include "desktop/windows/installer/ui/control_text_layout.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_gdi_object.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// The rows of |button|'s drawing at its size that hold text: those with a
// pixel darker than mid-grey between the insets, which keep the frame out.
std::vector<int> TextRows(HWND button, const RECT& insets) {
  std::vector<int> rows;
  RECT client;
  if (!::GetClientRect(button, &client))
    return rows;
  base::win::ScopedGetDC screen(button);
  base::win::ScopedCreateDC memory(::CreateCompatibleDC(screen.Get()));
  base::win::ScopedBitmap bitmap(
      ::CreateCompatibleBitmap(screen.Get(), client.right, client.bottom));
  if (!memory.IsValid() || !bitmap.IsValid())
    return rows;
  {
    base::win::ScopedSelectObject select(memory.Get(), bitmap.Get());
    ::FillRect(memory.Get(), &client,
               static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::SendMessageW(button, WM_PRINTCLIENT,
                   reinterpret_cast<WPARAM>(memory.Get()),
                   PRF_CLIENT | PRF_ERASEBKGND);
  }
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = client.right;
  format.bmiHeader.biHeight = -client.bottom;  // Top row first.
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> pixels(client.right * client.bottom);
  if (::GetDIBits(memory.Get(), bitmap.Get(), 0, client.bottom, pixels.data(),
                  &format, DIB_RGB_COLORS) != client.bottom) {
    return rows;
  }
  for (int y = insets.top; y < client.bottom - insets.bottom; ++y) {
    for (int x = insets.left; x < client.right - insets.right; ++x) {
      const uint32_t pixel = pixels[y * client.right + x];
      const int sum =
          ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
      if (sum < 3 * 128) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

// The layout names the rows that a multi-line push button draws its text
// in, for texts that wrap into one to five lines: the first and the last
// line hold text. Greek wraps into more lines than DrawText measures at
// some of these widths under Wine; elsewhere the two agree.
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
      const std::vector<int> rows = TextRows(button, label.insets);
      ::DestroyWindow(button);
      ASSERT_FALSE(rows.empty());
      const int top = label.TextTop(kHeight);
      const int bottom = label.TextBottom(kHeight);
      EXPECT_GE(rows.front(), top);
      EXPECT_LT(rows.front(), top + line);
      EXPECT_LT(rows.back(), bottom);
      EXPECT_GE(rows.back(), bottom - line);
    }
  }
  ::DestroyWindow(parent);
}

}  // namespace
}  // namespace installer
