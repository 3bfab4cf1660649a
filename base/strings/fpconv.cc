#include "base/strings/fpconv.h"

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "base/logging.h"

// Decimal <-> binary conversion with exact arithmetic. Both directions first
// try exact shortcuts in native (64- and 128-bit) integers and doubles; the
// rest is decided with arbitrary-precision integers (Bigint), whose storage
// is recycled through per-size free lists shared by all threads.

namespace fpconv {
namespace {

__extension__ typedef unsigned __int128 uint128;

constexpr uint64_t kSignBit = 0x8000000000000000ull;
constexpr uint64_t kExpMask = 0x7FF0000000000000ull;
constexpr uint64_t kFracMask = 0x000FFFFFFFFFFFFFull;
constexpr uint64_t kHiddenBit = 0x0010000000000000ull;
constexpr uint64_t kInfBits = kExpMask;
constexpr uint64_t kQuietNaNBit = 0x0008000000000000ull;
constexpr int kExpBias = 1075;  // value = mantissa * 2^(biased - kExpBias)
constexpr int kMinExp2 = 1 - kExpBias;

// dtoa() reports infinity and NaN with this decimal-point position.
constexpr int kSpecialDecpt = 9999;

// Shortest round-trip digits of a double never exceed 17.
constexpr int kMaxShortestDigits = 17;

uint64_t DoubleBits(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof(bits));
  return bits;
}

double BitsToDouble(uint64_t bits) {
  double d;
  memcpy(&d, &bits, sizeof(d));
  return d;
}

int BitLength64(uint64_t v) {
  return v ? 64 - __builtin_clzll(v) : 0;
}

int BitLength128(uint128 v) {
  uint64_t hi = static_cast<uint64_t>(v >> 64);
  return hi ? 64 + BitLength64(hi) : BitLength64(static_cast<uint64_t>(v));
}

// ---------------------------------------------------------------------------
// Locks. Two process-wide slim reader/writer locks, created on first use:
// kAllocLock guards the free lists and the private pool, kPow5Lock the cache
// of powers of five. kPow5Lock may be held while kAllocLock is taken (growing
// the cache allocates), never the other way round.

constexpr int kAllocLock = 0;
constexpr int kPow5Lock = 1;

// Per lock: 0 absent, 1 being created, otherwise the address of the lock.
std::atomic<uintptr_t> g_lock_state[2];
SRWLOCK g_lock_storage[2];

SRWLOCK* GetLock(int n) {
  for (;;) {
    uintptr_t state = g_lock_state[n].load(std::memory_order_acquire);
    if (state > 1)
      return reinterpret_cast<SRWLOCK*>(state);
    if (state == 0) {
      uintptr_t expected = 0;
      if (g_lock_state[n].compare_exchange_strong(expected, 1,
                                                  std::memory_order_acq_rel)) {
        InitializeSRWLock(&g_lock_storage[n]);
        uintptr_t address = reinterpret_cast<uintptr_t>(&g_lock_storage[n]);
        g_lock_state[n].store(address, std::memory_order_release);
        return &g_lock_storage[n];
      }
      continue;
    }
    // Another thread is creating the lock.
    Sleep(0);
  }
}

class AutoLock {
 public:
  explicit AutoLock(int n) : lock_(GetLock(n)) {
    AcquireSRWLockExclusive(lock_);
  }
  ~AutoLock() { ReleaseSRWLockExclusive(lock_); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  SRWLOCK* lock_;
};

// ---------------------------------------------------------------------------
// Bigint storage: a non-negative integer in 32-bit words, least significant
// first. Zero has wds == 0; otherwise x[wds - 1] != 0.

struct Bigint {
  Bigint* next;  // Free-list link.
  int k;         // Size class: maxwds == 1 << k.
  int maxwds;
  int sign;
  int wds;
  uint32_t x[1];
};

constexpr int kKmax = 7;
Bigint* g_freelist[kKmax + 1];

// Small Bigints are carved from this static pool while it lasts, so typical
// conversions never touch the heap.
constexpr size_t kPrivateMemDoubles = 288;
alignas(double) char g_private_mem[kPrivateMemDoubles * sizeof(double)];
size_t g_private_mem_used = 0;  // In doubles.

size_t BigintBytes(int k) {
  return offsetof(Bigint, x) + (size_t{1} << k) * sizeof(uint32_t);
}

int SizeClassFor(int words) {
  int k = 0;
  while ((1 << k) < words)
    ++k;
  return k;
}

Bigint* Balloc(int k) {
  CHECK(k >= 0 && k < 24);
  Bigint* rv = nullptr;
  if (k <= kKmax) {
    AutoLock lock(kAllocLock);
    rv = g_freelist[k];
    if (rv) {
      g_freelist[k] = rv->next;
    } else {
      size_t len = (BigintBytes(k) + sizeof(double) - 1) / sizeof(double);
      if (g_private_mem_used + len <= kPrivateMemDoubles) {
        rv = reinterpret_cast<Bigint*>(g_private_mem +
                                       g_private_mem_used * sizeof(double));
        g_private_mem_used += len;
      }
    }
  }
  if (!rv) {
    rv = static_cast<Bigint*>(malloc(BigintBytes(k)));
    CHECK(rv) << "out of memory";
  }
  rv->next = nullptr;
  rv->k = k;
  rv->maxwds = 1 << k;
  rv->sign = 0;
  rv->wds = 0;
  return rv;
}

void Bfree(Bigint* v) {
  if (!v)
    return;
  if (v->k > kKmax) {
    free(v);
    return;
  }
  AutoLock lock(kAllocLock);
  v->next = g_freelist[v->k];
  g_freelist[v->k] = v;
}

void Trim(Bigint* b) {
  while (b->wds > 0 && b->x[b->wds - 1] == 0)
    --b->wds;
}

Bigint* BigintFromU64(uint64_t v) {
  Bigint* b = Balloc(1);
  b->x[0] = static_cast<uint32_t>(v);
  b->x[1] = static_cast<uint32_t>(v >> 32);
  b->wds = 2;
  Trim(b);
  return b;
}

// c = a * b; c has room for a->wds + b->wds words and is neither a nor b.
void MultInto(Bigint* c, const Bigint* a, const Bigint* b) {
  int wc = a->wds + b->wds;
  DCHECK(wc <= c->maxwds);
  if (a->wds == 0 || b->wds == 0) {
    c->wds = 0;
    return;
  }
  memset(c->x, 0, wc * sizeof(uint32_t));
  for (int i = 0; i < a->wds; ++i) {
    uint64_t ai = a->x[i];
    if (!ai)
      continue;
    uint64_t carry = 0;
    for (int j = 0; j < b->wds; ++j) {
      uint64_t z = ai * b->x[j] + c->x[i + j] + carry;
      c->x[i + j] = static_cast<uint32_t>(z);
      carry = z >> 32;
    }
    c->x[i + b->wds] = static_cast<uint32_t>(carry);
  }
  c->wds = wc;
  Trim(c);
}

Bigint* MultRaw(const Bigint* a, const Bigint* b) {
  Bigint* c = Balloc(SizeClassFor(a->wds + b->wds));
  MultInto(c, a, b);
  return c;
}

// Cache of 5^(4 * 2^i), built on demand under kPow5Lock and never freed.
constexpr int kPow5Slots = 16;
std::atomic<Bigint*> g_pow5[kPow5Slots];

const Bigint* Pow5Power(int i) {
  CHECK(i < kPow5Slots);
  Bigint* p = g_pow5[i].load(std::memory_order_acquire);
  if (p)
    return p;
  AutoLock lock(kPow5Lock);
  int j = 0;
  while (j <= i && g_pow5[j].load(std::memory_order_relaxed))
    ++j;
  for (; j <= i; ++j) {
    Bigint* next;
    if (j == 0) {
      next = BigintFromU64(625);
    } else {
      Bigint* prev = g_pow5[j - 1].load(std::memory_order_relaxed);
      next = MultRaw(prev, prev);
    }
    g_pow5[j].store(next, std::memory_order_release);
  }
  return g_pow5[i].load(std::memory_order_relaxed);
}

// Owner of one Bigint with the arithmetic the conversions need. Numbers
// are sized up front where the size is known, because every allocation
// takes the allocation lock.
class Big {
 public:
  // An empty placeholder; only assignment and destruction are allowed.
  Big() : b_(nullptr) {}
  explicit Big(uint64_t v, int capacity = 2)
      : b_(Balloc(SizeClassFor(capacity > 2 ? capacity : 2))) {
    Assign(v, 0);
  }
  Big(Big&& other) noexcept : b_(other.b_) { other.b_ = nullptr; }
  Big& operator=(Big&& other) noexcept {
    if (this != &other) {
      Bfree(b_);
      b_ = other.b_;
      other.b_ = nullptr;
    }
    return *this;
  }
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;
  ~Big() { Bfree(b_); }

