#include "base/strings/fpconv.h"

#include <errno.h>
#include <float.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace {

uint64_t Bits(double d) {
  uint64_t b;
  memcpy(&b, &d, sizeof(b));
  return b;
}

double FromBits(uint64_t b) {
  double d;
  memcpy(&d, &b, sizeof(d));
  return d;
}

std::string Fmt(double d) {
  char buffer[32];
  return fpconv::g_fmt(buffer, d);
}

// Reads `text`; reports the result, the number of characters read and errno.
struct ReadResult {
  double value;
  ptrdiff_t consumed;
  int error;
};

ReadResult Read(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  double v = fpconv::strtod(text.c_str(), &end);
  ReadResult r = {v, end - text.c_str(), errno};
  return r;
}

// Exact decimal text of m * 2^exp2, written without an exponent.
std::string ExactDecimal(uint64_t m, int exp2) {
  std::vector<int> digits;  // Least significant first.
  for (; m; m /= 10)
    digits.push_back(static_cast<int>(m % 10));
  if (digits.empty())
    digits.push_back(0);
  int factor = exp2 >= 0 ? 2 : 5;
  for (int i = 0; i < (exp2 >= 0 ? exp2 : -exp2); ++i) {
    int carry = 0;
    for (int& d : digits) {
      int v = d * factor + carry;
      d = v % 10;
      carry = v / 10;
    }
    for (; carry; carry /= 10)
      digits.push_back(carry % 10);
  }
  // With exp2 < 0 the value is m * 5^-exp2 / 10^-exp2.
  int frac = exp2 < 0 ? -exp2 : 0;
  while (static_cast<int>(digits.size()) <= frac)
    digits.push_back(0);
  std::string text;
  for (int i = static_cast<int>(digits.size()) - 1; i >= 0; --i) {
    if (i == frac - 1)
      text += '.';
    text += static_cast<char>('0' + digits[i]);
  }
  return text;
}

// Subtracts one unit of the last digit from a decimal text without sign.
std::string DecrementLastDigit(std::string text) {
  for (int i = static_cast<int>(text.size()) - 1; i >= 0; --i) {
    if (text[i] == '.')
      continue;
    if (text[i] != '0') {
      --text[i];
      break;
    }
    text[i] = '9';
  }
  return text;
}

// Splits a positive finite double into m * 2^exp2.
void Decompose(double d, uint64_t* m, int* exp2) {
  uint64_t b = Bits(d);
  int biased = static_cast<int>(b >> 52);
  *m = b & ((uint64_t{1} << 52) - 1);
  *exp2 = -1074;
  if (biased) {
    *m |= uint64_t{1} << 52;
    *exp2 = biased - 1075;
  }
}

