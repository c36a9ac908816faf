#include "bulletin/number_text_extended.h"

#include <cstring>

namespace tallix {
namespace {

constexpr uint64_t kTopBit = 1ull << 63;

int LeadingZeros(uint64_t n) {
  int count = 0;
  while ((n & kTopBit) == 0) {
    n <<= 1;
    ++count;
  }
  return count;
}

Extended Normalized(uint64_t significand, int32_t exponent) {
  if (significand == 0) return Extended{};
  int shift = LeadingZeros(significand);
  return Extended{significand << shift, exponent - shift};
}

// Rounds significand + fraction (fraction compared against half = 2^63) to
// nearest, ties to even; a carry out of the top bit renormalizes.
Extended RoundUpIf(uint64_t significand, int32_t exponent, bool up) {
  if (!up) return Extended{significand, exponent};
  if (++significand == 0) return Extended{kTopBit, exponent + 1};
  return Extended{significand, exponent};
}

// The 128-bit product of two 64-bit numbers, from 32-bit halves.
void MultiplyWide(uint64_t a, uint64_t b, uint64_t* high, uint64_t* low) {
  uint64_t a_lo = a & 0xffffffffu, a_hi = a >> 32;
  uint64_t b_lo = b & 0xffffffffu, b_hi = b >> 32;
  uint64_t lo_lo = a_lo * b_lo;
  uint64_t hi_lo = a_hi * b_lo;
  uint64_t lo_hi = a_lo * b_hi;
  uint64_t hi_hi = a_hi * b_hi;
  uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xffffffffu) + (lo_hi & 0xffffffffu);
  *low = (middle << 32) | (lo_lo & 0xffffffffu);
  *high = hi_hi + (hi_lo >> 32) + (lo_hi >> 32) + (middle >> 32);
}

}  // namespace

Extended Extended::FromDouble(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  uint64_t fraction = bits & ((1ull << 52) - 1);
  int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0) return Normalized(fraction, -1074);  // zero or subnormal
  return Normalized(fraction | 1ull << 52, biased - 1075);
}

Extended Extended::FromWhole(uint64_t n) { return Normalized(n, 0); }

Extended Extended::PowerOfTenFactor(int j) {
  // Each 10^n rounded to a 64-bit significand (10^8 and 10^16 are exact).
  static constexpr Extended kFactors[] = {
      {0xbebc200000000000ull, -37}, {0x8e1bc9bf04000000ull, -10},
      {0x9dc5ada82b70b59eull, 43},  {0xc2781f49ffcfa6d5ull, 149},
      {0x93ba47c980e98ce0ull, 362}, {0xaa7eebfb9df9de8eull, 787},
  };
  return kFactors[j];
}

Extended Multiply(Extended a, Extended b) {
  if (a.significand == 0 || b.significand == 0) return Extended{};
  uint64_t high, low;
  MultiplyWide(a.significand, b.significand, &high, &low);
  int32_t exponent = a.exponent + b.exponent + 64;
  if ((high & kTopBit) == 0) {  // the product of two tops is at least 2^126
    high = high << 1 | low >> 63;
    low <<= 1;
    exponent -= 1;
  }
  bool up = low > kTopBit || (low == kTopBit && (high & 1) != 0);
  return RoundUpIf(high, exponent, up);
}

namespace {

// 64 bits of the quotient of two significands, a / b in (1/2, 2), scaled so
// that its top bit is set, with the remainder left over; `*steps` tells the
// scale (2^63 or 2^64).
#if defined(__SIZEOF_INT128__)
uint64_t QuotientBits(uint64_t a, uint64_t b, int* steps, uint64_t* remainder) {
  *steps = a >= b ? 63 : 64;
  unsigned __int128 dividend = static_cast<unsigned __int128>(a) << *steps;
  *remainder = static_cast<uint64_t>(dividend % b);
  return static_cast<uint64_t>(dividend / b);
}
#else
uint64_t QuotientBits(uint64_t a, uint64_t b, int* steps, uint64_t* remainder) {
  return internal::QuotientBitsByShifts(a, b, steps, remainder);
}
#endif

}  // namespace

namespace internal {

// Long division, one bit a step: for hosts without a 128-bit integer.
uint64_t QuotientBitsByShifts(uint64_t a, uint64_t b, int* steps, uint64_t* remainder) {
  *steps = a >= b ? 63 : 64;
  uint64_t quotient = 0, rest = a;
  if (rest >= b) {
    rest -= b;
    quotient = 1;
  }
  for (int i = 0; i < *steps; ++i) {
    bool carry = (rest & kTopBit) != 0;
    rest <<= 1;
    quotient <<= 1;
    if (carry || rest >= b) {
      rest -= b;  // wraps back into range when carry is set
      quotient |= 1;
    }
  }
  *remainder = rest;
  return quotient;
}

}  // namespace internal

Extended Divide(Extended a, Extended b) {
  if (a.significand == 0) return Extended{};
  int steps;
  uint64_t remainder;
  uint64_t quotient = QuotientBits(a.significand, b.significand, &steps, &remainder);
  int32_t exponent = a.exponent - b.exponent - steps;
  // Round on the remainder against half the divisor.
  bool more_than_half = (remainder & kTopBit) != 0 || (remainder << 1) > b.significand;
  bool exactly_half = (remainder & kTopBit) == 0 && (remainder << 1) == b.significand;
  bool up = more_than_half || (exactly_half && (quotient & 1) != 0);
  return RoundUpIf(quotient, exponent, up);
}

uint64_t RoundToWhole(Extended a) {
  if (a.significand == 0 || a.exponent < -64) return 0;  // below one half
  if (a.exponent >= 0) return a.significand << a.exponent;
  int shift = -a.exponent;
  uint64_t whole = shift == 64 ? 0 : a.significand >> shift;
  uint64_t fraction = shift == 64 ? a.significand : a.significand << (64 - shift);
  bool up = fraction > kTopBit || (fraction == kTopBit && (whole & 1) != 0);
  return whole + (up ? 1 : 0);
}

}  // namespace tallix
