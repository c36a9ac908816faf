#include "bulletin/number_text.h"

#include <cmath>

#include "bulletin/number_text_extended.h"

namespace tallix {
namespace {

constexpr int kDigits = 18;
constexpr uint64_t kTenTo17 = 100000000000000000ull;
constexpr uint64_t kTenTo18 = 1000000000000000000ull;

// floor(e × 19728 / 65536): just below e × log10(2), so d estimates the power
// of ten of the first digit and is at most one too small.
int32_t DecimalExponentEstimate(int32_t e) {
  int32_t product = e * 19728;
  return product >= 0 ? product / 65536 : -((-product + 65535) / 65536);
}

// 10^k, k >= 0: the exact 10^(k mod 8) times the rounded factor for each set
// bit of k div 8, lowest first, each product rounded.
Extended PowerOfTen(int32_t k) {
  static constexpr uint64_t kSmall[] = {1,     10,     100,     1000,
                                        10000, 100000, 1000000, 10000000};
  Extended power = Extended::FromWhole(kSmall[k % 8]);
  for (int j = 0, bits = k / 8; bits != 0; ++j, bits >>= 1) {
    if (bits & 1) power = Multiply(power, Extended::PowerOfTenFactor(j));
  }
  return power;
}

// The 18-digit significand S of |x| (non-zero, finite) and its decimal
// exponent d: |x| is about S × 10^(d − 17).
void Significand(double x, char digits[kDigits], int32_t* d) {
  Extended magnitude = Extended::FromDouble(x);
  *d = DecimalExponentEstimate(magnitude.BinaryExponent());
  int32_t scale = 17 - *d;
  Extended v = scale >= 0 ? Multiply(magnitude, PowerOfTen(scale))
                          : Divide(magnitude, PowerOfTen(-scale));
  uint64_t whole = RoundToWhole(v);
  if (whole >= kTenTo18) {
    whole = RoundToWhole(Divide(Extended::FromWhole(whole), Extended::FromWhole(10)));
    *d += 1;
  }
  if (whole >= kTenTo18) {  // 999999999999999999.5 rounded up: still 10^18
    whole = kTenTo17;
    *d += 1;
  }
  for (int i = kDigits - 1; i >= 0; --i, whole /= 10) digits[i] = char('0' + whole % 10);
}

NumberText ExponentForm(bool negative, const char digits[kDigits], int32_t d) {
  NumberText text;
  text.Append(negative ? '-' : ' ');
  text.Append(digits[0]);
  text.Append('.');
  for (int i = 1; i < kDigits; ++i) text.Append(digits[i]);
  text.Append('E');
  text.Append(d >= 0 ? '+' : '-');
  int32_t magnitude = d >= 0 ? d : -d;
  for (int32_t unit = 1000; unit > 0; unit /= 10)
    text.Append(char('0' + magnitude / unit % 10));
  return text;
}

NumberText Word(const char* word) {
  NumberText text;
  while (*word != '\0') text.Append(*word++);
  return text;
}

}  // namespace

NumberText IntText(int64_t n) {
  uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  char digits[20];
  int count = 0;
  do {
    digits[count++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  NumberText text;
  if (n < 0) text.Append('-');
  while (count > 0) text.Append(digits[--count]);
  return text;
}

NumberText BytesText(double x) {
  if (std::isnan(x)) return Word("NAN");
  bool negative = std::signbit(x);
  if (std::isinf(x)) return Word(negative ? "-INF" : "INF");

  char digits[kDigits];
  int length = 0;  // how many of the digits are in S
  int32_t d = 0;
  if (x != 0) {
    Significand(x, digits, &d);
    length = kDigits;
    if (d >= 36) return ExponentForm(negative, digits, d);
  }

  // Round to a whole number: keep the n = d + 1 digits before the point.
  int32_t n = d + 1;
  if (n < 0) {
    length = 0;
  } else if (n < kDigits && length > 0) {
    bool up = digits[n] >= '5';
    length = n;
    for (int i = n - 1; up && i >= 0; --i) {
      up = digits[i] == '9';
      digits[i] = up ? '0' : char(digits[i] + 1);
    }
    if (up) {  // carried out of the first digit
      digits[0] = '1';
      length = 1;
      d += 1;
    }
  }

  NumberText text;
  if (negative) text.Append('-');
  if (d < 0) {
    text.Append('0');
    return text;
  }
  for (int32_t i = 0; i <= d; ++i) text.Append(i < length ? digits[i] : '0');
  return text;
}

}  // namespace tallix