TEST(FpconvTest, GFmtLayouts) {
  const double kDenormMin = std::numeric_limits<double>::denorm_min();
  const struct {
    double value;
    const char* text;
  } kCases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, ".1"},
      {0.5, ".5"},
      {-2.5, "-2.5"},
      {1.0, "1"},
      {100.0, "100"},
      {1234.5, "1234.5"},
      {123456.0, "123456"},
      {1e5, "100000"},
      {1e6, "1e+06"},
      {1.5e6, "1500000"},
      {1e21, "1e+21"},
      {1e22, "1e+22"},
      {1e300, "1e+300"},
      {1e-3, ".001"},
      {1e-4, ".0001"},
      {1.25e-4, ".000125"},
      {1e-5, "1e-05"},
      {1e-7, "1e-07"},
      {1.5e-10, "1.5e-10"},
      {-1.5e-300, "-1.5e-300"},
      {0.1 + 0.2, ".30000000000000004"},
      {1.0 / 3.0, ".3333333333333333"},
      {2.0 / 3.0, ".6666666666666666"},
      {9007199254740992.0, "9007199254740992"},
      {9223372036854775808.0, "9223372036854776000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e23, "1e+23"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {-DBL_MAX, "-1.7976931348623157e+308"},
      {DBL_MIN, "2.2250738585072014e-308"},
      {kDenormMin, "5e-324"},
      {FromBits(0x000FFFFFFFFFFFFFull), "2.225073858507201e-308"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {FromBits(0xFFF8000000000000ull), "-NaN"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.text, Fmt(c.value)) << Bits(c.value);
}

TEST(FpconvTest, DtoaDigitsAndSpecials) {
  const struct {
    double value;
    const char* digits;
    int decpt;
    int sign;
  } kCases[] = {
      {0.0, "0", 1, 0},
      {-0.0, "0", 1, 1},
      {1.0, "1", 1, 0},
      {-1200.0, "12", 4, 1},
      {0.015625, "15625", -1, 0},
      {5e-324, "5", -323, 0},
      {DBL_MAX, "17976931348623157", 309, 0},
      {std::numeric_limits<double>::infinity(), "Infinity", 9999, 0},
      {-std::numeric_limits<double>::infinity(), "Infinity", 9999, 1},
      {std::numeric_limits<double>::quiet_NaN(), "NaN", 9999, 0},
  };
  for (const auto& c : kCases) {
    int decpt = 0;
    int sign = -1;
    char* end = nullptr;
    // Only the shortest form exists: the mode is ignored.
    char* s = fpconv::dtoa(c.value, 2, 5, &decpt, &sign, &end);
    ASSERT_TRUE(s);
    EXPECT_STREQ(c.digits, s);
    EXPECT_EQ(c.decpt, decpt) << c.digits;
    EXPECT_EQ(c.sign, sign) << c.digits;
    EXPECT_EQ(s + strlen(c.digits), end);
    fpconv::freedtoa(s);
  }
  fpconv::freedtoa(nullptr);
}

TEST(FpconvTest, StrtodSyntax) {
  const double kInf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    double value;
    ptrdiff_t consumed;
  } kCases[] = {
      {" 12.5e1x", 125, 7},
      {"\t\n\v\f\r 7", 7, 7},
      {"+1.5", 1.5, 4},
      {"-.5e-1", -0.05, 6},
      {"5.", 5, 2},
      {".5", 0.5, 2},
      {"00012", 12, 5},
      {"1,5", 1, 1},
      {"1e", 1, 1},
      {"1e+", 1, 1},
      {"1E-2", 0.01, 4},
      {"1e+x", 1, 1},
      {"0x1p3", 0, 1},
      {"1.2.3", 1.2, 3},
      {"0.000", 0, 5},
      {"1e0000000000000000000002", 100, 24},
      {"0.0000000000000000000000000000001e31", 1, 36},
      {"100000000000000000000000000000e-28", 10, 34},
      {"INF", kInf, 3},
      {"-Infinity", -kInf, 9},
      {"infinit", kInf, 3},
      {"iNfInItYz", kInf, 8},
      // Nothing to read: zero, and the end at the start.
      {"", 0, 0},
      {"+", 0, 0},
      {"-", 0, 0},
      {".", 0, 0},
      {"-.e5", 0, 0},
      {"e5", 0, 0},
      {"in", 0, 0},
      {"\xA0"
       "1",
       0, 0},
      {"0x", 0, 1},
  };
  for (const auto& c : kCases) {
    ReadResult r = Read(c.text);
    EXPECT_EQ(Bits(c.value), Bits(r.value)) << c.text;
    EXPECT_EQ(c.consumed, r.consumed) << c.text;
    EXPECT_EQ(0, r.error) << c.text;
  }

  // The sign of zero is kept.
  EXPECT_TRUE(std::signbit(Read("-0").value));
  EXPECT_TRUE(std::signbit(Read("-0.000e5").value));
  EXPECT_FALSE(std::signbit(Read("-").value));

  // A null end pointer and null text are accepted.
  EXPECT_EQ(2.5, fpconv::strtod("2.5", nullptr));
  char* end = reinterpret_cast<char*>(1);
  EXPECT_EQ(0.0, fpconv::strtod(nullptr, &end));
  EXPECT_EQ(nullptr, end);
}

