/*
 * Checks that ScopedVariant copies its string and that ownership survives a round trip through
 * Release, Reset and Receive.
 */
#include "base/win/scoped_variant.h"

#include <wchar.h>

#include "gtest/gtest.h"

namespace base {
namespace win {
namespace {

TEST(ScopedVariantTest, HoldsACopiedString) {
  const wchar_t kText[] = L"value";
  ScopedVariant var(kText);
  EXPECT_EQ(VT_BSTR, var.type());
  ASSERT_TRUE(var.ptr()->bstrVal);
  // A different address shows that the text was copied, not borrowed.
  EXPECT_NE(kText, var.ptr()->bstrVal);
  EXPECT_EQ(0, wcscmp(kText, var.ptr()->bstrVal));
  EXPECT_EQ(5u, ::SysStringLen(var.ptr()->bstrVal));

  EXPECT_EQ(VT_EMPTY, ScopedVariant().type());
}

TEST(ScopedVariantTest, ReleaseResetAndReceive) {
  ScopedVariant var(L"one");
  // Until Reset takes it back, nothing would free this string.
  VARIANT released = var.Release();
  EXPECT_EQ(VT_EMPTY, var.type());
  EXPECT_EQ(VT_BSTR, released.vt);

  var.Reset(released);  // Takes it back; cleared by the destructor.
  EXPECT_EQ(VT_BSTR, var.type());

  // The slot is the holder's own variant, so writes through it show up in type().
  VARIANT* slot = var.Receive();
  EXPECT_EQ(VT_EMPTY, slot->vt);
  slot->vt = VT_I4;
  slot->lVal = 42;
  EXPECT_EQ(VT_I4, var.type());
  var.Reset();
  EXPECT_EQ(VT_EMPTY, var.type());
}

}  // namespace
}  // namespace win
}  // namespace base
