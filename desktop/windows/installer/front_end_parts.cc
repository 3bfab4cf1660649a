#include "desktop/windows/installer/front_end_parts.h"

#include "base/macros.h"
#include "desktop/windows/installer/installer_runner.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"

namespace installer {

namespace {

class ProductFetcher : public FrontEndFetcher {
 public:
  ProductFetcher(const base::FilePath& download_folder,
                 StatsWriter* stats,
                 PackageFetcherUIDelegate* ui_delegate,
                 PackageFetcherDelegate* delegate,
                 PayloadReader* payload,
                 uint32_t architecture,
                 bool install_assistant)
      : fetcher_(download_folder,
                 stats,
                 ui_delegate,
                 delegate,
                 payload,
                 architecture,
                 install_assistant) {}

  void Start() override { fetcher_.Start(); }
  base::FilePath package_folder() const override {
    return fetcher_.package_path();
  }
  base::FilePath components_folder() const override {
    return fetcher_.components_path();
  }
  void ReleasePackage() override { fetcher_.ReleasePackage(); }

 private:
  PackageFetcher fetcher_;

  DISALLOW_COPY_AND_ASSIGN(ProductFetcher);
};

class ProductRunner : public FrontEndRunner {
 public:
  ProductRunner(const base::FilePath& package_folder,
                const base::FilePath& components_folder)
      : runner_(package_folder, components_folder) {}

  void AddObserver(InstallerObserver* observer) override {
    runner_.AddObserver(observer);
  }
  void RemoveObserver(InstallerObserver* observer) override {
    runner_.RemoveObserver(observer);
  }
  bool Start(Settings* settings) override { return runner_.Start(settings); }
  void OnPackageReady() override { runner_.OnPackageReady(); }
  void Stop() override { runner_.Stop(); }

 private:
  InstallerRunner runner_;

  DISALLOW_COPY_AND_ASSIGN(ProductRunner);
};

}  // namespace

std::unique_ptr<FrontEndFetcher> CreateProductFetcher(
    const base::FilePath& download_folder,
    StatsWriter* stats,
    PackageFetcherUIDelegate* ui_delegate,
    PackageFetcherDelegate* delegate,
    PayloadReader* payload,
    uint32_t architecture,
    bool install_assistant) {
  return std::make_unique<ProductFetcher>(download_folder, stats, ui_delegate,
                                          delegate, payload, architecture,
                                          install_assistant);
}

std::unique_ptr<FrontEndRunner> CreateProductRunner(
    const base::FilePath& package_folder,
    const base::FilePath& components_folder) {
  return std::make_unique<ProductRunner>(package_folder, components_folder);
}

}  // namespace installer
