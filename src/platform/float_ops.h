// Floating-point operations that fault as a trapping FPU would, by explicit
// checks instead of hardware traps:
//
//   an ordering comparison with a NaN                      -> 207
//   a sum with a signalling NaN operand                    -> 207
//   a sum of two infinities of opposite sign               -> 207
//   a sum of two finite values that overflows              -> 205
//   a sum with a quiet NaN                                 -> the NaN, silently
#ifndef TALLIX_PLATFORM_FLOAT_OPS_H_
#define TALLIX_PLATFORM_FLOAT_OPS_H_

namespace tallix {

bool IsSignalingNaN(double x);

// *sum += x, or the error number of the fault (then *sum is unchanged).
int CheckedAdd(double* sum, double x);

}  // namespace tallix

#endif  // TALLIX_PLATFORM_FLOAT_OPS_H_