  bool IsZero() const { return b_->wds == 0; }
  int words() const { return b_->wds; }
  int BitLength() const {
    return b_->wds ? (b_->wds - 1) * 32 + BitLength64(b_->x[b_->wds - 1]) : 0;
  }

  // Grows the room to `words` words, keeping the value.
  void Reserve(int words) {
    if (words <= b_->maxwds)
      return;
    Bigint* c = Balloc(SizeClassFor(words));
    memcpy(c->x, b_->x, b_->wds * sizeof(uint32_t));
    c->wds = b_->wds;
    Bfree(b_);
    b_ = c;
  }

  // this = v * 2^n.
  void Assign(uint64_t v, int n) {
    b_->x[0] = static_cast<uint32_t>(v);
    b_->x[1] = static_cast<uint32_t>(v >> 32);
    b_->wds = 2;
    Trim(b_);
    ShiftLeft(n);
  }

  // this = src * 2^n, with room for `spare` more words.
  void AssignShifted(const Big& src, int n, int spare) {
    const Bigint* a = src.b_;
    int words = n >> 5;
    int bits = n & 31;
    int wc = a->wds + words + 1;
    if (wc + spare > b_->maxwds) {
      Bfree(b_);
      b_ = Balloc(SizeClassFor(wc + spare));
    }
    Bigint* x = b_;
    if (a->wds == 0) {
      x->wds = 0;
      return;
    }
    memset(x->x, 0, words * sizeof(uint32_t));
    uint32_t carry = 0;
    for (int i = 0; i < a->wds; ++i) {
      uint32_t w = a->x[i];
      x->x[words + i] = bits ? (w << bits) | carry : w;
      carry = bits ? w >> (32 - bits) : 0;
    }
    x->x[words + a->wds] = carry;
    x->wds = wc;
    Trim(x);
  }

