#include "base/metrics/persistent_memory_allocator.h"

#include <windows.h>

#include <string.h>

#include <algorithm>

#include "base/files/memory_mapped_file.h"
#include "base/logging.h"
#include "base/metrics/histogram_base.h"

namespace base {

namespace {

// Marks a segment made by this allocator; any other value in a non-zero
// header means the memory holds something else.
const uint32_t kGlobalCookie = 0x5A504D41;
// The layout described in the header file.
const uint32_t kGlobalVersion = 1;

const uint32_t kBlockCookieFree = 0;
const uint32_t kBlockCookieAllocated = 0xC8799269;
const uint32_t kBlockCookieWasted = 0xFFFFFFFF;

const uint32_t kFlagCorrupt = 1 << 0;
const uint32_t kFlagFull = 1 << 1;

// The block that holds the segment's name.
const uint32_t kTypeIdName = 0x4E414D45;

// The smallest block: a header and one alignment unit. It bounds how many
// blocks a segment can hold, and a page end with less room left than this
// could never be used.
const uint32_t kMinBlockSize = 24;

bool IsAllZero(const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i])
      return false;
  }
  return true;
}

}  // namespace

// Both structures lie in the segment; every field that another user of the
// segment may change is atomic, and 32-bit atomics are plain loads and
// stores of the same size.
struct PersistentMemoryAllocator::BlockHeader {
  std::atomic<uint32_t> size;
  std::atomic<uint32_t> cookie;
  std::atomic<uint32_t> type_id;
  std::atomic<uint32_t> next;
};

struct PersistentMemoryAllocator::SharedMetadata {
  std::atomic<uint32_t> cookie;
  std::atomic<uint32_t> version;
  std::atomic<uint64_t> id;
  std::atomic<uint32_t> name;
  std::atomic<uint32_t> size;
  std::atomic<uint32_t> page_size;
  std::atomic<uint32_t> flags;
  std::atomic<uint32_t> freeptr;
  std::atomic<uint32_t> tailptr;
  BlockHeader queue;
};

const PersistentMemoryAllocator::Reference
    PersistentMemoryAllocator::kReferenceNull;
const PersistentMemoryAllocator::Reference
    PersistentMemoryAllocator::kReferenceQueue;
const uint32_t PersistentMemoryAllocator::kAllocAlignment;
const uint32_t PersistentMemoryAllocator::kSegmentHeaderSize;
const uint32_t PersistentMemoryAllocator::kBlockHeaderSize;
const uint32_t PersistentMemoryAllocator::kMaxAllocationSize;
const uint64_t PersistentMemoryAllocator::kSegmentMaxSize;
const uint32_t PersistentMemoryAllocator::kMinPageSize;

PersistentMemoryAllocator::Iterator::Iterator(
    const PersistentMemoryAllocator* allocator)
    : allocator_(allocator), last_record_(kReferenceQueue), record_count_(0) {}

PersistentMemoryAllocator::Reference
PersistentMemoryAllocator::Iterator::GetNext(uint32_t* type_return) {
  Reference next = kReferenceNull;
  return Advance(&next, type_return) ? next : kReferenceNull;
}

PersistentMemoryAllocator::Reference
PersistentMemoryAllocator::Iterator::GetNextOfType(uint32_t type) {
  Reference next = kReferenceNull;
  uint32_t found_type = 0;
  while (Advance(&next, &found_type)) {
    if (found_type == type)
      return next;
  }
  return kReferenceNull;
}

