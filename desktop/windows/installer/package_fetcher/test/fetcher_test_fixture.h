// The fixture that the tests of a whole PackageFetcher share: a temporary
// download folder, the statistics the fetcher writes, an owner that records
// what reaches it, and a bounded run of one fetch.
//
//   class MyFetchTest : public PackageFetcherTestBase {
//    protected:
//     MyFetchTest() : PackageFetcherTestBase(&ui_) {}
//     RefusingUIDelegate ui_;
//   };
//
// Also the switches of the process's command line for one test.

#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_TEST_FETCHER_TEST_FIXTURE_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_TEST_FETCHER_TEST_FIXTURE_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/at_exit.h"
#include "base/callback.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/message_loop/message_loop.h"
#include "base/synchronization/lock.h"
#include "base/test/scoped_temp_dir.h"
#include "base/values.h"
#include "desktop/windows/installer/installer_stats.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_delegate.h"
#include "desktop/windows/installer/package_fetcher/payload_reader.h"
#include "gtest/gtest.h"

namespace installer {

// Sets switches of the process's command line for one test and puts the
// whole command line back afterwards.
class ScopedSwitches {
 public:
  ScopedSwitches();
  ~ScopedSwitches();

  void Set(const std::string& name, const std::wstring& value);

  // Puts the command line back as it was before any Set().
  void Restore();

 private:
  const base::CommandLine saved_;
};

// Records what reaches the owner; ends the run loop at an outcome.
class RecordingDelegate : public PackageFetcherDelegate {
 public:
  RecordingDelegate();
  ~RecordingDelegate() override;

  void SetTotalProgress(uint32_t total) override;
  void SetCurrentProgress(uint32_t current) override;
  void NotifyStatusChanged(PackageFetcherStatus status) override;

  std::vector<uint32_t> totals;
  std::vector<uint32_t> currents;
  std::vector<uint32_t> statuses;
  base::Closure quit;
};

class PackageFetcherTestBase : public testing::Test {
 protected:
  // |ui| answers the fetcher's prompts; the fixture's fetcher ends before it.
  explicit PackageFetcherTestBase(PackageFetcherUIDelegate* ui);
  ~PackageFetcherTestBase() override;

  // The signed and packed fixtures made before the tests run.
  static base::FilePath Fixtures();

  // The bytes of the fixture |name|.
  static std::string ReadFixture(const wchar_t* name);

  void SetUp() override;
  void TearDown() override;

  // The running installer is |executable| (its payload, not its process).
  void MakeFetcher(const base::FilePath& executable,
                   bool install_assistant = false);

  // Starts a fetch and returns its outcome (0 when none came in time).
  uint32_t Fetch();

  // The last record of "fetches".
  const base::DictionaryValue* LastFetch();

  // The preference files' pool ends with it.
  base::AtExitManager at_exit_;
  base::MessageLoop loop_;
  base::ScopedTempDir temp_;
  base::FilePath folder_;
  base::DictionaryValue root_;
  base::Lock lock_;
  StatsWriter stats_;
  RecordingDelegate delegate_;
  ScopedSwitches switches_;
  std::unique_ptr<PayloadReader> payload_;
  std::unique_ptr<PackageFetcher> fetcher_;

 private:
  PackageFetcherUIDelegate* const ui_delegate_;
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_TEST_FETCHER_TEST_FIXTURE_H_
