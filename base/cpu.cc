/*
 * Turns CPUID answers into the plain fields that the CPU accessors return. Queries go through a
 * CpuidSource, so the same decoding runs on the real processor or on a test's table. Construction
 * does all the work: each leaf range reports its maximum first, and a leaf above it is not
 * queried, which leaves the constructor's defaults in place.
 */
#include "base/cpu.h"

#include <cpuid.h>
#include <string.h>

namespace base {

namespace {

class ProcessorCpuidSource : public CpuidSource {
 public:
  CpuidRegisters Cpuid(uint32_t leaf, uint32_t subleaf) const override {
    CpuidRegisters regs = {};
    __cpuid_count(leaf, subleaf, regs.eax, regs.ebx, regs.ecx, regs.edx);
    return regs;
  }

  uint64_t Xgetbv0() const override {
    // ECX = 0 selects XCR0, which comes back split over EDX and EAX. The caller must have seen
    // OSXSAVE set first.
    uint32_t eax, edx;
    // Spelled as bytes: the instruction needs no -mxsave this way.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<uint64_t>(edx) << 32) | eax;
  }
};

bool Bit(uint32_t value, int bit) {
  return (value >> bit) & 1;
}

// Appends the bytes in memory order, lowest first on x86, so 0x756e6547 adds "Genu".
void AppendRegister(uint32_t value, std::string* out) {
  char bytes[4];
  memcpy(bytes, &value, sizeof(bytes));
  out->append(bytes, sizeof(bytes));
}

}  // namespace

CPU::CPU() : CPU(ProcessorCpuidSource()) {}

CPU::CPU(const CpuidSource& source)
    : signature_(0),
      type_(0),
      family_(0),
      model_(0),
      stepping_(0),
      ext_model_(0),
      ext_family_(0),
      has_mmx_(false),
      has_sse_(false),
      has_sse2_(false),
      has_sse3_(false),
      has_ssse3_(false),
      has_sse41_(false),
      has_sse42_(false),
      has_avx_(false),
      has_avx2_(false),
      has_aesni_(false),
      has_non_stop_time_stamp_counter_(false),
      cpu_vendor_("unknown") {
  Initialize(source);
}

void CPU::Initialize(const CpuidSource& source) {
  CpuidRegisters leaf0 = source.Cpuid(0, 0);
  uint32_t max_leaf = leaf0.eax;
  std::string vendor;
  // The vendor text runs EBX, EDX, ECX, not in register order.
  AppendRegister(leaf0.ebx, &vendor);
  AppendRegister(leaf0.edx, &vendor);
  AppendRegister(leaf0.ecx, &vendor);
  cpu_vendor_ = vendor;

  if (max_leaf > 0) {
    CpuidRegisters leaf1 = source.Cpuid(1, 0);
    signature_ = static_cast<int>(leaf1.eax);
    stepping_ = leaf1.eax & 0xf;
    ext_model_ = (leaf1.eax >> 16) & 0xf;
    // The extended model is the high nibble: 0x906EA gives 0xE + (9 << 4) = 0x9E.
    model_ = ((leaf1.eax >> 4) & 0xf) + (ext_model_ << 4);
    family_ = (leaf1.eax >> 8) & 0xf;
    type_ = (leaf1.eax >> 12) & 0x3;
    ext_family_ = (leaf1.eax >> 20) & 0xff;

    has_mmx_ = Bit(leaf1.edx, 23);
    has_sse_ = Bit(leaf1.edx, 25);
    has_sse2_ = Bit(leaf1.edx, 26);
    has_sse3_ = Bit(leaf1.ecx, 0);
    has_ssse3_ = Bit(leaf1.ecx, 9);
    has_sse41_ = Bit(leaf1.ecx, 19);
    has_sse42_ = Bit(leaf1.ecx, 20);
    has_aesni_ = Bit(leaf1.ecx, 25);

    // AVX is usable only when the system saves the SSE and AVX register
    // state on a context switch (XCR0 bits 1 and 2), whatever CPUID says.
    const bool xsave = Bit(leaf1.ecx, 26);
    const bool osxsave = Bit(leaf1.ecx, 27);
    const bool avx = Bit(leaf1.ecx, 28);
    // Xgetbv0() stands last so that && skips it without OSXSAVE. Both state bits must be set: 7 &
    // 6 is 6 and passes, 3 & 6 is 2 and fails.
    has_avx_ = xsave && osxsave && avx && (source.Xgetbv0() & 6) == 6;

    if (max_leaf >= 7) {
      CpuidRegisters leaf7 = source.Cpuid(7, 0);
      has_avx2_ = has_avx_ && Bit(leaf7.ebx, 5);
    }
  }

  // This range has its own maximum, so it is read even when max_leaf is 0.
  uint32_t max_extended_leaf = source.Cpuid(0x80000000, 0).eax;
  if (max_extended_leaf >= 0x80000004) {
    std::string brand;
    for (uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
      CpuidRegisters regs = source.Cpuid(leaf, 0);
      AppendRegister(regs.eax, &brand);
      AppendRegister(regs.ebx, &brand);
      AppendRegister(regs.ecx, &brand);
      AppendRegister(regs.edx, &brand);
    }
    cpu_brand_.assign(brand.c_str());  // Up to the first NUL.
  }
  if (max_extended_leaf >= 0x80000007) {
    has_non_stop_time_stamp_counter_ = Bit(source.Cpuid(0x80000007, 0).edx, 8);
  }
}

}  // namespace base