bool PersistentMemoryAllocator::Iterator::Advance(Reference* next_return,
                                                  uint32_t* type_return) {
  Reference last = last_record_.load(std::memory_order_acquire);
  for (;;) {
    if (allocator_->IsCorrupt())
      return false;
    const uint32_t count = record_count_.load(std::memory_order_relaxed);
    BlockHeader* block =
        allocator_->GetBlock(last, 0, 0, /*queue_ok=*/true, /*free_ok=*/false);
    if (!block)
      return false;
    const Reference next = block->next.load(std::memory_order_acquire);
    if (next == kReferenceQueue)
      return false;
    BlockHeader* next_block =
        allocator_->GetBlock(next, 0, 0, /*queue_ok=*/false, /*free_ok=*/false);
    if (!next_block) {
      allocator_->SetCorrupt();
      return false;
    }
    // Another thread sharing this iterator may have moved on: retry from
    // where it is now (compare_exchange loads it into |last|).
    if (!last_record_.compare_exchange_strong(last, next,
                                              std::memory_order_acq_rel)) {
      continue;
    }
    // More steps than the segment can hold blocks: the queue loops.
    if (count > allocator_->AllocatedEnd() / kMinBlockSize) {
      allocator_->SetCorrupt();
      return false;
    }
    record_count_.fetch_add(1, std::memory_order_relaxed);
    *next_return = next;
    *type_return = next_block->type_id.load(std::memory_order_acquire);
    return true;
  }
}

PersistentMemoryAllocator::PersistentMemoryAllocator(void* base,
                                                     size_t size,
                                                     size_t page_size,
                                                     uint64_t id,
                                                     StringPiece name,
                                                     Access access)
    : mem_base_(static_cast<char*>(base)),
      mem_size_(0),
      mem_page_(0),
      read_only_(access == kReadOnly),
      corrupt_(false),
      allocs_histogram_(nullptr) {
  static_assert(sizeof(BlockHeader) == kBlockHeaderSize, "block header");
  static_assert(sizeof(SharedMetadata) == kSegmentHeaderSize, "header");
  static_assert(offsetof(SharedMetadata, flags) == 28, "flags offset");
  static_assert(offsetof(SharedMetadata, queue) == kReferenceQueue,
                "queue head offset");
  static_assert(std::atomic<uint32_t>::is_always_lock_free &&
                    std::atomic<uint64_t>::is_always_lock_free,
                "other processes see the segment's atomics as plain values");
  CHECK_EQ(0u, reinterpret_cast<uintptr_t>(base) % kAllocAlignment);
  CHECK(page_size == 0 ||
        (page_size % kAllocAlignment == 0 && page_size >= kMinPageSize &&
         page_size <= kSegmentMaxSize));
  if (size > kSegmentMaxSize) {
    // More than references reach. The size is input, a mapped file's
    // length say, not a caller's mistake: the memory is refused, untouched.
    SetCorrupt();
    return;
  }
  if (!base || size < kSegmentHeaderSize) {
    // Not even a header: nothing in the segment is ever touched.
    SetCorrupt();
    return;
  }
  mem_size_ = static_cast<uint32_t>(size) & ~(kAllocAlignment - 1);
  mem_page_ = page_size ? static_cast<uint32_t>(page_size) : mem_size_;
  CreateOrAttach(id, name);
}

PersistentMemoryAllocator::~PersistentMemoryAllocator() = default;

