// Gets the browser package onto the disk, ready for the installer runner:
// the package embedded in the running installer, or one that the download
// service names, downloaded, checked (SHA-256, signer, version, stream) and
// unpacked, with the additional files the service lists.
//
//   PackageFetcher fetcher(temp_folder, stats, ui_delegate, delegate,
//                          payload, architecture, install_assistant);
//   fetcher.Start();
//   // Statuses and progress reach |delegate| on this thread; after a
//   // failure status (6, 7 or 8) Start() tries again. On 5 the package is
//   // in fetcher.package_path(), and stays there until the fetcher is gone.
//
// All work runs on the thread "Package fetcher worker", each step posting
// the next; every report crosses to the owner's thread through
// PackageFetcherDelegateProxy. The run is recorded under "fetches" in the
// statistics.

#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_H_

#include <stdint.h>

#include <memory>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/threading/thread.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"

namespace base {
class SingleThreadTaskRunner;
}

namespace installer {

class PackageFetcherWorker;
class PayloadReader;
class StatsWriter;

// Deployment values of the maker's services.
// The maker's domain: its hosts may answer the download-URL request.
extern const char kMakerDomain[];
// The maker's internal development domain.
extern const char kMakerDevelopmentDomain[];
// The internal package server, asked when "internal-package-server" is
// given without a value (ends with "/").
extern const char kInternalPackageServerUrl[];

// Carries the worker's reports to the owner's thread: each call posts a
// task there that calls the owner's delegate if it is still attached, and
// does nothing once the worker has ended.
class PackageFetcherDelegateProxy
    : public base::RefCountedThreadSafe<PackageFetcherDelegateProxy>,
      public PackageFetcherDelegate,
      public PackageFetcherUIDelegate {
 public:
  // Posts to |owner_task_runner|. Either delegate may be null.
  PackageFetcherDelegateProxy(
      scoped_refptr<base::SingleThreadTaskRunner> owner_task_runner,
      PackageFetcherDelegate* delegate,
      PackageFetcherUIDelegate* ui_delegate);

  // Drops the owner's delegates: later reports, and those posted but not
  // yet run, reach nobody. Any thread.
  void DetachDelegates();

  // PackageFetcherDelegate:
  void SetTotalProgress(uint32_t total) override;
  void SetCurrentProgress(uint32_t current) override;
  void NotifyStalled() override;
  void NotifyStatusChanged(PackageFetcherStatus status) override;

  // PackageFetcherUIDelegate:
  void RunUICallbackAndPostReply(
      const UICallback& ui_callback,
      const scoped_refptr<base::TaskRunner>& reply_task_runner,
      const ReplyCallback& reply) override;

 private:
  friend class base::RefCountedThreadSafe<PackageFetcherDelegateProxy>;
  ~PackageFetcherDelegateProxy() override;

  // The attached delegates, read on the owner's thread.
  PackageFetcherDelegate* delegate();
  PackageFetcherUIDelegate* ui_delegate();

  scoped_refptr<base::SingleThreadTaskRunner> owner_task_runner_;
  // Guards the two pointers: they are cleared on the worker thread and read
  // on the owner's.
  base::Lock lock_;
  PackageFetcherDelegate* delegate_;
  PackageFetcherUIDelegate* ui_delegate_;

  DISALLOW_COPY_AND_ASSIGN(PackageFetcherDelegateProxy);
};

class PackageFetcher {
 public:
  // Builds the paths under |temp_folder| (time-stamped with the local time
  // now), the worker with a proxy bound to this thread, and starts the
  // worker thread. |ui_delegate| is required; |payload| (the running
  // installer's) and |stats| (the statistics root) must outlive the
  // fetcher. |architecture| 1 asks for the 64-bit package;
  // |install_assistant| also fetches the install assistant.
  PackageFetcher(const base::FilePath& temp_folder,
                 StatsWriter* stats,
                 PackageFetcherUIDelegate* ui_delegate,
                 PackageFetcherDelegate* delegate,
                 PayloadReader* payload,
                 uint32_t architecture,
                 bool install_assistant);
  // Ends the worker on its thread (it deletes the download, the archive,
  // the package folder and the suite folder) and waits for the thread.
  ~PackageFetcher();

  // Starts a fetch; again after a failure status to retry.
  void Start();

  // The package's installation is over: the worker deletes what it can of
  // the unpacked package now, on its thread, rather than all of it at its
  // end, so that the owner's last work (the statistics, the wait for the
  // back end to end) and the deletion overlap. No fetch may follow.
  void ReleasePackage();

  // T\zorvi_installer_YYYYMMDDhhmmss.exe: where a downloaded package goes.
  // A fetcher of another process started in the same second, which the
  // folder's claim file shows, makes the name "..._hhmmss_N.exe" instead
  // (N from 1), so that neither deletes the other's package.
  const base::FilePath& download_path() const { return download_path_; }
  // The download path without its extension: the unpacked package.
  base::FilePath package_path() const;
  // T\suite_YYYYMMDDhhmmss.exe (with the same suffix as the download path)
  // when the install assistant is fetched, else empty.
  const base::FilePath& suite_path() const { return suite_path_; }
  // The suite path without its extension: the components folder (empty
  // when there is none).
  base::FilePath components_path() const;

 private:
  base::FilePath download_path_;
  base::FilePath suite_path_;
  // "<download path without extension>.lock", open with delete-on-close for
  // the fetcher's life: the names above are this fetcher's while it exists.
  base::win::ScopedHandle claim_;
  // Owned; deleted on the worker thread.
  PackageFetcherWorker* worker_;
  base::Thread worker_thread_;

  DISALLOW_COPY_AND_ASSIGN(PackageFetcher);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_H_
