/*
 * Turns the period lists' state into a snapshot file and back. The file is a front, holding the
 * header and two months' lists, followed by states of kStateBytes each, with numbers
 * little-endian. SnapshotReader takes Open, Next for the states, then Finish; SnapshotWriter takes
 * Create, Put for each state, Finish and Commit. Both move the states in blocks and feed them to a
 * SnapshotCheck. Its value belongs in the front but is known only after the last state, so the
 * writer fills the front in at the end.
 */
#include "ranking/period_snapshot.h"

#include <algorithm>
#include <cstring>

namespace tallix {
namespace {

constexpr unsigned char kMagic[8] = {'T', 'L', 'X', 'P', 'E', 'R', 'S', 0x1A};
constexpr size_t kFront = kSnapshotHeaderBytes + 2 * kListBytes;
// The front of a snapshot of version 1, whose lists are only the bytes ones.
constexpr size_t kFrontV1 = kSnapshotHeaderBytes + 2 * kListBytesV1;
// In a list of version 2, after the bytes lists as version 1 has them: the
// counts listed of the other fields (slots 2 to 5), 4 zero bytes, then ten
// entries of each of those fields.
constexpr size_t kMoreCounts = kListBytesV1;
constexpr size_t kMoreEntries = kListBytesV1 + 8;
// Eight bytes of value, one of name length and up to 255 of name: 8 + 1 + 255 = 264, so no length
// byte can reach past its entry.
constexpr size_t kEntryBytes = 264;
constexpr size_t kBlockStates = 1024;  // 128 kB a call, as the record files move

RunError Located(DosError number, Op op) {
  return MakeRunError(number, FileId::kSnapshot, op);
}

void Put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
// Written out byte by byte, not in loops: the compiler then makes each of
// these one load or store.
void Put32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
void Put64(unsigned char* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}
// The bits go through memcpy, as a pointer cast would break the aliasing rules. For 1.0 they are
// 0x3FF0000000000000, stored as six zero bytes, then F0 and 3F.
void PutDouble(unsigned char* p, double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  Put64(p, bits);
}
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}
uint64_t Get64(const unsigned char* p) {
  return uint64_t{Get32(p)} | uint64_t{Get32(p + 4)} << 32;
}
double GetDouble(const unsigned char* p) {
  uint64_t bits = Get64(p);
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Fills 8 + 2 * 8 + 4 * 4 = 40 bytes, which is why a state's three sets start 40 apart.
// DecodeCounters has to keep the same offsets. A count of -1 is stored as FFFFFFFF and comes back
// as -1.
void EncodeCounters(const Counters& c, unsigned char* p) {
  Put64(p, c.name);
  PutDouble(p + 8, c.uploaded_bytes);
  PutDouble(p + 16, c.downloaded_bytes);
  Put32(p + 24, static_cast<uint32_t>(c.uploaded_files));
  Put32(p + 28, static_cast<uint32_t>(c.downloaded_files));
  Put32(p + 32, static_cast<uint32_t>(c.calls));
  Put32(p + 36, static_cast<uint32_t>(c.messages));
}

void DecodeCounters(const unsigned char* p, Counters* c) {
  c->name = Get64(p);
  c->uploaded_bytes = GetDouble(p + 8);
  c->downloaded_bytes = GetDouble(p + 16);
  c->uploaded_files = static_cast<int32_t>(Get32(p + 24));
  c->downloaded_files = static_cast<int32_t>(Get32(p + 28));
  c->calls = static_cast<int32_t>(Get32(p + 32));
  c->messages = static_cast<int32_t>(Get32(p + 36));
}

// The name is cut to 255 bytes because its length has a single byte. Bytes after the name are not
// touched, so the buffer has to be zeroed beforehand.
void EncodeEntry(const ListedUser* user, unsigned char* p) {
  if (user == nullptr) return;
  PutDouble(p, user->value);
  size_t length = std::min<size_t>(user->name.size(), 255);
  p[8] = static_cast<unsigned char>(length);
  std::memcpy(p + 9, user->name.data(), length);
}

// Expects p zeroed: a list that is not present writes nothing, and the 0 left in its first byte is
// what DecodeList takes as absent.
void EncodeList(const MonthList& list, unsigned char* p) {
  if (!list.present) return;
  p[0] = 1;
  p[1] = list.first ? 1 : 0;
  Put16(p + 2, static_cast<uint16_t>(list.year));
  p[4] = static_cast<unsigned char>(list.month);
  const std::vector<ListedUser>& uploads = list.lists[kUploaders.slot];
  const std::vector<ListedUser>& downloads = list.lists[kDownloaders.slot];
  size_t ups = std::min(uploads.size(), kListed);
  size_t downs = std::min(downloads.size(), kListed);
  p[5] = static_cast<unsigned char>(ups);
  p[6] = static_cast<unsigned char>(downs);
  Put64(p + 8, static_cast<uint64_t>(list.start));
  PutDouble(p + 16, list.totals.uploaded_bytes);
  PutDouble(p + 24, list.totals.downloaded_bytes);
  Put64(p + 32, static_cast<uint64_t>(list.totals.uploaded_files));
  Put64(p + 40, static_cast<uint64_t>(list.totals.downloaded_files));
  Put64(p + 48, static_cast<uint64_t>(list.totals.calls));
  Put64(p + 56, static_cast<uint64_t>(list.totals.messages));
  for (size_t i = 0; i < ups; ++i) EncodeEntry(&uploads[i], p + 64 + i * kEntryBytes);
  for (size_t i = 0; i < downs; ++i)
    EncodeEntry(&downloads[i], p + 64 + (kListed + i) * kEntryBytes);
  // Index 0 here is slot 2, as slots 0 and 1 are written above. The third entry of slot 3 has more
  // = 1 and i = 2, so it lies (1 * 10 + 2) * 264 = 3168 bytes past kMoreEntries.
  for (size_t more = 0; more + 2 < kRankedFields; ++more) {
    const std::vector<ListedUser>& users = list.lists[more + 2];
    size_t count = std::min(users.size(), kListed);
    p[kMoreCounts + more] = static_cast<unsigned char>(count);
    for (size_t i = 0; i < count; ++i)
      EncodeEntry(&users[i], p + kMoreEntries + (more * kListed + i) * kEntryBytes);
  }
}

// Here and in FrontOf a version other than 1 counts as the current one, so KnownLayout has to
// accept the version first.
size_t ListBytesOf(uint16_t version) { return version == 1 ? kListBytesV1 : kListBytes; }
size_t FrontOf(uint16_t version) { return version == 1 ? kFrontV1 : kFront; }

// This version's layout, or version 1's, which this one reads as well.
bool KnownLayout(uint16_t version, uint16_t header_bytes, uint16_t list_bytes,
                 uint16_t state_bytes) {
  if (header_bytes != kSnapshotHeaderBytes || state_bytes != kStateBytes) return false;
  return (version == kSnapshotVersion && list_bytes == kListBytes) ||
         (version == 1 && list_bytes == kListBytesV1);
}

bool damaged(SnapshotDamage damage) { return damage != SnapshotDamage::kNone; }

// Covers bytes 0 to 55 and both lists. The states' check at 56 stays out, and so does the field at
// 60, which holds this very value.
uint32_t HeaderCheck(const unsigned char* front, size_t list_bytes) {
  SnapshotCheck check;
  check.Add(front, 56);
  check.Add(front + kSnapshotHeaderBytes, 2 * list_bytes);
  return check.value();
}

// `version` 1 has the bytes lists alone: the others are read as empty.
bool DecodeList(const unsigned char* p, uint16_t version, MonthList* list) {
  *list = MonthList();
  if (p[0] == 0) return true;
  // The counts are checked before use because they bound the loops below: an uploads count of 11
  // would take the first download for an upload.
  if (p[0] != 1 || p[4] < 1 || p[4] > 12 || p[5] > kListed || p[6] > kListed)
    return false;
  if (version > 1) {
    for (size_t more = 0; more + 2 < kRankedFields; ++more)
      if (p[kMoreCounts + more] > kListed) return false;
  }
  list->present = true;
  list->first = p[1] != 0;
  list->year = Get16(p + 2);
  list->month = p[4];
  list->start = static_cast<int64_t>(Get64(p + 8));
  list->totals.uploaded_bytes = GetDouble(p + 16);
  list->totals.downloaded_bytes = GetDouble(p + 24);
  list->totals.uploaded_files = static_cast<int64_t>(Get64(p + 32));
  list->totals.downloaded_files = static_cast<int64_t>(Get64(p + 40));
  list->totals.calls = static_cast<int64_t>(Get64(p + 48));
  list->totals.messages = static_cast<int64_t>(Get64(p + 56));
  auto entry = [p](size_t i) {
    const unsigned char* e = p + 64 + i * kEntryBytes;
    ListedUser user;
    user.value = GetDouble(e);
    user.name.assign(reinterpret_cast<const char*>(e + 9), e[8]);
    return user;
  };
  for (size_t i = 0; i < p[5]; ++i) list->lists[kUploaders.slot].push_back(entry(i));
  for (size_t i = 0; i < p[6]; ++i)
    list->lists[kDownloaders.slot].push_back(entry(kListed + i));
  if (version == 1) return true;
  for (size_t more = 0; more + 2 < kRankedFields; ++more) {
    for (size_t i = 0; i < p[kMoreCounts + more]; ++i) {
      const unsigned char* e = p + kMoreEntries + (more * kListed + i) * kEntryBytes;
      list->lists[more + 2].push_back(ListedUser{
          GetDouble(e), std::string(reinterpret_cast<const char*>(e + 9), e[8])});
    }
  }
  return true;
}

}  // namespace

// Folds in eight bytes at a time as one little-endian word. A shorter tail is not counted, so
// sizes have to be multiples of 8; the value then does not depend on how the bytes are split into
// calls.
void SnapshotCheck::Add(const unsigned char* bytes, size_t size) {
  for (size_t i = 0; i + 8 <= size; i += 8)
    hash_ = (hash_ ^ Get64(bytes + i)) * 1099511628211ull;
}

// Clears the state first, so that counters not kept are zeros rather than bytes of a state that
// used the block before. A gone record with a week start has flags 1 | 4 = 5 and zeros from 8 to
// 47.
void EncodeState(const UserState& state, unsigned char* bytes) {
  std::memset(bytes, 0, kStateBytes);
  bytes[0] = static_cast<unsigned char>((state.has_week ? 1 : 0) |
                                        (state.has_month ? 2 : 0) | (state.gone ? 4 : 0));
  if (!state.gone) EncodeCounters(state.last, bytes + 8);
  if (state.has_week) EncodeCounters(state.week, bytes + 48);
  if (state.has_month) EncodeCounters(state.month, bytes + 88);
}

void DecodeState(const unsigned char* bytes, UserState* state) {
  *state = UserState();
  state->has_week = (bytes[0] & 1) != 0;
  state->has_month = (bytes[0] & 2) != 0;
  state->gone = (bytes[0] & 4) != 0;
  DecodeCounters(bytes + 8, &state->last);
  DecodeCounters(bytes + 48, &state->week);
  DecodeCounters(bytes + 88, &state->month);
}

std::string EncodeHeader(const SnapshotHeader& header, uint32_t states_check) {
  std::string bytes(kFront, '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(&bytes[0]);
  std::memcpy(p, kMagic, sizeof kMagic);
  Put16(p + 8, kSnapshotVersion);
  Put16(p + 10, static_cast<uint16_t>(kSnapshotHeaderBytes));
  Put16(p + 12, static_cast<uint16_t>(kListBytes));
  Put16(p + 14, static_cast<uint16_t>(kStateBytes));
  Put64(p + 16, static_cast<uint64_t>(header.last_run));
  Put64(p + 24, static_cast<uint64_t>(header.week_start));
  Put64(p + 32, static_cast<uint64_t>(header.month_start));
  Put64(p + 40, header.states);
  p[48] = static_cast<unsigned char>((header.week_first ? 1 : 0) |
                                     (header.month_first ? 2 : 0));
  Put32(p + 56, states_check);
  EncodeList(header.this_month, p + kSnapshotHeaderBytes);
  EncodeList(header.last_month, p + kSnapshotHeaderBytes + kListBytes);
  // Comes last, since it covers the fields and lists written above; a later change to them would
  // make Open report kCheck.
  Put32(p + 60, HeaderCheck(p, kListBytes));
  return bytes;
}

std::string DamageWords(SnapshotDamage damage, uint16_t version) {
  switch (damage) {
    case SnapshotDamage::kShort:
      return "cut short";
    case SnapshotDamage::kForeign:
      return "not a snapshot of tallix";
    case SnapshotDamage::kVersion:
      return "a snapshot of unknown version " + std::to_string(version);
    case SnapshotDamage::kCheck:
      return "failed its check";
    case SnapshotDamage::kLength:
      return "longer than its header says";
    default:
      return "sound";
  }
}

SnapshotReader::SnapshotReader(FileSystem& fs)
    : fs_(fs), block_(new unsigned char[kBlockStates * kStateBytes]) {}

// Closes the file when Open found damage or the reading stopped early. Finish clears handle_, so
// nothing is closed twice.
SnapshotReader::~SnapshotReader() {
  if (handle_ != kNoHandle) (void)fs_.Close(handle_);
}

// Tells three results apart: no file is success with *found false, unusable contents are success
// with *damage set, and a failed call is a RunError. Use *header only when a file was found and
// *damage is kNone, as some damage is noticed after part of it is filled.
RunError SnapshotReader::Open(bool* found, SnapshotDamage* damage,
                              SnapshotHeader* header) {
  *found = false;
  *damage = SnapshotDamage::kNone;
  DosError number = fs_.OpenExisting(kSnapshotName, Links::kRefuse, &handle_);
  if (number == kFileNotFound) return RunError{};
  if (number != kOk) return Located(number, Op::kOpen);
  *found = true;
  uint64_t size = 0;
  if (RunError error = Located(fs_.Size(handle_, &size), Op::kSize)) return error;
  std::string front(kFront, '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(&front[0]);
  size_t done = 0;
  // A version 1 file may be shorter than kFront, so no more than its size is asked for; otherwise
  // it would look like a short read.
  size_t want = static_cast<size_t>(std::min<uint64_t>(size, kFront));
  if (RunError error = Located(fs_.Read(handle_, p, want, &done), Op::kRead))
    return error;
  // What the size promised and did not come is a failed read, not damage.
  if (done < want) return Located(kReadShort, Op::kRead);
  // Compares only the bytes that are there: an empty file, or one holding just "TLX", passes as
  // the start of the magic and is reported as kShort, not kForeign.
  size_t magic = std::min(done, sizeof kMagic);
  // Each test relies on those before it: the header must be there before its fields are read, the
  // layout known before FrontOf gives the length, and the front complete before its check and
  // lists are examined.
  if (std::memcmp(p, kMagic, magic) != 0) {
    *damage = SnapshotDamage::kForeign;
  } else if (done < kSnapshotHeaderBytes) {
    *damage = SnapshotDamage::kShort;
  } else if (!KnownLayout(version_ = Get16(p + 8), Get16(p + 10), Get16(p + 12),
                          Get16(p + 14))) {
    *damage = SnapshotDamage::kVersion;
  } else if (done < FrontOf(version_)) {
    *damage = SnapshotDamage::kShort;
  } else if (HeaderCheck(p, ListBytesOf(version_)) != Get32(p + 60) ||
             !DecodeList(p + kSnapshotHeaderBytes, version_, &header->this_month) ||
             !DecodeList(p + kSnapshotHeaderBytes + ListBytesOf(version_), version_,
                         &header->last_month)) {
    *damage = SnapshotDamage::kCheck;
  } else {
    size_t front_bytes = FrontOf(version_);
    header->last_run = static_cast<int64_t>(Get64(p + 16));
    header->week_start = static_cast<int64_t>(Get64(p + 24));
    header->month_start = static_cast<int64_t>(Get64(p + 32));
    header->states = Get64(p + 40);
    header->week_first = (p[48] & 1) != 0;
    header->month_first = (p[48] & 2) != 0;
    expected_check_ = Get32(p + 56);
    uint64_t states_bytes = size - front_bytes;
    // Dividing avoids the overflow a huge states field could cause in a product. With 256 bytes of
    // 128-byte states, a header naming 3 exceeds 256 / 128 = 2 and gives kShort, while one naming
    // 1 gives kLength below.
    if (size < front_bytes || header->states > states_bytes / kStateBytes) {
      *damage = SnapshotDamage::kShort;
    } else if (states_bytes != header->states * kStateBytes) {
      *damage = SnapshotDamage::kLength;
    }
    left_ = header->states;
    // An older front is shorter: what was read past it is of the states.
    if (!damaged(*damage) && done > front_bytes) {
      if (RunError error = Located(fs_.Seek(handle_, front_bytes), Op::kSeek))
        return error;
    }
  }
  check_ = SnapshotCheck();
  return RunError{};
}

RunError SnapshotReader::Fill() {
  size_t want =
      static_cast<size_t>(std::min<uint64_t>(left_, kBlockStates)) * kStateBytes;
  size_t done = 0;
  if (RunError error = Located(fs_.Read(handle_, block_.get(), want, &done), Op::kRead))
    return error;
  // The size was checked at the open: a file that shrinks since is a read
  // that came up short.
  if (done < want) return Located(kReadShort, Op::kRead);
  check_.Add(block_.get(), want);
  left_ -= want / kStateBytes;
  held_ = want;
  next_ = 0;
  return RunError{};
}

// The caller counts: at most header->states calls, as nothing here reports the end. The states are
// unverified until Finish has compared the check.
RunError SnapshotReader::Next(UserState* state) {
  if (next_ == held_) {
    if (RunError error = Fill()) return error;
  }
  DecodeState(block_.get() + next_, state);
  next_ += kStateBytes;
  return RunError{};
}

// Reads whatever Next has not reached, because the stored check covers all the states. *damage is
// set only if those reads succeed.
RunError SnapshotReader::Finish(SnapshotDamage* damage) {
  while (left_ > 0) {
    if (RunError error = Fill()) return error;
  }
  held_ = next_ = 0;
  *damage =
      check_.value() == expected_check_ ? SnapshotDamage::kNone : SnapshotDamage::kCheck;
  // Cleared before the close, so that the destructor does not close the handle again even when the
  // close fails.
  Handle handle = handle_;
  handle_ = kNoHandle;
  return Located(fs_.Close(handle), Op::kClose);
}

SnapshotWriter::SnapshotWriter(FileSystem& fs)
    : fs_(fs), block_(new unsigned char[kBlockStates * kStateBytes]) {}

SnapshotWriter::~SnapshotWriter() { Discard(); }

RunError SnapshotWriter::Create(const FileStamp& like) {
  held_ = 0;
  states_ = 0;
  check_ = SnapshotCheck();
  if (RunError error =
          Located(fs_.CreateReplacement(kSnapshotName, &handle_), Op::kCreate))
    return error;
  fs_.LimitNewReplacement(handle_, like);
  // The front is written last, once the lists are known; the states follow
  // it from the start.
  return Located(fs_.Seek(handle_, kFront), Op::kSeek);
}

RunError SnapshotWriter::Flush() {
  size_t size = held_;
  held_ = 0;
  if (size == 0) return RunError{};
  check_.Add(block_.get(), size);
  size_t done = 0;
  DosError number = fs_.Write(handle_, block_.get(), size, &done);
  if (number == kOk && done < size) number = kWriteShort;
  return Located(number, Op::kWrite);
}

// A full block is written by the following Put, not by the one that fills it, so up to 1024 states
// wait in memory for the Flush in Finish.
RunError SnapshotWriter::Put(const UserState& state) {
  if (held_ == kBlockStates * kStateBytes) {
    if (RunError error = Flush()) return error;
  }
  EncodeState(state, block_.get() + held_);
  held_ += kStateBytes;
  ++states_;
  return RunError{};
}

// The flush has to come first, as it completes check_. The states field passed in is replaced by
// the number of Put calls. Without a Commit afterwards the destructor discards the file.
RunError SnapshotWriter::Finish(SnapshotHeader header) {
  if (RunError error = Flush()) return error;
  header.states = states_;
  std::string front = EncodeHeader(header, check_.value());
  if (RunError error = Located(fs_.Seek(handle_, 0), Op::kSeek)) return error;
  size_t done = 0;
  DosError number = fs_.Write(handle_, front.data(), front.size(), &done);
  if (number == kOk && done < front.size()) number = kWriteShort;
  return Located(number, Op::kWrite);
}

// Gives the handle up before the call, so the destructor's Discard does nothing, whatever the
// result.
RunError SnapshotWriter::Commit() {
  Handle handle = handle_;
  handle_ = kNoHandle;
  return Located(fs_.CommitReplacement(handle), Op::kClose);
}

void SnapshotWriter::Discard() {
  if (handle_ == kNoHandle) return;
  fs_.DiscardReplacement(handle_);
  handle_ = kNoHandle;
}

}  // namespace tallix