void PersistentMemoryAllocator::CreateOrAttach(uint64_t id, StringPiece name) {
  SharedMetadata* meta = shared_meta();
  const uint32_t cookie = meta->cookie.load(std::memory_order_acquire);
  if (cookie == 0) {
    // A new segment: its memory must be zero-filled, as Allocate() relies
    // on. A reader cannot make one.
    if (read_only_ || !IsAllZero(mem_base_, kSegmentHeaderSize)) {
      RefuseSegment();
      return;
    }
    meta->version.store(kGlobalVersion, std::memory_order_relaxed);
    meta->id.store(id, std::memory_order_relaxed);
    meta->size.store(mem_size_, std::memory_order_relaxed);
    meta->page_size.store(mem_page_, std::memory_order_relaxed);
    meta->freeptr.store(kSegmentHeaderSize, std::memory_order_relaxed);
    meta->tailptr.store(kReferenceQueue, std::memory_order_relaxed);
    // The head is a block of no data that ends the queue it starts.
    meta->queue.size.store(kBlockHeaderSize, std::memory_order_relaxed);
    meta->queue.next.store(kReferenceQueue, std::memory_order_relaxed);
    if (!name.empty()) {
      const Reference name_ref =
          Allocate(static_cast<uint32_t>(name.size() + 1), kTypeIdName);
      char* name_data = GetAsArray<char>(name_ref, kTypeIdName, name.size());
      if (name_data) {
        memcpy(name_data, name.data(), name.size());
        meta->name.store(name_ref, std::memory_order_relaxed);
      }
    }
    // Published last, so that whoever sees the cookie sees the rest.
    meta->cookie.store(kGlobalCookie, std::memory_order_release);
    return;
  }

  if (cookie != kGlobalCookie ||
      meta->version.load(std::memory_order_relaxed) != kGlobalVersion) {
    RefuseSegment();
    return;
  }
  // The segment's own size and page size apply. They come from the segment,
  // so they are checked: a recorded size beyond the memory (a truncated
  // file) would let references pass that lie outside it, and a page size
  // that is 0, unaligned or below the smallest page (unless the whole small
  // segment is one page) cannot be the creator's.
  const uint32_t recorded_size = meta->size.load(std::memory_order_relaxed);
  const uint32_t recorded_page =
      meta->page_size.load(std::memory_order_relaxed);
  bool valid = true;
  if (recorded_size < kSegmentHeaderSize ||
      recorded_size % kAllocAlignment != 0 || recorded_size > mem_size_) {
    valid = false;
  } else {
    mem_size_ = recorded_size;
  }
  if (recorded_page == 0 || recorded_page % kAllocAlignment != 0 ||
      (recorded_page < kMinPageSize && recorded_page != recorded_size)) {
    valid = false;
  } else {
    mem_page_ = recorded_page;
  }
  const uint32_t freeptr = meta->freeptr.load(std::memory_order_acquire);
  if (freeptr < kSegmentHeaderSize || freeptr % kAllocAlignment != 0 ||
      freeptr > mem_size_) {
    valid = false;
  }
  if (!valid)
    SetCorrupt();
}

void PersistentMemoryAllocator::RefuseSegment() {
  // The memory holds something else (or nothing yet): from now on it is
  // neither read nor written, not even for the corrupt flag.
  mem_size_ = 0;
  mem_page_ = 0;
  SetCorrupt();
}

uint64_t PersistentMemoryAllocator::Id() const {
  return mem_size_ ? shared_meta()->id.load(std::memory_order_relaxed) : 0;
}

std::string PersistentMemoryAllocator::Name() const {
  if (!mem_size_)
    return std::string();
  const Reference ref = shared_meta()->name.load(std::memory_order_relaxed);
  const char* name = GetAsArray<char>(ref, kTypeIdName, 1);
  if (!name)
    return std::string();
  // The name must end inside its block: reading up to a NUL that is not
  // there would run on past the block.
  const char* end =
      static_cast<const char*>(memchr(name, 0, GetAllocSize(ref)));
  return end ? std::string(name, end) : std::string();
}

uint32_t PersistentMemoryAllocator::used() const {
  return mem_size_ ? AllocatedEnd() : 0;
}

PersistentMemoryAllocator::Reference PersistentMemoryAllocator::Allocate(
    uint32_t size,
    uint32_t type_id) {
  const Reference ref = AllocateImpl(size, type_id);
  if (allocs_histogram_) {
    allocs_histogram_->Add(ref ? static_cast<HistogramBase::Sample>(size) : 0);
  }
  return ref;
}

