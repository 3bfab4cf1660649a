/*
 * Exercises ScopedHandle on real event objects and asks the system, through IsOpen(), whether a
 * raw value still names an open handle. Each ownership change also passes through the process's
 * verifier, so a wrong owner or a handle tracked twice would end the test process instead of
 * failing an expectation. The last test calls that verifier directly.
 */
#include "base/win/scoped_handle.h"

#include <windows.h>

#include <utility>

#include "base/win/scoped_handle_verifier.h"
#include "gtest/gtest.h"

namespace base {
namespace win {

namespace {

HANDLE NewEvent() {
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // EXPECT rather than ASSERT, which returns without a value and so does not compile in a function
  // that returns one.
  EXPECT_NE(nullptr, event);
  return event;
}

// The answer for a closed handle holds only until the system reuses its value, so the tests ask
// before they open another one.
bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  return ::GetHandleInformation(handle, &flags) != FALSE;
}

}  // namespace

TEST(ScopedHandleTest, SetSameValueChangesNothing) {
  ScopedHandle handle(NewEvent());
  HANDLE raw = handle.Get();
  ::SetLastError(ERROR_FILE_NOT_FOUND);

  handle.Set(raw);

  EXPECT_EQ(raw, handle.Get());
  EXPECT_TRUE(IsOpen(raw));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ::GetLastError());
}

TEST(ScopedHandleTest, SetNoHandleClosesAndKeepsLastError) {
  for (HANDLE none : {INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
    ScopedHandle handle(NewEvent());
    HANDLE raw = handle.Get();
    ::SetLastError(ERROR_ACCESS_DENIED);

    handle.Set(none);

    // Read before IsOpen(), whose failing query on the closed handle sets an error of its own.
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), ::GetLastError());
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(nullptr, handle.Get());
    EXPECT_FALSE(IsOpen(raw));
  }
}

TEST(ScopedHandleTest, SetOtherHandleClosesTheOldOne) {
  ScopedHandle handle(NewEvent());
  HANDLE first = handle.Get();
  // Made while the first is still open, so the two values differ and Set() cannot take its
  // same-value shortcut.
  HANDLE second = NewEvent();
  ::SetLastError(ERROR_ALREADY_EXISTS);

  handle.Set(second);

  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), ::GetLastError());
  EXPECT_EQ(second, handle.Get());
  EXPECT_TRUE(IsOpen(second));
  EXPECT_FALSE(IsOpen(first));
}

TEST(ScopedHandleTest, InvalidValuesAreNotHandles) {
  ScopedHandle empty;
  EXPECT_FALSE(empty.IsValid());
  ScopedHandle invalid(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(invalid.IsValid());
  // Set() stores only valid handles, so INVALID_HANDLE_VALUE leaves the null of an empty holder.
  EXPECT_EQ(nullptr, invalid.Get());
}

TEST(ScopedHandleTest, CloseEmptiesAndDestructorCloses) {
  HANDLE raw = NewEvent();
  {
    ScopedHandle handle(raw);
    EXPECT_TRUE(handle.IsValid());
  }
  EXPECT_FALSE(IsOpen(raw));

  ScopedHandle handle(NewEvent());
  raw = handle.Get();
  handle.Close();
  EXPECT_FALSE(handle.IsValid());
  EXPECT_FALSE(IsOpen(raw));
  handle.Close();  // A second close does nothing.
}

TEST(ScopedHandleTest, TakeGivesUpWithoutClosing) {
  ScopedHandle handle(NewEvent());
  HANDLE raw = handle.Get();

  HANDLE taken = handle.Take();

  EXPECT_EQ(raw, taken);
  EXPECT_FALSE(handle.IsValid());
  EXPECT_TRUE(IsOpen(taken));
  ::CloseHandle(taken);
}

TEST(ScopedHandleTest, MoveLeavesSourceEmpty) {
  ScopedHandle first(NewEvent());
  HANDLE raw = first.Get();

  // Take() ends the tracking under |first| before Set() starts it under |second|; the other way
  // round the verifier would find the handle tracked twice.
  ScopedHandle second(std::move(first));
  EXPECT_FALSE(first.IsValid());
  EXPECT_EQ(raw, second.Get());
  EXPECT_TRUE(IsOpen(raw));

  ScopedHandle third;
  third = std::move(second);
  EXPECT_FALSE(second.IsValid());
  EXPECT_EQ(raw, third.Get());
  EXPECT_TRUE(IsOpen(raw));
}

// The test executable exports "GetHandleVerifier" with this module's code,
// so its verifier is this module's own and enabled: owned handles are
// tracked, and a handle handed on with Take() is no longer.
TEST(ScopedHandleTest, ProcessVerifierIsEnabledByTheExport) {
  ASSERT_NE(nullptr,
            ::GetProcAddress(::GetModuleHandleW(nullptr), "GetHandleVerifier"));
  HandleVerifier* verifier = GetHandleVerifier();
  ASSERT_NE(nullptr, verifier);
  EXPECT_EQ(verifier, GetHandleVerifier());
  EXPECT_EQ(::GetModuleHandleW(nullptr), verifier->GetModule());
  EXPECT_TRUE(static_cast<internal::ActiveVerifier*>(verifier)->enabled());

  ScopedHandle handle(NewEvent());
  HANDLE raw = handle.Take();
  // No longer tracked: tracking it anew under another owner is allowed.
  int owner = 0;
  verifier->StartTracking(raw, &owner, nullptr, nullptr);
  // The owner must be the address given above. CloseHandle() does not touch the table, so an entry
  // left here would make a reused handle value look tracked twice.
  verifier->StopTracking(raw, &owner, nullptr, nullptr);
  EXPECT_TRUE(verifier->CloseHandle(raw));
  EXPECT_FALSE(IsOpen(raw));
}

}  // namespace win
}  // namespace base
