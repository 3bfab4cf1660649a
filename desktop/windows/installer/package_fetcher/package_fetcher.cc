#include "desktop/windows/installer/package_fetcher/package_fetcher.h"

#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/single_thread_task_runner.h"
#include "base/strings/stringprintf.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_worker.h"

namespace installer {

const char kMakerDomain[] = "zorvi.example.com";
const char kMakerDevelopmentDomain[] = "zorvi-dev.example.com";
const char kInternalPackageServerUrl[] =
    "http://packages.zorvi-dev.example.com/";

PackageFetcherDelegateProxy::PackageFetcherDelegateProxy(
    scoped_refptr<base::SingleThreadTaskRunner> owner_task_runner,
    PackageFetcherDelegate* delegate,
    PackageFetcherUIDelegate* ui_delegate)
    : owner_task_runner_(std::move(owner_task_runner)),
      delegate_(delegate),
      ui_delegate_(ui_delegate) {}

PackageFetcherDelegateProxy::~PackageFetcherDelegateProxy() {}

void PackageFetcherDelegateProxy::DetachDelegates() {
  base::AutoLock lock(lock_);
  delegate_ = nullptr;
  ui_delegate_ = nullptr;
}

PackageFetcherDelegate* PackageFetcherDelegateProxy::delegate() {
  base::AutoLock lock(lock_);
  return delegate_;
}

PackageFetcherUIDelegate* PackageFetcherDelegateProxy::ui_delegate() {
  base::AutoLock lock(lock_);
  return ui_delegate_;
}

// Each report is posted under the name of the operation, and the posted
// task holds a reference to the proxy, so that it outlives the worker that
// reported. The delegate is looked up when the task runs: a report posted
// just before the worker ended then reaches nobody.

void PackageFetcherDelegateProxy::SetTotalProgress(uint32_t total) {
  owner_task_runner_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("SetTotalProgress"),
      base::Bind(
          [](PackageFetcherDelegateProxy* proxy, uint32_t total) {
            if (PackageFetcherDelegate* delegate = proxy->delegate())
              delegate->SetTotalProgress(total);
          },
          base::RetainedRef(this), total));
}

void PackageFetcherDelegateProxy::SetCurrentProgress(uint32_t current) {
  owner_task_runner_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("SetCurrentProgress"),
      base::Bind(
          [](PackageFetcherDelegateProxy* proxy, uint32_t current) {
            if (PackageFetcherDelegate* delegate = proxy->delegate())
              delegate->SetCurrentProgress(current);
          },
          base::RetainedRef(this), current));
}

void PackageFetcherDelegateProxy::NotifyStalled() {
  owner_task_runner_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("NotifyStalled"),
      base::Bind(
          [](PackageFetcherDelegateProxy* proxy) {
            if (PackageFetcherDelegate* delegate = proxy->delegate())
              delegate->NotifyStalled();
          },
          base::RetainedRef(this)));
}

void PackageFetcherDelegateProxy::NotifyStatusChanged(
    PackageFetcherStatus status) {
  owner_task_runner_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("NotifyStatusChanged"),
      base::Bind(
          [](PackageFetcherDelegateProxy* proxy, PackageFetcherStatus status) {
            if (PackageFetcherDelegate* delegate = proxy->delegate())
              delegate->NotifyStatusChanged(status);
          },
          base::RetainedRef(this), status));
}

void PackageFetcherDelegateProxy::RunUICallbackAndPostReply(
    const UICallback& ui_callback,
    const scoped_refptr<base::TaskRunner>& reply_task_runner,
    const ReplyCallback& reply) {
  owner_task_runner_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("RunUICallbackAndPostReply"),
      base::Bind(
          [](PackageFetcherDelegateProxy* proxy, const UICallback& ui_callback,
             const scoped_refptr<base::TaskRunner>& reply_task_runner,
             const ReplyCallback& reply) {
            if (PackageFetcherUIDelegate* ui_delegate = proxy->ui_delegate())
              ui_delegate->RunUICallbackAndPostReply(ui_callback,
                                                     reply_task_runner, reply);
          },
          base::RetainedRef(this), ui_callback, reply_task_runner, reply));
}

