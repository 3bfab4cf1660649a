#include "desktop/windows/crash_reporter/dbghelp_session.h"

#include <windows.h>

#include <dbghelp.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/scoped_native_library.h"
#include "base/test/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/test/client_crash_reader.h"
#include "desktop/windows/crash_reporter/test/crash_test_host_modes.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

// How long a session waiting for the lock is watched before it counts as
// waiting; a session that got in at once gets in well within it.
const DWORD kWaitingMs = 500;
// A bound for a session that must get in, far above what it takes.
const DWORD kEnterBoundMs = 60000;

BOOL CALLBACK CountModule(PCWSTR name, DWORD64 base, PVOID count) {
  ++*static_cast<int*>(count);
  return TRUE;
}

// The modules that dbghelp's session of |process| has loaded; -1 without a
// session.
int LoadedModules(HANDLE process) {
  int count = 0;
  return ::SymEnumerateModulesW64(process, &CountModule, &count) ? count : -1;
}

class DbghelpSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    dbghelp_.Reset(::LoadLibraryW(L"dbghelp.dll"));
    ASSERT_TRUE(dbghelp_.is_valid());
  }

  base::ScopedNativeLibrary dbghelp_;
};

// A session of another process loads none of its modules and ends with
// the object, with or without the lock.
TEST_F(DbghelpSessionTest, OpensWithoutModulesAndClosesAfter) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  test::DumpTargetHost target;
  ASSERT_NE(0u, target.Start(temp.GetPath(), /*assertion_type=*/0,
                             test::kDumpTargetException));
  for (const auto locking : {ScopedDbghelpSession::Locking::kSerialized,
                             ScopedDbghelpSession::Locking::kUnlocked}) {
    SCOPED_TRACE(static_cast<int>(locking));
    EXPECT_EQ(-1, LoadedModules(target.handle()));
    {
      ScopedDbghelpSession session(dbghelp_.get(), target.handle(), locking);
      EXPECT_TRUE(session.is_open());
      EXPECT_EQ(0, LoadedModules(target.handle()));
    }
    EXPECT_EQ(-1, LoadedModules(target.handle()));
  }
  // Without dbghelp there is no session, and nothing to close.
  ScopedDbghelpSession none(nullptr, target.handle(),
                            ScopedDbghelpSession::Locking::kSerialized);
  EXPECT_FALSE(none.is_open());
  EXPECT_EQ(-1, LoadedModules(target.handle()));
}

// Serialised sessions follow one another, whatever their processes; an
// unlocked one does not wait for them.
TEST_F(DbghelpSessionTest, SerializedSessionsTakeTurns) {
  auto first = std::make_unique<ScopedDbghelpSession>(
      nullptr, ::GetCurrentProcess(),
      ScopedDbghelpSession::Locking::kSerialized);

  base::win::ScopedHandle unlocked_in(
      ::CreateEventW(nullptr, /*bManualReset=*/TRUE, FALSE, nullptr));
  ASSERT_TRUE(unlocked_in.IsValid());
  std::thread unlocked([&unlocked_in] {
    ScopedDbghelpSession session(nullptr, ::GetCurrentProcess(),
                                 ScopedDbghelpSession::Locking::kUnlocked);
    ::SetEvent(unlocked_in.Get());
  });
  const DWORD unlocked_wait =
      ::WaitForSingleObject(unlocked_in.Get(), kEnterBoundMs);

  std::atomic<bool> second_in{false};
  std::thread second([&second_in] {
    ScopedDbghelpSession session(nullptr, ::GetCurrentProcess(),
                                 ScopedDbghelpSession::Locking::kSerialized);
    second_in = true;
  });
  ::Sleep(kWaitingMs);
  const bool entered_early = second_in;
  first.reset();
  second.join();
  unlocked.join();

  EXPECT_EQ(WAIT_OBJECT_0, unlocked_wait);
  EXPECT_FALSE(entered_early);
  EXPECT_TRUE(second_in);
}

}  // namespace
}  // namespace crash_reporter
