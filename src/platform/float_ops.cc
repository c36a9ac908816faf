#include "platform/float_ops.h"

#include <cmath>
#include <cstring>

#include "platform/error.h"

namespace tallix {

uint64_t DoubleBits(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

bool IsSignalingNaN(uint64_t bits) {
  constexpr uint64_t kExponent = 0x7ff0000000000000ull;
  constexpr uint64_t kQuiet = 0x0008000000000000ull;
  constexpr uint64_t kFraction = 0x000fffffffffffffull;
  return (bits & kExponent) == kExponent && (bits & kFraction) != 0 &&
         (bits & kQuiet) == 0;
}

DosError CheckedAdd(double* sum, uint64_t addend) {
  // A sum only ever holds what an addition made, never a signalling NaN, so
  // it is tested as a double; the addend straight from its bits.
  double a = *sum;
  if (IsSignalingNaN(DoubleBits(a)) || IsSignalingNaN(addend)) return kFloatInvalid;
  double x;
  std::memcpy(&x, &addend, sizeof x);
  if (std::isinf(a) && std::isinf(x) && std::signbit(a) != std::signbit(x))
    return kFloatInvalid;
  double result = a + x;
  if (std::isinf(result) && std::isfinite(a) && std::isfinite(x)) return kFloatOverflow;
  *sum = result;
  return kOk;
}

}  // namespace tallix
