// Images of the setup executable's resources as GDI bitmaps with alpha, and
// their drawing with per-pixel alpha.
//
//   HBITMAP logo = LoadPngResourceAsBitmap(IDR_LOGO, L"PNG");  // caller owns
//   ...
//   AlphaBlendBitmap(paint_dc, x, y, width, height, memory_dc, 0, 0,
//                    bitmap_width, bitmap_height);

#ifndef DESKTOP_WINDOWS_INSTALLER_UI_IMAGE_HELPERS_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_IMAGE_HELPERS_H_

#include <windows.h>

#include <objidl.h>

#include "base/macros.h"

namespace installer {

// A stream over a copy of the main module's resource |id| of |type|, in a
// movable global memory block that the stream frees when released. Null when
// the resource is missing or cannot be loaded, locked or copied.
IStream* LoadResourceStream(int id, const wchar_t* type);

// The main module's image resource |id| of |type| (PNG or JPG) decoded by
// GDI+ into a 32-bit GDI bitmap whose transparent parts stay transparent.
// Null on any failure. The caller owns the bitmap.
HBITMAP LoadPngResourceAsBitmap(int id, const wchar_t* type);

// Draws the source rectangle into the destination rectangle, the source's
// own alpha channel deciding (AC_SRC_OVER, constant alpha 255, AC_SRC_ALPHA).
[[nodiscard]] bool AlphaBlendBitmap(HDC destination,
                                    int x,
                                    int y,
                                    int width,
                                    int height,
                                    HDC source,
                                    int source_x,
                                    int source_y,
                                    int source_width,
                                    int source_height);

// An owned GDI+ image with the status of its last operation. Made with
// GdipAlloc and freed with GdipFree; the image is disposed with it.
class GdiplusBitmap {
 public:
  // Takes |image| (a GpImage*; may be null with a failure |status|).
  static GdiplusBitmap* Create(void* image, int status);
  // A copy made by GdipCloneImage; a failed clone keeps its status.
  GdiplusBitmap* Clone() const;
  // Disposes the image and frees the holder.
  void Destroy();

  void* image() const { return image_; }
  int last_status() const { return last_status_; }

 private:
  GdiplusBitmap(void* image, int status);
  ~GdiplusBitmap();

  void* image_;
  int last_status_;

  DISALLOW_COPY_AND_ASSIGN(GdiplusBitmap);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_IMAGE_HELPERS_H_
