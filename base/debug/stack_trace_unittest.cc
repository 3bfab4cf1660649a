/*
 * Tests captured stacks of known depth and traces copied from made-up addresses. A recursive
 * helper that is never inlined supplies the depth, so the tests can work out how many frames to
 * expect and which module the innermost ones belong to.
 */
#include "base/debug/stack_trace.h"

#include <windows.h>

#include <string>

#include "base/debug/alias.h"
#include "gtest/gtest.h"

namespace base {
namespace debug {
namespace {

// Makes depth + 1 nested calls: for 5, the calls run with depth 5 down to 0, and the last one
// captures.
__attribute__((noinline)) StackTrace CaptureNested(int depth) {
  if (depth == 0)
    return StackTrace();
  StackTrace trace = CaptureNested(depth - 1);
  Alias(&depth);  // Keeps the recursion from becoming a loop.
  return trace;
}

// Whether |address| lies in the module of this test executable.
bool InThisModule(const void* address) {
  HMODULE module = nullptr;
  return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<const wchar_t*>(address), &module) &&
         module == ::GetModuleHandleW(nullptr);
}

TEST(StackTraceTest, CapturesTheCallersFrames) {
  StackTrace trace = CaptureNested(5);
  size_t count = 0;
  const void* const* addresses = trace.Addresses(&count);
  EXPECT_EQ(count, trace.count());
  // The constructor, six nested calls and at least this test.
  ASSERT_GE(count, 8u);
  ASSERT_TRUE(addresses);
  // Only these eight are sure to be this executable's own code; frames further out may lie in
  // system modules.
  for (size_t i = 0; i < 8; ++i)
    EXPECT_TRUE(InThisModule(addresses[i])) << i;

  std::string text = trace.ToString();
  EXPECT_NE(std::string::npos, text.find("#00 ")) << text;
  EXPECT_NE(std::string::npos, text.find("base_unittests.exe+0x")) << text;
}

TEST(StackTraceTest, DeepStacksKeepAtMostTheLimit) {
  // 101 nested calls alone exceed the limit of 62.
  StackTrace trace = CaptureNested(100);
  EXPECT_EQ(StackTrace::kMaxTraces, trace.count());
}

TEST(StackTraceTest, CopiesAGivenTrace) {
  const void* frames[100];
  // The addresses are only stored and compared, never read through, so they need not be real. Each
  // differs, which shows that entry 2 is 0x1002.
  for (size_t i = 0; i < 100; ++i)
    frames[i] = reinterpret_cast<const void*>(0x1000 + i);
  StackTrace three(frames, 3);
  size_t count = 0;
  const void* const* addresses = three.Addresses(&count);
  ASSERT_EQ(3u, count);
  EXPECT_EQ(frames[2], addresses[2]);
  EXPECT_EQ(StackTrace::kMaxTraces, StackTrace(frames, 100).count());

  // An empty trace gives a null pointer, not a pointer to unset entries.
  StackTrace empty(frames, 0);
  EXPECT_EQ(nullptr, empty.Addresses(&count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ("", empty.ToString());
}

}  // namespace
}  // namespace debug
}  // namespace base
