// The installer library's exported entry points.

#include <windows.h>

extern "C" __declspec(dllexport) bool RunInstaller() {
  return false;
}

extern "C" __declspec(dllexport) void* GetHandleVerifier() {
  return nullptr;
}
