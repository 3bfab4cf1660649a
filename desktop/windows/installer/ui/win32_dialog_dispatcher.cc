#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"

#include "base/lazy_instance.h"
#include "base/logging.h"

namespace installer {

namespace {

// 0 before first use, busy while the first caller makes the instance, then
// the instance's address; reset to 0 when the at-exit manager deletes it.
base::internal::LazyInstanceState g_instance_state{0};

}  // namespace

Win32DialogDispatcher* Win32DialogDispatcher::GetInstance() {
  // Lambdas written inside a member share its access to the private
  // constructor and destructor.
  return static_cast<Win32DialogDispatcher*>(
      base::internal::GetOrCreateLazyPointer(
          &g_instance_state,
          [](void*) -> void* { return new Win32DialogDispatcher(); }, nullptr,
          [](void*) {
            delete reinterpret_cast<Win32DialogDispatcher*>(
                g_instance_state.exchange(0));
          },
          nullptr));
}

Win32DialogDispatcher::Win32DialogDispatcher() = default;
Win32DialogDispatcher::~Win32DialogDispatcher() = default;

uint32_t Win32DialogDispatcher::Dispatch(const MSG& msg) {
  if (!dialog_ || !::IsDialogMessageW(dialog_, const_cast<MSG*>(&msg)))
    return POST_DISPATCH_PERFORM_DEFAULT;
  return POST_DISPATCH_NONE;
}

void Win32DialogDispatcher::SetDialog(HWND dialog) {
  VLOG(2) << "Switching to hwnd " << dialog;
  dialog_ = dialog;
}

void Win32DialogDispatcher::ClearDialog(HWND dialog) {
  VLOG(2) << "Switching away from hwnd " << dialog;
  if (dialog_ != dialog) {
    VLOG(2) << "Another hwnd was already selected";
    return;
  }
  dialog_ = nullptr;
}

}  // namespace installer
