// The arithmetic behind the byte counts' texts (number_text.h): a small
// binary floating point with 64-bit significands, the precision of the x87
// extended format, done in integers so that byte counts format the same on
// every CPU.  Every operation rounds to nearest, ties to even.  The exponent
// range is that of an int32: nothing a double can reach overflows.
#ifndef TALLIX_BULLETIN_NUMBER_TEXT_EXTENDED_H_
#define TALLIX_BULLETIN_NUMBER_TEXT_EXTENDED_H_

#include <cstdint>

namespace tallix {

// The value significand × 2^exponent.  A non-zero significand has its top
// bit set.
struct Extended {
  uint64_t significand = 0;
  int32_t exponent = 0;

  // Exact.  |x| must be finite.
  static Extended FromDouble(double x);
  static Extended FromWhole(uint64_t n);
  // 10^n for n = 8 × 2^j, j = 0..5 (10^8 to 10^256), rounded to 64 bits.
  static Extended PowerOfTenFactor(int j);

  // The binary exponent e of a non-zero value: 2^e <= value < 2^(e+1).
  int32_t BinaryExponent() const { return exponent + 63; }
};

Extended Multiply(Extended a, Extended b);
// b must not be zero.
Extended Divide(Extended a, Extended b);
// The nearest whole number; the value must be below 2^64.
uint64_t RoundToWhole(Extended a);

namespace internal {
// The portable quotient of Divide, used where the compiler has no 128-bit
// integer; exposed so that it is tested everywhere.
uint64_t QuotientBitsByShifts(uint64_t a, uint64_t b, int* steps, uint64_t* remainder);
}  // namespace internal

}  // namespace tallix

#endif  // TALLIX_BULLETIN_NUMBER_TEXT_EXTENDED_H_
