#include "userdata/record_digest.h"

#include <gtest/gtest.h>

#include <vector>

namespace tallix {
namespace {

RecordDigest Of(const std::vector<UserRecord>& records) {
  RecordDigest digest;
  for (const UserRecord& record : records) digest.Add(record);
  return digest;
}

std::vector<UserRecord> ThreeRecords() {
  std::vector<UserRecord> records(3);
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].SetName("User " + std::to_string(i));
    records[i].SetDoubleAt(UserRecord::kUploadedBytes, 1000.0 * i);
  }
  return records;
}

TEST(RecordDigestTest, TheSameRecordsGiveTheSameDigest) {
  EXPECT_EQ(Of(ThreeRecords()), Of(ThreeRecords()));
  EXPECT_EQ(Of({}), Of({}));
}

// Any byte changed, in any place of any record, or two high bits changed
// in the same lane, gives another digest; so do records in another order,
// one more record, and one less.
TEST(RecordDigestTest, AnyChangeOfTheBytesGivesAnotherDigest) {
  const RecordDigest same = Of(ThreeRecords());
  for (size_t record = 0; record < 3; ++record) {
    for (size_t at = 0; at < kRecordSize; ++at) {
      for (unsigned flip : {0x01u, 0x80u, 0xffu}) {
        std::vector<UserRecord> changed = ThreeRecords();
        changed[record].bytes[at] ^= static_cast<unsigned char>(flip);
        ASSERT_NE(Of(changed), same) << record << " " << at << " " << flip;
      }
    }
  }
  std::vector<UserRecord> high_bits = ThreeRecords();
  high_bits[1].bytes[7] ^= 0x80;
  high_bits[1].bytes[7 + 40] ^= 0x80;  // the next word of the same lane
  EXPECT_NE(Of(high_bits), same);
  std::vector<UserRecord> swapped = ThreeRecords();
  std::swap(swapped[0], swapped[2]);
  EXPECT_NE(Of(swapped), same);
  std::vector<UserRecord> more = ThreeRecords();
  more.push_back(more.back());
  EXPECT_NE(Of(more), same);
  std::vector<UserRecord> fewer = ThreeRecords();
  fewer.pop_back();
  EXPECT_NE(Of(fewer), same);
  EXPECT_NE(Of({UserRecord{}}), Of({}));  // a record of zeros counts too
}

}  // namespace
}  // namespace tallix
