// Fakes of the world that both front ends call (front_end_parts.h), for
// the tests of the silent and of the interactive controller: a fetcher that
// reports a list of statuses, an upload that is sent at once or held, and
// an environment that makes them and the test's own runner.
//
//   class MyEnvironment : public test::FakeFrontEndEnvironment {
//    public:
//     using FakeFrontEndEnvironment::FakeFrontEndEnvironment;
//    protected:
//     std::unique_ptr<FrontEndRunner> MakeRunner(
//         const base::FilePath& package_folder) override { ... }
//   };
//   std::vector<std::string> calls;
//   auto environment = std::make_unique<MyEnvironment>(&calls);
//   environment->fetcher_statuses = {FETCH_STARTED, PACKAGE_READY};
//   SilentInstallerController controller(std::move(environment));
//
// Everything on the test's thread, which runs the controller's loop.

#ifndef DESKTOP_WINDOWS_INSTALLER_TEST_FAKE_FRONT_END_H_
#define DESKTOP_WINDOWS_INSTALLER_TEST_FAKE_FRONT_END_H_

#include <memory>
#include <string>
#include <vector>

#include "base/callback.h"
#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/memory/weak_ptr.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/front_end_parts.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"

namespace installer {
namespace test {

// The package folder that a FakeFetcher reports.
extern const wchar_t kFakePackageFolder[];

// At each Start reports |statuses| to |delegate|, each as a task of its
// own, as the real fetcher's proxy posts them; its package is in
// |package_folder|. Tells |calls| of "fetcher start" and "fetcher
// release"; |delegate| and |calls| outlive it.
class FakeFetcher : public FrontEndFetcher {
 public:
  FakeFetcher(PackageFetcherDelegate* delegate,
              std::vector<PackageFetcherStatus> statuses,
              const base::FilePath& package_folder,
              std::vector<std::string>* calls);
  ~FakeFetcher() override;

  void Start() override;
  base::FilePath package_folder() const override;
  base::FilePath components_folder() const override;
  void ReleasePackage() override;

 private:
  void Report(PackageFetcherStatus status);

  PackageFetcherDelegate* const delegate_;
  const std::vector<PackageFetcherStatus> statuses_;
  const base::FilePath package_folder_;
  std::vector<std::string>* const calls_;
  base::WeakPtrFactory<FakeFetcher> weak_factory_;

  DISALLOW_COPY_AND_ASSIGN(FakeFetcher);
};

// An upload that the environment keeps instead of sending, so that a test
// acts while the UI has ended and its loop still runs.
struct HeldUpload {
  // Sends what was kept, as the product would have; false when nothing
  // was kept or the upload could not start (|done| runs in every case).
  bool Send();

  InstallerStats* stats = nullptr;
  base::Closure done;
  bool wait_for_network = false;
};

// The world of the fakes: the Windows version and SSE2 as set, a
// FakeFetcher, the test's runner (MakeRunner), and the statistics sent at
// once or held. Tells |calls| of "runner for <package folder>" and "send
// stats" besides the fetcher's calls.
class FakeFrontEndEnvironment : public FrontEndEnvironment {
 public:
  // |calls| outlives the environment and what it makes.
  explicit FakeFrontEndEnvironment(std::vector<std::string>* calls);
  ~FakeFrontEndEnvironment() override;

  base::win::Version GetWindowsVersion() override;
  bool HasSSE2() override;
  std::unique_ptr<FrontEndFetcher> CreateFetcher(
      const FetcherSetup& setup) override;
  std::unique_ptr<FrontEndRunner> CreateRunner(
      const base::FilePath& package_folder,
      const base::FilePath& components_folder) override;
  void SendStats(InstallerStats* stats,
                 const base::Closure& done,
                 bool wait_for_network) override;

  base::win::Version windows_version = base::win::VERSION_WIN10;
  bool sse2 = true;
  // What the fetcher reports at each Start.
  std::vector<PackageFetcherStatus> fetcher_statuses;
  // Where the fetcher's package is.
  base::FilePath fetcher_package_folder{kFakePackageFolder};
  // Where the upload is kept; null: it is sent at once.
  HeldUpload* held_upload = nullptr;

 protected:
  // The test's runner of |package_folder|.
  virtual std::unique_ptr<FrontEndRunner> MakeRunner(
      const base::FilePath& package_folder) = 0;

  std::vector<std::string>* calls() { return calls_; }

 private:
  std::vector<std::string>* const calls_;

  DISALLOW_COPY_AND_ASSIGN(FakeFrontEndEnvironment);
};

}  // namespace test
}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_TEST_FAKE_FRONT_END_H_
