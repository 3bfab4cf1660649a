/*
 * Checks that ScopedBstr copies its text, counts characters without the terminator and keeps track
 * of ownership through Release, Reset and Receive.
 */
#include "base/win/scoped_bstr.h"

#include <wchar.h>

#include "gtest/gtest.h"

namespace base {
namespace win {
namespace {

TEST(ScopedBstrTest, CopiesTheStringAndFreesIt) {
  const wchar_t kText[] = L"installer";
  ScopedBstr bstr(kText);
  ASSERT_TRUE(bstr.Get());
  EXPECT_NE(kText, bstr.Get());
  EXPECT_EQ(9u, bstr.Length());
  EXPECT_EQ(0, wcscmp(kText, bstr));

  EXPECT_EQ(nullptr, ScopedBstr(nullptr).Get());
  EXPECT_EQ(0u, ScopedBstr().Length());
  EXPECT_EQ(0u, ScopedBstr(L"").Length());
}

TEST(ScopedBstrTest, ReleaseResetAndReceive) {
  ScopedBstr bstr(L"abc");
  // Nobody owns the string from here until Reset takes it back.
  BSTR released = bstr.Release();
  EXPECT_EQ(nullptr, bstr.Get());
  bstr.Reset(released);
  EXPECT_EQ(released, bstr.Get());
  bstr.Reset(released);  // The same string again must not free it.
  EXPECT_EQ(3u, bstr.Length());

  // This frees "abc". What is stored through |slot| belongs to |bstr|, whose destructor frees it.
  BSTR* slot = bstr.Receive();
  EXPECT_EQ(nullptr, *slot);
  *slot = ::SysAllocString(L"from callee");
  EXPECT_EQ(11u, bstr.Length());
}

}  // namespace
}  // namespace win
}  // namespace base
