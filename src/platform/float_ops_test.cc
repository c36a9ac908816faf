#include "platform/float_ops.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/error.h"

namespace tallix {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kSignaling = std::numeric_limits<double>::signaling_NaN();

TEST(CheckedAddTest, Table) {
  const struct {
    double a, b;
    int number;
  } kCases[] = {
      {1, 2, kOk},
      {DBL_MAX, DBL_MAX, kFloatOverflow},
      {-DBL_MAX, -DBL_MAX, kFloatOverflow},
      {DBL_MAX, -DBL_MAX, kOk},
      {kInf, 1, kOk},
      {kInf, kInf, kOk},
      {kInf, -kInf, kFloatInvalid},
      {-kInf, kInf, kFloatInvalid},
      {kSignaling, 1, kFloatInvalid},
      {1, kSignaling, kFloatInvalid},
      {-kSignaling, 0, kFloatInvalid},
      {kNaN, 1, kOk},
      {kNaN, kInf, kOk},
      {5e-324, 5e-324, kOk},  // underflow and inexact results are no faults
  };
  for (const auto& c : kCases) {
    double sum = c.a;
    EXPECT_EQ(CheckedAdd(&sum, c.b), c.number) << c.a << " + " << c.b;
    if (c.number != kOk) {
      EXPECT_EQ(std::memcmp(&sum, &c.a, sizeof sum), 0);  // unchanged on a fault
    }
  }
}

TEST(CheckedAddTest, QuietNaNPropagatesSilently) {
  double sum = 1;
  ASSERT_EQ(CheckedAdd(&sum, kNaN), kOk);
  ASSERT_EQ(CheckedAdd(&sum, 5), kOk);
  EXPECT_TRUE(std::isnan(sum));
  EXPECT_FALSE(IsSignalingNaN(sum));
  EXPECT_TRUE(IsSignalingNaN(kSignaling));
  EXPECT_FALSE(IsSignalingNaN(kInf));
}

}  // namespace
}  // namespace tallix
