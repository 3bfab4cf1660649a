/*
 * Predicts where a push button puts its text by measuring with DrawText, without drawing.
 * LayOutWrappedButtonLabel takes the insets from PushButtonInsets and measures the text twice with
 * MeasureControlText. The methods of WrappedButtonLabel then work out positions from those stored
 * sizes, for whatever height or width the caller tries.
 */
#include "desktop/windows/installer/ui/control_text_layout.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>

#include "base/win/scoped_gdi_object.h"

namespace installer {

RECT MeasureControlText(HWND control,
                        HFONT fallback,
                        const base::string16& text,
                        UINT format,
                        int width) {
  HFONT font =
      reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
  base::win::ScopedGetDC dc(control);
  base::win::ScopedSelectObject select_font(dc.Get(), font ? font : fallback);
  // |width| is the limit for wrapping; DT_CALCRECT makes DrawText adjust this rectangle to the
  // text instead of drawing.
  RECT extent = {0, 0, width, 0};
  ::DrawTextW(dc.Get(), text.c_str(), static_cast<int>(text.size()), &extent,
              DT_CALCRECT | format);
  return extent;
}

RECT PushButtonInsets(HWND button) {
  // These stay in force without a theme, and also when the theme cannot give its content
  // rectangle.
  const int edge_x = 2 * ::GetSystemMetrics(SM_CXEDGE);
  const int edge_y = 2 * ::GetSystemMetrics(SM_CYEDGE);
  RECT insets = {edge_x, edge_y, edge_x, edge_y};
  // The theme that the button opened for itself, and closes itself.
  if (HTHEME theme = ::GetWindowTheme(button)) {
    // The margins do not depend on the size they are asked for.
    const RECT bounds = {0, 0, 100, 100};
    RECT content;
    base::win::ScopedGetDC dc(button);
    if (SUCCEEDED(::GetThemeBackgroundContentRect(
            theme, dc.Get(), BP_PUSHBUTTON, PBS_NORMAL, &bounds, &content))) {
      // A content rectangle of {3, 3, 97, 97} within the bounds gives 3 on each side.
      insets = {content.left - bounds.left, content.top - bounds.top,
                bounds.right - content.right, bounds.bottom - content.bottom};
    }
  }
  RECT margin = {};
  if (::SendMessageW(button, BCM_GETTEXTMARGIN, 0,
                     reinterpret_cast<LPARAM>(&margin))) {
    insets.left += margin.left;
    insets.top += margin.top;
    insets.right += margin.right;
    insets.bottom += margin.bottom;
  }
  return insets;
}

// Centres by the measured height, not the drawn one. Height 39, insets of 5 and a measured height
// of 26 give 5 + (29 - 26) / 2 = 6; if 39 is drawn, TextBottom is 45, past the content's end at
// 34.
int WrappedButtonLabel::TextTop(int height) const {
  const int content_height = height - insets.top - insets.bottom;
  return insets.top + (content_height - measured.cy) / 2;
}

int WrappedButtonLabel::TextBottom(int height) const {
  return TextTop(height) + drawn.cy;
}

int WrappedButtonLabel::SideRoom(int width) const {
  // For a spare of -1 plain division would give 0 and hide the overflow; (-1 - 1) / 2 keeps it at
  // -1.
  const int spare =
      width - insets.left - insets.right - std::max<int>(measured.cx, drawn.cx);
  // Centred: the narrower side has half the spare room, rounded down.
  return spare >= 0 ? spare / 2 : (spare - 1) / 2;
}

WrappedButtonLabel LayOutWrappedButtonLabel(HWND button,
                                            HFONT fallback,
                                            const base::string16& text,
                                            int width) {
  WrappedButtonLabel label;
  label.insets = PushButtonInsets(button);
  // At least 1, so that a button narrower than its insets still passes a positive width.
  const int content_width =
      std::max<int>(width - label.insets.left - label.insets.right, 1);
  // Centred, as the button draws it: DrawText may measure a centred line
  // narrower (Wine's leaves its trailing space out).
  const UINT kFormat = DT_WORDBREAK | DT_CENTER;
  const RECT measured =
      MeasureControlText(button, fallback, text, kFormat, content_width);
  label.measured = {measured.right - measured.left,
                    measured.bottom - measured.top};
  // The second pass wraps within the width the first one returned, and may therefore break into
  // more lines. An empty text measures 0 wide, hence the minimum of 1.
  const RECT drawn = MeasureControlText(button, fallback, text, kFormat,
                                        std::max<int>(label.measured.cx, 1));
  label.drawn = {drawn.right - drawn.left, drawn.bottom - drawn.top};
  return label;
}

}  // namespace installer
