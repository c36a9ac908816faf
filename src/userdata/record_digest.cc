#include "userdata/record_digest.h"

#include <cstring>

namespace tallix {
namespace {

constexpr uint64_t kPrime = 0x100000001b3;  // the 64-bit FNV prime

// One word into a lane: the rotation carries the high bits of the product
// down, so that no change of a byte can cancel another one's further on.
inline uint64_t Mix(uint64_t lane, uint64_t word) {
  uint64_t product = (lane ^ word) * kPrime;
  return product << 23 | product >> 41;
}

}  // namespace

void RecordDigest::Add(const UserRecord& record) {
  static_assert(kRecordSize % (8 * kLanes) == 0, "the lanes share a record evenly");
  const unsigned char* bytes = record.bytes.data();
  uint64_t lanes[kLanes];
  std::memcpy(lanes, lanes_, sizeof lanes);
  for (size_t at = 0; at < kRecordSize; at += 8 * kLanes) {
    for (int lane = 0; lane < kLanes; ++lane) {
      uint64_t word;
      std::memcpy(&word, bytes + at + 8 * lane, sizeof word);
      lanes[lane] = Mix(lanes[lane], word);
    }
  }
  std::memcpy(lanes_, lanes, sizeof lanes);
  ++records_;
}

uint64_t RecordDigest::value() const {
  uint64_t value = Mix(0xcbf29ce484222325, records_);
  for (uint64_t lane : lanes_) value = Mix(value, lane);
  return value;
}

}  // namespace tallix