namespace {

// Claims of one second beyond this many are not tried: the plain name is
// used then.
const int kMaxClaimSuffix = 99;

// |prefix| followed by "_YYYYMMDDhhmmss", "_<suffix>" when |suffix| is not
// 0, and ".exe", of the local time |now|.
base::FilePath StampedPath(const base::FilePath& folder,
                           const char* prefix,
                           const base::Time::Exploded& now,
                           int suffix) {
  std::string name = base::StringPrintf("%s_%04d%02d%02d%02d%02d%02d", prefix,
                                        now.year, now.month, now.day_of_month,
                                        now.hour, now.minute, now.second);
  if (suffix != 0)
    name += base::StringPrintf("_%d", suffix);
  return folder.AppendASCII(name + ".exe");
}

// Creates the claim file of |download_path|; an invalid handle when another
// fetcher holds it or it cannot be made, with the error in |error|.
// Creating it new is atomic, so of two processes only one gets a name.
base::win::ScopedHandle ClaimDownloadPath(const base::FilePath& download_path,
                                          DWORD* error) {
  const base::FilePath claim =
      download_path.RemoveExtension().AddExtension(L"lock");
  base::win::ScopedHandle handle(::CreateFileW(
      claim.value().c_str(), GENERIC_WRITE, /*dwShareMode=*/0, nullptr,
      CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
      nullptr));
  *error = handle.IsValid() ? ERROR_SUCCESS : ::GetLastError();
  return handle;
}

}  // namespace

PackageFetcher::PackageFetcher(const base::FilePath& temp_folder,
                               StatsWriter* stats,
                               PackageFetcherUIDelegate* ui_delegate,
                               PackageFetcherDelegate* delegate,
                               PayloadReader* payload,
                               uint32_t architecture,
                               bool install_assistant)
    : worker_(nullptr), worker_thread_("Package fetcher worker") {
  CHECK(ui_delegate);
  base::Time::Exploded now;
  base::Time::Now().LocalExplode(&now);
  // Two installers started in the same second (a user's double click)
  // would otherwise share the names, and the one that ends first deletes
  // the package the other installs from.
  int suffix = 0;
  for (;; ++suffix) {
    download_path_ = StampedPath(temp_folder, "zorvi_installer", now, suffix);
    DWORD error = ERROR_SUCCESS;
    claim_ = ClaimDownloadPath(download_path_, &error);
    if (claim_.IsValid())
      break;
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
         error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
        suffix == kMaxClaimSuffix) {
      // Without a claim the fetch goes on under the plain name; the worker
      // reports a folder it cannot use.
      LOG(WARNING) << "Cannot claim the download path "
                   << download_path_.value() << ": "
                   << logging::SystemErrorCodeToString(error);
      suffix = 0;
      download_path_ = StampedPath(temp_folder, "zorvi_installer", now, 0);
      break;
    }
  }
  if (install_assistant)
    suite_path_ = StampedPath(temp_folder, "suite", now, suffix);
  worker_ = new PackageFetcherWorker(
      scoped_refptr<PackageFetcherDelegateProxy>(
          new PackageFetcherDelegateProxy(base::ThreadTaskRunnerHandle::Get(),
                                          delegate, ui_delegate)),
      payload, temp_folder, download_path_, suite_path_, stats, architecture);
  CHECK(worker_thread_.Start());
}

PackageFetcher::~PackageFetcher() {
  // The worker lives on its thread: its end (which detaches the owner and
  // deletes its files) runs there, before the thread stops.
  worker_thread_.task_runner()->DeleteSoon(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("~PackageFetcher"), worker_);
  worker_thread_.Stop();
}

void PackageFetcher::Start() {
  worker_thread_.task_runner()->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("Start"),
      base::Bind(&PackageFetcherWorker::Start, base::Unretained(worker_)));
}

void PackageFetcher::ReleasePackage() {
  worker_thread_.task_runner()->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("ReleasePackage"),
      base::Bind(&PackageFetcherWorker::DeleteReleasedPackage,
                 base::Unretained(worker_)));
}

base::FilePath PackageFetcher::package_path() const {
  return download_path_.RemoveExtension();
}

base::FilePath PackageFetcher::components_path() const {
  return suite_path_.empty() ? base::FilePath() : suite_path_.RemoveExtension();
}

}  // namespace installer