TEST(FpconvTest, StrtodNaN) {
  const struct {
    const char* text;
    ptrdiff_t consumed;
    uint64_t bits;
  } kCases[] = {
      {"nan", 3, 0x7FF8000000000000ull},
      {"NaN", 3, 0x7FF8000000000000ull},
      {"-nan", 4, 0xFFF8000000000000ull},
      {"nan()", 5, 0x7FF8000000000000ull},
      {"nan(1f)", 7, 0x7FF800000000001Full},
      {"NAN(0x12aB)", 11, 0x7FF80000000012ABull},
      // The payload never clears the quiet bit or makes an infinity.
      {"nan(0)", 6, 0x7FF8000000000000ull},
      {"nan(fffffffffffffffff)", 22, 0x7FFFFFFFFFFFFFFFull},
      // An invalid payload is not read.
      {"nan(zz)", 3, 0x7FF8000000000000ull},
      {"nan(12", 3, 0x7FF8000000000000ull},
  };
  for (const auto& c : kCases) {
    ReadResult r = Read(c.text);
    EXPECT_EQ(c.bits, Bits(r.value)) << c.text;
    EXPECT_EQ(c.consumed, r.consumed) << c.text;
  }
}

TEST(FpconvTest, StrtodRange) {
  const double kInf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    double value;
    int error;
  } kCases[] = {
      {"1e400", kInf, ERANGE},
      {"-1e400", -kInf, ERANGE},
      {"1.7976931348623159e308", kInf, ERANGE},
      {"1e99999999999999999999", kInf, ERANGE},
      {"1e-400", 0.0, ERANGE},
      {"-1e-400", -0.0, ERANGE},
      {"2.4703282292062327e-324", 0.0, ERANGE},
      {"1e-99999999999999999999", 0.0, ERANGE},
      // Zero itself is no underflow, whatever its exponent.
      {"0e999999999", 0.0, 0},
      {"-0e-999999999", -0.0, 0},
      // Subnormal results are no underflow.
      {"2.4703282292062328e-324", 5e-324, 0},
      {"1e-310", 1e-310, 0},
      {"1.7976931348623158e308", DBL_MAX, 0},
  };
  for (const auto& c : kCases) {
    ReadResult r = Read(c.text);
    EXPECT_EQ(Bits(c.value), Bits(r.value)) << c.text;
    EXPECT_EQ(static_cast<ptrdiff_t>(strlen(c.text)), r.consumed) << c.text;
    EXPECT_EQ(c.error, r.error) << c.text;
  }
  // errno is left alone when nothing goes out of range.
  errno = EDOM;
  fpconv::strtod("1.5", nullptr);
  EXPECT_EQ(EDOM, errno);
}

