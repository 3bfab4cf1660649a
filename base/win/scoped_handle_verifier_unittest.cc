/*
 * Checks that a handle verifier lets correct ownership pass and stops the process on misuse. The
 * fixture makes an enabled ActiveVerifier for each test and publishes it in g_test_verifier,
 * through which the traits of TrackedHandle route tracking and closing. Misuse is tried inside
 * EXPECT_EXIT, which runs the statement in a child process, so the parent's handles and verifier
 * stay as they were and still need normal cleanup. The last two tests use no fixture: they check
 * type names and the choice of a process-wide verifier.
 */
#include "base/win/scoped_handle_verifier.h"

#include <windows.h>

#include <memory>

#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace base {
namespace win {

namespace {

// A manual-reset, unsignalled, unnamed event: a cheap kernel object whose handle each test may
// close or leak on purpose. A failed creation is reported but does not end the test.
HANDLE NewEvent() {
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(nullptr, event);
  return event;
}

// Asks the system for the handle's flags, which fails for a closed handle; the flags themselves
// are not used.
bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  return ::GetHandleInformation(handle, &flags) != FALSE;
}

// Holders in these tests report to a verifier of the test's own, enabled,
// instead of the process's (disabled) one.
internal::ActiveVerifier* g_test_verifier = nullptr;

class TestVerifierTraits {
 public:
  static void StartTracking(HANDLE handle,
                            const void* owner,
                            const void* pc1,
                            const void* pc2) {
    g_test_verifier->StartTracking(handle, owner, pc1, pc2);
  }
  static void StopTracking(HANDLE handle,
                           const void* owner,
                           const void* pc1,
                           const void* pc2) {
    g_test_verifier->StopTracking(handle, owner, pc1, pc2);
  }
};

// Closing goes through the verifier rather than straight to the system, so a TrackedHandle meets
// the same checks as a direct verifier_->CloseHandle call.
class TestHandleTraits {
 public:
  typedef HANDLE Handle;
  static bool CloseHandle(HANDLE handle) {
    return g_test_verifier->CloseHandle(handle);
  }
  static bool IsHandleValid(HANDLE handle) {
    return HandleTraits::IsHandleValid(handle);
  }
  static HANDLE NullHandle() { return nullptr; }
};

typedef GenericScopedHandle<TestHandleTraits, TestVerifierTraits> TrackedHandle;

class HandleVerifierTest : public testing::Test {
 protected:
  void SetUp() override {
    verifier_.reset(new internal::ActiveVerifier(true));
    // Borrowed, not owned. TrackedHandles local to a test body are destroyed before TearDown runs,
    // so their last calls still find the verifier.
    g_test_verifier = verifier_.get();
  }
  void TearDown() override {
    g_test_verifier = nullptr;
    verifier_.reset();
  }

  std::unique_ptr<internal::ActiveVerifier> verifier_;
};

// A verifier of another module, as a host executable would hand out.
class FakeHostVerifier : public HandleVerifier {
 public:
  bool CloseHandle(HANDLE handle) override { return true; }
  void StartTracking(HANDLE, const void*, const void*, const void*) override {}
  void StopTracking(HANDLE, const void*, const void*, const void*) override {}
  void Disable() override {}
  void OnHandleBeingClosed(HANDLE handle) override {}
  HMODULE GetModule() const override { return nullptr; }
};

// Static, so the adopted pointer may outlive a test and must not be deleted.
FakeHostVerifier g_host_verifier;

void* HostGetHandleVerifier() {
  return &g_host_verifier;
}

void* HostWithoutVerifier() {
  return nullptr;
}

// The verifier stops the process with an illegal-instruction exception,
// which is also the process's exit code.
bool StoppedByVerifier(int exit_status) {
  // The status arrives as a signed int, in which 0xC000001D is negative; the cast makes it
  // comparable with the unsigned constant.
  return static_cast<DWORD>(exit_status) == STATUS_ILLEGAL_INSTRUCTION;
}

}  // namespace

// One handle value goes through three owners. If the move or Take() left the earlier owner's
// record behind, the next StartTracking would see the handle tracked twice and stop the process.
TEST_F(HandleVerifierTest, OwnershipPassesBetweenHolders) {
  TrackedHandle first(NewEvent());
  HANDLE raw = first.Get();

  TrackedHandle second(std::move(first));
  // From here until |third| is built no holder owns the handle, so only this local keeps it from
  // leaking.
  HANDLE taken = second.Take();
  TrackedHandle third(taken);
  third.Close();

  EXPECT_FALSE(IsOpen(raw));
  // Closed handles are no longer tracked: the value may be owned again.
  verifier_->OnHandleBeingClosed(raw);
}

TEST_F(HandleVerifierTest, ClosingAnUntrackedHandleIsFine) {
  HANDLE raw = NewEvent();
  verifier_->OnHandleBeingClosed(raw);
  EXPECT_TRUE(verifier_->CloseHandle(raw));
  EXPECT_FALSE(IsOpen(raw));
}

TEST_F(HandleVerifierTest, HandleTrackedTwiceStopsProcess) {
  TrackedHandle first(NewEvent());
  HANDLE raw = first.Get();
  // The second holder exists only in the child process; in the parent |first| remains the sole
  // owner and closes the event once.
  EXPECT_EXIT({ TrackedHandle second(raw); }, StoppedByVerifier, "");
}

TEST_F(HandleVerifierTest, ReleaseByNonOwnerStopsProcess) {
  TrackedHandle holder(NewEvent());
  // Only the address matters: it serves as an owner identity different from that of |holder|.
  int stranger = 0;
  EXPECT_EXIT(
      verifier_->StopTracking(holder.Get(), &stranger, nullptr, nullptr),
      StoppedByVerifier, "");
}

