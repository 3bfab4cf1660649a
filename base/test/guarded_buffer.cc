#include "base/test/guarded_buffer.h"

#include <windows.h>

#include <stdlib.h>

namespace base {

GuardedBuffer::GuardedBuffer(size_t capacity) {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  const size_t page = info.dwPageSize;
  size_ = (capacity + page - 1) / page * page;
  base_ = static_cast<char*>(::VirtualAlloc(
      nullptr, size_ + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD old_protect;
  if (!base_ ||
      !::VirtualProtect(base_ + size_, page, PAGE_NOACCESS, &old_protect)) {
    abort();
  }
}

GuardedBuffer::~GuardedBuffer() {
  ::VirtualFree(base_, 0, MEM_RELEASE);
}

char* GuardedBuffer::Reserve(size_t bytes) {
  if (bytes > size_)
    abort();
  return base_ + size_ - bytes;
}

}  // namespace base
