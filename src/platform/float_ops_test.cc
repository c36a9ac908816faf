/*
 * Checks the trapping double addition and the bit test behind it. One table of operand pairs runs
 * through both CheckedAdd and AddToSum, so the inline shortcut and the full checks must agree on
 * the number, on the sum and on leaving the sum alone after a fault. The other tests carry a quiet
 * NaN through successive sums and try the bit test at the edges of the NaN range.
 */
#include "platform/float_ops.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/error.h"

#include "testing/float_bits.h"

namespace tallix {
namespace {

// The operands are written as bits, so that a signalling NaN reaches the code
// as it is on every host, 32-bit x86 included.
const uint64_t kInf = 0x7ff0000000000000ull;
const uint64_t kMinusInf = 0xfff0000000000000ull;
const uint64_t kNaN = 0x7ff8000000000000ull;
const uint64_t kSignaling = 0x7ff4000000000000ull;
// The lowest fraction bit alone keeps this from being infinity, and the clear quiet bit keeps it
// signalling.
const uint64_t kSignalingLowBit = 0x7ff0000000000001ull;
const uint64_t kMinusSignaling = 0xfff0000000000001ull;
const uint64_t kMax = 0x7fefffffffffffffull;
const uint64_t kMinusMax = 0xffefffffffffffffull;
const uint64_t kOne = 0x3ff0000000000000ull;
const uint64_t kTwo = 0x4000000000000000ull;
const uint64_t kTiny = 1;  // the smallest subnormal

TEST(CheckedAddTest, Table) {
  const struct {
    uint64_t a, b;
    DosError number;
  } kCases[] = {
      {kOne, kTwo, kOk},
      {kMax, kMax, kFloatOverflow},
      {kMinusMax, kMinusMax, kFloatOverflow},
      {kMax, kMinusMax, kOk},
      {kInf, kOne, kOk},
      {kInf, kInf, kOk},
      {kInf, kMinusInf, kFloatInvalid},
      {kMinusInf, kInf, kFloatInvalid},
      {kSignaling, kOne, kFloatInvalid},
      {kOne, kSignaling, kFloatInvalid},
      {kOne, kSignalingLowBit, kFloatInvalid},
      {kMinusSignaling, 0, kFloatInvalid},
      {0, kMinusSignaling, kFloatInvalid},
      {kNaN, kOne, kOk},
      {kOne, kNaN, kOk},
      {kNaN, kInf, kOk},
      {kTiny, kTiny, kOk},  // underflow and inexact results are no faults
  };
  // AddToSum, which makes the sums that cannot fault itself, the same.
  for (auto add : {CheckedAdd, AddToSum}) {
    for (const auto& c : kCases) {
      // The host's plain addition supplies the expected value; rows that fault compare only the
      // number and the untouched bits.
      double sum = FromBits(c.a), expected = FromBits(c.a) + FromBits(c.b);
      EXPECT_EQ(add(&sum, c.b), c.number) << std::hex << c.a << " + " << c.b;
      if (c.number != kOk) {
        EXPECT_EQ(DoubleBits(sum), c.a);  // unchanged on a fault
      } else if (!std::isnan(expected)) {
        EXPECT_EQ(sum, expected) << std::hex << c.a << " + " << c.b;
      } else {
        // A NaN is unequal to itself, so equality cannot test this case.
        EXPECT_TRUE(std::isnan(sum)) << std::hex << c.a << " + " << c.b;
      }
    }
  }
  double sum = 1;
  ASSERT_EQ(CheckedAdd(&sum, kTwo), kOk);
  EXPECT_EQ(sum, 3);
}

TEST(CheckedAddTest, QuietNaNPropagatesSilently) {
  double sum = 1;
  ASSERT_EQ(CheckedAdd(&sum, kNaN), kOk);
  // The sum is already a NaN here, and a finite addend must keep it one without a fault.
  ASSERT_EQ(CheckedAdd(&sum, DoubleBits(5)), kOk);
  EXPECT_TRUE(std::isnan(sum));
  EXPECT_FALSE(IsSignalingNaN(DoubleBits(sum)));
}

TEST(IsSignalingNaNTest, DecidesOnTheBits) {
  for (uint64_t bits :
       {kSignaling, kSignalingLowBit, kMinusSignaling, uint64_t{0x7ff7ffffffffffff}})
    EXPECT_TRUE(IsSignalingNaN(bits)) << std::hex << bits;
  // The last pattern has a low fraction bit set as well as the quiet bit, and the quiet bit
  // decides.
  for (uint64_t bits :
       {kNaN, kInf, kMinusInf, kMax, kOne, uint64_t{0}, uint64_t{0xfff8000000000001}})
    EXPECT_FALSE(IsSignalingNaN(bits)) << std::hex << bits;
  EXPECT_TRUE(IsSignalingNaN(DoubleBits(std::numeric_limits<double>::signaling_NaN())));
}

}  // namespace
}  // namespace tallix
