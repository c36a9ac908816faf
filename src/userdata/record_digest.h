// A 64-bit digest of the records a pass read, in their order.  The copy
// pass and the totals pass each read every byte of USERS.DAT: when their
// digests differ, the two passes saw two versions of the file, whatever
// its size and timestamps say.  It tells versions apart; it is no defence
// against a file made to collide.  It lives for one run, so its value may
// differ from one build or processor to the next, never within a run.
#ifndef TALLIX_USERDATA_RECORD_DIGEST_H_
#define TALLIX_USERDATA_RECORD_DIGEST_H_

#include <cstdint>

#include "userdata/user_record.h"

namespace tallix {

class RecordDigest {
 public:
  // How the words of a record are taken: all give the same digest.  Add
  // takes the fastest the processor has.
  enum class Way {
    kWordByWord,  // every host
    kSse2,        // x86 built with SSE2: half a stripe at once
    kAvx2,        // x86-64 whose processor has AVX2: a stripe at once
  };
  static bool Has(Way way);

  void Add(const UserRecord& record) { Add(&record, 1); }
  // The records one after another, as Add of each in turn.
  void Add(const UserRecord* records, size_t count);
  // The same as Add, the given way, which must be one the host Has: what
  // tests hold the ways to one another with.
  void AddBy(Way way, const UserRecord* records, size_t count);
  uint64_t value() const;

  // A record is 250 words of 4 bytes, taken as 16 stripes of 16 words (the
  // last 6 words of the last stripe are zeros).  Word w is in lane w % 16:
  // each of the eight columns of a stripe pairs a word of its first half
  // with the word eight places on, and the pair goes into one of the
  // digest's eight lanes, in record order.
  static constexpr size_t kLanes = 8;
  static constexpr size_t kStripeWords = 2 * kLanes;

  bool operator==(const RecordDigest& other) const { return value() == other.value(); }
  bool operator!=(const RecordDigest& other) const { return !(*this == other); }

 private:
  uint64_t lanes_[kLanes] = {0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0,
                             0x082efa98ec4e6c89, 0x452821e638d01377, 0xbe5466cf34e90c6c,
                             0xc0ac29b7c97c50dd, 0x3f84d5b5b5470917};
  uint64_t records_ = 0;
};

}  // namespace tallix

#endif  // TALLIX_USERDATA_RECORD_DIGEST_H_
