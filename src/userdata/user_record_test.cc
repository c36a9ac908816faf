/*
 * Checks the record's layout from both sides. One test writes raw bytes at literal offsets and
 * reads them through the accessors; the others write through the setters and read back values,
 * lengths or bits. The literals keep the file format fixed: an offset changed in the record would
 * fail here.
 */
#include "userdata/user_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tallix {
namespace {

TEST(UserRecordTest, FieldsAtTheirOffsets) {
  UserRecord record;
  unsigned char* b = record.bytes.data();
  b[0] = 5;
  // The length byte of 5 ends the name after "HeLLo"; the rest is there to be ignored.
  std::memcpy(b + 1, "HeLLo and more", 14);
  // Four different bytes, so that a wrong byte order would show.
  const unsigned char calls[] = {0x78, 0x56, 0x34, 0x12};
  std::memcpy(b + 215, calls, 4);
  const unsigned char minus_two[] = {0xfe, 0xff, 0xff, 0xff};
  std::memcpy(b + 227, minus_two, 4);
  b[231] = 7;
  const unsigned char one_and_a_half[] = {0, 0, 0, 0, 0, 0, 0xf8, 0x3f};  // 1.5
  std::memcpy(b + 235, one_and_a_half, 8);
  const unsigned char minus_two_d[] = {0, 0, 0, 0, 0, 0, 0, 0xc0};  // -2.0
  std::memcpy(b + 243, minus_two_d, 8);
  b[259] = 9;
  b[403] = 255;

  EXPECT_EQ(record.Name(), "HeLLo");
  EXPECT_EQ(record.Calls(), 0x12345678);
  EXPECT_EQ(record.UploadedFiles(), -2);
  EXPECT_EQ(record.DownloadedFiles(), 7);
  EXPECT_EQ(record.UploadedBytes(), 1.5);
  EXPECT_EQ(record.DownloadedBytes(), -2.0);
  EXPECT_EQ(record.MessagesPosted(), 9);
  EXPECT_EQ(record.ExcludeFlag(), 255);
}

TEST(UserRecordTest, NameLengthsFromZeroTo255StayInTheRecord) {
  UserRecord record;
  EXPECT_EQ(record.Name(), "");
  record.SetName(std::string(300, 'n'));
  EXPECT_EQ(record.Name().size(), 255u);
  // The length byte alone empties the name, though the old characters still follow it.
  record.bytes[0] = 0;
  EXPECT_EQ(record.Name(), "");
}

TEST(UserRecordTest, SettersRoundTripBitForBit) {
  UserRecord record;
  record.SetInt32At(UserRecord::kMessagesPosted, INT32_MIN);
  EXPECT_EQ(record.MessagesPosted(), INT32_MIN);
  // Compared as bits further down, since a NaN never equals itself and -0.0 equals 0.0.
  uint64_t signaling = 0x7ff0000000000001ull;
  double value;
  std::memcpy(&value, &signaling, 8);
  record.SetDoubleAt(UserRecord::kUploadedBytes, value);
  record.SetDoubleAt(UserRecord::kDownloadedBytes, -0.0);
  const unsigned char little_endian[] = {1, 0, 0, 0, 0, 0, 0xf0, 0x7f};
  EXPECT_EQ(std::memcmp(&record.bytes[UserRecord::kUploadedBytes], little_endian, 8), 0);
  EXPECT_EQ(record.UploadedBytesBits(), signaling);
  EXPECT_EQ(record.DownloadedBytesBits(), 0x8000000000000000ull);
  EXPECT_EQ(record.Uint64At(UserRecord::kUploadedBytes), signaling);
}

}  // namespace
}  // namespace tallix
