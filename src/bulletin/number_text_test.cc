#include "bulletin/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "testing/float_bits.h"

namespace tallix {
namespace {

TEST(IntTextTest, Table) {
  const struct {
    int64_t n;
    const char* text;
  } kCases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {-1, "-1"},
      {2147483647, "2147483647"},
      {-2147483648LL, "-2147483648"},
      {4294967296LL, "4294967296"},  // totals are 64-bit
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& c : kCases) EXPECT_EQ(IntText(c.n), c.text) << c.n;
}

TEST(BytesTextTest, Table) {
  const double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    const char* text;
  } kCases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {7, "7"},
      {1048576, "1048576"},
      {4294967296.0, "4294967296"},
      {123456789012345.0, "123456789012345"},
      {0.49, "0"},
      {0.5, "1"},
      {2.5, "3"},
      {1234.5, "1235"},
      {-0.3, "-0"},
      {-1234.5, "-1235"},
      {18446744073709551616.0, "18446744073709551600"},
      {1e35, "99999999999999996900000000000000000"},
      {1e36, " 1.00000000000000004E+0036"},
      {-1e36, "-1.00000000000000004E+0036"},
      {DBL_MAX, " 1.79769313486231571E+0308"},
      {FromBits(1), "0"},  // the smallest subnormal
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::signaling_NaN(), "NAN"},
      {kInf, "INF"},
      {-kInf, "-INF"},
      // Rounding carries out of the first digit, and more digits than 18.
      {9.5, "10"},
      {99.5, "100"},
      {0.9999, "1"},
      {-0.5, "-1"},
      {999999999999999999.0, "1000000000000000000"},  // the double is 10^18
      {123456789012345678901.0, "123456789012345684000"},
      {1e18, "1000000000000000000"},
      {999999999999999872.0, "999999999999999872"},  // largest double below 10^18
  };
  for (const auto& c : kCases) EXPECT_EQ(BytesText(c.x), c.text) << c.x;
}

TEST(BytesTextTest, EveryWholeNumberBelow10To18GivesItsDigits) {
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 200000; ++i) {
    // Whole numbers a double holds exactly: below 2^53, and larger ones with
    // their bits past the 53rd cleared.  The clearing is done on the integer,
    // so that the expected digits do not depend on the precision in which
    // the host converts (x87 extended on 32-bit x86).
    uint64_t n = random() >> (random() % 64);
    if (n >= 1000000000000000000ull) n %= 1000000000000000000ull;
    int width = 0;
    while (width < 64 && (n >> width) != 0) ++width;
    if (width > 53) n &= ~((uint64_t{1} << (width - 53)) - 1);
    double x = static_cast<double>(n);
    ASSERT_EQ(BytesText(x), std::to_string(n)) << n;
    ASSERT_EQ(BytesText(-x), (n == 0 ? "-0" : "-" + std::to_string(n)));
  }
}

TEST(BytesTextTest, TextIsAtMost37Characters) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    NumberText text = BytesText(FromBits(random()));
    ASSERT_GE(text.size(), 1u);
    ASSERT_LE(text.size(), 37u) << text;
  }
  EXPECT_EQ(BytesText(-9.99999999999999e35).size(), 37u);
}

// The reference: the same steps in the x87 extended format itself, where the
// host's long double is that format.
#if LDBL_MANT_DIG == 64
std::string ReferenceBytesText(double x) {
  if (std::isnan(x)) return "NAN";
  bool negative = std::signbit(x);
  if (std::isinf(x)) return negative ? "-INF" : "INF";
  std::string s;
  int d = 0;
  if (x != 0) {
    int e = std::ilogb(x);
    d = static_cast<int>(std::floor(e * 19728.0 / 65536.0));
    int k = std::abs(17 - d);
    static const long double kSmall[] = {1, 10, 100, 1000, 10000, 100000, 1e6L, 1e7L};
    static const long double kFactors[] = {1e8L, 1e16L, 1e32L, 1e64L, 1e128L, 1e256L};
    long double power = kSmall[k % 8];
    for (int j = 0, bits = k / 8; bits; ++j, bits >>= 1)
      if (bits & 1) power *= kFactors[j];
    long double v = std::fabs(static_cast<long double>(x));
    v = 17 - d >= 0 ? v * power : v / power;
    v = std::nearbyint(v);
    if (v >= 1e18L) {
      v = std::nearbyint(v / 10);
      ++d;
    }
    if (v >= 1e18L) {
      v = 1e17L;
      ++d;
    }
    char digits[32];
    std::snprintf(digits, sizeof digits, "%018llu", static_cast<unsigned long long>(v));
    s = digits;
    if (d >= 36) {
      char text[40];
      std::snprintf(text, sizeof text, "%c%c.%sE+%04d", negative ? '-' : ' ', s[0],
                    s.substr(1).c_str(), d);
      return text;
    }
  }
  int n = d + 1;
  if (n < 0) {
    s.clear();
  } else if (n < 18 && !s.empty()) {
    bool up = s[n] >= '5';
    s.resize(n);
    for (int i = n - 1; up && i >= 0; --i) {
      up = s[i] == '9';
      s[i] = up ? '0' : s[i] + 1;
    }
    if (up) {
      s = "1";
      ++d;
    }
  }
  std::string text = negative ? "-" : "";
  if (d < 0) return text + "0";
  for (int i = 0; i <= d; ++i) text += i < static_cast<int>(s.size()) ? s[i] : '0';
  return text;
}

TEST(BytesTextTest, AgreesWithX87OverAMillionDoubles) {
  std::mt19937_64 random(1994);
  auto check = [](double x) {
    ASSERT_EQ(BytesText(x), ReferenceBytesText(x)) << std::hexfloat << x;
  };
  for (int i = 0; i < 1000000; ++i) {
    switch (i % 4) {
      case 0:  // any bit pattern: every exponent, subnormals, NaNs
        check(FromBits(random()));
        break;
      case 1:  // whole numbers of every size
        check(std::ldexp(static_cast<double>(random() >> 11),
                         static_cast<int>(random() % 80) - 20));
        break;
      case 2:  // halves and near-halves
        check(static_cast<double>(random() % (1ull << 52)) + 0.5);
        break;
      default:  // subnormals
        check(FromBits(random() >> 12));
        break;
    }
  }
  // Neighbours of every power of ten, where the estimate of d is tightest.
  for (int p = -324; p <= 308; ++p) {
    double x = std::pow(10.0, p);
    for (int step = -4; step <= 4; ++step) {
      uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      check(FromBits(bits + step));
    }
  }
}
#endif

}  // namespace
}  // namespace tallix
