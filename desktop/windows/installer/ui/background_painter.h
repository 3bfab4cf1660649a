// The installer window's pictures: the background of its main dialog,
// rendered once per size and theme into a bitmap of the client area, and
// the logo, with the error overlay at its corner on the error page. Owns
// every GDI object it draws with. UI thread only.
//
//   BackgroundPainter painter;
//   painter.LoadImages();  // the logo, the overlay, the background picture
//   // WM_ERASEBKGND of the dialog:
//   painter.Render(dialog, check_box, /*force=*/false);
//   painter.PaintBackground(dialog, erase_dc);
//   // WM_CTLCOLORSTATIC of |check_box|:
//   if (HBRUSH brush = painter.ControlBrush(check_box))
//     return brush;
//   // WM_PAINT of the logo control:
//   painter.PaintLogo(logo_control, /*error_page=*/false);

#ifndef DESKTOP_WINDOWS_INSTALLER_UI_BACKGROUND_PAINTER_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_BACKGROUND_PAINTER_H_

#include <windows.h>

#include <memory>
#include <unordered_map>

#include "base/macros.h"
#include "base/win/scoped_gdi_object.h"

namespace installer {

// A transparent control shows what its parent paints under it: this
// repaints that part of the parent, then the control. Nothing for null.
void RepaintTransparentControl(HWND control);

class BackgroundPainter {
 public:
  BackgroundPainter();
  ~BackgroundPainter();

  // Decodes the main module's logo, error overlay and background picture;
  // one that fails to load is left out of what is drawn.
  void LoadImages();

  // Renders the background of |dialog|'s client area: the dialog colour
  // under the background picture, stretched over it. While a visual style
  // is active |check_box| (may be null) gets a copy of the rendering under
  // it as its brush (ControlBrush): a themed check box fills its
  // background with the brush it is given instead of leaving it
  // transparent. Nothing when there is a rendering already, unless |force|
  // (the size or the theme changed); nothing either when the client area
  // or the bitmaps cannot be had, and the last rendering stays.
  void Render(HWND dialog, HWND check_box, bool force);

  // Copies the rendering to |dc| (the DC of |dialog|'s WM_ERASEBKGND)
  // over the dialog's client area.
  void PaintBackground(HWND dialog, HDC dc) const;

  // The brush of |control|'s copy of the background; null for a control
  // without one.
  HBRUSH ControlBrush(HWND control) const;

  // Paints |control| in its WM_PAINT: the logo in its middle and, when
  // |error_page|, the error overlay at the logo's bottom-right corner.
  void PaintLogo(HWND control, bool error_page) const;

 private:
  // A copy of the rendering under a control and a pattern brush of it.
  struct ControlBackground {
    base::win::ScopedBitmap bitmap;
    base::win::ScopedBrush brush;
  };

  base::win::ScopedBitmap logo_;
  base::win::ScopedBitmap error_overlay_;
  base::win::ScopedBitmap background_image_;
  base::win::ScopedBitmap rendered_;
  std::unordered_map<HWND, std::unique_ptr<ControlBackground>>
      control_backgrounds_;

  DISALLOW_COPY_AND_ASSIGN(BackgroundPainter);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_BACKGROUND_PAINTER_H_
