// Owners of GDI objects and device contexts, each released exactly once on
// every path out of the scope, and a selection that is undone the same way.
//
//   base::win::ScopedGetDC screen(nullptr);              // ReleaseDC
//   base::win::ScopedCreateDC memory(
//       ::CreateCompatibleDC(screen.Get()));             // DeleteDC
//   base::win::ScopedBitmap bitmap(
//       ::CreateCompatibleBitmap(screen.Get(), 16, 16));  // DeleteObject
//   if (!memory.IsValid() || !bitmap.IsValid())
//     return false;
//   {
//     base::win::ScopedSelectObject select(memory.Get(), bitmap.Get());
//     ::PatBlt(memory.Get(), 0, 0, 16, 16, WHITENESS);
//   }
//   // The DC's own bitmap is back: |bitmap| may be deleted or handed on.
//   return bitmap.Take();
//
// Declare a selection after the owners of the DC and of the object it
// selects, so that it ends first: DeleteObject fails for a bitmap that is
// still selected into a DC, and a DC must get its own objects back before
// it is deleted or released.
//
// ScopedGDIObject and ScopedCreateDC are the handle owners of
// scoped_handle.h: movable, Get(), IsValid(), Set() (frees the object held
// before), Close(), and Take(), which hands the object on unfreed. A DC got
// from a window or from BeginPaint belongs to that window for the one
// message that uses it: ScopedGetDC and ScopedPaint are neither movable nor
// taken.

#ifndef BASE_WIN_SCOPED_GDI_OBJECT_H_
#define BASE_WIN_SCOPED_GDI_OBJECT_H_

#include <windows.h>

#include "base/macros.h"
#include "base/win/scoped_handle.h"

namespace base {
namespace win {

// GDI objects are not kernel handles: the handle verifier does not see them.
template <class T>
using ScopedGDIObject = ScopedNullableHandle<T, &::DeleteObject>;

typedef ScopedGDIObject<HBITMAP> ScopedBitmap;
typedef ScopedGDIObject<HBRUSH> ScopedBrush;
typedef ScopedGDIObject<HFONT> ScopedFont;
typedef ScopedGDIObject<HPEN> ScopedPen;
typedef ScopedGDIObject<HRGN> ScopedRegion;

// A DC of CreateCompatibleDC or CreateDC.
typedef ScopedNullableHandle<HDC, &::DeleteDC> ScopedCreateDC;

// The DC of |window|'s client area (of the screen for a null window), got
// with GetDC and released to the window with ReleaseDC. Get() is null when
// GetDC failed.
class ScopedGetDC {
 public:
  explicit ScopedGetDC(HWND window) : window_(window), dc_(::GetDC(window)) {}
  ~ScopedGetDC() {
    if (dc_)
      ::ReleaseDC(window_, dc_);
  }

  HDC Get() const { return dc_; }
  bool IsValid() const { return dc_ != nullptr; }

 private:
  const HWND window_;
  const HDC dc_;

  DISALLOW_COPY_AND_ASSIGN(ScopedGetDC);
};

// The painting of |window| in its WM_PAINT: BeginPaint on construction,
// EndPaint at scope end. dc() is null when BeginPaint failed (and then no
// EndPaint follows).
class ScopedPaint {
 public:
  explicit ScopedPaint(HWND window) : window_(window), paint_() {
    dc_ = ::BeginPaint(window_, &paint_);
  }
  ~ScopedPaint() {
    if (dc_)
      ::EndPaint(window_, &paint_);
  }

  HDC dc() const { return dc_; }
  const PAINTSTRUCT& paint() const { return paint_; }

 private:
  const HWND window_;
  PAINTSTRUCT paint_;
  HDC dc_;

  DISALLOW_COPY_AND_ASSIGN(ScopedPaint);
};

// Selects |object| (a font, bitmap, brush or pen; not a region, whose
// SelectObject answers a region kind) into |dc| and selects the object it
// replaced back at scope end. A failed selection changes nothing and
// restores nothing. Selections of one DC nest: the inner one ends first.
class ScopedSelectObject {
 public:
  ScopedSelectObject(HDC dc, HGDIOBJ object)
      : dc_(dc), previous_(::SelectObject(dc, object)) {}
  ~ScopedSelectObject() {
    if (previous_ && previous_ != HGDI_ERROR)
      ::SelectObject(dc_, previous_);
  }

 private:
  const HDC dc_;
  const HGDIOBJ previous_;

  DISALLOW_COPY_AND_ASSIGN(ScopedSelectObject);
};

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_GDI_OBJECT_H_
