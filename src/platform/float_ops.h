// Floating-point operations that fault as a trapping FPU would, by explicit
// checks instead of hardware traps:
//
//   an ordering comparison with a NaN                      -> 207
//   a sum with a signalling NaN operand                    -> 207
//   a sum of two infinities of opposite sign               -> 207
//   a sum of two finite values that overflows              -> 205
//   a sum with a quiet NaN                                 -> the NaN, silently
//
// Whether a NaN signals is decided on its raw bits, handed over as an
// integer: on 32-bit x86 a double that passes through an x87 register (every
// double a function returns does) comes out quieted.
#ifndef TALLIX_PLATFORM_FLOAT_OPS_H_
#define TALLIX_PLATFORM_FLOAT_OPS_H_

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/error.h"

namespace tallix {

// The IEEE bits of a double and back, through memory only.
uint64_t DoubleBits(double x);

bool IsSignalingNaN(uint64_t bits);

// *sum += the double whose bits are `addend`, or the error number of the fault
// (then *sum is unchanged).
DosError CheckedAdd(double* sum, uint64_t addend);

// The same, with the sum of two finite values that stays finite made here,
// where no fault can be: the totals make four sums a record.
inline DosError AddToSum(double* sum, uint64_t addend) {
  constexpr uint64_t kExponent = 0x7ff0000000000000ull;
  if ((addend & kExponent) != kExponent) {
    double x;
    std::memcpy(&x, &addend, sizeof x);
    double result = *sum + x;
    // Not finite when *sum was not: that is CheckedAdd's to judge.
    if (std::isfinite(result)) {
      *sum = result;
      return kOk;
    }
  }
  return CheckedAdd(sum, addend);
}

}  // namespace tallix

#endif  // TALLIX_PLATFORM_FLOAT_OPS_H_
