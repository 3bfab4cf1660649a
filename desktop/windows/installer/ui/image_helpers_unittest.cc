#include "desktop/windows/installer/ui/image_helpers.h"

#include <gdiplus.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/test_source_root.h"
#include "base/win/scoped_comptr.h"
#include "desktop/windows/installer/setup/resource_ids.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// An id that the test executable's resources do not have.
constexpr int kMissingId = 4711;

// A 32-bit bitmap's pixels, top row first, as 0xAARRGGBB words (GDI keeps
// them premultiplied).
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> words;

  uint32_t At(int x, int y) const { return words[y * width + x]; }
};

Pixels ReadPixels(HBITMAP bitmap) {
  Pixels pixels;
  BITMAP info = {};
  if (!::GetObjectW(bitmap, sizeof(info), &info))
    return pixels;
  pixels.width = info.bmWidth;
  pixels.height = info.bmHeight;
  pixels.words.resize(pixels.width * pixels.height);
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = pixels.width;
  format.bmiHeader.biHeight = -pixels.height;  // Top row first.
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  HDC screen = ::GetDC(nullptr);
  const int rows = ::GetDIBits(screen, bitmap, 0, pixels.height,
                               pixels.words.data(), &format, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  if (rows != pixels.height)
    pixels.words.clear();
  return pixels;
}

uint32_t Alpha(uint32_t pixel) {
  return pixel >> 24;
}
uint32_t Red(uint32_t pixel) {
  return (pixel >> 16) & 0xFF;
}
uint32_t Green(uint32_t pixel) {
  return (pixel >> 8) & 0xFF;
}
uint32_t Blue(uint32_t pixel) {
  return pixel & 0xFF;
}

// A 32-bit top-down DIB section selected into a memory DC of its own.
class DibCanvas {
 public:
  DibCanvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    dc_ = ::CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_ =
        ::CreateDIBSection(dc_, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<uint32_t*>(bits);
    old_ = ::SelectObject(dc_, bitmap_);
  }
  ~DibCanvas() {
    ::SelectObject(dc_, old_);
    ::DeleteObject(bitmap_);
    ::DeleteDC(dc_);
  }

  bool valid() const { return bits_ != nullptr; }
  HDC dc() const { return dc_; }
  uint32_t& at(int x, int y) { return bits_[y * width_ + x]; }
  void Fill(uint32_t pixel) {
    ::GdiFlush();
    for (int i = 0; i < width_ * height_; ++i)
      bits_[i] = pixel;
  }

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;

  DISALLOW_COPY_AND_ASSIGN(DibCanvas);
};

// A loaded bitmap, deleted at the end of the test.
class ScopedBitmap {
 public:
  explicit ScopedBitmap(HBITMAP bitmap) : bitmap_(bitmap) {}
  ~ScopedBitmap() {
    if (bitmap_)
      ::DeleteObject(bitmap_);
  }
  HBITMAP get() const { return bitmap_; }

 private:
  HBITMAP bitmap_;

  DISALLOW_COPY_AND_ASSIGN(ScopedBitmap);
};

TEST(ImageHelpersTest, MissingResourceGivesNothing) {
  EXPECT_EQ(nullptr, LoadResourceStream(kMissingId, L"PNG"));
  EXPECT_EQ(nullptr, LoadPngResourceAsBitmap(kMissingId, L"PNG"));
  // The right id under another type is missing as well.
  EXPECT_EQ(nullptr, LoadPngResourceAsBitmap(IDR_LOGO, L"JPG"));
}

TEST(ImageHelpersTest, StreamHoldsACopyOfTheResource) {
  std::string expected;
  ASSERT_TRUE(base::ReadFileToString(
      base::GetTestSourceRoot().Append(
          L"desktop\\windows\\installer\\setup\\terms.txt"),
      &expected));

  base::win::ScopedComPtr<IStream> stream;
  stream.Attach(LoadResourceStream(IDR_TERMS, L"TXT"));
  ASSERT_TRUE(stream);
  STATSTG stat = {};
  ASSERT_EQ(S_OK, stream->Stat(&stat, STATFLAG_NONAME));
  ASSERT_EQ(expected.size(), stat.cbSize.QuadPart);
  std::string read(expected.size() + 1, '\0');
  ULONG count = 0;
  // Asks for one byte more than there is: the read ends at the copy's size.
  ASSERT_TRUE(SUCCEEDED(
      stream->Read(&read[0], static_cast<ULONG>(read.size()), &count)));
  read.resize(count);
  EXPECT_EQ(expected, read);

  // The stream's block is its own: writing to it leaves the resource as it
  // was, and a second stream reads the original.
  LARGE_INTEGER start = {};
  ASSERT_EQ(S_OK, stream->Seek(start, STREAM_SEEK_SET, nullptr));
  ASSERT_EQ(S_OK, stream->Write("X", 1, nullptr));
  base::win::ScopedComPtr<IStream> second;
  second.Attach(LoadResourceStream(IDR_TERMS, L"TXT"));
  ASSERT_TRUE(second);
  char first = '\0';
  ASSERT_EQ(S_OK, second->Read(&first, 1, nullptr));
  EXPECT_EQ(expected[0], first);
}

// Where the pictures are opaque and where they are transparent, as the
// drawing script lays them out.
struct ImageCase {
  int id;
  const wchar_t* type;
  int width;
  int height;
  // A pixel outside every shape (transparent in a PNG), and one inside.
  int outside_x, outside_y;
  int inside_x, inside_y;
};

TEST(ImageHelpersTest, ImagesLoadWithTheirSizeAndAlpha) {
  const ImageCase kCases[] = {
      {IDR_LOGO, L"PNG", 180, 60, 0, 0, 10, 30},
      {IDR_ERROR_OVERLAY, L"PNG", 40, 40, 0, 0, 10, 20},
      {IDR_BACKGROUND, L"JPG", 520, 360, 0, 0, 260, 180},
  };
  for (const ImageCase& test_case : kCases) {
    SCOPED_TRACE(test_case.id);
    ScopedBitmap bitmap(LoadPngResourceAsBitmap(test_case.id, test_case.type));
    ASSERT_TRUE(bitmap.get());
    BITMAP info = {};
    ASSERT_TRUE(::GetObjectW(bitmap.get(), sizeof(info), &info));
    EXPECT_EQ(32, info.bmBitsPixel);
    Pixels pixels = ReadPixels(bitmap.get());
    ASSERT_EQ(test_case.width, pixels.width);
    ASSERT_EQ(test_case.height, pixels.height);
    ASSERT_FALSE(pixels.words.empty());

    const uint32_t outside =
        pixels.At(test_case.outside_x, test_case.outside_y);
    const uint32_t inside = pixels.At(test_case.inside_x, test_case.inside_y);
    EXPECT_EQ(255u, Alpha(inside));
    if (test_case.type == std::wstring(L"JPG")) {
      // A JPEG has no alpha: all of it is opaque, and its top is the light
      // end of the gradient.
      EXPECT_EQ(255u, Alpha(outside));
      EXPECT_GT(Red(outside), 0xE8u);
      EXPECT_GT(Blue(outside), 0xE8u);
      continue;
    }
    // Transparent pixels stay transparent (premultiplied: all zero), and the
    // anti-aliased edges keep their partial alpha.
    EXPECT_EQ(0u, outside);
    bool partial = false;
    for (uint32_t pixel : pixels.words)
      partial |= Alpha(pixel) > 0 && Alpha(pixel) < 255;
    EXPECT_TRUE(partial);
    // Inside the red of the mark and the disc.
    EXPECT_GT(Red(inside), 0xA0u);
    EXPECT_LT(Green(inside), 0x60u);
  }
}

TEST(ImageHelpersTest, AlphaBlendUsesTheSourceAlpha) {
  // Source: half-transparent red (premultiplied 0x80800000), fully
  // transparent, opaque blue.
  DibCanvas source(3, 1);
  DibCanvas destination(3, 1);
  ASSERT_TRUE(source.valid());
  ASSERT_TRUE(destination.valid());
  ::GdiFlush();
  source.at(0, 0) = 0x80800000;
  source.at(1, 0) = 0x00000000;
  source.at(2, 0) = 0xFF0000FF;
  destination.Fill(0xFFFFFFFF);

  ASSERT_TRUE(
      AlphaBlendBitmap(destination.dc(), 0, 0, 3, 1, source.dc(), 0, 0, 3, 1));
  ::GdiFlush();
  // Over white: source + white x (255 - source alpha) / 255.
  const uint32_t half = destination.at(0, 0);
  EXPECT_NEAR(0xFF, static_cast<int>(Red(half)), 1);
  EXPECT_NEAR(0x7F, static_cast<int>(Green(half)), 1);
  EXPECT_NEAR(0x7F, static_cast<int>(Blue(half)), 1);
  EXPECT_EQ(0xFFFFFFFFu, destination.at(1, 0));
  EXPECT_EQ(0xFF0000FFu, destination.at(2, 0));
}

TEST(ImageHelpersTest, LogoBlendsOntoTheBackground) {
  ScopedBitmap logo(LoadPngResourceAsBitmap(IDR_LOGO, L"PNG"));
  ASSERT_TRUE(logo.get());
  const Pixels pixels = ReadPixels(logo.get());
  ASSERT_EQ(180, pixels.width);

  HDC memory = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(memory, logo.get());
  DibCanvas destination(180, 60);
  ASSERT_TRUE(destination.valid());
  destination.Fill(0xFF00FF00);  // Opaque green.
  const bool blended =
      AlphaBlendBitmap(destination.dc(), 0, 0, 180, 60, memory, 0, 0, 180, 60);
  ::SelectObject(memory, old);
  ::DeleteDC(memory);
  ASSERT_TRUE(blended);
  ::GdiFlush();

  // Transparent corner: the background shows; opaque mark: the logo's own
  // colour; an edge pixel: a mix of both.
  EXPECT_EQ(0xFF00FF00u, destination.at(0, 0));
  EXPECT_EQ(pixels.At(10, 30), destination.at(10, 30));
  for (int x = 0; x < 180; ++x) {
    const uint32_t pixel = pixels.At(x, 30);
    if (Alpha(pixel) == 0 || Alpha(pixel) == 255)
      continue;
    const uint32_t mixed = destination.at(x, 30);
    EXPECT_NEAR(static_cast<int>(Green(pixel) + (255 - Alpha(pixel))),
                static_cast<int>(Green(mixed)), 1)
        << x;
  }
}

// GDI+ running for the test's own images.
class GdiplusBitmapTest : public testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token_, &input, nullptr));
  }
  void TearDown() override {
    if (token_)
      Gdiplus::GdiplusShutdown(token_);
  }

  static UINT Width(void* image) {
    UINT width = 0;
    Gdiplus::DllExports::GdipGetImageWidth(
        static_cast<Gdiplus::GpImage*>(image), &width);
    return width;
  }

 private:
  ULONG_PTR token_ = 0;
};

