/*
 * Runs a whole package fetch on the test's own message loop and returns its outcome. A test calls
 * MakeFetcher() once SetUp() has made the download folder, then Fetch(), which blocks until
 * RecordingDelegate sees a final status and runs its quit closure, or until the time limit passes.
 * What happened can then be read from the delegate's vectors or, through LastFetch(), from the
 * statistics in |root_|.
 */
#include "desktop/windows/installer/package_fetcher/test/fetcher_test_fixture.h"

#include <windows.h>

#include "base/files/file_util.h"
#include "base/location.h"
#include "base/run_loop.h"
#include "base/test/test_source_root.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"

namespace installer {
namespace {

// Bounds the wait for the end of one fetch: the loopback fetches take
// seconds; a hung fetch fails the test instead of the run.
const int kFetchLimitSeconds = 120;

const base::CommandLine& CurrentCommandLine() {
  // The test launcher leaves the process's command line to the tests.
  base::CommandLine::Init();
  return *base::CommandLine::ForCurrentProcess();
}

}  // namespace

// Takes a copy, so switches set later on the live command line do not reach the saved one.
ScopedSwitches::ScopedSwitches() : saved_(CurrentCommandLine()) {}

ScopedSwitches::~ScopedSwitches() {
  Restore();
}

void ScopedSwitches::Set(const std::string& name, const std::wstring& value) {
  base::CommandLine::ForCurrentProcess()->AppendSwitchNative(name, value);
}

void ScopedSwitches::Restore() {
  *base::CommandLine::ForCurrentProcess() = saved_;
}

RecordingDelegate::RecordingDelegate() = default;

RecordingDelegate::~RecordingDelegate() = default;

void RecordingDelegate::SetTotalProgress(uint32_t total) {
  totals.push_back(total);
}

void RecordingDelegate::SetCurrentProgress(uint32_t current) {
  currents.push_back(current);
}

void RecordingDelegate::NotifyStatusChanged(PackageFetcherStatus status) {
  statuses.push_back(status);
  // Statuses from PACKAGE_READY up are outcomes, the lower ones are steps on the way. |quit| is
  // null outside Fetch(); a status that arrives then is only recorded.
  if (status >= PACKAGE_READY && quit)
    quit.Run();
}

// |ui| may point to a member of the derived fixture, which is not constructed yet at this point,
// so the address is stored and nothing is called on it.
PackageFetcherTestBase::PackageFetcherTestBase(PackageFetcherUIDelegate* ui)
    : stats_(&root_, &lock_, base::TimeTicks::Now()), ui_delegate_(ui) {}

PackageFetcherTestBase::~PackageFetcherTestBase() = default;

// static
base::FilePath PackageFetcherTestBase::Fixtures() {
  return base::GetTestFolderFromEnvironment(L"ZORVI_PAYLOAD_FIXTURES");
}

// static
std::string PackageFetcherTestBase::ReadFixture(const wchar_t* name) {
  std::string data;
  EXPECT_TRUE(base::ReadFileToString(Fixtures().Append(name), &data)) << name;
  return data;
}

void PackageFetcherTestBase::SetUp() {
  ASSERT_FALSE(Fixtures().empty()) << "ZORVI_PAYLOAD_FIXTURES is not set";
  ASSERT_FALSE(base::GetTestBinDir().empty()) << "ZORVI_BIN_DIR is not set";
  ASSERT_TRUE(temp_.CreateUniqueTempDir());
  folder_ = temp_.GetPath().Append(L"fetch");
  ASSERT_TRUE(base::CreateDirectory(folder_));
  // A downloaded setup executable answers through the library beside it.
  const base::FilePath library = base::GetTestBinDir().Append(L"zorvi.dll");
  ASSERT_TRUE(::CopyFileW(library.value().c_str(),
                          folder_.Append(L"zorvi.dll").value().c_str(),
                          /*bFailIfExists=*/FALSE))
      << library.value();
}

void PackageFetcherTestBase::TearDown() {
  // The fetcher reports to the owner and the UI delegate of the test, which
  // a derived fixture may hold: it ends first.
  fetcher_.reset();
}

void PackageFetcherTestBase::MakeFetcher(const base::FilePath& executable,
                                         bool install_assistant) {
  // The fetcher gets bare pointers to the reader, the statistics and the delegate, so the fixture
  // has to keep them for as long as the fetcher runs.
  payload_ = std::make_unique<PayloadReader>(executable);
  fetcher_ = std::make_unique<PackageFetcher>(
      folder_, &stats_, ui_delegate_, &delegate_, payload_.get(),
      /*architecture=*/1, install_assistant);
}

uint32_t PackageFetcherTestBase::Fetch() {
  // Tells a new outcome from one that an earlier Fetch() left in the list: with 5 statuses before
  // the start, still 5 afterwards means that nothing was reported.
  const size_t first = delegate_.statuses.size();
  base::RunLoop run_loop;
  // Set before Start(), so that an outcome reported during that call ends the run loop as well.
  delegate_.quit = run_loop.QuitClosure();
  base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE, run_loop.QuitClosure(),
      base::TimeDelta::FromSeconds(kFetchLimitSeconds));
  fetcher_->Start();
  run_loop.Run();
  // The closure belongs to the local run loop, so a status that comes after this function must not
  // find it.
  delegate_.quit.Reset();
  if (delegate_.statuses.size() == first ||
      delegate_.statuses.back() < PACKAGE_READY) {
    ADD_FAILURE() << "The fetch did not end in time";
    return 0;
  }
  return delegate_.statuses.back();
}

const base::DictionaryValue* PackageFetcherTestBase::LastFetch() {
  const base::ListValue* fetches = nullptr;
  const base::DictionaryValue* fetch = nullptr;
  // The result points into |root_| and is good only while that record stays there. It is null when
  // no fetch was recorded or the last entry is not a dictionary.
  if (!root_.GetList("fetches", &fetches) || fetches->empty() ||
      !fetches->GetDictionary(fetches->GetSize() - 1, &fetch)) {
    return nullptr;
  }
  return fetch;
}

}  // namespace installer
