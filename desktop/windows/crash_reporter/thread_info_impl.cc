/*
 * Captures one thread's registers, priority and remaining stack size through the Windows debugging
 * calls and keeps them for the getters. The registers come either from a context the caller
 * already holds or from the thread itself. In both cases they are copied before the stack size is
 * worked out, because that starts from the saved rsp.
 */
#include "desktop/windows/crash_reporter/thread_info_impl.h"

#include <string.h>

#include "base/logging.h"
#include "base/win/scoped_handle.h"

namespace crash_reporter {

namespace {

base::win::ScopedHandle OpenThreadForContext(uint32_t thread_id) {
  // GetThreadContext needs the first right and GetThreadPriority the second.
  base::win::ScopedHandle thread(::OpenThread(
      THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, thread_id));
  if (!thread.IsValid())
    PLOG(ERROR) << "OpenThread failed for 0x" << std::hex << thread_id;
  return thread;
}

}  // namespace

ThreadInfoImpl::ThreadInfoImpl(uint32_t thread_id, bool crashed)
    : thread_id_(thread_id), crashed_(crashed) {}

ThreadInfoImpl::~ThreadInfoImpl() = default;

// Succeeds even when the thread cannot be opened: the registers are already in hand, and only the
// priority is left unread.
bool ThreadInfoImpl::InitFromContext(HANDLE process, const CONTEXT& context) {
  CopyRegisters(context);
  base::win::ScopedHandle thread = OpenThreadForContext(thread_id_);
  if (thread.IsValid())
    ReadPriority(thread.Get());
  stack_size_ = ReadStackSize(process);
  return true;
}

// Fails without touching the stored registers. The thread must already be stopped, since nothing
// here suspends it and a running thread has no valid context.
bool ThreadInfoImpl::GetContext(HANDLE process) {
  base::win::ScopedHandle thread = OpenThreadForContext(thread_id_);
  if (!thread.IsValid())
    return false;
  CONTEXT context = {};
  // On x64 this covers the control, integer and floating-point parts, which CopyRegisters reads.
  context.ContextFlags = CONTEXT_FULL;
  if (!::GetThreadContext(thread.Get(), &context)) {
    PLOG(ERROR) << "GetThreadContext failed for 0x" << std::hex << thread_id_;
    return false;
  }
  CopyRegisters(context);
  ReadPriority(thread.Get());
  stack_size_ = ReadStackSize(process);
  return true;
}

void ThreadInfoImpl::CopyRegisters(const CONTEXT& context) {
  RegisterSet& r = registers_;
  r.rax = context.Rax;
  r.rbx = context.Rbx;
  r.rcx = context.Rcx;
  r.rdx = context.Rdx;
  r.rsi = context.Rsi;
  r.rdi = context.Rdi;
  r.rbp = context.Rbp;
  r.rsp = context.Rsp;
  r.r8 = context.R8;
  r.r9 = context.R9;
  r.r10 = context.R10;
  r.r11 = context.R11;
  r.r12 = context.R12;
  r.r13 = context.R13;
  r.r14 = context.R14;
  r.r15 = context.R15;
  r.rip = context.Rip;
  r.eflags = context.EFlags;
  for (int i = 0; i < 8; ++i) {
    // An x87 register is 80 bits: the mantissa, then sign and exponent.
    const M128A& st = context.FltSave.FloatRegisters[i];
    r.st[i].mantissa = st.Low;
    // The slot is 128 bits wide, and only the low 16 bits of its upper half belong to the
    // register.
    r.st[i].sign_exponent = static_cast<uint16_t>(st.High & 0xFFFF);
  }
  r.fpu_status_word = context.FltSave.StatusWord;
  r.fpu_control_word = context.FltSave.ControlWord;
  for (int i = 0; i < 16; ++i) {
    r.xmm[i].low = context.FltSave.XmmRegisters[i].Low;
    r.xmm[i].high = static_cast<uint64_t>(context.FltSave.XmmRegisters[i].High);
  }
}

void ThreadInfoImpl::ReadPriority(HANDLE thread) {
  const int priority = ::GetThreadPriority(thread);
  // The error value is itself an int, so without this check it would be reported as a priority.
  if (priority == THREAD_PRIORITY_ERROR_RETURN) {
    PLOG(ERROR) << "GetThreadPriority failed for 0x" << std::hex << thread_id_;
    priority_ = 0;
    return;
  }
  priority_ = priority;
}

// Measures from rsp up to the end of the memory region holding it. With a region at 0x7D000 of
// size 0x3000 and rsp at 0x7E800, the result is 0x80000 - 0x7E800 = 0x1800. Zero means unknown.
uint64_t ThreadInfoImpl::ReadStackSize(HANDLE process) const {
  const uint64_t sp = registers_.rsp;
  MEMORY_BASIC_INFORMATION info = {};
  const SIZE_T result = ::VirtualQueryEx(
      process, reinterpret_cast<const void*>(sp), &info, sizeof(info));
  if (result != sizeof(info)) {
    PLOG(ERROR) << "VirtualQueryEx failed, address=0x" << std::hex << sp
                << ", result=" << std::dec << result
                << ", expected=" << sizeof(info);
    return 0;
  }
  const uint64_t base = reinterpret_cast<uintptr_t>(info.BaseAddress);
  const uint64_t end = base + info.RegionSize;
  // Stack memory in use is committed, private and writable; anything else suggests that rsp does
  // not point into a normal stack.
  if (info.State != MEM_COMMIT || info.Type != MEM_PRIVATE ||
      info.Protect != PAGE_READWRITE || sp < base || sp > end) {
    LOG(ERROR) << "Sanity checks failed" << std::hex << ", state=0x"
               << info.State << ", type=0x" << info.Type << ", protect=0x"
               << info.Protect << ", sp=0x" << sp << ", base=0x" << base
               << ", size=" << std::dec << info.RegionSize;
    return 0;
  }
  return end - sp;
}

uint32_t ThreadInfoImpl::GetThreadId() const {
  return thread_id_;
}

int32_t ThreadInfoImpl::GetPriority() const {
  return priority_;
}

const RegisterSet& ThreadInfoImpl::GetRegisters() const {
  return registers_;
}

uint64_t ThreadInfoImpl::GetStackSize() const {
  return stack_size_;
}

bool ThreadInfoImpl::IsCrashed() const {
  return crashed_;
}

}  // namespace crash_reporter