TEST_F(HandleVerifierTest, ReleaseOfUntrackedHandleStopsProcess) {
  HANDLE raw = NewEvent();
  int owner = 0;
  EXPECT_EXIT(verifier_->StopTracking(raw, &owner, nullptr, nullptr),
              StoppedByVerifier, "");
  ::CloseHandle(raw);
}

TEST_F(HandleVerifierTest, OwnedHandleClosedBehindOwnerStopsProcess) {
  TrackedHandle holder(NewEvent());
  EXPECT_EXIT(verifier_->OnHandleBeingClosed(holder.Get()), StoppedByVerifier,
              "");
}

TEST_F(HandleVerifierTest, FailedCloseStopsProcess) {
  HANDLE raw = NewEvent();
  // Closed directly, past the verifier, so that the verifier's own close below is given a dead
  // handle and fails.
  ASSERT_TRUE(::CloseHandle(raw));
  EXPECT_EXIT(verifier_->CloseHandle(raw), StoppedByVerifier, "");
}

TEST_F(HandleVerifierTest, DisabledVerifierChecksNothing) {
  verifier_->Disable();
  EXPECT_FALSE(verifier_->enabled());
  HANDLE raw = NewEvent();
  int owner = 0;
  // Tracking twice and announcing the close of an owned handle would each stop an enabled
  // verifier's process; here both must pass, and CloseHandle must still really close the event.
  verifier_->StartTracking(raw, &owner, nullptr, nullptr);
  verifier_->StartTracking(raw, &owner, nullptr, nullptr);
  verifier_->OnHandleBeingClosed(raw);
  EXPECT_TRUE(verifier_->CloseHandle(raw));
}

TEST_F(HandleVerifierTest, ProtectedProcessHandleMayRefuseToClose) {
  HANDLE process = nullptr;
  // GetCurrentProcess returns a pudo-handle, a constant that is not in the handle table;
  // duplicating it gives a real handle that can be protected and closed.
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(),
                                ::GetCurrentProcess(), &process, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
  ASSERT_TRUE(::SetHandleInformation(process, HANDLE_FLAG_PROTECT_FROM_CLOSE,
                                     HANDLE_FLAG_PROTECT_FROM_CLOSE));

  // The system refuses to close a protected handle. For a process handle the verifier reports this
  // as false instead of stopping the process, and the handle stays open.
  EXPECT_FALSE(verifier_->CloseHandle(process));
  EXPECT_TRUE(IsOpen(process));

  // Protection must come off before the handle can be closed for real.
  ASSERT_TRUE(
      ::SetHandleInformation(process, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0));
  EXPECT_TRUE(verifier_->CloseHandle(process));
}

TEST_F(HandleVerifierTest, ProtectedHandleOfOtherTypeStopsProcess) {
  HANDLE raw = NewEvent();
  ASSERT_TRUE(::SetHandleInformation(raw, HANDLE_FLAG_PROTECT_FROM_CLOSE,
                                     HANDLE_FLAG_PROTECT_FROM_CLOSE));
  // The same refusal as for the process handle, but on an event it counts as a failed close and is
  // fatal.
  EXPECT_EXIT(verifier_->CloseHandle(raw), StoppedByVerifier, "");
  ::SetHandleInformation(raw, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
  ::CloseHandle(raw);
}

TEST_F(HandleVerifierTest, ModuleIsThisModule) {
  EXPECT_EQ(::GetModuleHandleW(nullptr), verifier_->GetModule());
}

TEST(HandleVerifierTypeNameTest, NamesKernelObjectTypes) {
  HANDLE event = NewEvent();
  EXPECT_EQ(L"Event", internal::GetHandleTypeName(event));
  ::CloseHandle(event);
  // The handle is dead by now, so the lookup of its type has to cope with a failing query.
  EXPECT_EQ(L"", internal::GetHandleTypeName(event));

  HANDLE process = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(),
                                ::GetCurrentProcess(), &process, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(L"Process", internal::GetHandleTypeName(process));
  ::CloseHandle(process);
}

// Walks a table of what the main executable exports and whether that export is this module's own,
// and checks which verifier is chosen and whether it is enabled.
TEST(MakeProcessVerifierTest, ChoosesByTheMainExecutablesExport) {
  struct Case {
    // Null stands for a main executable without the export.
    internal::GetHandleVerifierFunction main_export;
    bool export_is_own;
    bool expect_host_verifier;
    bool expect_enabled;
  } const kCases[] = {
      // A library in a host that exports nothing: own, disabled.
      {nullptr, false, false, false},
      // This module is the main executable: own, enabled.
      {&HostGetHandleVerifier, true, false, true},
      // The host has its own verifier: adopt it.
      {&HostGetHandleVerifier, false, true, false},
      // The host exports the function but hands out nothing: own, disabled.
      {&HostWithoutVerifier, false, false, false},
  };
  for (size_t i = 0; i < arraysize(kCases); ++i) {
    const Case& c = kCases[i];
    HandleVerifier* verifier =
        internal::MakeProcessVerifier(c.main_export, c.export_is_own);
    // Fatal, because the checks below use the pointer.
    ASSERT_NE(nullptr, verifier) << i;
    if (c.expect_host_verifier) {
      EXPECT_EQ(&g_host_verifier, verifier) << i;
      continue;
    }
    EXPECT_NE(&g_host_verifier, verifier) << i;
    // Valid only because the host's verifier was ruled out above; a FakeHostVerifier must not be
    // cast this way.
    internal::ActiveVerifier* own =
        static_cast<internal::ActiveVerifier*>(verifier);
    EXPECT_EQ(c.expect_enabled, own->enabled()) << i;
    delete own;
  }
}

}  // namespace win
}  // namespace base
