#include "desktop/windows/installer/ui/image_helpers.h"

#include <string.h>

#include <gdiplus.h>

#include <memory>
#include <new>

#include "base/logging.h"
#include "base/win/resource_util.h"
#include "base/win/scoped_comptr.h"

namespace installer {

namespace {

// A movable global memory block, freed unless handed on.
class ScopedGlobal {
 public:
  explicit ScopedGlobal(HGLOBAL global) : global_(global) {}
  ~ScopedGlobal() {
    if (global_)
      ::GlobalFree(global_);
  }

  HGLOBAL Get() const { return global_; }
  HGLOBAL Take() {
    HGLOBAL global = global_;
    global_ = nullptr;
    return global;
  }

 private:
  HGLOBAL global_;

  DISALLOW_COPY_AND_ASSIGN(ScopedGlobal);
};

// GDI+ started for one conversion and shut down after it.
class ScopedGdiplus {
 public:
  ScopedGdiplus() {
    Gdiplus::GdiplusStartupInput input;  // Version 1, no callbacks.
    if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok)
      token_ = 0;
  }
  ~ScopedGdiplus() {
    if (token_)
      Gdiplus::GdiplusShutdown(token_);
  }

  bool started() const { return token_ != 0; }

 private:
  ULONG_PTR token_ = 0;

  DISALLOW_COPY_AND_ASSIGN(ScopedGdiplus);
};

// Disposes a GDI+ image.
struct DisposeImage {
  void operator()(Gdiplus::GpBitmap* bitmap) const {
    Gdiplus::DllExports::GdipDisposeImage(bitmap);
  }
};

}  // namespace

IStream* LoadResourceStream(int id, const wchar_t* type) {
  const void* bytes = nullptr;
  size_t size = 0;
  if (!base::win::GetResourceFromModule(nullptr, id, type, &bytes, &size) ||
      !size) {
    return nullptr;
  }

  // The resource's own memory is read-only and not a global block, so the
  // stream gets a copy it can own.
  ScopedGlobal copy(::GlobalAlloc(GMEM_MOVEABLE, size));
  if (!copy.Get())
    return nullptr;
  void* destination = ::GlobalLock(copy.Get());
  if (!destination)
    return nullptr;
  memcpy(destination, bytes, size);
  ::GlobalUnlock(copy.Get());

  IStream* stream = nullptr;
  if (FAILED(::CreateStreamOnHGlobal(copy.Get(), /*fDeleteOnRelease=*/TRUE,
                                     &stream))) {
    return nullptr;
  }
  copy.Take();  // The stream frees it now.
  return stream;
}

HBITMAP LoadPngResourceAsBitmap(int id, const wchar_t* type) {
  ScopedGdiplus gdiplus;
  if (!gdiplus.started())
    return nullptr;
  base::win::ScopedComPtr<IStream> stream;
  stream.Attach(LoadResourceStream(id, type));
  if (!stream)
    return nullptr;

  Gdiplus::GpBitmap* decoded = nullptr;
  Gdiplus::GpStatus status =
      Gdiplus::DllExports::GdipCreateBitmapFromStream(stream.Get(), &decoded);
  std::unique_ptr<Gdiplus::GpBitmap, DisposeImage> bitmap(decoded);
  if (status != Gdiplus::Ok) {
    VLOG(1) << "Image resource " << id << " not decoded, status " << status;
    return nullptr;
  }
  // The image is drawn over the background colour; a fully transparent black
  // one adds nothing, so the bitmap keeps the image's own alpha.
  constexpr Gdiplus::ARGB kTransparentBlack = 0x00000000;
  HBITMAP result = nullptr;
  status = Gdiplus::DllExports::GdipCreateHBITMAPFromBitmap(
      bitmap.get(), &result, kTransparentBlack);
  if (status != Gdiplus::Ok) {
    VLOG(1) << "Image resource " << id << " not converted, status " << status;
    return nullptr;
  }
  return result;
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
  // AC_SRC_OVER, no flags, constant alpha 255 and AC_SRC_ALPHA (the word
  // 0x01FF0000): the source's per-pixel alpha alone decides.
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return ::AlphaBlend(destination, x, y, width, height, source, source_x,
                      source_y, source_width, source_height, blend) != FALSE;
}

GdiplusBitmap* GdiplusBitmap::Create(void* image, int status) {
  // GDI+ owns the holder's memory, as it does for its own image objects.
  void* memory = Gdiplus::DllExports::GdipAlloc(sizeof(GdiplusBitmap));
  if (!memory)
    return nullptr;
  return new (memory) GdiplusBitmap(image, status);
}

GdiplusBitmap* GdiplusBitmap::Clone() const {
  Gdiplus::GpImage* clone = nullptr;
  const Gdiplus::GpStatus status = Gdiplus::DllExports::GdipCloneImage(
      static_cast<Gdiplus::GpImage*>(image_), &clone);
  if (status != Gdiplus::Ok)
    clone = nullptr;
  return Create(clone, status);
}

void GdiplusBitmap::Destroy() {
  this->~GdiplusBitmap();
  Gdiplus::DllExports::GdipFree(this);
}

GdiplusBitmap::GdiplusBitmap(void* image, int status)
    : image_(image), last_status_(status) {}

GdiplusBitmap::~GdiplusBitmap() {
  if (image_)
    Gdiplus::DllExports::GdipDisposeImage(
        static_cast<Gdiplus::GpImage*>(image_));
}

}  // namespace installer
