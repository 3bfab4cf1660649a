#include "desktop/windows/installer/test/screenshot.h"

// GDI+ needs the COM property types, which the lean Windows header leaves
// out.
#include <objidl.h>

#include <gdiplus.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/test/test_source_root.h"
#include "base/win/scoped_gdi_object.h"
#include "base/win/windows_version.h"

namespace installer {
namespace test {

// Saves the client area of |window| as it shows on the screen into |path|
// as PNG.
bool SaveScreenshot(HWND window, const base::FilePath& path) {
  // The picture is taken from the screen, where the tests of the other
  // Windows version share the display: the window is raised above every
  // other for the moment it is taken.
  HWND root = ::GetAncestor(window, GA_ROOT);
  const UINT kKeepPlace = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  ::SetWindowPos(root, HWND_TOPMOST, 0, 0, 0, 0, kKeepPlace);
  ::RedrawWindow(window, nullptr, nullptr,
                 RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT client;
  ::GetClientRect(window, &client);
  POINT origin = {0, 0};
  ::ClientToScreen(window, &origin);
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap =
      ::CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, client.right, client.bottom, screen, origin.x,
           origin.y, SRCCOPY);
  ::SelectObject(memory, old);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  ::SetWindowPos(root, HWND_NOTOPMOST, 0, 0, 0, 0, kKeepPlace);

  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  bool saved = false;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) {
    Gdiplus::GpBitmap* image = nullptr;
    if (Gdiplus::DllExports::GdipCreateBitmapFromHBITMAP(
            bitmap, nullptr, &image) == Gdiplus::Ok) {
      // The system's PNG encoder.
      const CLSID kPngEncoder = {
          0x557cf406,
          0x1a04,
          0x11d3,
          {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
      saved = Gdiplus::DllExports::GdipSaveImageToFile(
                  image, path.value().c_str(), &kPngEncoder, nullptr) ==
              Gdiplus::Ok;
      Gdiplus::DllExports::GdipDisposeImage(image);
    }
    Gdiplus::GdiplusShutdown(token);
  }
  ::DeleteObject(bitmap);
  return saved;
}

// Where the screenshots go: "screenshots" beside the build's "bin", one
// folder per Windows version, as the run's systems draw differently and run
// at once; empty when the run does not name the build.
base::FilePath ScreenshotFolder() {
  base::FilePath bin = base::GetTestBinDir();
  if (bin.empty())
    return bin;
  base::win::OSInfo::VersionNumber version =
      base::win::OSInfo::GetInstance()->version_number();
  return bin.DirName()
      .Append(L"screenshots")
      .Append(L"windows-" + base::IntToString16(version.major) + L"." +
              base::IntToString16(version.minor));
}

RECT DarkPixelBounds(HWND control, const RECT& area) {
  RECT bounds = {};
  RECT client;
  if (!::GetClientRect(control, &client) || client.right <= 0 ||
      client.bottom <= 0) {
    return bounds;
  }
  base::win::ScopedGetDC screen(control);
  base::win::ScopedCreateDC memory(::CreateCompatibleDC(screen.Get()));
  base::win::ScopedBitmap bitmap(
      ::CreateCompatibleBitmap(screen.Get(), client.right, client.bottom));
  if (!memory.IsValid() || !bitmap.IsValid())
    return bounds;
  {
    base::win::ScopedSelectObject select(memory.Get(), bitmap.Get());
    ::FillRect(memory.Get(), &client,
               static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::SendMessageW(control, WM_PRINTCLIENT,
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
    return bounds;
  }
  bool found = false;
  for (int y = std::max<int>(area.top, 0);
       y < std::min<int>(area.bottom, client.bottom); ++y) {
    for (int x = std::max<int>(area.left, 0);
         x < std::min<int>(area.right, client.right); ++x) {
      const uint32_t pixel = pixels[y * client.right + x];
      const int sum =
          ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
      if (sum >= 3 * 128)
        continue;
      if (!found) {
        bounds = {x, y, x + 1, y + 1};
        found = true;
      }
      bounds.left = std::min<LONG>(bounds.left, x);
      bounds.top = std::min<LONG>(bounds.top, y);
      bounds.right = std::max<LONG>(bounds.right, x + 1);
      bounds.bottom = std::max<LONG>(bounds.bottom, y + 1);
    }
  }
  return bounds;
}

}  // namespace test
}  // namespace installer
