/*
 * Checks the 64-bit floating point by its raw significands and exponents as well as by whole
 * values, so that an error in the last bit shows. Operands are built with FromWhole or FromDouble,
 * go through Multiply or Divide, and are read back directly or through RoundToWhole. The
 * comparisons with a 128-bit integer and with long double compile only on hosts that have those
 * formats.
 */
#include "bulletin/number_text_extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

namespace tallix {
namespace {

TEST(ExtendedTest, WholeNumbersRoundTrip) {
  for (uint64_t n : {1ull, 2ull, 3ull, 10ull, 1000000007ull, ~0ull}) {
    EXPECT_EQ(RoundToWhole(Extended::FromWhole(n)), n);
  }
  EXPECT_EQ(RoundToWhole(Extended::FromWhole(0)), 0u);
}

// 0.5 is 2^63 × 2^-64, the shift by exactly 64 that RoundToWhole handles apart; 0.49 and 1e-300
// have exponents below -64 and return 0 early.
TEST(ExtendedTest, RoundToWholeTiesToEven) {
  const struct {
    double x;
    uint64_t whole;
  } kCases[] = {
      {0.5, 0},  {1.5, 2},  {2.5, 2},    {3.5, 4},
      {0.49, 0}, {0.51, 1}, {1e-300, 0}, {4503599627370495.5, 4503599627370496}};
  for (const auto& c : kCases)
    EXPECT_EQ(RoundToWhole(Extended::FromDouble(c.x)), c.whole) << c.x;
}

TEST(ExtendedTest, MultiplyAndDivideRoundToNearestEven) {
  // 3 × (2^64 − 1) needs 66 bits; the two dropped bits are a quarter.
  Extended product = Multiply(Extended::FromWhole(~0ull), Extended::FromWhole(3));
  EXPECT_EQ(product.significand, 0xbfffffffffffffffull);
  EXPECT_EQ(product.exponent, 2);
  // 3 × (2^63 + 1) and 3 × (2^63 + 3) drop exactly a half: ties go to even.
  EXPECT_EQ(
      Multiply(Extended::FromWhole((1ull << 63) + 1), Extended::FromWhole(3)).significand,
      0xc000000000000002ull);
  // Before rounding, the kept bits above end in 1, odd, so that half goes up to 2; here they end
  // in 4, already even, so the half is dropped.
  EXPECT_EQ(
      Multiply(Extended::FromWhole((1ull << 63) + 3), Extended::FromWhole(3)).significand,
      0xc000000000000004ull);
  // 1/3 and 2/3 are 0xAAAA... with more than half behind: both round up.
  Extended third = Divide(Extended::FromWhole(1), Extended::FromWhole(3));
  EXPECT_EQ(third.significand, 0xaaaaaaaaaaaaaaabull);
  // 1 is held as 2^63 × 2^-63 and 3 as 0xc000000000000000 × 2^-62; the smaller dividend takes 64
  // steps, giving -63 + 62 - 64 = -65.
  EXPECT_EQ(third.exponent, -65);
  Extended two_thirds = Divide(Extended::FromWhole(2), Extended::FromWhole(3));
  EXPECT_EQ(two_thirds.significand, 0xaaaaaaaaaaaaaaabull);
  EXPECT_EQ(two_thirds.exponent, -64);
  // A quotient that fits 64 bits is exact.
  Extended half = Divide(Extended::FromWhole((1ull << 63) + 1), Extended::FromWhole(2));
  EXPECT_EQ(half.significand, (1ull << 63) + 1);
  EXPECT_EQ(half.exponent, -1);
  // Exact quotients stay exact.
  Extended ten = Divide(Extended::FromWhole(1000), Extended::FromWhole(100));
  EXPECT_EQ(RoundToWhole(ten), 10u);
}

TEST(ExtendedTest, PortableQuotientAgreesWithTheWideOne) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 100000; ++i) {
    // Setting the top bit makes both operands normalized, which keeps a / b between 1/2 and 2. The
    // fixed seed repeats the same pairs on every run.
    uint64_t a = random() | 1ull << 63, b = random() | 1ull << 63;
    int steps;
    uint64_t remainder;
    uint64_t quotient = internal::QuotientBitsByShifts(a, b, &steps, &remainder);
    ASSERT_EQ(steps, a >= b ? 63 : 64);
    // Divide does not shift the quotient afterwards, so its top bit must already be set.
    ASSERT_TRUE(quotient >> 63);
    ASSERT_LT(remainder, b);
#if defined(__SIZEOF_INT128__)
    unsigned __int128 dividend = static_cast<unsigned __int128>(a) << steps;
    ASSERT_EQ(quotient, static_cast<uint64_t>(dividend / b));
    ASSERT_EQ(remainder, static_cast<uint64_t>(dividend % b));
#endif
  }
}

TEST(ExtendedTest, SubnormalsAreNormalized) {
  Extended tiny = Extended::FromDouble(std::ldexp(1.0, -1074));
  EXPECT_EQ(tiny.significand, 1ull << 63);
  EXPECT_EQ(tiny.BinaryExponent(), -1074);
  EXPECT_EQ(Extended::FromDouble(DBL_MAX).BinaryExponent(), 1023);
}

#if LDBL_MANT_DIG == 64
TEST(ExtendedTest, PowerOfTenFactorsAreTheRoundedPowers) {
  const long double kPowers[] = {1e8L, 1e16L, 1e32L, 1e64L, 1e128L, 1e256L};
  for (int j = 0; j < 6; ++j) {
    Extended factor = Extended::PowerOfTenFactor(j);
    long double value =
        std::ldexp(static_cast<long double>(factor.significand), factor.exponent);
    // A 64-bit mantissa holds the significand exactly and ldexp only scales it, so equality here
    // compares every bit.
    EXPECT_EQ(value, kPowers[j]) << j;
  }
}
#endif

}  // namespace
}  // namespace tallix