PersistentMemoryAllocator::Reference PersistentMemoryAllocator::AllocateImpl(
    uint32_t request,
    uint32_t type_id) {
  if (request > kMaxAllocationSize || read_only_ || !mem_size_)
    return kReferenceNull;
  const uint32_t size = (request + kBlockHeaderSize + kAllocAlignment - 1) &
                        ~(kAllocAlignment - 1);
  if (size <= kBlockHeaderSize || size > mem_page_)
    return kReferenceNull;

  SharedMetadata* meta = shared_meta();
  uint32_t freeptr = meta->freeptr.load(std::memory_order_acquire);
  for (;;) {
    if (IsCorrupt())
      return kReferenceNull;
    // 64 bits throughout: a free pointer near 2^32 plus the size would wrap
    // to a small sum and pass.
    if (static_cast<uint64_t>(freeptr) + size > mem_size_) {
      SetFlag(kFlagFull);
      return kReferenceNull;
    }
    BlockHeader* block = GetBlock(freeptr, 0, size - kBlockHeaderSize,
                                  /*queue_ok=*/false, /*free_ok=*/true);
    if (!block) {
      SetCorrupt();
      return kReferenceNull;
    }

    const uint32_t page_free = mem_page_ - freeptr % mem_page_;
    if (size > page_free) {
      // Allocation keeps at least kMinBlockSize free at a page end.
      if (page_free <= kBlockHeaderSize) {
        SetCorrupt();
        return kReferenceNull;
      }
      // Skip to the next page, leaving a wasted block over the rest of
      // this one so that the block chain stays walkable.
      if (meta->freeptr.compare_exchange_strong(freeptr, freeptr + page_free,
                                                std::memory_order_acq_rel)) {
        block->size.store(page_free, std::memory_order_relaxed);
        block->cookie.store(kBlockCookieWasted, std::memory_order_release);
        freeptr += page_free;
      }
      continue;
    }

    // No sliver too small for a block is left at the page end.
    const uint32_t block_size =
        page_free - size < kMinBlockSize ? page_free : size;
    if (static_cast<uint64_t>(freeptr) + block_size > mem_size_) {
      SetCorrupt();
      return kReferenceNull;
    }
    if (!meta->freeptr.compare_exchange_strong(freeptr, freeptr + block_size,
                                               std::memory_order_acq_rel)) {
      continue;  // Another allocation came first; |freeptr| is its end.
    }
    // Space never allocated is zero; anything else is a foreign write.
    if (block->size.load(std::memory_order_relaxed) != 0 ||
        block->cookie.load(std::memory_order_relaxed) != kBlockCookieFree ||
        block->type_id.load(std::memory_order_relaxed) != 0 ||
        block->next.load(std::memory_order_relaxed) != 0) {
      SetCorrupt();
      return kReferenceNull;
    }
    block->size.store(block_size, std::memory_order_relaxed);
    block->type_id.store(type_id, std::memory_order_relaxed);
    block->cookie.store(kBlockCookieAllocated, std::memory_order_release);
    return freeptr;
  }
}

uint32_t PersistentMemoryAllocator::GetAllocSize(Reference ref) const {
  BlockHeader* block =
      GetBlock(ref, 0, 0, /*queue_ok=*/false, /*free_ok=*/false);
  if (!block)
    return 0;
  // Read again: another process may have changed it since the check.
  const uint32_t size = block->size.load(std::memory_order_relaxed);
  if (size <= kBlockHeaderSize ||
      static_cast<uint64_t>(ref) + size > mem_size_) {
    SetCorrupt();
    return 0;
  }
  return size - kBlockHeaderSize;
}

uint32_t PersistentMemoryAllocator::GetType(Reference ref) const {
  BlockHeader* block =
      GetBlock(ref, 0, 0, /*queue_ok=*/false, /*free_ok=*/false);
  return block ? block->type_id.load(std::memory_order_acquire) : 0;
}

bool PersistentMemoryAllocator::ChangeType(Reference ref,
                                           uint32_t to,
                                           uint32_t from) {
  if (read_only_)
    return false;
  BlockHeader* block =
      GetBlock(ref, 0, 0, /*queue_ok=*/false, /*free_ok=*/false);
  return block && block->type_id.compare_exchange_strong(
                      from, to, std::memory_order_acq_rel);
}

void PersistentMemoryAllocator::MakeIterable(Reference ref) {
  if (read_only_ || IsCorrupt())
    return;
  BlockHeader* block =
      GetBlock(ref, 0, 0, /*queue_ok=*/false, /*free_ok=*/false);
  if (!block)
    return;
  uint32_t unqueued = 0;
  if (!block->next.compare_exchange_strong(unqueued, kReferenceQueue,
                                           std::memory_order_acq_rel)) {
    return;  // Queued already.
  }

  SharedMetadata* meta = shared_meta();
  Reference tail = meta->tailptr.load(std::memory_order_acquire);
  // Each failed link moves the tail one block on. More moves than the
  // segment can hold blocks means the blocks after the tail form a loop
  // that never reaches the head: without this bound the append would spin
  // for ever.
  uint32_t moves_left = AllocatedEnd() / kMinBlockSize + 1;
  for (;;) {
    BlockHeader* tail_block =
        GetBlock(tail, 0, 0, /*queue_ok=*/true, /*free_ok=*/false);
    if (!tail_block || moves_left-- == 0) {
      SetCorrupt();
      return;
    }
    Reference next = kReferenceQueue;
    if (tail_block->next.compare_exchange_strong(next, ref,
                                                 std::memory_order_acq_rel)) {
      meta->tailptr.compare_exchange_strong(tail, ref,
                                            std::memory_order_acq_rel);
      return;
    }
    // Another append linked a block but has not moved the tail yet (or
    // died before it could): move it for it, then try again.
    meta->tailptr.compare_exchange_strong(tail, next,
                                          std::memory_order_acq_rel);
    tail = meta->tailptr.load(std::memory_order_acquire);
  }
}

