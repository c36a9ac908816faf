#include "userdata/record_digest.h"

#include <gtest/gtest.h>

#include <cstring>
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

// Any byte changed, in any place of any record, gives another digest; so
// do records in another order, one more record, and one less.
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

// Changes of two words that cancel in the sum of their lane: the top bits
// of both flipped, one word up by one and the other down by one, the two
// swapped.  Every pair of words that share a lane.
TEST(RecordDigestTest, ChangesThatCancelInALaneStillGiveAnotherDigest) {
  const RecordDigest same = Of(ThreeRecords());
  constexpr size_t kWords = kRecordSize / 4, kStripe = RecordDigest::kStripeWords;
  auto get = [](const UserRecord& record, size_t at) {
    uint32_t value;
    std::memcpy(&value, record.bytes.data() + 4 * at, sizeof value);
    return value;
  };
  auto set = [](UserRecord& record, size_t at, uint32_t value) {
    std::memcpy(record.bytes.data() + 4 * at, &value, sizeof value);
  };
  int pairs = 0;
  for (size_t i = 0; i < kWords; ++i) {
    for (size_t j = i + kStripe; j < kWords; j += kStripe) {
      std::vector<UserRecord> top = ThreeRecords(), moved = ThreeRecords(),
                              swapped = ThreeRecords();
      set(top[1], i, get(top[1], i) ^ 0x80000000u);
      set(top[1], j, get(top[1], j) ^ 0x80000000u);
      set(moved[1], i, get(moved[1], i) + 1);
      set(moved[1], j, get(moved[1], j) - 1);
      set(swapped[1], i, 0x12345678);
      set(swapped[1], j, 0x9abcdef0);
      std::vector<UserRecord> other = swapped;
      set(other[1], i, 0x9abcdef0);
      set(other[1], j, 0x12345678);
      ASSERT_NE(Of(top), same) << i << " " << j;
      ASSERT_NE(Of(moved), same) << i << " " << j;
      ASSERT_NE(Of(swapped), Of(other)) << i << " " << j;
      ++pairs;
    }
  }
  EXPECT_EQ(pairs, 1830);  // every pair in each of the 16 lanes, of 15 or 16 words
}

// Every way the host has gives the digest of the words one at a time, for
// records of any bytes, in one call or many.
TEST(RecordDigestTest, EveryWayAgreesWithTheWordByWordOne) {
  std::vector<UserRecord> records(9);
  uint64_t state = 1;
  for (UserRecord& record : records) {
    for (unsigned char& byte : record.bytes) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<unsigned char>(state >> 56);
    }
  }
  records[4].bytes.fill(0xff);
  RecordDigest one_by_one;
  one_by_one.AddBy(RecordDigest::Way::kWordByWord, records.data(), records.size());
  using Way = RecordDigest::Way;
  int ways = 0;
  for (Way way : {Way::kWordByWord, Way::kSse2, Way::kAvx2}) {
    if (!RecordDigest::Has(way)) continue;
    RecordDigest at_once, in_turn;
    at_once.AddBy(way, records.data(), records.size());
    for (const UserRecord& record : records) in_turn.AddBy(way, &record, 1);
    EXPECT_EQ(at_once, one_by_one) << static_cast<int>(way);
    EXPECT_EQ(in_turn, one_by_one) << static_cast<int>(way);
    ++ways;
  }
  RecordDigest fastest;
  fastest.Add(records.data(), records.size());
  EXPECT_EQ(fastest, one_by_one);
#if defined(__x86_64__)
  EXPECT_EQ(ways, 3 - !RecordDigest::Has(Way::kAvx2));  // SSE2 is in every x86-64
#endif
}

}  // namespace
}  // namespace tallix
