#include "desktop/windows/installer/test/screenshot.h"

// GDI+ needs the COM property types, which the lean Windows header leaves
// out.
#include <objidl.h>

#include <gdiplus.h>

#include "base/strings/string_number_conversions.h"
#include "base/test/test_source_root.h"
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

}  // namespace test
}  // namespace installer
