// A lock-free allocator of typed blocks inside one memory segment that
// several processes can share, or that can outlive the process (a file).
//
// Segment layout, little-endian, every offset from the segment's start:
//
//   header (56 bytes)
//     0  u32  segment cookie   (these first 28 bytes belong to the creator)
//     4  u32  format version
//     8  u64  id
//    16  u32  reference of the name block, or 0
//    20  u32  segment size
//    24  u32  page size
//    28  u32  flags            0x1 corrupt, 0x2 full
//    32  u32  free pointer     first unallocated byte
//    36  u32  tail pointer     last block of the iterable queue
//    40  16   queue head       an empty block header
//   blocks, from 56 on, each with a 16-byte header:
//     0  u32  size             whole block, header included
//     4  u32  cookie           allocated, wasted (page-end filler) or 0
//     8  u32  type id          the caller's; 0 for abandoned blocks
//    12  u32  next             next block of the queue; 0 not queued;
//                              40 (the head) ends the queue
//
// Memory is never freed: the used part only grows. Blocks are 8-aligned and
// none crosses a multiple of the page size. Every value read from the
// segment is checked before use, since another process may have written
// anything there: an inconsistency marks the segment corrupt, after which
// allocation fails, appends do nothing and walks end.

#ifndef BASE_METRICS_PERSISTENT_MEMORY_ALLOCATOR_H_
#define BASE_METRICS_PERSISTENT_MEMORY_ALLOCATOR_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/macros.h"
#include "base/strings/string_piece.h"
#include "base/win/scoped_handle.h"

namespace base {

class HistogramBase;
class MemoryMappedFile;

class PersistentMemoryAllocator {
 public:
  // The offset of a block header from the start of the segment.
  typedef uint32_t Reference;

  enum Access { kReadWrite, kReadOnly };

  static const Reference kReferenceNull = 0;
  // The head of the iterable queue, inside the segment header.
  static const Reference kReferenceQueue = 40;
  static const uint32_t kAllocAlignment = 8;
  static const uint32_t kSegmentHeaderSize = 56;
  static const uint32_t kBlockHeaderSize = 16;
  // The largest request Allocate() accepts.
  static const uint32_t kMaxAllocationSize = 0x3FFFFFF0;
  // The largest segment: every offset must fit a reference.
  static const uint64_t kSegmentMaxSize = 0xFFFFFFF8;
  // The smallest page: the header and the smallest block (24 bytes) must
  // fit the first page.
  static const uint32_t kMinPageSize = 80;

  // Walks the iterable queue. Any number of iterators may walk one
  // allocator, from any thread; one iterator may be shared by threads, each
  // call then returning a different block.
  class Iterator {
   public:
    explicit Iterator(const PersistentMemoryAllocator* allocator);

    // The next queued block of any type, with its type in |type_return|; 0
    // at the end of the queue, and for good once the segment is corrupt (a
    // queue that loops back is found so). A walk that ended continues with
    // the blocks appended since.
    Reference GetNext(uint32_t* type_return);

    // The next queued block whose type id is |type|, or 0.
    Reference GetNextOfType(uint32_t type);

   private:
    // Advances over one block; false at the end of the queue.
    bool Advance(Reference* next, uint32_t* type);

    const PersistentMemoryAllocator* const allocator_;
    std::atomic<Reference> last_record_;
    std::atomic<uint32_t> record_count_;

    DISALLOW_COPY_AND_ASSIGN(Iterator);
  };

  // Uses the |size| bytes at |base| (8-aligned; zero-filled when the
  // segment is to be created), which the caller owns and keeps for the
  // allocator's life. A segment whose header is all zero is created with
  // |page_size| (0 means one page for the whole segment), |id| and |name|;
  // a segment created before is attached, with its own size and page size.
  // Memory that holds neither, or more than kSegmentMaxSize bytes, makes a
  // corrupt allocator that leaves it alone; a segment whose header fails
  // its checks makes a corrupt allocator too. A read-only allocator never
  // writes to the segment and cannot create one.
  PersistentMemoryAllocator(void* base,
                            size_t size,
                            size_t page_size,
                            uint64_t id,
                            StringPiece name,
                            Access access);
  virtual ~PersistentMemoryAllocator();

  // What the creator stored in the header; 0 and "" when there is none.
  uint64_t Id() const;
  std::string Name() const;

  const void* data() const { return mem_base_; }
  // The usable size of the segment and of its pages.
  uint32_t size() const { return mem_size_; }
  uint32_t page_size() const { return mem_page_; }
  bool IsReadOnly() const { return read_only_; }
  // Where the allocated part ends: the segment header and every block so
  // far.
  uint32_t used() const;

  // A new block of at least |size| data bytes with type id |type_id|, or 0
  // when the request is too large, the segment is full or corrupt.
  Reference Allocate(uint32_t size, uint32_t type_id);

  // The data bytes of the block |ref|; 0 for a bad reference.
  uint32_t GetAllocSize(Reference ref) const;

  // The type id of the block |ref|; 0 for a bad reference.
  uint32_t GetType(Reference ref) const;

  // Changes the type id of the block |ref| from |from| to |to| in one
  // compare-exchange; false when the block is bad or of another type.
  [[nodiscard]] bool ChangeType(Reference ref, uint32_t to, uint32_t from);

  // Appends the block |ref| to the iterable queue, once.
  void MakeIterable(Reference ref);

