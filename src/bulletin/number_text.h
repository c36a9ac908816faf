// The exact texts of whole numbers and byte counts in the bulletin.
#ifndef TALLIX_BULLETIN_NUMBER_TEXT_H_
#define TALLIX_BULLETIN_NUMBER_TEXT_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace tallix {

// The text of a number, in fixed storage: making one allocates nothing.
class NumberText {
 public:
  static constexpr size_t kCapacity = 40;  // a byte count takes at most 37

  void Append(char c) { bytes_[size_++] = c; }
  size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(bytes_, size_); }
  operator std::string_view() const { return view(); }

  friend bool operator==(const NumberText& a, std::string_view b) {
    return a.view() == b;
  }
  friend std::ostream& operator<<(std::ostream& out, const NumberText& t) {
    return out << t.view();
  }

 private:
  char bytes_[kCapacity];
  uint8_t size_ = 0;
};

// Decimal digits, "-" before a negative number, no leading zeros.
//
//   0 -> "0"    10 -> "10"    -2147483648 -> "-2147483648"
NumberText IntText(int64_t n);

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
NumberText BytesText(double x);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_NUMBER_TEXT_H_
