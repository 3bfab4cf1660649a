#include "base/files/mapped_file_allocator.h"

#include <windows.h>

#include <string.h>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace base {

namespace {

// The allocator interface of the 7z decoder, which calls through the first
// two fields of the object it is given.
struct DecoderAllocator {
  void* (*Alloc)(const DecoderAllocator* p, size_t size);
  void (*Free)(const DecoderAllocator* p, void* address);
};

// Whether |block| is a view of a file (as opposed to heap memory).
bool IsFileBacked(void* block) {
  MEMORY_BASIC_INFORMATION info;
  if (!::VirtualQuery(block, &info, sizeof(info)))
    return false;
  return info.Type == MEM_MAPPED;
}

int CountFiles(const FilePath& folder) {
  int count = 0;
  FileEnumerator enumerator(folder, false, FileEnumerator::FILES);
  while (!enumerator.Next().empty())
    ++count;
  return count;
}

class MappedFileAllocatorTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  ScopedTempDir temp_dir_;
};

TEST_F(MappedFileAllocatorTest, TemporaryFileLivesWithTheAllocator) {
  {
    MappedFileAllocator allocator(temp_dir_.GetPath());
    EXPECT_TRUE(allocator.IsFileBacked());
    EXPECT_EQ(1, CountFiles(temp_dir_.GetPath()));
  }
  EXPECT_EQ(0, CountFiles(temp_dir_.GetPath()));
}

TEST_F(MappedFileAllocatorTest, OneFileBackedBlockAtATime) {
  MappedFileAllocator allocator(temp_dir_.GetPath());
  ASSERT_TRUE(allocator.IsFileBacked());

  const size_t kSize = 4 << 20;
  char* output = static_cast<char*>(allocator.Alloc(kSize));
  ASSERT_TRUE(output);
  EXPECT_TRUE(IsFileBacked(output));
  memset(output, 0x5a, kSize);

  // While the output block is live, the decoder's own state comes from the
  // heap, and freeing it must not touch the view.
  char* state = static_cast<char*>(allocator.Alloc(1000));
  ASSERT_TRUE(state);
  EXPECT_FALSE(IsFileBacked(state));
  memset(state, 1, 1000);
  allocator.Free(state);
  EXPECT_EQ(0x5a, output[kSize - 1]);
  EXPECT_TRUE(IsFileBacked(output));

  // Heap blocks allocated while the view is live may outlive it.
  char* long_lived = static_cast<char*>(allocator.Alloc(64));
  ASSERT_TRUE(long_lived);
  allocator.Free(output);
  EXPECT_FALSE(IsFileBacked(output));

  // The file serves again once its block is free.
  char* next = static_cast<char*>(allocator.Alloc(kSize / 2));
  ASSERT_TRUE(next);
  EXPECT_TRUE(IsFileBacked(next));
  next[0] = 1;
  allocator.Free(long_lived);
  EXPECT_TRUE(IsFileBacked(next));
  allocator.Free(next);
}

TEST_F(MappedFileAllocatorTest, WorksThroughTheDecoderInterface) {
  MappedFileAllocator allocator(temp_dir_.GetPath());
  const DecoderAllocator* decoder =
      reinterpret_cast<const DecoderAllocator*>(&allocator);

  void* block = decoder->Alloc(decoder, 1 << 16);
  ASSERT_TRUE(block);
  EXPECT_TRUE(IsFileBacked(block));
  void* other = decoder->Alloc(decoder, 16);
  ASSERT_TRUE(other);
  EXPECT_FALSE(IsFileBacked(other));
  decoder->Free(decoder, other);
  decoder->Free(decoder, block);
  decoder->Free(decoder, nullptr);
  EXPECT_EQ(nullptr, decoder->Alloc(decoder, 0));
}

TEST_F(MappedFileAllocatorTest, HeapWhenNoTemporaryFileCanBeMade) {
  MappedFileAllocator allocator(temp_dir_.GetPath().Append(L"missing"));
  EXPECT_FALSE(allocator.IsFileBacked());

  EXPECT_EQ(nullptr, allocator.Alloc(0));
  void* first = allocator.Alloc(1 << 20);
  void* second = allocator.Alloc(1 << 20);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_FALSE(IsFileBacked(first));
  EXPECT_FALSE(IsFileBacked(second));
  allocator.Free(first);
  allocator.Free(second);
  allocator.Free(nullptr);
}

TEST_F(MappedFileAllocatorTest, LiveBlockIsReleasedWithTheAllocator) {
  void* block = nullptr;
  {
    MappedFileAllocator allocator(temp_dir_.GetPath());
    block = allocator.Alloc(1 << 16);
    ASSERT_TRUE(IsFileBacked(block));
  }
  EXPECT_FALSE(IsFileBacked(block));
  EXPECT_EQ(0, CountFiles(temp_dir_.GetPath()));
}

}  // namespace

}  // namespace base
