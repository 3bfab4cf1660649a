/*
 * Checks CPU against a table of CPUID answers, so that feature bits, XCR0 and leaf maximums can be
 * set at will. MakeIntelLike fills in a complete processor, and a test then overrides leaves or
 * XCR0 as it needs. This has to happen before CPU is constructed, because CPU reads its source
 * only then. The last test runs on the real processor and checks what holds on any x64 machine.
 */
#include "base/cpu.h"

#include <string.h>

#include <map>
#include <utility>

#include "gtest/gtest.h"

namespace base {
namespace {

// Answers CPUID queries from a table; unknown leaves answer zeros.
class FakeCpuidSource : public CpuidSource {
 public:
  void Set(uint32_t leaf, CpuidRegisters regs) { leaves_[leaf] = regs; }
  void set_xcr0(uint64_t xcr0) { xcr0_ = xcr0; }
  int xgetbv_calls() const { return xgetbv_calls_; }

  // The subleaf is ignored; CPU asks only for subleaf 0.
  CpuidRegisters Cpuid(uint32_t leaf, uint32_t subleaf) const override {
    auto it = leaves_.find(leaf);
    return it == leaves_.end() ? CpuidRegisters{} : it->second;
  }
  uint64_t Xgetbv0() const override {
    ++xgetbv_calls_;
    return xcr0_;
  }

