// An allocator whose blocks live in a temporary file mapped into memory, so
// that large buffers (the unpacked blocks of an archive) use the file system
// cache rather than the process heap.

#ifndef BASE_FILES_MAPPED_FILE_ALLOCATOR_H_
#define BASE_FILES_MAPPED_FILE_ALLOCATOR_H_

#include <stddef.h>
#include <windows.h>

#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/win/scoped_handle.h"

namespace base {

// The object starts with the two function pointers of the 7z decoder's
// allocator interface (ISzAlloc), which calls them with the allocator itself
// as first argument; a pointer to a MappedFileAllocator can therefore be
// handed to the decoder as it is.
//
// One file-backed block can be live at a time: the first block allocated
// while none is live is a view of the temporary file, any other block comes
// from the heap. Free() tells them apart by comparing the pointer with the
// live view. When the temporary file cannot be made, every block comes from
// the heap.
class MappedFileAllocator {
 public:
  typedef void* (*AllocFunction)(const void* allocator, size_t size);
  typedef void (*FreeFunction)(const void* allocator, void* address);

  // Makes the temporary file in |folder|; it is deleted when the allocator
  // is destroyed (or, should the process die, when its handle is closed).
  explicit MappedFileAllocator(const FilePath& folder);
  ~MappedFileAllocator();

  // A block of |size| bytes; null for 0 bytes or when memory runs out.
  void* Alloc(size_t size);

  // Releases a block from Alloc(); null is ignored.
  void Free(void* address);

  // Whether blocks can be backed by the temporary file.
  bool IsFileBacked() const { return file_.IsValid(); }

 private:
  static void* HeapAllocFunction(const void* allocator, size_t size);
  static void HeapFreeFunction(const void* allocator, void* address);
  static void* MappedAllocFunction(const void* allocator, size_t size);
  static void MappedFreeFunction(const void* allocator, void* address);

  // A view of the temporary file resized to |size|, or null.
  void* MapBlock(size_t size);

  // These two must stay the first members (see above).
  AllocFunction alloc_function_;
  FreeFunction free_function_;

  FilePath path_;
  File file_;
  win::ScopedHandle mapping_;
  void* view_;  // The live file-backed block, or null.

  DISALLOW_COPY_AND_ASSIGN(MappedFileAllocator);
};

}  // namespace base

#endif  // BASE_FILES_MAPPED_FILE_ALLOCATOR_H_
