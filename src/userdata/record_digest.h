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
  void Add(const UserRecord& record) { Add(&record, 1); }
  // The records one after another, as Add of each in turn.
  void Add(const UserRecord* records, size_t count);
  // The same as Add, one word at a time, without the processor's wider
  // operations: what tests hold Add to.
  void AddWordByWord(const UserRecord* records, size_t count);
  uint64_t value() const;

  // A record is 250 words of 4 bytes, taken in stripes of eight, so that
  // the processor works on a stripe at once; the lanes of each record go
  // into the digest's four, two multiplications each, in record order.
  static constexpr size_t kLanes = 4;

  bool operator==(const RecordDigest& other) const { return value() == other.value(); }
  bool operator!=(const RecordDigest& other) const { return !(*this == other); }

 private:
  uint64_t lanes_[kLanes] = {0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0,
                             0x082efa98ec4e6c89};
  uint64_t records_ = 0;
};

}  // namespace tallix

#endif  // TALLIX_USERDATA_RECORD_DIGEST_H_