TEST(FpconvTest, StrtodHardCases) {
  const struct {
    const char* text;
    uint64_t bits;
  } kCases[] = {
      {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFFull},
      {"2.2250738585072012e-308", 0x0010000000000000ull},
      {"2.225073858507201136057409796709131975934819546351645648e-308",
       0x000FFFFFFFFFFFFFull},
      {"4.9406564584124654e-324", 0x0000000000000001ull},
      {"3e-324", 0x0000000000000001ull},
      {"4.35679207e-318", 0x00000000000D74A1ull},
      {"2.5e-320", 0x00000000000013C4ull},
      {"7.038531e-26", 0x3AB5C87FB0000000ull},
      {"1.9156918820264798e-56", 0x345E0FFED391517Eull},
      {"5.708990770823839524233143877797980545530986749e-308",
       0x002486A9B520B1EEull},
      {"1.2345678901234567890123456789e-300", 0x01AA74FE1C1E8908ull},
      {"9.5e-5", 0x3F18E757928E0C9Eull},
      {"0.1", 0x3FB999999999999Aull},
      {"0.3", 0x3FD3333333333333ull},
      {"1.448997445238699", 0x3FF72F17F1F49AADull},
      {"3.0540412e5", 0x4112A3F07AE147AEull},
      // Halfway between 1 and the next double, and just either side.
      {"1.00000000000000011102230246251565404236316680908203125",
       0x3FF0000000000000ull},
      {"1.00000000000000011102230246251565404236316680908203124",
       0x3FF0000000000000ull},
      {"1.00000000000000011102230246251565404236316680908203126",
       0x3FF0000000000001ull},
      {"9007199254740993", 0x4340000000000000ull},
      {"9007199254740995", 0x4340000000000002ull},
      {"6.9294956446009195e15", 0x43389E56EE5E7A58ull},
      {"1e23", 0x44B52D02C7E14AF6ull},
      {"123456789012345678901234567890", 0x45F8EE90FF6C373Eull},
      {"8.98846567431158e307", 0x7FE0000000000000ull},
      {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFFull},
  };
  for (const auto& c : kCases) {
    ReadResult r = Read(c.text);
    EXPECT_EQ(c.bits, Bits(r.value)) << c.text;
    EXPECT_EQ(static_cast<ptrdiff_t>(strlen(c.text)), r.consumed) << c.text;
    EXPECT_EQ(0, r.error) << c.text;
  }
}

// Exact midpoints between neighbouring doubles, hundreds of digits long, read
// as the even neighbour; a trace above or below decides.
TEST(FpconvTest, StrtodExactMidpoints) {
  std::vector<double> lows = {5e-324,
                              1e-320,
                              FromBits(0x000FFFFFFFFFFFFFull),
                              DBL_MIN,
                              1.0,
                              0.1,
                              9007199254740992.0,
                              1e300,
                              std::nextafter(DBL_MAX, 0.0)};
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 150; ++i) {
    uint64_t b = random() & 0x7FFFFFFFFFFFFFFFull;
    if ((b >> 52) >= 0x7FE)
      continue;
    lows.push_back(FromBits(b));
  }
  for (double low : lows) {
    double high = std::nextafter(low, DBL_MAX);
    uint64_t m;
    int exp2;
    Decompose(low, &m, &exp2);
    // (2m + 1) * 2^(exp2 - 1) is the midpoint, also across a binade.
    std::string mid = ExactDecimal(2 * m + 1, exp2 - 1);
    double even = (Bits(low) & 1) ? high : low;
    EXPECT_EQ(Bits(even), Bits(Read(mid).value)) << mid;
    std::string above = mid + (mid.find('.') == std::string::npos ? ".0" : "") +
                        std::string(40, '0') + "1";
    EXPECT_EQ(Bits(high), Bits(Read(above).value)) << above;
    std::string below = DecrementLastDigit(mid) +
                        (mid.find('.') == std::string::npos ? "." : "") +
                        "9999999999";
    EXPECT_EQ(Bits(low), Bits(Read(below).value)) << below;
    EXPECT_EQ(Bits(low), Bits(Read("-" + below).value) & ~(uint64_t{1} << 63));
  }
}

