/*
 * Serves allocations from one mapped temporary file, falling back to malloc() when the file is
 * missing, taken, or cannot be resized or mapped. The constructor settles on the heap or the
 * mapped pair of functions, and Alloc() and Free() go through the same two pointers an outside
 * caller uses. view_ alone records that the file is taken: MapBlock() sets it and freeing that
 * block clears it. Nothing is locked, so calls on one allocator must not overlap.
 */
#include "base/files/mapped_file_allocator.h"

#include <stdint.h>
#include <stdlib.h>

#include "base/files/file_util.h"

namespace base {

MappedFileAllocator::MappedFileAllocator(const FilePath& folder)
    : alloc_function_(&HeapAllocFunction),
      free_function_(&HeapFreeFunction),
      view_(nullptr) {
  if (!CreateTemporaryFileInDir(folder, &path_))
    return;
  // CREATE_ALWAYS opens the empty file that was just made to reserve the name.
  file_.Initialize(path_, File::FLAG_CREATE_ALWAYS | File::FLAG_READ |
                              File::FLAG_WRITE | File::FLAG_TEMPORARY |
                              File::FLAG_DELETE_ON_CLOSE);
  if (!file_.IsValid()) {
    // Nothing will delete the empty file on close: do it now.
    DeleteFile(path_, false);
    return;
  }
  alloc_function_ = &MappedAllocFunction;
  free_function_ = &MappedFreeFunction;
}

MappedFileAllocator::~MappedFileAllocator() {
  alloc_function_ = nullptr;
  free_function_ = nullptr;
  if (view_)
    ::UnmapViewOfFile(view_);
  view_ = nullptr;
  mapping_.Close();
  // Closing the delete-on-close handle removes the file.
  file_.Close();
}

void* MappedFileAllocator::Alloc(size_t size) {
  return alloc_function_(this, size);
}

void MappedFileAllocator::Free(void* address) {
  free_function_(this, address);
}

// static
void* MappedFileAllocator::HeapAllocFunction(const void* allocator,
                                             size_t size) {
  if (!size)
    return nullptr;
  return malloc(size);
}

// static
void MappedFileAllocator::HeapFreeFunction(const void* allocator,
                                           void* address) {
  free(address);
}

// static
void* MappedFileAllocator::MappedAllocFunction(const void* allocator,
                                               size_t size) {
  if (!size)
    return nullptr;
  MappedFileAllocator* self = const_cast<MappedFileAllocator*>(
      static_cast<const MappedFileAllocator*>(allocator));
  // The file holds one block: while it is in use (the decoder allocates its
  // own state while an output block is live) the heap serves.
  if (!self->view_) {
    void* block = self->MapBlock(size);
    if (block)
      return block;
  }
  return malloc(size);
}

// static
void MappedFileAllocator::MappedFreeFunction(const void* allocator,
                                             void* address) {
  if (!address)
    return;
  MappedFileAllocator* self = const_cast<MappedFileAllocator*>(
      static_cast<const MappedFileAllocator*>(allocator));
  if (address == self->view_) {
    ::UnmapViewOfFile(self->view_);
    self->view_ = nullptr;
    // Windows does not shrink a file while a mapping of it is open, so a 4 MB block followed by a
    // 2 MB one needs this closed first.
    self->mapping_.Close();
    return;
  }
  free(address);
}

void* MappedFileAllocator::MapBlock(size_t size) {
  // SetLength() takes a signed length, in which a larger size would turn negative.
  if (!file_.IsValid() || size > static_cast<uint64_t>(INT64_MAX))
    return nullptr;
  if (!file_.SetLength(static_cast<int64_t>(size)))
    return nullptr;
  // Zero for both size halves means the file's current length, which is the one just set. An empty
  // file cannot be mapped; MappedAllocFunction() has already turned away 0 bytes.
  mapping_.Set(::CreateFileMappingW(file_.GetPlatformFile(), nullptr,
                                    PAGE_READWRITE, 0, 0, nullptr));
  if (!mapping_.IsValid())
    return nullptr;
  view_ = ::MapViewOfFile(mapping_.Get(), FILE_MAP_WRITE, 0, 0, 0);
  if (!view_) {
    mapping_.Close();
    return nullptr;
  }
  return view_;
}

}  // namespace base