 private:
  std::map<uint32_t, CpuidRegisters> leaves_;
  uint64_t xcr0_ = 0;
  // Mutable because the interface makes Xgetbv0() const.
  mutable int xgetbv_calls_ = 0;
};

// Packs four characters the way a register holds them, the reverse of AppendRegister. It reads
// exactly 4 bytes, so shorter text must not be passed.
uint32_t Chars(const char* four) {
  uint32_t value;
  memcpy(&value, four, 4);
  return value;
}

// XSAVE, OSXSAVE and AVX; the tests clear one bit at a time to show that each is required.
const uint32_t kAvxEcx = (1u << 26) | (1u << 27) | (1u << 28);

FakeCpuidSource MakeIntelLike(uint32_t leaf1_ecx, uint32_t leaf7_ebx) {
  FakeCpuidSource source;
  // Values follow the field order EAX, EBX, ECX, EDX, so the vendor's last four letters come
  // before its middle four.
  source.Set(0, {7, Chars("Genu"), Chars("ntel"), Chars("ineI")});
  // Family 6, extended model 9, model 0xE, stepping 0xA, type 0.
  source.Set(1, {0x000906EA, 0, leaf1_ecx, 0x07800000});
  source.Set(7, {0, leaf7_ebx, 0, 0});
  source.Set(0x80000000, {0x80000008, 0, 0, 0});
  // The rest of the array is zero, which gives the brand its terminating NUL.
  const char brand[48] = "Fake(R) CPU @ 1.00GHz";
  for (uint32_t i = 0; i < 3; ++i) {
    CpuidRegisters regs;
    // Relies on CpuidRegisters being 16 bytes without padding: i = 1 copies bytes 16 to 31 into
    // leaf 0x80000003.
    memcpy(&regs, brand + 16 * i, 16);
    source.Set(0x80000002 + i, regs);
  }
  source.Set(0x80000007, {0, 0, 0, 1u << 8});
  return source;
}

TEST(CPUTest, DecodesSignatureVendorAndBrand) {
  CPU cpu(MakeIntelLike(0, 0));
  EXPECT_EQ("GenuineIntel", cpu.vendor_name());
  EXPECT_EQ(0x000906EA, cpu.signature());
  EXPECT_EQ(0xA, cpu.stepping());
  EXPECT_EQ(0x9E, cpu.model());
  EXPECT_EQ(6, cpu.family());
  EXPECT_EQ(0, cpu.type());
  EXPECT_EQ(9, cpu.extended_model());
  EXPECT_EQ(0, cpu.extended_family());
  EXPECT_EQ("Fake(R) CPU @ 1.00GHz", cpu.cpu_brand());
  EXPECT_TRUE(cpu.has_non_stop_time_stamp_counter());
  // EDX bits 23, 25 and 26.
  EXPECT_TRUE(cpu.has_mmx());
  EXPECT_TRUE(cpu.has_sse());
  EXPECT_TRUE(cpu.has_sse2());
}

TEST(CPUTest, FeatureBitsOfLeafOne) {
  struct Case {
    uint32_t ecx;
    bool (CPU::*feature)() const;
  } cases[] = {
      {1u << 0, &CPU::has_sse3},   {1u << 9, &CPU::has_ssse3},
      {1u << 19, &CPU::has_sse41}, {1u << 20, &CPU::has_sse42},
      {1u << 25, &CPU::has_aesni},
  };
  for (const Case& c : cases) {
    // Only one bit is set per case, so a feature decoded from another bit fails here.
    EXPECT_TRUE((CPU(MakeIntelLike(c.ecx, 0)).*c.feature)()) << c.ecx;
    EXPECT_FALSE((CPU(MakeIntelLike(0, 0)).*c.feature)()) << c.ecx;
  }
}

TEST(CPUTest, AvxNeedsTheSystemToSaveItsState) {
  struct Case {
    uint32_t ecx;
    uint64_t xcr0;
    uint32_t leaf7_ebx;
    bool avx;
    bool avx2;
  } cases[] = {
      {kAvxEcx, 0x7, 1u << 5, true, true},
      {kAvxEcx, 0x7, 0, true, false},
      // State not enabled by the system: neither, whatever CPUID says.
      {kAvxEcx, 0x3, 1u << 5, false, false},
      {kAvxEcx, 0x5, 1u << 5, false, false},
      {kAvxEcx & ~(1u << 28), 0x7, 1u << 5, false, false},
      {kAvxEcx & ~(1u << 26), 0x7, 1u << 5, false, false},
  };
  for (const Case& c : cases) {
    FakeCpuidSource source = MakeIntelLike(c.ecx, c.leaf7_ebx);
    source.set_xcr0(c.xcr0);
    CPU cpu(source);
    EXPECT_EQ(c.avx, cpu.has_avx()) << c.ecx << " " << c.xcr0;
    EXPECT_EQ(c.avx2, cpu.has_avx2()) << c.ecx << " " << c.xcr0;
  }
}

TEST(CPUTest, XgetbvIsNotAskedWithoutOsxsave) {
  // XGETBV faults when the system has not enabled XSAVE.
  FakeCpuidSource source = MakeIntelLike(kAvxEcx & ~(1u << 27), 1u << 5);
  // XCR0 would allow AVX, so the cleared OSXSAVE bit alone must turn it off.
  source.set_xcr0(0x7);
  CPU cpu(source);
  EXPECT_FALSE(cpu.has_avx());
  EXPECT_EQ(0, source.xgetbv_calls());
}

TEST(CPUTest, LeavesBeyondTheMaximumAreNotRead) {
  FakeCpuidSource source = MakeIntelLike(kAvxEcx, 1u << 5);
  source.set_xcr0(0x7);
  // Only the maximums are lowered. Leaf 7 and the brand leaves keep their data, so reading past a
  // maximum would show in the results below.
  source.Set(0, {6, Chars("Auth"), Chars("cAMD"), Chars("enti")});
  source.Set(0x80000000, {0x80000001, 0, 0, 0});
  CPU cpu(source);
  EXPECT_EQ("AuthenticAMD", cpu.vendor_name());
  EXPECT_TRUE(cpu.has_avx());
  EXPECT_FALSE(cpu.has_avx2());  // Leaf 7 is above the maximum leaf 6.
  EXPECT_EQ("", cpu.cpu_brand());
  EXPECT_FALSE(cpu.has_non_stop_time_stamp_counter());

  // Leaf 0 is absent and answers zeros, so leaf 1 is skipped while the extended range is still
  // read.
  FakeCpuidSource empty;
  empty.Set(0x80000000, {0x80000008, 0, 0, 0});
  empty.Set(0x80000007, {0, 0, 0, 1u << 8});
  CPU bare(empty);
  EXPECT_EQ(0, bare.signature());
  EXPECT_FALSE(bare.has_sse2());
  EXPECT_TRUE(bare.has_non_stop_time_stamp_counter());
}

TEST(CPUTest, RealProcessor) {
  CPU cpu;
  // Every x64 processor has SSE2, and the vendor is 12 characters.
  EXPECT_TRUE(cpu.has_sse2());
  EXPECT_EQ(12u, cpu.vendor_name().size());
  EXPECT_NE(0, cpu.signature());
  // Three brand leaves of 16 bytes give at most 48 characters.
  EXPECT_LE(cpu.cpu_brand().size(), 48u);
  if (cpu.has_avx2()) {
    EXPECT_TRUE(cpu.has_avx());
  }
}

}  // namespace
}  // namespace base