TEST(FpconvTest, StrtodLongInputs) {
  // Half the least subnormal rounds to zero; anything above it, however far
  // down the digits, to the least subnormal.
  std::string half = ExactDecimal(1, -1075);
  ReadResult r = Read(half);
  EXPECT_EQ(0u, Bits(r.value));
  EXPECT_EQ(ERANGE, r.error);
  r = Read(half + "1");
  EXPECT_EQ(1u, Bits(r.value));
  EXPECT_EQ(0, r.error);
  EXPECT_EQ(static_cast<ptrdiff_t>(half.size() + 1), r.consumed);

  // The overflow threshold 2^1024 - 2^970 itself rounds up.
  std::string limit = ExactDecimal((uint64_t{1} << 54) - 1, 970);
  r = Read(limit);
  EXPECT_EQ(std::numeric_limits<double>::infinity(), r.value);
  EXPECT_EQ(ERANGE, r.error);
  r = Read(DecrementLastDigit(limit) + ".999999999999999999999");
  EXPECT_EQ(DBL_MAX, r.value);
  EXPECT_EQ(0, r.error);

  // Digits after a very long run of zeros still count.
  std::string zeros(100000, '0');
  EXPECT_EQ(9007199254740994.0, Read("9007199254740993." + zeros + "1").value);
  EXPECT_EQ(9007199254740992.0, Read("9007199254740993." + zeros).value);
  EXPECT_EQ(1.0, Read("0." + zeros + "1e100001").value);
  EXPECT_EQ(1.0, Read("1" + zeros + "e-100000").value);

  // A million significant digits are read quickly and correctly.
  std::string many(1000000, '3');
  r = Read("." + many);
  EXPECT_EQ(1.0 / 3.0, r.value);
  EXPECT_EQ(static_cast<ptrdiff_t>(many.size() + 1), r.consumed);
}

// The L-digit decimals nearest to x: the C runtime's correctly rounded
// printf gives the nearest one c; c - 1 and c + 1 units in the last place
// are the others that can fall within x's rounding interval. Each is
// returned as its digits (without sign) and a text that strtod reads.
struct Candidate {
  std::string digits;
  std::string text;
};

std::vector<Candidate> NearestDecimals(double x, int length) {
  char crt[64];
  snprintf(crt, sizeof(crt), "%.*e", length - 1, std::fabs(x));
  std::string mantissa;
  const char* p = crt;
  for (; *p != 'e'; ++p) {
    if (*p != '.')
      mantissa += *p;
  }
  int exponent = atoi(p + 1) - (length - 1);
  std::vector<Candidate> result;
  for (int delta = -1; delta <= 1; ++delta) {
    std::string m = mantissa;
    for (int i = static_cast<int>(m.size()) - 1; delta && i >= 0; --i) {
      int d = m[i] - '0' + delta;
      if (d >= 0 && d <= 9) {
        m[i] = static_cast<char>('0' + d);
        break;
      }
      m[i] = delta > 0 ? '0' : '9';
      if (i == 0 && delta > 0)
        m.insert(m.begin(), '1');
    }
    std::string digits = m;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    while (!digits.empty() && digits.back() == '0')
      digits.pop_back();
    std::string text = (x < 0 ? "-" : "") + m + "e" + std::to_string(exponent);
    result.push_back({digits, text});
  }
  return result;
}

// g_fmt(x) reads back to x; no decimal with fewer digits does (checking
// one digit less suffices: a shorter one would also be one with trailing
// zeros); among the decimals of our length that do, ours is the nearest.
::testing::AssertionResult IsShortestRoundTrip(double x) {
  char buffer[32];
  fpconv::g_fmt(buffer, x);
  if (strlen(buffer) > 31)
    return ::testing::AssertionFailure() << "too long: " << buffer;
  char* end;
  double back = fpconv::strtod(buffer, &end);
  if (Bits(back) != Bits(x) || *end)
    return ::testing::AssertionFailure() << buffer << " reads back wrong";
  if (x == 0)
    return ::testing::AssertionSuccess();

  int decpt, sign;
  char* rve;
  char* digits = fpconv::dtoa(x, 0, 0, &decpt, &sign, &rve);
  std::string ours(digits, rve);
  fpconv::freedtoa(digits);
  int nd = static_cast<int>(ours.size());
  auto reads_back = [x](const Candidate& c) {
    return Bits(::strtod(c.text.c_str(), nullptr)) == Bits(x) &&
           Bits(fpconv::strtod(c.text.c_str(), nullptr)) == Bits(x);
  };
  if (nd > 1) {
    for (const Candidate& c : NearestDecimals(x, nd - 1)) {
      if (reads_back(c))
        return ::testing::AssertionFailure() << buffer << " vs " << c.text;
    }
  }
  std::vector<Candidate> same_length = NearestDecimals(x, nd);
  if (reads_back(same_length[1]) && same_length[1].digits != ours) {
    return ::testing::AssertionFailure()
           << buffer << " is not nearest: " << same_length[1].text;
  }
  return ::testing::AssertionSuccess();
}