TEST_F(GdiplusBitmapTest, CloneCopiesTheImage) {
  Gdiplus::GpBitmap* image = nullptr;
  ASSERT_EQ(Gdiplus::Ok, Gdiplus::DllExports::GdipCreateBitmapFromScan0(
                             3, 2, 0, PixelFormat32bppARGB, nullptr, &image));
  GdiplusBitmap* original = GdiplusBitmap::Create(image, Gdiplus::Ok);
  ASSERT_TRUE(original);
  GdiplusBitmap* clone = original->Clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(Gdiplus::Ok, clone->last_status());
  ASSERT_TRUE(clone->image());
  EXPECT_NE(original->image(), clone->image());
  // The copy outlives the original.
  original->Destroy();
  EXPECT_EQ(3u, Width(clone->image()));
  clone->Destroy();
}

TEST_F(GdiplusBitmapTest, FailedCloneKeepsItsStatus) {
  GdiplusBitmap* empty = GdiplusBitmap::Create(nullptr, Gdiplus::OutOfMemory);
  ASSERT_TRUE(empty);
  EXPECT_EQ(Gdiplus::OutOfMemory, empty->last_status());
  GdiplusBitmap* clone = empty->Clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(nullptr, clone->image());
  EXPECT_EQ(Gdiplus::InvalidParameter, clone->last_status());
  clone->Destroy();
  empty->Destroy();
}

}  // namespace
}  // namespace installer
