// A 64-bit digest of the records a pass read, in their order.  The copy
// pass and the totals pass each read every byte of USERS.DAT: when their
// digests differ, the two passes saw two versions of the file, whatever
// its size and timestamps say.  It tells versions apart; it is no defence
// against a file made to collide.
#ifndef TALLIX_USERDATA_RECORD_DIGEST_H_
#define TALLIX_USERDATA_RECORD_DIGEST_H_

#include <cstdint>

#include "userdata/user_record.h"

namespace tallix {

class RecordDigest {
 public:
  void Add(const UserRecord& record);
  uint64_t value() const;

  bool operator==(const RecordDigest& other) const { return value() == other.value(); }
  bool operator!=(const RecordDigest& other) const { return !(*this == other); }

 private:
  // A record is 125 words of 8 bytes, taken by five lanes at once, so that
  // the multiplications of one lane do not wait for those of another.
  static constexpr int kLanes = 5;

  uint64_t lanes_[kLanes] = {0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0,
                             0x082efa98ec4e6c89, 0x452821e638d01377};
  uint64_t records_ = 0;
};

}  // namespace tallix

#endif  // TALLIX_USERDATA_RECORD_DIGEST_H_
