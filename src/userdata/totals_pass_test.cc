/*
 * Runs the totals pass over small user files held in memory and checks its sums, its
 * floating-point faults and its file errors. The helpers build records and hand them, joined into
 * one file, to a new RecordFile and digest. Each test then looks at the totals or at the returned
 * error's number and location.
 */
#include "userdata/totals_pass.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/memory_file_system.h"

namespace tallix {
namespace {

std::string Record(double up, double down, int32_t calls, int32_t ul_files,
                   int32_t dl_files, int32_t messages, uint8_t exclude = 0) {
  return RecordBytes(
      RecordOf({"", up, down, exclude, calls, ul_files, dl_files, messages}));
}

// Leaves out the visitor, so only the sums and the error can be seen. The totals are added to, not
// reset, so a caller that checks them must pass new ones.
RunError Sum(const std::string& file, Totals* totals) {
  MemoryFileSystem fs;
  fs.AddFile("USERS.DAT", file);
  RecordFile user_file(fs, FileId::kUserFile, Links::kFollow);
  RecordDigest digest;
  return SumTotals(user_file, "USERS.DAT", totals, &digest);
}

TEST(SumTotalsTest, CountsEveryRecordExcludedOnesToo) {
  Totals totals;
  ASSERT_FALSE(Sum(Record(100, 200, 3, 4, 5, 6) + Record(1, 2, 1, 1, 1, 1, 1) +
                       Record(-10, 0.5, -2, 0, 0, 0, 255),
                   &totals));
  // The negative and fractional counts are added as they stand: 100 + 1 - 10 = 91 and 200 + 2 +
  // 0.5 = 202.5.
  EXPECT_EQ(totals.uploaded_bytes, 91);
  EXPECT_EQ(totals.downloaded_bytes, 202.5);
  EXPECT_EQ(totals.calls, 2);
  EXPECT_EQ(totals.uploaded_files, 5);
  EXPECT_EQ(totals.downloaded_files, 6);
  EXPECT_EQ(totals.messages, 7);
}

TEST(SumTotalsTest, WholeNumberSumsDoNotWrapAt32Bits) {
  Totals totals;
  ASSERT_FALSE(
      Sum(Record(0, 0, INT32_MAX, 0, 0, INT32_MAX) + Record(0, 0, INT32_MAX, 0, 0, 2),
          &totals));
  // Twice 2^31 - 1, which even a signed 32-bit sum could not hold.
  EXPECT_EQ(totals.calls, 4294967294LL);
  EXPECT_EQ(totals.messages, 2147483649LL);
}

TEST(SumTotalsTest, FloatingPointFaults) {
  const double kInf = std::numeric_limits<double>::infinity();
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kSignaling = std::numeric_limits<double>::signaling_NaN();
  const struct {
    const char* what;
    double first, second;
    DosError number;
  } kCases[] = {
      {"overflow", DBL_MAX, DBL_MAX, kFloatOverflow},
      {"opposite infinities", kInf, -kInf, kFloatInvalid},
      {"signalling NaN", 1, kSignaling, kFloatInvalid},
      {"quiet NaN is silent", kNaN, 1, kOk},
      {"infinity is no overflow", kInf, DBL_MAX, kOk},
  };
  // Each pair goes into the uploads of two records. The sum starts at 0, so the first record sets
  // it and the second brings any fault.
  for (const auto& c : kCases) {
    Totals totals;
    RunError error =
        Sum(Record(c.first, 0, 0, 0, 0, 0) + Record(c.second, 0, 0, 0, 0, 0), &totals);
    EXPECT_EQ(error.number, c.number) << c.what;
    // No file (00) in the high byte and the addition (09) in the low byte; a success leaves it 0.
    EXPECT_EQ(error.where, error ? 0x0009 : 0) << c.what;
  }
}

TEST(SumTotalsTest, SignalingNaNOfAnExcludedUserFaults) {
  // All exponent bits set, the top fraction bit clear and a non-zero fraction: a signalling NaN.
  uint64_t bits = 0x7ff0000000000001ull;
  double signaling;
  std::memcpy(&signaling, &bits, sizeof signaling);
  for (bool downloaded : {false, true}) {
    Totals totals;
    std::string excluded = downloaded ? Record(5, signaling, 1, 1, 1, 1, 1)
                                      : Record(signaling, 5, 1, 1, 1, 1, 255);
    EXPECT_EQ(Sum(Record(1, 2, 3, 4, 5, 6) + excluded, &totals).number, kFloatInvalid)
        << downloaded;
  }
}

TEST(SumTotalsTest, FileErrors) {
  Totals totals;
  // The pass reads before it asks for the end, so an empty file is a short read and not a total of
  // zero.
  EXPECT_EQ(Sum("", &totals).number, kReadShort);
  EXPECT_EQ(Sum(Record(1, 1, 1, 1, 1, 1) + "partial", &totals).number, kReadShort);
  MemoryFileSystem fs;
  RecordFile user_file(fs, FileId::kUserFile, Links::kFollow);
  RecordDigest digest;
  RunError error = SumTotals(user_file, "USERS.DAT", &totals, &digest);
  EXPECT_EQ(error.number, kFileNotFound);
  // The user file (01) and the open (01): the pass stops before it reads anything.
  EXPECT_EQ(error.where, 0x0101);
}

}  // namespace
}  // namespace tallix