bool PersistentMemoryAllocator::IsCorrupt() const {
  if (corrupt_.load(std::memory_order_relaxed))
    return true;
  if (mem_size_ && CheckFlag(kFlagCorrupt)) {
    SetCorrupt();
    return true;
  }
  return false;
}

bool PersistentMemoryAllocator::IsFull() const {
  return mem_size_ && CheckFlag(kFlagFull);
}

// Checks, in this order, so that nothing past the segment is read: the
// reference is aligned and past the header (or is the queue head when
// |queue_ok|), and the header plus |size| bytes lie inside the segment.
// Unless |free_ok|, also inside the allocated part, with a block size that
// holds them and ends there, the allocated cookie (the head has none) and,
// when |type_id| is not 0, that type. Sums are formed in 64 bits: in 32, a
// reference near 2^32 plus a size wraps to a small number and passes.
PersistentMemoryAllocator::BlockHeader* PersistentMemoryAllocator::GetBlock(
    Reference ref,
    uint32_t type_id,
    uint32_t size,
    bool queue_ok,
    bool free_ok) const {
  if (ref % kAllocAlignment != 0)
    return nullptr;
  if (ref < (queue_ok ? kReferenceQueue : kSegmentHeaderSize))
    return nullptr;
  const uint64_t end = static_cast<uint64_t>(ref) + kBlockHeaderSize + size;
  if (end > mem_size_)
    return nullptr;
  BlockHeader* block = reinterpret_cast<BlockHeader*>(mem_base_ + ref);
  if (free_ok)
    return block;

  const uint32_t allocated_end = AllocatedEnd();
  if (end > allocated_end)
    return nullptr;
  const uint32_t block_size = block->size.load(std::memory_order_relaxed);
  if (block_size < static_cast<uint64_t>(kBlockHeaderSize) + size ||
      static_cast<uint64_t>(ref) + block_size > allocated_end) {
    return nullptr;
  }
  if (ref != kReferenceQueue &&
      block->cookie.load(std::memory_order_acquire) != kBlockCookieAllocated) {
    return nullptr;
  }
  if (type_id != 0 &&
      block->type_id.load(std::memory_order_relaxed) != type_id) {
    return nullptr;
  }
  return block;
}

const void* PersistentMemoryAllocator::GetBlockData(Reference ref,
                                                    uint32_t type_id,
                                                    size_t count,
                                                    size_t item_size) const {
  // No block holds more than the largest allocation, so a larger product
  // (or one that overflows) is refused before it is narrowed.
  if (item_size && count > kMaxAllocationSize / item_size)
    return nullptr;
  BlockHeader* block =
      GetBlock(ref, type_id, static_cast<uint32_t>(count * item_size),
               /*queue_ok=*/false, /*free_ok=*/false);
  return block ? reinterpret_cast<char*>(block) + kBlockHeaderSize : nullptr;
}

uint32_t PersistentMemoryAllocator::AllocatedEnd() const {
  return std::min(shared_meta()->freeptr.load(std::memory_order_acquire),
                  mem_size_);
}

void PersistentMemoryAllocator::SetCorrupt() const {
  LOG(ERROR) << "Corruption detected in shared-memory segment.";
  corrupt_.store(true, std::memory_order_relaxed);
  if (mem_size_)
    SetFlag(kFlagCorrupt);
}

bool PersistentMemoryAllocator::CheckFlag(uint32_t flag) const {
  return (shared_meta()->flags.load(std::memory_order_acquire) & flag) != 0;
}

