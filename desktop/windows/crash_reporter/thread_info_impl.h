// A thread of the crashed process as the text report shows it: registers,
// priority and the usable stack above its stack pointer.

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_THREAD_INFO_IMPL_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_THREAD_INFO_IMPL_H_

#include <windows.h>

#include <stdint.h>

#include "base/macros.h"
#include "desktop/windows/crash_reporter/process_state.h"

namespace crash_reporter {

class ThreadInfoImpl : public ThreadInfo {
 public:
  ThreadInfoImpl(uint32_t thread_id, bool crashed);
  ~ThreadInfoImpl() override;

  // The crashed thread: registers from |context| (the exception's), the
  // priority and stack from the thread and |process|. Always true.
  [[nodiscard]] bool InitFromContext(HANDLE process, const CONTEXT& context);

  // Any other thread, which must be suspended: registers from the thread
  // itself. False when the thread cannot be opened or read.
  [[nodiscard]] bool GetContext(HANDLE process);

  // ThreadInfo:
  uint32_t GetThreadId() const override;
  int32_t GetPriority() const override;
  const RegisterSet& GetRegisters() const override;
  uint64_t GetStackSize() const override;
  bool IsCrashed() const override;

 private:
  void CopyRegisters(const CONTEXT& context);
  void ReadPriority(HANDLE thread);
  // The bytes from RSP to the end of the stack region of |process| that
  // holds it; 0 when that region does not look like a stack.
  uint64_t ReadStackSize(HANDLE process) const;

  const uint32_t thread_id_;
  int32_t priority_ = 0;
  uint64_t stack_size_ = 0;
  const bool crashed_;
  RegisterSet registers_ = {};

  DISALLOW_COPY_AND_ASSIGN(ThreadInfoImpl);
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_THREAD_INFO_IMPL_H_
