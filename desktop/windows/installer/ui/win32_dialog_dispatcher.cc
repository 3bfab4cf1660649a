#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"

namespace installer {

Win32DialogDispatcher* Win32DialogDispatcher::GetInstance() {
  static Win32DialogDispatcher* instance = new Win32DialogDispatcher();
  return instance;
}

Win32DialogDispatcher::Win32DialogDispatcher() = default;
Win32DialogDispatcher::~Win32DialogDispatcher() = default;

uint32_t Win32DialogDispatcher::Dispatch(const MSG& msg) {
  return POST_DISPATCH_PERFORM_DEFAULT;
}

void Win32DialogDispatcher::SetDialog(HWND dialog) {
  dialog_ = dialog;
}

void Win32DialogDispatcher::ClearDialog(HWND dialog) {
  if (dialog_ == dialog)
    dialog_ = nullptr;
}

}  // namespace installer
