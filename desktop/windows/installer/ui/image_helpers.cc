#include "desktop/windows/installer/ui/image_helpers.h"

namespace installer {

IStream* LoadResourceStream(int id, const wchar_t* type) {
  return nullptr;
}

HBITMAP LoadPngResourceAsBitmap(int id, const wchar_t* type) {
  return nullptr;
}

bool AlphaBlendBitmap(HDC destination,
                      int x,
                      int y,
                      int width,
                      int height,
                      HDC source,
                      int source_x,
                      int source_y,
                      int source_width,
                      int source_height) {
  return false;
}

GdiplusBitmap* GdiplusBitmap::Create(void* image, int status) {
  return nullptr;
}

GdiplusBitmap* GdiplusBitmap::Clone() const {
  return nullptr;
}

void GdiplusBitmap::Destroy() {}

GdiplusBitmap::GdiplusBitmap(void* image, int status)
    : image_(image), last_status_(status) {}

GdiplusBitmap::~GdiplusBitmap() = default;

}  // namespace installer