  // The data of the block |ref| when it is of |type_id| (any type for 0)
  // and holds at least |count| items of T; null otherwise. The writable
  // form must not be used on a read-only allocator.
  template <typename T>
  const T* GetAsArray(Reference ref, uint32_t type_id, size_t count) const {
    return static_cast<const T*>(GetBlockData(ref, type_id, count, sizeof(T)));
  }
  template <typename T>
  T* GetAsArray(Reference ref, uint32_t type_id, size_t count) {
    return static_cast<T*>(
        const_cast<void*>(GetBlockData(ref, type_id, count, sizeof(T))));
  }
  template <typename T>
  const T* GetAsObject(Reference ref, uint32_t type_id) const {
    return GetAsArray<T>(ref, type_id, 1);
  }
  template <typename T>
  T* GetAsObject(Reference ref, uint32_t type_id) {
    return GetAsArray<T>(ref, type_id, 1);
  }

  // Whether this allocator or any other user of the segment found it
  // corrupt.
  [[nodiscard]] bool IsCorrupt() const;
  // Whether an allocation failed for want of space.
  [[nodiscard]] bool IsFull() const;

  // Each later Allocate() adds the requested size, or 0 on failure, to
  // |histogram| (not owned; null stops it).
  void SetAllocationSizeHistogram(HistogramBase* histogram) {
    allocs_histogram_ = histogram;
  }

 private:
  struct BlockHeader;
  struct SharedMetadata;

  // Creates the segment in the zero-filled header, or checks the header of
  // an existing one; marks the allocator corrupt when that fails.
  void CreateOrAttach(uint64_t id, StringPiece name);
  // Gives up on memory that is no segment of this format.
  void RefuseSegment();

  // The header of the block |ref| when it passes every check (see the .cc
  // file), else null. |queue_ok| admits the queue head; |free_ok| admits
  // unallocated space.
  BlockHeader* GetBlock(Reference ref,
                        uint32_t type_id,
                        uint32_t size,
                        bool queue_ok,
                        bool free_ok) const;
  const void* GetBlockData(Reference ref,
                           uint32_t type_id,
                           size_t count,
                           size_t item_size) const;

  Reference AllocateImpl(uint32_t size, uint32_t type_id);

  // The free pointer bounded by the segment size: where allocated space
  // ends.
  uint32_t AllocatedEnd() const;

  // Logs the corruption and records it here and, unless read-only, in the
  // segment.
  void SetCorrupt() const;
  bool CheckFlag(uint32_t flag) const;
  void SetFlag(uint32_t flag) const;

  SharedMetadata* shared_meta() const;

  char* const mem_base_;
  uint32_t mem_size_;
  uint32_t mem_page_;
  const bool read_only_;
  mutable std::atomic<bool> corrupt_;
  HistogramBase* allocs_histogram_;

  DISALLOW_COPY_AND_ASSIGN(PersistentMemoryAllocator);
};

// A segment in zero-filled memory of this process.
class LocalPersistentMemoryAllocator : public PersistentMemoryAllocator {
 public:
  LocalPersistentMemoryAllocator(size_t size,
                                 size_t page_size,
                                 uint64_t id,
                                 StringPiece name);
  ~LocalPersistentMemoryAllocator() override;

 private:
  DISALLOW_COPY_AND_ASSIGN(LocalPersistentMemoryAllocator);
};

// A segment in a mapped file, which keeps it after the process ends. A
// file of zero bytes (a new one grown to its size) is made a segment, a
// segment in it is attached. The mapping's access must allow |access|. A
// file longer than kSegmentMaxSize makes a corrupt allocator that never
// touches it.
class FilePersistentMemoryAllocator : public PersistentMemoryAllocator {
 public:
  FilePersistentMemoryAllocator(std::unique_ptr<MemoryMappedFile> file,
                                size_t page_size,
                                uint64_t id,
                                StringPiece name,
                                Access access);
  ~FilePersistentMemoryAllocator() override;

 private:
  std::unique_ptr<MemoryMappedFile> mapped_file_;

  DISALLOW_COPY_AND_ASSIGN(FilePersistentMemoryAllocator);
};

// A segment in a section backed by the paging file, which other processes
// map through a handle they inherit or are given.
class SharedPersistentMemoryAllocator : public PersistentMemoryAllocator {
 public:
  // A new section of |size| bytes, made a segment; null when the section
  // cannot be made or mapped.
  static std::unique_ptr<SharedPersistentMemoryAllocator>
  Create(size_t size, size_t page_size, uint64_t id, StringPiece name);

  // Maps the first |size| bytes of |section| and attaches the segment in
  // them; a read-only handle suffices for kReadOnly. Null when the view
  // cannot be mapped.
  static std::unique_ptr<SharedPersistentMemoryAllocator>
  Attach(win::ScopedHandle section, size_t size, Access access);

  ~SharedPersistentMemoryAllocator() override;

  HANDLE section() const { return section_.Get(); }

 private:
  SharedPersistentMemoryAllocator(win::ScopedHandle section,
                                  void* view,
                                  size_t size,
                                  size_t page_size,
                                  uint64_t id,
                                  StringPiece name,
                                  Access access);

  win::ScopedHandle section_;

  DISALLOW_COPY_AND_ASSIGN(SharedPersistentMemoryAllocator);
};

}  // namespace base

#endif  // BASE_METRICS_PERSISTENT_MEMORY_ALLOCATOR_H_