void PersistentMemoryAllocator::SetFlag(uint32_t flag) const {
  if (read_only_)
    return;
  std::atomic<uint32_t>& flags = shared_meta()->flags;
  uint32_t value = flags.load(std::memory_order_relaxed);
  while (!(value & flag) &&
         !flags.compare_exchange_weak(value, value | flag,
                                      std::memory_order_acq_rel)) {
  }
}

PersistentMemoryAllocator::SharedMetadata*
PersistentMemoryAllocator::shared_meta() const {
  return reinterpret_cast<SharedMetadata*>(mem_base_);
}

namespace {

void* AllocateLocalMemory(size_t size) {
  return size ? ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT,
                               PAGE_READWRITE)
              : nullptr;
}

}  // namespace

LocalPersistentMemoryAllocator::LocalPersistentMemoryAllocator(size_t size,
                                                               size_t page_size,
                                                               uint64_t id,
                                                               StringPiece name)
    : PersistentMemoryAllocator(AllocateLocalMemory(size),
                                size,
                                page_size,
                                id,
                                name,
                                kReadWrite) {}

LocalPersistentMemoryAllocator::~LocalPersistentMemoryAllocator() {
  if (data())
    ::VirtualFree(const_cast<void*>(data()), 0, MEM_RELEASE);
}

FilePersistentMemoryAllocator::FilePersistentMemoryAllocator(
    std::unique_ptr<MemoryMappedFile> file,
    size_t page_size,
    uint64_t id,
    StringPiece name,
    Access access)
    : PersistentMemoryAllocator(file->data(),
                                file->length(),
                                page_size,
                                id,
                                name,
                                access),
      mapped_file_(std::move(file)) {}

FilePersistentMemoryAllocator::~FilePersistentMemoryAllocator() = default;

std::unique_ptr<SharedPersistentMemoryAllocator>
SharedPersistentMemoryAllocator::Create(size_t size,
                                        size_t page_size,
                                        uint64_t id,
                                        StringPiece name) {
  if (size < kSegmentHeaderSize || size > kSegmentMaxSize)
    return nullptr;
  win::ScopedHandle section(::CreateFileMappingW(
      INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
      static_cast<DWORD>(static_cast<uint64_t>(size) >> 32),
      static_cast<DWORD>(size), nullptr));
  if (!section.IsValid()) {
    LOG(ERROR) << "CreateFileMapping failed: " << ::GetLastError();
    return nullptr;
  }
  // A new paging-file section reads as zeros, as a new segment must.
  void* view = ::MapViewOfFile(section.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0,
                               0, size);
  if (!view) {
    LOG(ERROR) << "MapViewOfFile failed: " << ::GetLastError();
    return nullptr;
  }
  return std::unique_ptr<SharedPersistentMemoryAllocator>(
      new SharedPersistentMemoryAllocator(std::move(section), view, size,
                                          page_size, id, name, kReadWrite));
}

std::unique_ptr<SharedPersistentMemoryAllocator>
SharedPersistentMemoryAllocator::Attach(win::ScopedHandle section,
                                        size_t size,
                                        Access access) {
  if (size > kSegmentMaxSize)
    return nullptr;
  void* view = ::MapViewOfFile(
      section.Get(),
      access == kReadOnly ? FILE_MAP_READ : FILE_MAP_READ | FILE_MAP_WRITE, 0,
      0, size);
  if (!view) {
    LOG(ERROR) << "MapViewOfFile failed: " << ::GetLastError();
    return nullptr;
  }
  return std::unique_ptr<SharedPersistentMemoryAllocator>(
      new SharedPersistentMemoryAllocator(std::move(section), view, size, 0, 0,
                                          StringPiece(), access));
}

SharedPersistentMemoryAllocator::SharedPersistentMemoryAllocator(
    win::ScopedHandle section,
    void* view,
    size_t size,
    size_t page_size,
    uint64_t id,
    StringPiece name,
    Access access)
    : PersistentMemoryAllocator(view, size, page_size, id, name, access),
      section_(std::move(section)) {}

SharedPersistentMemoryAllocator::~SharedPersistentMemoryAllocator() {
  ::UnmapViewOfFile(data());
}

}  // namespace base
