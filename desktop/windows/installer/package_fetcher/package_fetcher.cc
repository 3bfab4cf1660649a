#include "desktop/windows/installer/package_fetcher/package_fetcher.h"

#include "base/single_thread_task_runner.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_worker.h"

namespace installer {

// Placeholder until the fetcher is built.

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

void PackageFetcherDelegateProxy::DetachDelegates() {}
void PackageFetcherDelegateProxy::SetTotalProgress(uint32_t total) {}
void PackageFetcherDelegateProxy::SetCurrentProgress(uint32_t current) {}
void PackageFetcherDelegateProxy::NotifyStalled() {}
void PackageFetcherDelegateProxy::NotifyStatusChanged(
    PackageFetcherStatus status) {}
void PackageFetcherDelegateProxy::RunUICallbackAndPostReply(
    const UICallback& ui_callback,
    const scoped_refptr<base::TaskRunner>& reply_task_runner,
    const ReplyCallback& reply) {}

PackageFetcher::PackageFetcher(const base::FilePath& temp_folder,
                               StatsWriter* stats,
                               PackageFetcherUIDelegate* ui_delegate,
                               PackageFetcherDelegate* delegate,
                               PayloadReader* payload,
                               uint32_t architecture,
                               bool install_assistant)
    : worker_(nullptr), worker_thread_("Package fetcher worker") {}

PackageFetcher::~PackageFetcher() {}

void PackageFetcher::Start() {}

base::FilePath PackageFetcher::package_path() const {
  return download_path_.RemoveExtension();
}

base::FilePath PackageFetcher::components_path() const {
  return suite_path_.empty() ? base::FilePath() : suite_path_.RemoveExtension();
}

}  // namespace installer
