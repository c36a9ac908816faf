#include "platform/float_ops.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/error.h"

namespace tallix {

bool IsSignalingNaN(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  constexpr uint64_t kExponent = 0x7ff0000000000000ull;
  constexpr uint64_t kQuiet = 0x0008000000000000ull;
  constexpr uint64_t kFraction = 0x000fffffffffffffull;
  return (bits & kExponent) == kExponent && (bits & kFraction) != 0 &&
         (bits & kQuiet) == 0;
}

int CheckedAdd(double* sum, double x) {
  double a = *sum;
  if (IsSignalingNaN(a) || IsSignalingNaN(x)) return kFloatInvalid;
  if (std::isinf(a) && std::isinf(x) && std::signbit(a) != std::signbit(x))
    return kFloatInvalid;
  double result = a + x;
  if (std::isinf(result) && std::isfinite(a) && std::isfinite(x)) return kFloatOverflow;
  *sum = result;
  return kOk;
}

}  // namespace tallix
