#include "base/win/scoped_internet_handle.h"

#include <windows.h>

#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace win {
namespace {

// What the fake close function was given, in order.
std::vector<void*>* g_closed = nullptr;

BOOL WINAPI FakeClose(void* handle) {
  g_closed->push_back(handle);
  return TRUE;
}

using ScopedFakeHandle = ScopedInternetHandle<&FakeClose>;

// An owner closes what it holds once, with its API's close function, and
// nothing that it handed on or never held.
TEST(ScopedInternetHandleTest, ClosesOnceWithItsCloseFunction) {
  std::vector<void*> closed;
  g_closed = &closed;
  int session = 0;
  int request = 0;
  int handed_on = 0;
  {
    ScopedFakeHandle empty;
    ScopedFakeHandle session_handle(&session);
    ScopedFakeHandle request_handle(&request);
    ScopedFakeHandle other(&handed_on);
    EXPECT_TRUE(session_handle.IsValid());
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(&handed_on, other.Take());
    EXPECT_TRUE(closed.empty());
  }
  // The request first: owners go in the reverse order of their making.
  EXPECT_EQ((std::vector<void*>{&request, &session}), closed);
  g_closed = nullptr;
}

}  // namespace
}  // namespace win
}  // namespace base
