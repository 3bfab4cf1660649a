// Owners of a download for tests and benchmarks, which have no window to
// run the downloader's dialogs in.
//
//   RefusingUIDelegate ui;  // every dialog declined
//   WinInetDownloader downloader(&ui, nullptr);

#ifndef DESKTOP_WINDOWS_INSTALLER_WININET_TEST_FAKE_UI_DELEGATES_H_
#define DESKTOP_WINDOWS_INSTALLER_WININET_TEST_FAKE_UI_DELEGATES_H_

#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"

namespace installer {

// An owner that cannot show UI: it replies 0 without running the dialog,
// which callers take as a refusal (a proxy prompt is declined).
class RefusingUIDelegate : public PackageFetcherUIDelegate {
 public:
  void RunUICallbackAndPostReply(
      const UICallback& ui_callback,
      const scoped_refptr<base::TaskRunner>& reply_task_runner,
      const ReplyCallback& reply) override;
};

// Runs the dialog at once, with no window, posts its result back and
// counts the calls.
class RunningUIDelegate : public PackageFetcherUIDelegate {
 public:
  void RunUICallbackAndPostReply(
      const UICallback& ui_callback,
      const scoped_refptr<base::TaskRunner>& reply_task_runner,
      const ReplyCallback& reply) override;

  int calls = 0;
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_WININET_TEST_FAKE_UI_DELEGATES_H_