  // this *= 2^n, in place.
  void ShiftLeft(int n) {
    if (n <= 0 || IsZero())
      return;
    int words = n >> 5;
    int bits = n & 31;
    int wds = b_->wds;
    Reserve(wds + words + 1);
    uint32_t* x = b_->x;
    // Top down: every word moves up.
    if (bits == 0) {
      for (int i = wds - 1; i >= 0; --i)
        x[i + words] = x[i];
      x[wds + words] = 0;
    } else {
      x[wds + words] = x[wds - 1] >> (32 - bits);
      for (int i = wds - 1; i > 0; --i)
        x[i + words] = (x[i] << bits) | (x[i - 1] >> (32 - bits));
      x[words] = x[0] << bits;
    }
    memset(x, 0, words * sizeof(uint32_t));
    b_->wds = wds + words + 1;
    Trim(b_);
  }

  // this = this * m + a.
  void MulAdd(uint32_t m, uint32_t a) {
    uint64_t carry = a;
    for (int i = 0; i < b_->wds; ++i) {
      uint64_t y = static_cast<uint64_t>(b_->x[i]) * m + carry;
      b_->x[i] = static_cast<uint32_t>(y);
      carry = y >> 32;
    }
    if (carry) {
      Reserve(b_->wds + 1);
      b_->x[b_->wds++] = static_cast<uint32_t>(carry);
    }
  }

  // this *= m.
  void MulU64(uint64_t m) {
    Reserve(b_->wds + 2);
    uint128 carry = 0;
    for (int i = 0; i < b_->wds; ++i) {
      uint128 y = uint128{b_->x[i]} * m + carry;
      b_->x[i] = static_cast<uint32_t>(y);
      carry = y >> 32;
    }
    while (carry) {
      b_->x[b_->wds++] = static_cast<uint32_t>(carry);
      carry >>= 32;
    }
    Trim(b_);
  }

  // this *= 5^k, through the cached powers and one spare number.
  void MulPow5(int k) {
    static const uint32_t kSmall[] = {1, 5, 25, 125};
    if (k & 3)
      MulAdd(kSmall[k & 3], 0);
    k >>= 2;
    if (!k || IsZero())
      return;
    int need = b_->wds;
    for (int i = 0, j = k; j; ++i, j >>= 1) {
      if (j & 1)
        need += Pow5Power(i)->wds;
    }
    Reserve(need);
    Bigint* spare = Balloc(SizeClassFor(need));
    for (int i = 0; k; ++i, k >>= 1) {
      if (k & 1) {
        MultInto(spare, b_, Pow5Power(i));
        std::swap(spare, b_);
      }
    }
    Bfree(spare);
  }

  // this -= q * other; the result must not be negative.
  void SubMul(const Big& other, uint32_t q) {
    const Bigint* o = other.b_;
    uint64_t carry = 0;
    int64_t borrow = 0;
    for (int i = 0; i < b_->wds; ++i) {
      uint64_t p = carry;
      if (i < o->wds)
        p += static_cast<uint64_t>(o->x[i]) * q;
      carry = p >> 32;
      int64_t d = static_cast<int64_t>(b_->x[i]) -
                  static_cast<int64_t>(static_cast<uint32_t>(p)) + borrow;
      b_->x[i] = static_cast<uint32_t>(d);
      borrow = d < 0 ? -1 : 0;
    }
    DCHECK(carry == 0 && borrow == 0);
    Trim(b_);
  }

  // Replaces this by this mod s and returns the quotient, which the callers
  // keep below 10 (this < 10 * s).
  uint32_t DivRem(const Big& s) {
    const Bigint* d = s.b_;
    int n = d->wds;
    DCHECK(n > 0);
    if (b_->wds < n)
      return 0;
    DCHECK(b_->wds <= n + 1);
    // An estimate from the leading words that never exceeds the quotient.
    uint64_t top = b_->x[n - 1];
    if (b_->wds > n)
      top |= static_cast<uint64_t>(b_->x[n]) << 32;
    uint32_t q = static_cast<uint32_t>(top / (uint64_t{d->x[n - 1]} + 1));
    if (q)
      SubMul(s, q);
    while (Compare(*this, s) >= 0) {
      SubMul(s, 1);
      ++q;
    }
    return q;
  }

  static int Compare(const Big& a, const Big& b) {
    const Bigint* x = a.b_;
    const Bigint* y = b.b_;
    if (x->wds != y->wds)
      return x->wds < y->wds ? -1 : 1;
    for (int i = x->wds - 1; i >= 0; --i) {
      if (x->x[i] != y->x[i])
        return x->x[i] < y->x[i] ? -1 : 1;
    }
    return 0;
  }

  // Compares a + b with c without building the sum.
  static int CompareSum(const Big& a, const Big& b, const Big& c) {
    const Bigint* x = a.b_;
    const Bigint* y = b.b_;
    const Bigint* z = c.b_;
    int n = std::max(std::max(x->wds, y->wds), z->wds);
    int result = 0;
    uint64_t carry = 0;
    for (int i = 0; i < n; ++i) {
      uint64_t sum =
          carry + (i < x->wds ? x->x[i] : 0) + (i < y->wds ? y->x[i] : 0);
      carry = sum >> 32;
      uint32_t w = static_cast<uint32_t>(sum);
      uint32_t zw = i < z->wds ? z->x[i] : 0;
      // Higher words decide, so later differences override earlier ones.
      if (w != zw)
        result = w < zw ? -1 : 1;
    }
    return carry ? 1 : result;
  }

