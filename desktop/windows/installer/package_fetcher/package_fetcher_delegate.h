// The two interfaces through which package acquisition reports to the
// front-end controller that owns it, and the status values it reports. The
// downloader, the unpacking and the overrides fetcher call them directly;
// the package fetcher goes through a proxy that carries each call to the
// owner's thread.

#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_DELEGATE_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_DELEGATE_H_

#include <windows.h>

#include <stdint.h>

#include "base/callback.h"
#include "base/memory/scoped_refptr.h"

namespace base {
class TaskRunner;
}

namespace installer {

// Reported by NotifyStatusChanged; 0 to 4 are steps under way and have no
// name, 5 to 8 are outcomes.
enum PackageFetcherStatus : uint32_t {
  FETCH_STARTED = 0,
  REQUESTING_DOWNLOAD_URL = 1,
  DOWNLOADING_PACKAGE = 2,
  UNPACKING_PACKAGE = 3,
  DOWNLOADING_ADDITIONAL_FILES = 4,
  PACKAGE_READY = 5,
  INITIALIZATION_FAILED = 6,
  DOWNLOAD_FAILED = 7,
  UNPACKING_FAILED = 8,
};

// The statistics name of an outcome (5 to 8); "invalid" for any other value.
const char* PackageFetcherStatusToString(PackageFetcherStatus status);

// Progress comes in two units: the package download reports bytes (total =
// Content-Length, current = bytes received), the unpacking reports files
// (total = archive entries, current = index of the entry being written).
class PackageFetcherDelegate {
 public:
  virtual ~PackageFetcherDelegate() {}

  virtual void SetTotalProgress(uint32_t total) {}
  virtual void SetCurrentProgress(uint32_t current) {}
  // The download is retrying for the third time or more in a row.
  virtual void NotifyStalled() {}
  virtual void NotifyStatusChanged(PackageFetcherStatus status) {}
};

class PackageFetcherUIDelegate {
 public:
  using UICallback = base::Callback<int(HWND)>;
  using ReplyCallback = base::Callback<void(int)>;

  virtual ~PackageFetcherUIDelegate() {}

  // On the UI thread, runs |ui_callback| with the owner's window and posts
  // |reply| with its result to |reply_task_runner|. An owner that cannot
  // show UI still posts the reply, with a result the caller treats as a
  // refusal (0, or ERROR_CANCELLED once its UI has ended).
  virtual void RunUICallbackAndPostReply(
      const UICallback& ui_callback,
      const scoped_refptr<base::TaskRunner>& reply_task_runner,
      const ReplyCallback& reply) = 0;
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_DELEGATE_H_
