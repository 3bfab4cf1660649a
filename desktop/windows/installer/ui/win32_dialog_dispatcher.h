// Gives the installer's modeless main dialog its keyboard navigation (Tab,
// arrow keys, default buttons): the UI run loop hands every message to the
// dispatcher before the usual translation and dispatch.
//
//   Win32DialogDispatcher* dispatcher = Win32DialogDispatcher::GetInstance();
//   dispatcher->SetDialog(dialog);      // on WM_ACTIVATE, activated
//   base::RunLoop(dispatcher).Run();
//   dispatcher->ClearDialog(dialog);    // on WM_ACTIVATE, deactivated

#ifndef DESKTOP_WINDOWS_INSTALLER_UI_WIN32_DIALOG_DISPATCHER_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_WIN32_DIALOG_DISPATCHER_H_

#include <windows.h>

#include "base/macros.h"
#include "base/message_loop/message_pump_dispatcher.h"

namespace installer {

class Win32DialogDispatcher : public base::MessagePumpDispatcher {
 public:
  // The one instance of the process, made on first use (thread-safely) and
  // deleted at exit.
  static Win32DialogDispatcher* GetInstance();

  // POST_DISPATCH_NONE when the selected dialog took |msg|
  // (IsDialogMessageW), else POST_DISPATCH_PERFORM_DEFAULT.
  uint32_t Dispatch(const MSG& msg) override;

  // Selects |dialog|.
  void SetDialog(HWND dialog);
  // Clears the selection when |dialog| is the selected one; another
  // selected dialog stays.
  void ClearDialog(HWND dialog);

  HWND dialog() const { return dialog_; }

 private:
  friend class Win32DialogDispatcherTest;

  Win32DialogDispatcher();
  ~Win32DialogDispatcher() override;

  HWND dialog_ = nullptr;

  DISALLOW_COPY_AND_ASSIGN(Win32DialogDispatcher);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_WIN32_DIALOG_DISPATCHER_H_
