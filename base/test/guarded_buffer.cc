/*
 * Lays out one allocation as guard page, usable pages, guard page; every reservation is measured
 * back from the same end, so a later one reuses the bytes of an earlier one.
 */
#include "base/test/guarded_buffer.h"

#include <windows.h>

#include <stdlib.h>

namespace base {

GuardedBuffer::GuardedBuffer(size_t capacity) {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  page_ = info.dwPageSize;
  // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192.
  size_ = (capacity + page_ - 1) / page_ * page_;
  char* allocation = static_cast<char*>(
      ::VirtualAlloc(nullptr, page_ + size_ + page_, MEM_RESERVE | MEM_COMMIT,
                     PAGE_READWRITE));
  DWORD old_protect;
  if (!allocation ||
      !::VirtualProtect(allocation, page_, PAGE_NOACCESS, &old_protect) ||
      !::VirtualProtect(allocation + page_ + size_, page_, PAGE_NOACCESS,
                        &old_protect)) {
    abort();
  }
  base_ = allocation + page_;
}

GuardedBuffer::~GuardedBuffer() {
  ::VirtualFree(base_ - page_, 0, MEM_RELEASE);
}

char* GuardedBuffer::Reserve(size_t bytes) {
  if (bytes > size_)
    abort();
  return base_ + size_ - bytes;
}

}  // namespace base
