#ifndef BASE_CPU_H_
#define BASE_CPU_H_

#include <stdint.h>

#include <string>

namespace base {

// The four registers that one CPUID query answers.
struct CpuidRegisters {
  uint32_t eax;
  uint32_t ebx;
  uint32_t ecx;
  uint32_t edx;
};

// Where CPU reads its answers from: the processor itself, or a fake in tests.
class CpuidSource {
 public:
  virtual ~CpuidSource() {}
  virtual CpuidRegisters Cpuid(uint32_t leaf, uint32_t subleaf) const = 0;
  // The extended control register 0; asked only when the system has enabled
  // XSAVE (OSXSAVE set).
  virtual uint64_t Xgetbv0() const = 0;
};

// The processor's vendor, brand, signature and instruction-set features, read
// with CPUID when constructed.
class CPU {
 public:
  CPU();
  explicit CPU(const CpuidSource& source);

  const std::string& vendor_name() const { return cpu_vendor_; }
  int signature() const { return signature_; }
  int stepping() const { return stepping_; }
  int model() const { return model_; }
  int family() const { return family_; }
  int type() const { return type_; }
  int extended_model() const { return ext_model_; }
  int extended_family() const { return ext_family_; }
  bool has_mmx() const { return has_mmx_; }
  bool has_sse() const { return has_sse_; }
  bool has_sse2() const { return has_sse2_; }
  bool has_sse3() const { return has_sse3_; }
  bool has_ssse3() const { return has_ssse3_; }
  bool has_sse41() const { return has_sse41_; }
  bool has_sse42() const { return has_sse42_; }
  bool has_avx() const { return has_avx_; }
  bool has_avx2() const { return has_avx2_; }
  bool has_aesni() const { return has_aesni_; }
  bool has_non_stop_time_stamp_counter() const {
    return has_non_stop_time_stamp_counter_;
  }
  const std::string& cpu_brand() const { return cpu_brand_; }

 private:
  void Initialize(const CpuidSource& source);

  int signature_;  // The raw EAX of leaf 1.
  int type_;
  int family_;
  int model_;
  int stepping_;
  int ext_model_;
  int ext_family_;
  bool has_mmx_;
  bool has_sse_;
  bool has_sse2_;
  bool has_sse3_;
  bool has_ssse3_;
  bool has_sse41_;
  bool has_sse42_;
  bool has_avx_;
  bool has_avx2_;
  bool has_aesni_;
  bool has_non_stop_time_stamp_counter_;
  std::string cpu_vendor_;
  std::string cpu_brand_;
};

}  // namespace base

#endif  // BASE_CPU_H_