  // Compares 2a with c without building the double.
  static int CompareDouble(const Big& a, const Big& c) {
    const Bigint* x = a.b_;
    const Bigint* z = c.b_;
    int n = std::max(x->wds, z->wds);
    int result = 0;
    uint32_t carry = 0;
    for (int i = 0; i < n; ++i) {
      uint32_t xw = i < x->wds ? x->x[i] : 0;
      uint32_t w = (xw << 1) | carry;
      carry = xw >> 31;
      uint32_t zw = i < z->wds ? z->x[i] : 0;
      if (w != zw)
        result = w < zw ? -1 : 1;
    }
    return carry ? 1 : result;
  }

 private:
  Bigint* b_;
};

// ---------------------------------------------------------------------------
// Powers of ten.

// 10^0 .. 10^22 are exact doubles.
const double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPow10 = 22;

// 10^(16 * 2^i), rounded.
const double kBigPow10[] = {1e16, 1e32, 1e64, 1e128, 1e256};
const double kTinyPow10[] = {1e-16, 1e-32, 1e-64, 1e-128, 1e-256};

// 10^0 .. 10^38: every power of ten below 2^128.
constexpr int kMaxPow10U128 = 38;
struct Pow10Table {
  constexpr Pow10Table() : v() {
    uint128 p = 1;
    for (int i = 0; i <= kMaxPow10U128; ++i, p *= 10)
      v[i] = p;
  }
  uint128 v[kMaxPow10U128 + 1];
};
constexpr Pow10Table kPow10U128;

// ---------------------------------------------------------------------------
// Decimal text to double.

// The first 800 significant digits decide the rounding of any input: every
// midpoint between neighbouring doubles has fewer significant digits, so the
// rest only matters as "something non-zero follows".
constexpr int kMaxSignificantDigits = 800;

// Exponents beyond this are clamped while reading; they are far outside the
// range of doubles anyway.
constexpr int64_t kExponentClamp = 100000000;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char ToLowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Matches `word` (lower case) at `s` without regard to case.
bool MatchWord(const char* s, const char* word) {
  for (; *word; ++s, ++word) {
    if (ToLowerAscii(*s) != *word)
      return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = ToLowerAscii(c);
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// The significant digits of a decimal number: `count` digits starting at
// `first` (a '.' among them is skipped), worth D * 10^exp10 as an integer D.
struct Digits {
  const char* first;
  int64_t count;
  int64_t exp10;
};

// Calls `f(digit)` for the first `n` significant digits.
template <typename F>
void ForEachDigit(const Digits& digits, int64_t n, F f) {
  const char* p = digits.first;
  for (int64_t i = 0; i < n; ++i, ++p) {
    if (*p == '.')
      ++p;
    f(*p - '0');
  }
}

// Rounds n * 2^exp2 (plus a non-zero fraction below 2^exp2 when `sticky`)
// to the nearest double, ties to even. The caller keeps the result inside
// the normal range and gives at least 55 significant bits when `sticky`.
double RoundToDouble(uint128 n, int exp2, bool sticky) {
  int length = BitLength128(n);
  uint64_t m;
  if (length <= 53) {
    DCHECK(!sticky);
    m = static_cast<uint64_t>(n) << (53 - length);
    exp2 -= 53 - length;
  } else {
    int shift = length - 53;
    m = static_cast<uint64_t>(n >> shift);
    uint128 rest = n & ((uint128{1} << shift) - 1);
    uint128 half = uint128{1} << (shift - 1);
    if (rest > half || (rest == half && (sticky || (m & 1)))) {
      ++m;
      if (m == (uint64_t{1} << 53)) {
        m >>= 1;
        ++shift;
      }
    }
    exp2 += shift;
  }
  int biased = exp2 + kExpBias;
  DCHECK(biased > 0 && biased < 2047);
  return BitsToDouble((static_cast<uint64_t>(biased) << 52) | (m & kFracMask));
}

// v * 10^x in double arithmetic: within a few units in the last place, a
// starting point for the exact correction.
double ScaleByPow10(double v, int64_t x) {
  if (x >= 0) {
    if (x >= 512)
      return std::numeric_limits<double>::infinity();
    v *= kExactPow10[x & 15];
    x >>= 4;
    for (int i = 0; x; ++i, x >>= 1) {
      if (x & 1)
        v *= kBigPow10[i];
    }
    return v;
  }
  x = -x;
  if (x >= 512)
    return 0;
  // Largest reductions first, so that at most the last steps are subnormal.
  for (int i = 4; i >= 0; --i) {
    if (x & (int64_t{16} << i))
      v *= kTinyPow10[i];
  }
  return v / kExactPow10[x & 15];
}

// Compares the exact decimal D * 10^e with K * 2^F.
class DecimalComparator {
 public:
  DecimalComparator(const Digits& digits, int64_t nd, bool extra_one)
      : exp10_(static_cast<int>(digits.exp10)) {
    // Room for the digits (log2(10) < 3.33 bits each) and for 5^e
    // (log2(5) < 2.33 bits per step).
    int pow5_words = (std::abs(exp10_) * 233 / 100 + 31) / 32 + 2;
    int digit_words = static_cast<int>((nd + 1) * 333 / 100 + 31) / 32 + 1;
    left_ = Big(0, digit_words + (exp10_ > 0 ? pow5_words : 0));
    uint32_t chunk = 0;
    int chunk_len = 0;
    ForEachDigit(digits, nd, [&](int digit) {
      chunk = chunk * 10 + digit;
      if (++chunk_len == 9) {
        left_.MulAdd(1000000000, chunk);
        chunk = 0;
        chunk_len = 0;
      }
    });
    if (extra_one) {
      chunk = chunk * 10 + 1;
      ++chunk_len;
    }
    if (chunk_len)
      left_.MulAdd(static_cast<uint32_t>(kExactPow10[chunk_len]), chunk);
    if (exp10_ >= 0) {
      left_.MulPow5(exp10_);
    } else {
      pow5_ = Big(1, pow5_words);
      pow5_.MulPow5(-exp10_);
    }
    // Scratch numbers for the comparisons, with room for a few shifts.
    int room = std::max(left_.words(), pow5_words) + 4;
    scratch_left_ = Big(0, room);
    scratch_right_ = Big(0, room);
  }

  // Compares D * 10^e with k * 2^f. D * 5^e * 2^e against k * 2^f (e >= 0),
  // or D * 2^e against k * 5^-e * 2^f (e < 0): the smaller power of two
  // cancels.
  int Compare(uint64_t k, int f) {
    int shift = exp10_ - f;
    int right_shift = shift < 0 ? -shift : 0;
    if (exp10_ < 0) {
      scratch_right_.AssignShifted(pow5_, right_shift, 2);
      scratch_right_.MulU64(k);
    } else {
      scratch_right_.Assign(k, right_shift);
    }
    if (shift <= 0)
      return Big::Compare(left_, scratch_right_);
    scratch_left_.AssignShifted(left_, shift, 0);
    return Big::Compare(scratch_left_, scratch_right_);
  }

 private:
  int exp10_;
  Big left_;  // D * 5^max(e, 0)
  Big pow5_;  // 5^max(-e, 0), when e < 0
  Big scratch_left_;
  Big scratch_right_;
};

double Signed(bool negative, double v) {
  return negative ? -v : v;
}

double Overflow(bool negative) {
  errno = ERANGE;
  return Signed(negative, std::numeric_limits<double>::infinity());
}

double Underflow(bool negative) {
  errno = ERANGE;
  return Signed(negative, 0.0);
}

// Magnitude of a non-zero decimal, correctly rounded.
double DigitsToDouble(const Digits& digits, bool negative) {
  const int64_t nd = digits.count;
  const int64_t e = digits.exp10;
  // The value lies in [10^(nd+e-1), 10^(nd+e)).
  if (nd + e > 309)
    return Overflow(negative);
  if (nd + e <= -324)  // Below 10^-324, less than half of the least double.
    return Underflow(negative);

  // Exact shortcuts for up to 19 digits.
  if (nd <= 19) {
    uint64_t u = 0;
    ForEachDigit(digits, nd, [&](int digit) { u = u * 10 + digit; });
    if (nd <= 15 && e >= -kMaxExactPow10 && e <= kMaxExactPow10) {
      // u and 10^|e| are exact doubles: one rounding in one operation.
      double d = static_cast<double>(u);
      d = e < 0 ? d / kExactPow10[-e] : d * kExactPow10[e];
      return Signed(negative, d);
    }
    if (e >= 0 && e <= kMaxPow10U128) {
      uint128 p = kPow10U128.v[e];
      if (u <= ~uint128{0} / p)
        return Signed(negative, RoundToDouble(u * p, 0, false));
    }
    if (e < 0 && e >= -19) {
      // u * 2^shift / 10^-e has at least 63 bits; the remainder is sticky.
      uint64_t p = static_cast<uint64_t>(kPow10U128.v[-e]);
      int shift = 127 - BitLength64(u);
      uint128 n = uint128{u} << shift;
      uint128 q = n / p;
      bool sticky = (n % p) != 0;
      return Signed(negative, RoundToDouble(q, -shift, sticky));
    }
  }

  // Long or far-out numbers: an estimate, then exact comparisons with the
  // midpoints to its neighbours.
  Digits used = digits;
  bool extra_one = false;
  if (nd > kMaxSignificantDigits) {
    // The last significant digit is non-zero, so something non-zero is cut
    // off: stand in for it by one more digit 1.
    used.count = kMaxSignificantDigits + 1;
    used.exp10 = e + nd - used.count;
    extra_one = true;
  }
  const int64_t lead = used.count < 19 ? used.count : 19;
  uint64_t u = 0;
  ForEachDigit(used, lead, [&](int digit) { u = u * 10 + digit; });
  double guess =
      ScaleByPow10(static_cast<double>(u), used.exp10 + used.count - lead);

  DecimalComparator cmp(used, extra_one ? used.count - 1 : used.count,
                        extra_one);
  uint64_t bits = DoubleBits(guess);
  if (bits == 0)
    bits = 1;
  if (bits >= kInfBits)
    bits = kInfBits - 1;
  int direction = 0;
  for (;;) {
    int biased = static_cast<int>(bits >> 52);
    uint64_t m = bits & kFracMask;
    int exp2 = kMinExp2;
    if (biased) {
      m |= kHiddenBit;
      exp2 = biased - kExpBias;
    }
    if (direction >= 0) {
      // Midpoint to the next double up: (2m + 1) * 2^(exp2 - 1).
      int c = cmp.Compare(2 * m + 1, exp2 - 1);
      if (c > 0 || (c == 0 && (m & 1))) {
        if (bits == kInfBits - 1)
          return Overflow(negative);
        ++bits;
        direction = 1;
        continue;
      }
      if (direction > 0)
        break;
    }
    // Midpoint to the next double down; closer below a power of two.
    int c = (m == kHiddenBit && biased > 1) ? cmp.Compare(4 * m - 1, exp2 - 2)
                                            : cmp.Compare(2 * m - 1, exp2 - 1);
    if (c < 0 || (c == 0 && (m & 1))) {
      if (bits == 1)
        return Underflow(negative);
      --bits;
      direction = -1;
      continue;
    }
    break;
  }
  return Signed(negative, BitsToDouble(bits));
}

// "inf", "infinity" or "nan" with an optional "(hex)" payload at `s`.
bool ParseSpecial(const char* s,
                  bool negative,
                  double* value,
                  const char** end) {
  if (MatchWord(s, "inf")) {
    s += 3;
    if (MatchWord(s, "inity"))
      s += 5;
    *value = Signed(negative, std::numeric_limits<double>::infinity());
    *end = s;
    return true;
  }
  if (!MatchWord(s, "nan"))
    return false;
  s += 3;
  uint64_t payload = 0;
  if (*s == '(') {
    const char* p = s + 1;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexValue(p[2]) >= 0)
      p += 2;
    uint64_t v = 0;
    int h;
    while ((h = HexValue(*p)) >= 0) {
      v = (v << 4) | static_cast<uint64_t>(h);
      ++p;
    }
    if (*p == ')') {
      payload = v;
      s = p + 1;
    }
  }
  // Always a quiet NaN: a payload never turns it into an infinity or a
  // signalling NaN.
  uint64_t bits = kExpMask | kQuietNaNBit | (payload & (kQuietNaNBit - 1));
  if (negative)
    bits |= kSignBit;
  *value = BitsToDouble(bits);
  *end = s;
  return true;
}

// ---------------------------------------------------------------------------
// Double to shortest decimal digits.

// 5^0 .. 5^55: every power of five below 2^128.
constexpr int kMaxPow5U128 = 55;
struct Pow5Table {
  constexpr Pow5Table() : v() {
    uint128 p = 1;
    for (int i = 0; i <= kMaxPow5U128; ++i, p *= 5)
      v[i] = p;
  }
  uint128 v[kMaxPow5U128 + 1];
};
constexpr Pow5Table kPow5U128;

// A non-negative native integer (64 or 128 bits) for the digit generation
// of doubles whose scaled values fit.
template <typename T>
struct Native {
  T v;

  // f * 2^shift * 5^pow5.
  static Native Make(uint64_t f, int shift, int pow5, int bits) {
    return Native{(T{f} << shift) * static_cast<T>(kPow5U128.v[pow5])};
  }
  // p * f * 2^shift.
  static Native Scaled(const Native& p, uint64_t f, int shift, int bits) {
    return Native{(p.v * f) << shift};
  }
  void ShiftLeft(int n) { v <<= n; }
  static int NormalizingShift(const Native& s) { return 0; }
  void MulAdd(uint32_t m, uint32_t a) { v = v * m + a; }
  uint32_t DivRem(const Native& s) {
    uint32_t q = static_cast<uint32_t>(v / s.v);
    v -= s.v * q;
    return q;
  }
  static int Compare(const Native& a, const Native& b) {
    return a.v < b.v ? -1 : (a.v > b.v ? 1 : 0);
  }
  static int CompareSum(const Native& a, const Native& b, const Native& c) {
    return Compare(Native{a.v + b.v}, c);
  }
  static int CompareDouble(const Native& a, const Native& c) {
    return Compare(Native{a.v << 1}, c);
  }
};

struct Large {
  Big v;

  // f * 2^shift * 5^pow5, with room for `bits` bits.
  static Large Make(uint64_t f, int shift, int pow5, int bits) {
    Large n{Big(f, bits / 32 + 2)};
    n.v.MulPow5(pow5);
    n.v.ShiftLeft(shift);
    return n;
  }
  // p * f * 2^shift.
  static Large Scaled(const Large& p, uint64_t f, int shift, int bits) {
    Large n{Big(0, bits / 32 + 2)};
    n.v.AssignShifted(p.v, shift, 2);
    n.v.MulU64(f);
    return n;
  }
  void ShiftLeft(int n) { v.ShiftLeft(n); }
  // Puts the top of s at bit 27 of its word: 10 * s then has no more words
  // than s, and the quotient estimate of DivRem is off by at most 2.
  static int NormalizingShift(const Large& s) {
    return (28 - s.v.BitLength() % 32 + 32) % 32;
  }
  void MulAdd(uint32_t m, uint32_t a) { v.MulAdd(m, a); }
  uint32_t DivRem(const Large& s) { return v.DivRem(s.v); }
  static int Compare(const Large& a, const Large& b) {
    return Big::Compare(a.v, b.v);
  }
  static int CompareSum(const Large& a, const Large& b, const Large& c) {
    return Big::CompareSum(a.v, b.v, c.v);
  }
  static int CompareDouble(const Large& a, const Large& c) {
    return Big::CompareDouble(a.v, c.v);
  }
};

// The double f * 2^e and its rounding boundaries as exact fractions scaled
// by 10^-k: value r/s, distance to the upper boundary m_plus/s and to the
// lower one m_minus/s, each a power of five times a power of two (f times
// that for r).
struct Scaled {
  uint64_t f;
  int r_shift, s_shift, m_plus_shift, m_minus_shift;
  int r_pow5, s_pow5;  // m_plus and m_minus share r's power of five.
};

// Generates digits of r/s (0.DIGITS x 10^k) until they identify the double,
// choosing the nearer last digit (ties to even). `inclusive`: the boundaries
// themselves read back as the double.
template <typename Num>
int GenerateDigits(const Scaled& sc,
                   int k,
                   bool inclusive,
                   char* out,
                   int* decpt) {
  // Sized for the largest value in the loop, about 10 * s, and a shift.
  const int bits = sc.s_shift + (sc.s_pow5 * 233 + 99) / 100 + 40;
  Num s = Num::Make(1, sc.s_shift, sc.s_pow5, bits);
  // r and the boundaries share one power of five.
  Num m_plus = Num::Make(1, 0, sc.r_pow5, bits);
  Num r = Num::Scaled(m_plus, sc.f, sc.r_shift, bits);
  // The boundaries are mostly at the same distance: share them then.
  const bool same = sc.m_plus_shift == sc.m_minus_shift;
  Num m_minus_storage;
  if (!same)
    m_minus_storage = Num::Scaled(m_plus, 1, sc.m_minus_shift, bits);
  Num& m_minus = same ? m_plus : m_minus_storage;
  m_plus.ShiftLeft(sc.m_plus_shift);
  // A common factor that helps the digit division.
  int normalize = Num::NormalizingShift(s);
  if (normalize) {
    s.ShiftLeft(normalize);
    r.ShiftLeft(normalize);
    m_plus.ShiftLeft(normalize);
    if (!same)
      m_minus.ShiftLeft(normalize);
  }
  // The estimate of k may be one too small.
  const int high = inclusive ? 0 : 1;
  while (Num::CompareSum(r, m_plus, s) >= high) {
    s.MulAdd(10, 0);
    ++k;
  }
  *decpt = k;
  int n = 0;
  for (;;) {
    r.MulAdd(10, 0);
    m_plus.MulAdd(10, 0);
    if (!same)
      m_minus.MulAdd(10, 0);
    uint32_t digit = r.DivRem(s);
    DCHECK(digit <= 9);
    int low_cmp = Num::Compare(r, m_minus);
    bool low = inclusive ? low_cmp <= 0 : low_cmp < 0;
    bool up = Num::CompareSum(r, m_plus, s) >= high;
    if (!low && !up) {
      out[n++] = static_cast<char>('0' + digit);
      DCHECK(n < kMaxShortestDigits + 2);
      continue;
    }
    if (low && up) {
      int c = Num::CompareDouble(r, s);
      if (c > 0 || (c == 0 && (digit & 1)))
        ++digit;
    } else if (up) {
      ++digit;
    }
    DCHECK(digit <= 9);
    out[n++] = static_cast<char>('0' + digit);
    break;
  }
  while (n > 1 && out[n - 1] == '0')
    --n;
  return n;
}

// Shortest digits of a positive finite double into `out` (at least 20
// bytes, not terminated); returns their count.
int ShortestDigits(uint64_t bits, char* out, int* decpt) {
  int biased = static_cast<int>(bits >> 52);
  uint64_t f = bits & kFracMask;
  int e = kMinExp2;
  if (biased) {
    f |= kHiddenBit;
    e = biased - kExpBias;
  }

  // Integers below 2^53: their own digits.
  if (e <= 0 && e >= -52 && (f & ((uint64_t{1} << -e) - 1)) == 0) {
    uint64_t v = f >> -e;
    char tmp[20];
    int len = 0;
    while (v) {
      tmp[len++] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    *decpt = len;
    int n = 0;
    for (int i = len - 1; i >= 0; --i)
      out[n++] = tmp[i];
    while (n > 1 && out[n - 1] == '0')
      --n;
    return n;
  }

  // Estimate of the decimal exponent, never too large.
  int e_top = e + BitLength64(f) - 1;
  double estimate = e_top * 0.30102999566398119521 - 1e-10;
  int k = static_cast<int>(estimate);
  if (k < estimate)
    ++k;

  // v = r/s with r = 2f * 2^e, s = 2, boundaries at (r +- 2^e)/s; below a
  // power of two the next double down is nearer: everything doubled, the
  // lower boundary not. Then scaled by 10^-k = 5^-k * 2^-k.
  bool lower_closer = f == kHiddenBit && biased > 1;
  int extra = lower_closer ? 1 : 0;
  Scaled sc;
  sc.f = f;
  sc.r_shift = e + 1 + extra;
  sc.s_shift = 1 + extra;
  sc.m_plus_shift = e + extra;
  sc.m_minus_shift = e;
  sc.r_pow5 = 0;
  sc.s_pow5 = 0;
  if (k >= 0) {
    sc.s_pow5 = k;
    sc.s_shift += k;
  } else {
    sc.r_pow5 = -k;
    sc.r_shift -= k;
    sc.m_plus_shift -= k;
    sc.m_minus_shift -= k;
  }
  // Common powers of two cancel.
  int common = std::min(std::min(sc.r_shift, sc.s_shift),
                        std::min(sc.m_plus_shift, sc.m_minus_shift));
  sc.r_shift -= common;
  sc.s_shift -= common;
  sc.m_plus_shift -= common;
  sc.m_minus_shift -= common;

  // Native integers do when s stays 8 bits below their width: the fix-up of
  // k multiplies s by 10 at most once, and in each step r and m_plus stay
  // below 10 * s, their sum below 11 * s.
  bool inclusive = (f & 1) == 0;
  int s_bits = sc.s_shift + 1 + (sc.s_pow5 * 2322 + 999) / 1000;
  if (s_bits <= 56 && sc.r_pow5 <= 27)
    return GenerateDigits<Native<uint64_t>>(sc, k, inclusive, out, decpt);
  if (s_bits <= 120 && sc.r_pow5 <= kMaxPow5U128)
    return GenerateDigits<Native<uint128>>(sc, k, inclusive, out, decpt);
  return GenerateDigits<Large>(sc, k, inclusive, out, decpt);
}

// Digits of dtoa() for any double into `out` (at least 20 bytes,
// terminated); returns their count.
int DtoaInto(double d, char* out, int* decpt, int* sign) {
  uint64_t bits = DoubleBits(d);
  *sign = (bits & kSignBit) ? 1 : 0;
  bits &= ~kSignBit;
  const char* special = nullptr;
  if ((bits & kExpMask) == kExpMask)
    special = (bits & kFracMask) ? "NaN" : "Infinity";
  else if (bits == 0)
    special = "0";
  if (special) {
    *decpt = bits == 0 ? 1 : kSpecialDecpt;
    int n = static_cast<int>(strlen(special));
    memcpy(out, special, n + 1);
    return n;
  }
  int n = ShortestDigits(bits, out, decpt);
  out[n] = '\0';
  return n;
}

// A dtoa() result lives in a Bigint: its size class in the first word, the
// text after it.
char* AllocResult(int length) {
  int words = 1 + (length + 1 + 3) / 4;
  int k = SizeClassFor(words);
  Bigint* b = Balloc(k);
  b->x[0] = static_cast<uint32_t>(k);
  return reinterpret_cast<char*>(&b->x[1]);
}

}  // namespace

double strtod(const char* s00, char** endptr) {
  const char* end = s00;
  double value = 0;
  if (s00) {
    const char* s = s00;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
      ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') {
      negative = *s == '-';
      ++s;
    }

    // Digits with at most one '.', which needs a digit on one side.
    Digits digits = {nullptr, 0, 0};
    int64_t index = 0;      // Digits seen, without the '.'.
    int64_t first_nz = -1;  // Index of the first non-zero digit.
    int64_t last_nz = -1;   // Index of the last non-zero digit.
    const char* p = s;
    auto scan_digits = [&]() {
      for (; IsDigit(*p); ++p, ++index) {
        if (*p == '0')
          continue;
        if (first_nz < 0) {
          first_nz = index;
          digits.first = p;
        }
        last_nz = index;
      }
    };
    scan_digits();
    const int64_t int_len = index;
    if (*p == '.' && (index > 0 || IsDigit(p[1]))) {
      ++p;
      scan_digits();
    }

    if (index == 0) {
      // Sets the value and the end only for a word it knows.
      ParseSpecial(s, negative, &value, &end);
    } else {
      // Exponent, read only when digits follow.
      int64_t exponent = 0;
      if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool exp_negative = false;
        if (*q == '+' || *q == '-') {
          exp_negative = *q == '-';
          ++q;
        }
        if (IsDigit(*q)) {
          while (IsDigit(*q)) {
            if (exponent < kExponentClamp)
              exponent = exponent * 10 + (*q - '0');
            ++q;
          }
          p = q;
          if (exp_negative)
            exponent = -exponent;
        }
      }
      end = p;
      if (!digits.first) {
        value = Signed(negative, 0.0);
      } else {
        digits.count = last_nz - first_nz + 1;
        digits.exp10 = int_len - 1 - last_nz + exponent;
        value = DigitsToDouble(digits, negative);
      }
    }
  }
  if (endptr)
    *endptr = const_cast<char*>(end);
  return value;
}

char* dtoa(double d, int mode, int ndigits, int* decpt, int* sign, char** rve) {
  char digits[kMaxShortestDigits + 8];
  int unused_decpt;
  int unused_sign;
  int n = DtoaInto(d, digits, decpt ? decpt : &unused_decpt,
                   sign ? sign : &unused_sign);
  char* result = AllocResult(n);
  memcpy(result, digits, n + 1);
  if (rve)
    *rve = result + n;
  return result;
}

void freedtoa(char* s) {
  if (!s)
    return;
  uint32_t* first = reinterpret_cast<uint32_t*>(s) - 1;
  Bigint* b = reinterpret_cast<Bigint*>(reinterpret_cast<char*>(first) -
                                        offsetof(Bigint, x));
  b->k = static_cast<int>(*first);
  b->maxwds = 1 << b->k;
  Bfree(b);
}

char* g_fmt(char* buffer, double x) {
  char digits[kMaxShortestDigits + 8];
  int decpt;
  int sign;
  int nd = DtoaInto(x, digits, &decpt, &sign);
  char* b = buffer;
  if (sign)
    *b++ = '-';
  if (decpt == kSpecialDecpt) {
    memcpy(b, digits, nd + 1);
    return buffer;
  }
  if (decpt <= -4 || decpt > nd + 5) {
    *b++ = digits[0];
    if (nd > 1) {
      *b++ = '.';
      memcpy(b, digits + 1, nd - 1);
      b += nd - 1;
    }
    *b++ = 'e';
    int exponent = decpt - 1;
    if (exponent < 0) {
      *b++ = '-';
      exponent = -exponent;
    } else {
      *b++ = '+';
    }
    if (exponent >= 100)
      *b++ = static_cast<char>('0' + exponent / 100);
    *b++ = static_cast<char>('0' + exponent / 10 % 10);
    *b++ = static_cast<char>('0' + exponent % 10);
  } else if (decpt <= 0) {
    *b++ = '.';
    for (int i = decpt; i < 0; ++i)
      *b++ = '0';
    memcpy(b, digits, nd);
    b += nd;
  } else {
    for (int i = 0; i < nd; ++i) {
      if (i == decpt)
        *b++ = '.';
      *b++ = digits[i];
    }
    for (int i = nd; i < decpt; ++i)
      *b++ = '0';
  }
  *b = '\0';
  return buffer;
}

}  // namespace fpconv
