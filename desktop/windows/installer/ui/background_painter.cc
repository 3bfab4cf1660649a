/*
 * Composes the dialog's background in memory and copies it out when windows paint. LoadImages
 * comes first, as the other methods draw from its bitmaps. Render then builds the full background
 * and the check box's brush, which PaintBackground and ControlBrush only hand out. PaintLogo does
 * not use the rendering: it blends the logo and overlay straight onto its control.
 */
#include "desktop/windows/installer/ui/background_painter.h"

#include <uxtheme.h>

#include <utility>

#include "base/logging.h"
#include "desktop/windows/installer/setup/resource_ids.h"
#include "desktop/windows/installer/ui/image_helpers.h"

namespace installer {

namespace {

// The error overlay's bottom-right corner lies this far right of and below
// the logo's.
const int kOverlayOffset = 10;

BITMAP BitmapInfo(HBITMAP bitmap) {
  // Zeroed so that a failed query yields a size of 0 by 0 instead of garbage.
  BITMAP info = {};
  ::GetObjectW(bitmap, sizeof(info), &info);
  return info;
}

}  // namespace

void RepaintTransparentControl(HWND control) {
  if (!control)
    return;
  HWND parent = ::GetParent(control);
  RECT rect;
  // GetWindowRect gives screen coordinates, while InvalidateRect takes the parent's client
  // coordinates, hence the mapping of both corners.
  if (parent && ::GetWindowRect(control, &rect)) {
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    ::InvalidateRect(parent, &rect, TRUE);
  }
  ::InvalidateRect(control, nullptr, TRUE);
}

BackgroundPainter::BackgroundPainter() = default;

BackgroundPainter::~BackgroundPainter() = default;

void BackgroundPainter::LoadImages() {
  logo_.Set(LoadPngResourceAsBitmap(IDR_LOGO, L"PNG"));
  error_overlay_.Set(LoadPngResourceAsBitmap(IDR_ERROR_OVERLAY, L"PNG"));
  background_image_.Set(LoadPngResourceAsBitmap(IDR_BACKGROUND, L"JPG"));
}

void BackgroundPainter::Render(HWND dialog, HWND check_box, bool force) {
  if (rendered_.IsValid() && !force)
    return;
  RECT client;
  if (!::GetClientRect(dialog, &client))
    return;
  // Built in locals and moved to rendered_ only at the end, so an early return keeps the previous
  // rendering.
  base::win::ScopedBitmap rendered;
  base::win::ScopedCreateDC memory;
  {
    base::win::ScopedGetDC dc(dialog);
    // Made from the window's DC, not the memory DC: a new memory DC holds a monochrome bitmap, and
    // a bitmap compatible with it would have no colours.
    rendered.Set(
        ::CreateCompatibleBitmap(dc.Get(), client.right, client.bottom));
    memory.Set(::CreateCompatibleDC(dc.Get()));
  }
  if (!rendered.IsValid() || !memory.IsValid())
    return;
  {
    // This scope ends the selection before rendered_ takes the bitmap, since a bitmap can be
    // selected into only one DC at a time and PaintBackground selects it into another.
    base::win::ScopedSelectObject select_rendered(memory.Get(), rendered.Get());
    ::FillRect(memory.Get(), &client, ::GetSysColorBrush(COLOR_BTNFACE));
    if (background_image_.IsValid()) {
      const BITMAP image = BitmapInfo(background_image_.Get());
      base::win::ScopedCreateDC source(::CreateCompatibleDC(memory.Get()));
      base::win::ScopedSelectObject select_image(source.Get(),
                                                 background_image_.Get());
      // A failure here is only logged; the rendering is still kept, with the dialog colour filled
      // in above.
      if (!AlphaBlendBitmap(memory.Get(), 0, 0, client.right, client.bottom,
                            source.Get(), 0, 0, image.bmWidth,
                            image.bmHeight)) {
        LOG(ERROR) << "Drawing the background image failed";
      }
    }

    RECT rect;
    if (::IsThemeActive() && check_box && ::GetWindowRect(check_box, &rect)) {
      ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
      const int width = rect.right - rect.left;
      const int height = rect.bottom - rect.top;
      std::unique_ptr<ControlBackground> background(new ControlBackground());
      // |memory| has the rendering selected by now, so this bitmap gets its colour format.
      background->bitmap.Set(
          ::CreateCompatibleBitmap(memory.Get(), width, height));
      {
        base::win::ScopedCreateDC copy(::CreateCompatibleDC(memory.Get()));
        // The inner scope releases the bitmap from |copy| before the brush is made from it.
        base::win::ScopedSelectObject select_copy(copy.Get(),
                                                  background->bitmap.Get());
        ::BitBlt(copy.Get(), 0, 0, width, height, memory.Get(), rect.left,
                 rect.top, SRCCOPY);
      }
      // The bitmap has exactly the control's size, so the pattern does not repeat within it: a
      // check box from (20, 150) to (220, 170) gets a 200 by 20 tile.
      background->brush.Set(::CreatePatternBrush(background->bitmap.Get()));
      // Replacing an entry deletes its old brush, so a handle from ControlBrush must not be kept
      // across a forced Render.
      control_backgrounds_[check_box] = std::move(background);
    }
  }
  rendered_ = std::move(rendered);
}

void BackgroundPainter::PaintBackground(HWND dialog, HDC dc) const {
  RECT client;
  ::GetClientRect(dialog, &client);
  base::win::ScopedCreateDC memory(::CreateCompatibleDC(dc));
  // Needs an earlier Render that succeeded; before that there is no bitmap to select.
  base::win::ScopedSelectObject select(memory.Get(), rendered_.Get());
  ::BitBlt(dc, 0, 0, client.right, client.bottom, memory.Get(), 0, 0, SRCCOPY);
}

HBRUSH BackgroundPainter::ControlBrush(HWND control) const {
  auto background = control_backgrounds_.find(control);
  return background == control_backgrounds_.end()
             ? nullptr
             : background->second->brush.Get();
}

void BackgroundPainter::PaintLogo(HWND control, bool error_page) const {
  // Comes before the check for a logo: without BeginPaint and EndPaint the control's region would
  // stay invalid and WM_PAINT would keep coming.
  base::win::ScopedPaint paint(control);
  RECT client;
  ::GetClientRect(control, &client);
  if (!logo_.IsValid())
    return;
  const BITMAP logo = BitmapInfo(logo_.Get());
  // Negative when the logo is larger than the control, which crops both sides alike: 100 pixels
  // for a 120 pixel logo give -10.
  const int x = (client.right - logo.bmWidth) / 2;
  const int y = (client.bottom - logo.bmHeight) / 2;
  base::win::ScopedCreateDC source(::CreateCompatibleDC(paint.dc()));
  base::win::ScopedSelectObject select_logo(source.Get(), logo_.Get());
  if (!AlphaBlendBitmap(paint.dc(), x, y, logo.bmWidth, logo.bmHeight,
                        source.Get(), 0, 0, logo.bmWidth, logo.bmHeight)) {
    LOG(ERROR) << "Drawing the logo failed";
  }
  if (!error_page || !error_overlay_.IsValid())
    return;
  const BITMAP overlay = BitmapInfo(error_overlay_.Get());
  // Selected over the logo in the same DC. The destructors run in reverse order, putting back the
  // logo and then the DC's first bitmap.
  base::win::ScopedSelectObject select_overlay(source.Get(),
                                               error_overlay_.Get());
  // With x = 20 and a logo 64 wide, the right edge is 20 + 64 + 10 = 94, and an overlay 32 wide
  // starts at 62.
  const int right = x + logo.bmWidth + kOverlayOffset;
  const int bottom = y + logo.bmHeight + kOverlayOffset;
  if (!AlphaBlendBitmap(paint.dc(), right - overlay.bmWidth,
                        bottom - overlay.bmHeight, overlay.bmWidth,
                        overlay.bmHeight, source.Get(), 0, 0, overlay.bmWidth,
                        overlay.bmHeight)) {
    LOG(ERROR) << "Drawing the error overlay failed";
  }
}

}  // namespace installer