// Random bit patterns over the whole range.
TEST(FpconvTest, RandomRoundTripIsShortest) {
  std::mt19937_64 random(1133);
  for (int i = 0; i < 200000; ++i) {
    double x = FromBits(random());
    if (std::isfinite(x)) {
      ASSERT_TRUE(IsShortestRoundTrip(x));
    }
  }
}

// Everyday magnitudes (about 1e-30 to 1e60), where the digits come from
// native integers of two widths.
TEST(FpconvTest, RandomModerateRoundTripIsShortest) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    uint64_t exponent = 923 + random() % 300;
    uint64_t b = (exponent << 52) | (random() & ((uint64_t{1} << 52) - 1));
    ASSERT_TRUE(IsShortestRoundTrip(FromBits(b)));
  }
}

// Below a power of two the next double down is nearer: every power of two
// and its neighbours, subnormal to DBL_MAX.
TEST(FpconvTest, PowersOfTwoRoundTripAreShortest) {
  for (int e = -1074; e <= 1023; ++e) {
    double p = std::ldexp(1.0, e);
    ASSERT_TRUE(IsShortestRoundTrip(p)) << e;
    ASSERT_TRUE(IsShortestRoundTrip(std::nextafter(p, 0.0))) << e;
    ASSERT_TRUE(IsShortestRoundTrip(std::nextafter(p, DBL_MAX))) << e;
  }
}

// Random decimal texts of up to 25 digits across the whole range read as the
// C runtime reads them.
TEST(FpconvTest, RandomDecimalsMatchRuntime) {
  std::mt19937_64 random(27);
  for (int i = 0; i < 50000; ++i) {
    int nd = 1 + static_cast<int>(random() % 25);
    std::string text;
    for (int j = 0; j < nd; ++j)
      text += static_cast<char>('0' + random() % 10);
    text += "e" + std::to_string(static_cast<int>(random() % 680) - 340 - nd);
    errno = 0;
    double expected = ::strtod(text.c_str(), nullptr);
    ReadResult r = Read(text);
    ASSERT_EQ(Bits(expected), Bits(r.value)) << text;
    ASSERT_EQ(static_cast<ptrdiff_t>(text.size()), r.consumed);
  }
}

TEST(FpconvTest, ThreadsConvertConcurrently) {
  // Values whose conversions need big integers, both ways.
  const std::vector<std::string> texts = {
      "2.2250738585072011e-308", "1.7976931348623157e308",
      "4.9406564584124654e-324", "123456789012345678901234567890e250",
      "1.00000000000000011102230246251565404236316680908203125"};
  std::vector<uint64_t> expected;
  std::vector<std::string> formatted;
  for (const auto& t : texts) {
    expected.push_back(Bits(fpconv::strtod(t.c_str(), nullptr)));
    formatted.push_back(Fmt(FromBits(expected.back())));
  }
  std::vector<int> failures(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        size_t k = (i + t) % texts.size();
        if (Bits(fpconv::strtod(texts[k].c_str(), nullptr)) != expected[k])
          ++failures[t];
        if (Fmt(FromBits(expected[k])) != formatted[k])
          ++failures[t];
      }
    });
  }
  for (auto& th : threads)
    th.join();
  for (int f : failures)
    EXPECT_EQ(0, f);
}

}  // namespace
