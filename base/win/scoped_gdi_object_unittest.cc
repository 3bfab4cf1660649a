/*
 * Checks the GDI owners against real GDI objects. An owner cannot be asked once its scope has
 * ended, so each test keeps the raw handle and lets Exists() ask the system about it. Covered are
 * freeing at scope end, handing on with Take() and the undoing of nested selections.
 */
#include "base/win/scoped_gdi_object.h"

#include <windows.h>

#include "gtest/gtest.h"

namespace base {
namespace win {

namespace {

// GetObjectType answers 0 for a handle that names no GDI object any more.
bool Exists(HGDIOBJ object) {
  return ::GetObjectType(object) != 0;
}

// |object| lives while its owner does and is gone after it.
template <class Owner>
void ExpectFreedAtScopeEnd(typename Owner::Handle object) {
  // A failed assertion returns from this helper only, so a kind that cannot be created does not
  // keep the caller from trying the next.
  ASSERT_NE(nullptr, object);
  {
    Owner owner(object);
    EXPECT_TRUE(Exists(object));
  }
  EXPECT_FALSE(Exists(object));
}

}  // namespace

TEST(ScopedGDIObjectTest, EachKindIsFreedAtScopeEnd) {
  ExpectFreedAtScopeEnd<ScopedBitmap>(::CreateBitmap(4, 4, 1, 32, nullptr));
  ExpectFreedAtScopeEnd<ScopedBrush>(::CreateSolidBrush(RGB(1, 2, 3)));
  ExpectFreedAtScopeEnd<ScopedFont>(
      ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial"));
  ExpectFreedAtScopeEnd<ScopedPen>(::CreatePen(PS_SOLID, 1, RGB(1, 2, 3)));
  ExpectFreedAtScopeEnd<ScopedRegion>(::CreateRectRgn(0, 0, 4, 4));
  // Freed with DeleteDC, not DeleteObject; the closing function comes from the owner's type, so
  // the helper needs no case for it.
  ExpectFreedAtScopeEnd<ScopedCreateDC>(::CreateCompatibleDC(nullptr));
}

TEST(ScopedGDIObjectTest, TakeHandsTheObjectOnUnfreed) {
  HBRUSH brush = nullptr;
  HDC dc = nullptr;
  {
    ScopedBrush brush_owner(::CreateSolidBrush(RGB(1, 2, 3)));
    ScopedCreateDC dc_owner(::CreateCompatibleDC(nullptr));
    ASSERT_TRUE(brush_owner.IsValid());
    ASSERT_TRUE(dc_owner.IsValid());
    // Take() empties both owners, so their destructors free nothing and the two deletes at the end
    // must succeed.
    brush = brush_owner.Take();
    dc = dc_owner.Take();
    EXPECT_FALSE(brush_owner.IsValid());
    EXPECT_FALSE(dc_owner.IsValid());
  }
  EXPECT_TRUE(Exists(brush));
  EXPECT_TRUE(Exists(dc));
  EXPECT_TRUE(::DeleteObject(brush));
  EXPECT_TRUE(::DeleteDC(dc));
}

TEST(ScopedGDIObjectTest, SelectionIsUndoneAtScopeEnd) {
  ScopedCreateDC dc(::CreateCompatibleDC(nullptr));
  ASSERT_TRUE(dc.IsValid());
  HGDIOBJ own_bitmap = ::GetCurrentObject(dc.Get(), OBJ_BITMAP);
  ASSERT_NE(nullptr, own_bitmap);
  HBITMAP first = nullptr;
  {
    ScopedBitmap outer(::CreateBitmap(4, 4, 1, 32, nullptr));
    ScopedBitmap inner(::CreateBitmap(4, 4, 1, 32, nullptr));
    first = outer.Get();
    // Locals end in reverse order, so this selection is undone before either bitmap is deleted.
    // The DC holds its own bitmap, outer, inner, outer and its own again, as each selection
    // restores what it displaced.
    ScopedSelectObject select_outer(dc.Get(), outer.Get());
    EXPECT_EQ(outer.Get(), ::GetCurrentObject(dc.Get(), OBJ_BITMAP));
    {
      ScopedSelectObject select_inner(dc.Get(), inner.Get());
      EXPECT_EQ(inner.Get(), ::GetCurrentObject(dc.Get(), OBJ_BITMAP));
    }
    EXPECT_EQ(outer.Get(), ::GetCurrentObject(dc.Get(), OBJ_BITMAP));
  }
  EXPECT_EQ(own_bitmap, ::GetCurrentObject(dc.Get(), OBJ_BITMAP));
  // Deselected before its owner ended, the bitmap could be deleted.
  EXPECT_FALSE(Exists(first));
}

}  // namespace win
}  // namespace base
