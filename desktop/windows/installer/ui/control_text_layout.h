// How controls lay out their texts, in the font each draws with: the extent
// of a text as a control draws it, and the lines that a multi-line push
// button draws of its label. UI thread only.
//
//   RECT line = MeasureControlText(button, fallback_font, text,
//                                  DT_SINGLELINE, 0);
//   WrappedButtonLabel label = LayOutWrappedButtonLabel(
//       button, fallback_font, text, /*width=*/226);
//   if (label.TextBottom(/*height=*/39) > 39 - label.insets.bottom)
//     ...  // its last lines would be cut: make the button taller

#ifndef DESKTOP_WINDOWS_INSTALLER_UI_CONTROL_TEXT_LAYOUT_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_CONTROL_TEXT_LAYOUT_H_

#include <windows.h>

#include "base/strings/string16.h"

namespace installer {

// The extent of |text| as |control| draws it, in the control's own font or
// |fallback| when it has none: on one line with DT_SINGLELINE, else wrapped
// within |width|. An "&" marks the next character as the mnemonic, as in
// the control.
RECT MeasureControlText(HWND control,
                        HFONT fallback,
                        const base::string16& text,
                        UINT format,
                        int width);

// How far |button|'s label keeps from its window's edges: the content
// margins of its theme's push button (without a theme, the raised frame of
// two edges), plus its text margins.
RECT PushButtonInsets(HWND button);

// How a multi-line push button lays out its text, by the rule it draws
// with: it wraps the text within its content rectangle (its window less
// the insets) to measure the label, centres the measured label there and
// draws the text wrapped within the measured label's width, from the
// label's top down, lines beyond the label included. Where DrawText
// measures a wrapped line narrower than wrapping it again needs (Wine's
// does, for Greek among others), the drawing takes more lines than the
// measure.
struct WrappedButtonLabel {
  // From the button's window edges to its content rectangle.
  RECT insets;
  // The label as the button measures it.
  SIZE measured;
  // The lines that it draws.
  SIZE drawn;

  // The top and the bottom of the drawn lines in a button |height| pixels
  // tall, in its client coordinates.
  int TextTop(int height) const;
  int TextBottom(int height) const;
  // The room inside the content rectangle beside the widest line, measured
  // or drawn, on its narrower side, in a button |width| pixels wide;
  // negative when the line is wider than the rectangle.
  int SideRoom(int width) const;
};

// The layout of |text| in |button| (font as MeasureControlText) when the
// button is |width| pixels wide.
WrappedButtonLabel LayOutWrappedButtonLabel(HWND button,
                                            HFONT fallback,
                                            const base::string16& text,
                                            int width);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_CONTROL_TEXT_LAYOUT_H_
