// For tests: a double given by its IEEE bits.  (A signalling NaN made this
// way may come out quieted on 32-bit x86, where a returned double passes
// through an x87 register: tests that need one keep it as bits.)
#ifndef TALLIX_TESTING_FLOAT_BITS_H_
#define TALLIX_TESTING_FLOAT_BITS_H_

#include <cstdint>
#include <cstring>

namespace tallix {

inline double FromBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

}  // namespace tallix

#endif  // TALLIX_TESTING_FLOAT_BITS_H_
