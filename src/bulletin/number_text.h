// The exact texts of whole numbers and byte counts in the bulletin.
#ifndef TALLIX_BULLETIN_NUMBER_TEXT_H_
#define TALLIX_BULLETIN_NUMBER_TEXT_H_

#include <cstdint>
#include <string>

namespace tallix {

// Decimal digits, "-" before a negative number, no leading zeros.
//
//   0 -> "0"    10 -> "10"    -2147483648 -> "-2147483648"
std::string IntText(int64_t n);

// A byte count as a whole number, carried to 18 significant digits; the
// digits after the eighteenth are written as 0.  A fraction rounds half away
// from zero; a set sign bit always shows, even on a value that rounds to 0.
// From 10^36 on, a 26-character exponent form.  Never faults.
//
//   0 -> "0"                     -0.0 -> "-0"              0.49 -> "0"
//   0.5 -> "1"                   2.5 -> "3"                -0.3 -> "-0"
//   -1234.5 -> "-1235"           2^64 -> "18446744073709551600"
//   1e35 -> "99999999999999996900000000000000000"
//   1e36 -> " 1.00000000000000004E+0036"
//   -1e36 -> "-1.00000000000000004E+0036"
//   NaN -> "NAN"    +inf -> "INF"    -inf -> "-INF"
std::string BytesText(double x);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_NUMBER_TEXT_H_
