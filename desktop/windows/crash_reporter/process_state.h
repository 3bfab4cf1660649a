// A snapshot of a crashed process, read from outside it, as the text crash
// report needs it: the exception, the threads with their registers, the
// loaded modules, and memory reads on demand. ProcessStateImpl reads a real
// process; tests give the report a fake.
//
//   ProcessStateImpl state;
//   if (!state.Init(pid, exception_pointers_address, thread_id_address,
//                   fallback_modules))
//     return false;
//   for (const ThreadInfo* thread : state.GetThreads()) ...
//   std::unique_ptr<MemoryReader> reader = state.CreateMemoryReader();

#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_PROCESS_STATE_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_PROCESS_STATE_H_

// The system headers define GetExceptionCode as a macro; included here,
// they rename the method below alike in every file that uses this one.
#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

namespace crash_reporter {

// A thread's registers, as an x64 CONTEXT holds them.
struct RegisterSet {
  uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rip;
  uint32_t eflags;
  // The x87 registers: 64-bit mantissa and 16-bit sign and exponent.
  struct X87Register {
    uint64_t mantissa;
    uint16_t sign_exponent;
  } st[8];
  uint32_t fpu_status_word;
  uint32_t fpu_control_word;
  struct XmmRegister {
    uint64_t low;
    uint64_t high;
  } xmm[16];
};

class ModuleInfo {
 public:
  virtual ~ModuleInfo() = default;
  // Narrow, at most 127 characters; empty when unknown.
  virtual const char* GetName() const = 0;
  virtual uint64_t GetBaseAddress() const = 0;
  // The image size in memory.
  virtual uint32_t GetSize() const = 0;
  // An address is in the module's code when
  // GetCodeStart() <= address < GetCodeStart() + GetCodeSize().
  virtual uint64_t GetCodeStart() const = 0;
  virtual uint64_t GetCodeSize() const = 0;
  // The file version; empty when unknown.
  virtual const char* GetVersion() const = 0;
  // The PE file header's time stamp.
  virtual uint32_t GetTimestamp() const = 0;
};

class ThreadInfo {
 public:
  virtual ~ThreadInfo() = default;
  virtual uint32_t GetThreadId() const = 0;
  // 0 when unknown.
  virtual int32_t GetPriority() const = 0;
  virtual const RegisterSet& GetRegisters() const = 0;
  // The usable stack above RSP; 0 when unknown.
  virtual uint64_t GetStackSize() const = 0;
  virtual bool IsCrashed() const = 0;
};

// Reads the crashed process's memory. The buffer returned stays valid until
// the next Read.
class MemoryReader {
 public:
  virtual ~MemoryReader() = default;
  // The data and, in |bytes_read|, how much of |size| arrived (at least 1);
  // null when nothing could be read.
  virtual const uint8_t* Read(uint64_t address,
                              size_t size,
                              size_t* bytes_read) = 0;
};

class ProcessState {
 public:
  virtual ~ProcessState() = default;
  // Whether the byte at |address| can be read.
  virtual bool IsReadable(uint64_t address) const = 0;
  virtual uint32_t GetExceptionCode() const = 0;
  // A name for the exception, or null to print its code.
  virtual const char* GetExceptionName() const = 0;
  virtual uint64_t GetExceptionAddress() const = 0;
  // The crashed thread first.
  virtual const std::vector<const ThreadInfo*>& GetThreads() const = 0;
  // Null when the main module was not found.
  virtual const ModuleInfo* GetMainModule() const = 0;
  // In snapshot order.
  virtual const std::vector<const ModuleInfo*>& GetModules() const = 0;
  // Null without a process to read.
  virtual std::unique_ptr<MemoryReader> CreateMemoryReader() const = 0;
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_PROCESS_STATE_H_
