// TALLIX.PER: what the period lists need of the last run with --periods,
// the lists and states of lists.h as bytes.  The board keeps only all-time counters, so
// this week's and this month's figures need the counters as they stood when each period
// began; the snapshot keeps them, one state per record of USERS.DAT in record order, so
// that a run reads it beside USERS.DAT in one pass.
//
// Layout, little-endian (doc/periods.md gives it whole, for other tools):
//
//   header, 64 bytes
//      0  8  magic "TLXPERS" 0x1A
//      8  2  version (2; a snapshot of version 1 is read too)
//     10  2  header bytes (64)    12  2  list bytes (15912; 5344 in version 1)
//     14  2  state bytes (128)
//     16  8  last run             24  8  start of this week
//     32  8  start of this month  (seconds since 1970 UTC, signed)
//     40  8  states (records of USERS.DAT at the last run)
//     48  1  flags: 1 this week, 2 this month began at a first run
//     49  7  zero
//     56  4  check of the states (SnapshotCheck of their bytes)
//     60  4  check of the header: of bytes 0-55, then of both lists
//   this month's lists as of the last run, 15912 bytes (MonthList)
//   last month's final lists, 15912 bytes
//   the states, 128 bytes each (UserState)
//
// A month list: 0 present (0 or 1), 1 began at a first run (0 or 1), 2 year
// (uint16), 4 month (1-12), 5 uploaders listed, 6 downloaders listed, 7
// zero, 8 start (int64), 16 totals: uploaded and downloaded bytes
// (doubles), uploaded and downloaded files, calls, messages (int64), 64 ten
// uploaders then ten downloaders, 264 bytes each: the value (double), the
// name's length byte and 255 bytes (zero past the name); version 1's list
// ends there, at 5344.  5344 the callers, posters, files-up and files-down
// listed (a byte each), 5348 zero, 5352 ten entries of each of the four,
// in that order.
// A state: 0 flags (1 this week's start is kept, 2 this month's is, 4 the
// record was gone), 1-7 zero, then the counters at the last run (8), at
// this week's start (48) and at this month's (88), 40 bytes each: 0 name
// digest, 8 uploaded bytes, 16 downloaded bytes (doubles), 24 uploaded
// files, 28 downloaded files, 32 calls, 36 messages (int32); zero where not
// kept.
#ifndef TALLIX_RANKING_PERIOD_SNAPSHOT_H_
#define TALLIX_RANKING_PERIOD_SNAPSHOT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "ranking/lists.h"
#include "userdata/run_error.h"

namespace tallix {

inline constexpr const char* kSnapshotName = "TALLIX.PER";
inline constexpr uint16_t kSnapshotVersion = 2;
inline constexpr size_t kSnapshotHeaderBytes = 64;
inline constexpr size_t kListBytes = 15912;
// Version 1's lists, which a run still reads: the bytes lists alone.
inline constexpr size_t kListBytesV1 = 5344;
inline constexpr size_t kStateBytes = 128;

// What is wrong with a snapshot that cannot be used.
enum class SnapshotDamage { kNone, kShort, kForeign, kVersion, kCheck, kLength };

// In words, for the console: "cut short", "not a snapshot of tallix", ...
std::string DamageWords(SnapshotDamage damage, uint16_t version);

// The check of a snapshot's parts: FNV-1a over 64-bit little-endian words
// (the hash xor the word, times 2^40 + 435, from 14695981039346656037),
// folded to 32 bits as the low half xor the high half.  A word a step, so
// that the check costs the pass little.
class SnapshotCheck {
 public:
  // `size` is a multiple of 8.
  void Add(const unsigned char* bytes, size_t size);
  uint32_t value() const { return static_cast<uint32_t>(hash_ ^ (hash_ >> 32)); }

 private:
  uint64_t hash_ = 14695981039346656037ull;
};

// Reads TALLIX.PER: the header at Open, then the states in order.
class SnapshotReader {
 public:
  explicit SnapshotReader(FileSystem& fs);
  SnapshotReader(const SnapshotReader&) = delete;
  SnapshotReader& operator=(const SnapshotReader&) = delete;
  ~SnapshotReader();

  // `*found` false when there is no snapshot; `*damage` says what is wrong
  // with one that cannot be used (then nothing more is read of it).
  RunError Open(bool* found, SnapshotDamage* damage, SnapshotHeader* header);
  // The next state; only for the first `header.states`.
  RunError Next(UserState* state);
  // Reads the states not asked for and checks them all: `*damage` is
  // kCheck when they are not the states the header was written with.
  RunError Finish(SnapshotDamage* damage);
  uint16_t version() const { return version_; }

 private:
  RunError Fill();

  FileSystem& fs_;
  Handle handle_ = kNoHandle;
  std::unique_ptr<unsigned char[]> block_;
  size_t held_ = 0;
  size_t next_ = 0;
  uint64_t left_ = 0;  // states not yet read from the file
  SnapshotCheck check_;
  uint32_t expected_check_ = 0;
  uint16_t version_ = 0;
};

// Writes the new TALLIX.PER under a temporary name: the states as they
// come, then the header and lists in front of them; Commit puts it in place.
class SnapshotWriter {
 public:
  explicit SnapshotWriter(FileSystem& fs);
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;
  ~SnapshotWriter();

  // Made anew, a file no more readable than that of `like` (the user file);
  // replacing yesterday's, with that one's permissions.
  RunError Create(const FileStamp& like);
  RunError Put(const UserState& state);
  // The states written so far are all; `header.states` is set to their
  // number.
  RunError Finish(SnapshotHeader header);
  // Flushed, renamed over the old snapshot, the directory flushed.
  RunError Commit();
  void Discard();
  bool is_open() const { return handle_ != kNoHandle; }

 private:
  RunError Flush();

  FileSystem& fs_;
  Handle handle_ = kNoHandle;
  std::unique_ptr<unsigned char[]> block_;
  size_t held_ = 0;
  uint64_t states_ = 0;
  SnapshotCheck check_;
};

// The bytes of a header and its two lists, and back (for tests and tools).
std::string EncodeHeader(const SnapshotHeader& header, uint32_t states_check);
void EncodeState(const UserState& state, unsigned char* bytes);
void DecodeState(const unsigned char* bytes, UserState* state);

}  // namespace tallix

#endif  // TALLIX_RANKING_PERIOD_SNAPSHOT_H_
