/*
 * Keeps the ten largest keys by insertion into a small sorted array, and reads TOP.TMP both to
 * fill such tables and to turn their positions back into users. RankUploads has to run first,
 * since it yields the active count that RankDownloads and FetchRankedLists take. CopyPicks fills
 * tables of its own during the copy pass, with names in place of positions. A NaN key raises
 * nothing when it is offered; CompareFault reports it after the last offer.
 */
#include "ranking/rank_table.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tallix {

void RankTable::Offer(double key, uint32_t position, std::string_view name) {
  // Counted before the early returns, so that CompareFault also knows of offers that were not
  // kept.
  ++offered_;
  // Once a NaN is in, two or more entries end in the comparison fault and
  // what the table holds no longer matters; a NaN alone is never compared.
  if (saw_nan_) return;
  if (std::isnan(key)) {
    saw_nan_ = true;
    // A NaN that comes first is kept with its position, so that a board with a single ranked user
    // can still list that user.
    if (kept_ == 0) best_[kept_++] = Entry{key, position, std::string(name)};
    return;
  }
  // Most offers on a large board stop here, after one comparison.
  if (kept_ == kKept && !(key > best_[kKept - 1].key)) return;
  // An equal key stays behind the ones offered before it.
  size_t at = kept_ < kKept ? kept_++ : kKept - 1;
  // While there is room the entry starts in a new slot; in a full table it starts at the last one,
  // whose entry drops out. Smaller keys move down one place until a key at least as large is met:
  // 6 offered to 9 6 4 ends as 9 6 6 4, behind the older 6.
  for (; at > 0 && best_[at - 1].key < key; --at) best_[at] = std::move(best_[at - 1]);
  best_[at].key = key;
  best_[at].position = position;
  best_[at].name.assign(name.data(), name.size());
}

double RankTable::Key(uint64_t rank) const {
  return rank >= 1 && rank <= kept_ ? best_[rank - 1].key : 0.0;
}

uint32_t RankTable::Position(uint64_t rank) const {
  return rank >= 1 && rank <= kept_ ? best_[rank - 1].position : 0;
}

std::vector<ListedUser> RankTable::Listed() const {
  std::vector<ListedUser> listed;
  for (size_t i = 0; i < kept_; ++i)
    listed.push_back(ListedUser{best_[i].key, best_[i].name});
  return listed;
}

RunError RankTable::CompareFault() const {
  // One NaN alone is no fault, but a NaN and a 5 are, in either order.
  if (offered_ >= 2 && saw_nan_)
    return MakeRunError(kFloatInvalid, FileId::kNone, Op::kCompare);
  return RunError{};
}

bool CopyPicks::Ranks(const UserRecord& record) {
  if (kept_out_(record)) return false;
  if (!counts_) return true;
  for (const RankedField* field : {&kCallers, &kPosters, &kFilesUp, &kFilesDown}) {
    double value = ValueOf(*field, record);
    // A NaN fails this test too, so these tables need no CompareFault. Position 0 will do because
    // ListOf takes the names from the table and never looks a record up.
    if (value > 0) tables_[field->slot].Offer(value, 0, record.Name());
  }
  return true;
}

RankedList CopyPicks::ListOf(const RankedField& field) const {
  return tallix::ListOf(field, tables_[field.slot].Listed());
}

RunError FillTable(RecordFile& scratch_file, uint64_t active_count, size_t key_offset,
                   RankTable* table) {
  for (uint64_t i = 0; i < active_count;) {
    const UserRecord* records;
    size_t count;
    // The cap keeps the cast from cutting the number short where size_t is narrower than 64 bits.
    size_t most = static_cast<size_t>(std::min<uint64_t>(active_count - i, SIZE_MAX));
    if (RunError error = scratch_file.ReadRecords(&records, &count, most)) return error;
    for (size_t r = 0; r < count; ++r, ++i)
      table->Offer(records[r].DoubleAt(key_offset), static_cast<uint32_t>(i + 1));
  }
  return RunError{};
}

RunError RankUploads(RecordFile& scratch_file, const std::string& scratch_path,
                     RankTable* upload_table, uint64_t* active_count) {
  if (RunError error = scratch_file.OpenExisting(scratch_path)) return error;
  if (RunError error = scratch_file.RecordCount(active_count)) return error;
  if (RunError error =
          FillTable(scratch_file, *active_count, kUploaders.offset, upload_table))
    return error;
  // A failed read has already returned by here, so it takes precedence over a comparison fault.
  return upload_table->CompareFault();
}

RunError RankDownloads(RecordFile& scratch_file, const std::string& scratch_path,
                       uint64_t active_count, RankTable* download_table) {
  if (RunError error = scratch_file.OpenExisting(scratch_path)) return error;
  if (RunError error =
          FillTable(scratch_file, active_count, kDownloaders.offset, download_table))
    return error;
  return download_table->CompareFault();
}

namespace {

// Reads the record at `position` (from 1), on its own, into `list`.
RunError Fetch(RecordFile& scratch_file, uint32_t position, const RankedField& kind,
               RankedList* list) {
  // Table positions count from 1 and file records from 0. Position 0, an empty rank, would wrap
  // round to a huge record number, so callers must pass only ranks that are filled.
  if (RunError error = scratch_file.SeekRecord(uint64_t{position} - 1)) return error;
  const UserRecord* user;
  if (RunError error = scratch_file.ReadRecord(&user)) return error;
  list->users.push_back(
      ListedUser{user->DoubleAt(kind.offset), std::string(user->Name())});
  return RunError{};
}

}  // namespace

RunError FetchRankedLists(RecordFile& scratch_file, const std::string& scratch_path,
                          const RankTable& upload_table, const RankTable& download_table,
                          uint64_t active_count, RankedList* uploads,
                          RankedList* downloads) {
  *uploads = ListOf(kUploaders);
  *downloads = ListOf(kDownloaders);
  static_assert(RankTable::kKept >= kListed, "a table keeps a user for every row");
  for (uint64_t rank = 1; rank <= kListed; ++rank) {
    // Each rank starts from a freshly opened file.
    if (RunError error = scratch_file.OpenExisting(scratch_path)) return error;
    // With 3 ranked users, ranks 4 and up still open the file, and can fail there, but fetch
    // nothing. For the ranks that pass, both tables must have been filled over the same
    // active_count records without a comparison fault, or a position could be 0.
    if (rank > active_count) continue;
    if (RunError error =
            Fetch(scratch_file, upload_table.Position(rank), kUploaders, uploads))
      return error;
    if (RunError error =
            Fetch(scratch_file, download_table.Position(rank), kDownloaders, downloads))
      return error;
  }
  return RunError{};
}

}  // namespace tallix
