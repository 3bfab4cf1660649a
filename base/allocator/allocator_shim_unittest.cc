#include "base/allocator/allocator_shim.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <memory>
#include <new>
#include <string>

#include "base/allocator/winheap_stubs_win.h"
#include "base/logging.h"
#include "base/macros.h"
#include "base/test/test_child_process_runner.h"
#include "gtest/gtest.h"

namespace base {
namespace allocator {
namespace {

const char kChildVariable[] = "ZORVI_ALLOCATOR_SHIM_CHILD";

DWORD RunChild(const std::string& test_name) {
  return RunTestInChildProcess("AllocatorShimTest." + test_name,
                               kChildVariable);
}

bool IsChild() {
  return IsTestChildProcess(kChildVariable);
}

// Exit code of a child that survived what should have stopped it.
const int kSurvived = 77;

int g_handler_calls = 0;

// A new handler that cannot help: it counts and then removes itself, so
// the next failure gives up.
void GiveUpHandler() {
  ++g_handler_calls;
  std::set_new_handler(nullptr);
}

class AllocatorShimTest : public testing::Test {
 protected:
  void SetUp() override { g_handler_calls = 0; }
  void TearDown() override {
    std::set_new_handler(nullptr);
    SetCallNewHandlerOnMallocFailure(false);
  }
};

TEST_F(AllocatorShimTest, ChainHeadIsTheDefaultTable) {
  EXPECT_EQ(&AllocatorDispatch::default_dispatch, GetChainHead());
  EXPECT_EQ(nullptr, GetChainHead()->next);
}

TEST_F(AllocatorShimTest, MallocReallocFree) {
  char* block = static_cast<char*>(ShimMalloc(100));
  ASSERT_TRUE(block);
  memset(block, 'a', 100);
  size_t estimate = ShimGetSizeEstimate(block);
  EXPECT_GE(estimate, 108u);
  EXPECT_EQ(0u, estimate % 8);

  block = static_cast<char*>(ShimRealloc(block, 100000));
  ASSERT_TRUE(block);
  EXPECT_EQ(std::string(100, 'a'), std::string(block, 100));

  // A refused size leaves the block as it was.
  EXPECT_EQ(nullptr, ShimRealloc(block, kMaxWindowsAllocation));
  EXPECT_EQ(std::string(100, 'a'), std::string(block, 100));

  // Size 0 frees the block.
  EXPECT_EQ(nullptr, ShimRealloc(block, 0));

  // A null address allocates.
  void* fresh = ShimRealloc(nullptr, 16);
  EXPECT_TRUE(fresh);
  ShimFree(fresh);
  ShimFree(nullptr);
  EXPECT_EQ(0u, ShimGetSizeEstimate(nullptr));
}

TEST_F(AllocatorShimTest, BlocksShareTheRuntimeLibraryHeap) {
  // Either side may free what the other allocated.
  void* ours = ShimMalloc(32);
  ASSERT_TRUE(ours);
  free(ours);
  void* theirs = malloc(32);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(40u, ShimGetSizeEstimate(theirs));
  ShimFree(theirs);
}

TEST_F(AllocatorShimTest, CallocZeroesAndRefusesOverflow) {
  unsigned char* block = static_cast<unsigned char*>(ShimCalloc(10, 100));
  ASSERT_TRUE(block);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(0, block[i]);
  ShimFree(block);

  EXPECT_EQ(nullptr, ShimCalloc(uint64_t{1} << 33, uint64_t{1} << 31));
  EXPECT_EQ(nullptr, ShimCalloc(SIZE_MAX, 2));
  // The product is refused like a single large size.
  EXPECT_EQ(nullptr, ShimCalloc(kMaxWindowsAllocation, 1));
}

TEST_F(AllocatorShimTest, RefusedSizesNeverReachTheHeap) {
  const AllocatorDispatch* table = &AllocatorDispatch::default_dispatch;
  EXPECT_EQ(nullptr, table->alloc_function(table, kMaxWindowsAllocation));
  EXPECT_EQ(nullptr, table->alloc_function(table, SIZE_MAX));
  EXPECT_EQ(nullptr, ShimMalloc(kMaxWindowsAllocation));
}

TEST_F(AllocatorShimTest, MallocCallsNewHandlerOnlyInNewMode) {
  struct Case {
    bool new_mode;
    bool handler;
    int expected_calls;
  } cases[] = {
      {false, false, 0},
      {false, true, 0},
      {true, false, 0},
      {true, true, 1},
  };
  for (const Case& c : cases) {
    g_handler_calls = 0;
    SetCallNewHandlerOnMallocFailure(c.new_mode);
    std::set_new_handler(c.handler ? &GiveUpHandler : nullptr);
    EXPECT_EQ(nullptr, ShimMalloc(kMaxWindowsAllocation));
    EXPECT_EQ(c.expected_calls, g_handler_calls)
        << c.new_mode << " " << c.handler;

    g_handler_calls = 0;
    std::set_new_handler(c.handler ? &GiveUpHandler : nullptr);
    void* block = ShimMalloc(8);
    EXPECT_EQ(nullptr, ShimRealloc(block, kMaxWindowsAllocation));
    EXPECT_EQ(c.expected_calls, g_handler_calls);
    ShimFree(block);
  }
}

TEST_F(AllocatorShimTest, MallocSwallowsAThrowingHandler) {
  SetCallNewHandlerOnMallocFailure(true);
  std::set_new_handler([] { throw std::bad_alloc(); });
  EXPECT_EQ(nullptr, ShimMalloc(kMaxWindowsAllocation));
}

TEST_F(AllocatorShimTest, OperatorNewGoesThroughTheChain) {
  // Only the chain refuses this size before asking the heap; the runtime
  // library's operator new would hand out the block.
  EXPECT_THROW(ignore_result(::operator new(kMaxWindowsAllocation)),
               std::bad_alloc);
  EXPECT_EQ(nullptr, ::operator new(kMaxWindowsAllocation, std::nothrow));
  EXPECT_EQ(nullptr, ::operator new[](kMaxWindowsAllocation, std::nothrow));

  // With a handler, one more try after the handler ran.
  std::set_new_handler(&GiveUpHandler);
  EXPECT_THROW(ignore_result(::operator new[](kMaxWindowsAllocation)),
               std::bad_alloc);
  EXPECT_EQ(1, g_handler_calls);

  std::unique_ptr<int[]> array(new int[1000]());
  EXPECT_EQ(0, array[999]);
  EXPECT_GE(ShimGetSizeEstimate(array.get()), 4000u);
  std::unique_ptr<std::string> text(new std::string(500, 'z'));
  EXPECT_EQ(500u, text->size());
}

TEST_F(AllocatorShimTest, AlignedAllocationStopsTheProcess) {
  if (IsChild()) {
    // FATAL then ends the process with exit code 1 instead of a breakpoint.
    logging::SetSuppressDebugUI(true);
    const AllocatorDispatch* table = GetChainHead();
    table->alloc_aligned_function(table, 64, 128);
    ::ExitProcess(kSurvived);
  }
  EXPECT_EQ(1u, RunChild("AlignedAllocationStopsTheProcess"));
}

}  // namespace
}  // namespace allocator
}  // namespace base
