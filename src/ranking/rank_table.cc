#include "ranking/rank_table.h"

#include <algorithm>
#include <cmath>

namespace tallix {

void RankTable::Offer(double key, uint32_t position) {
  ++offered_;
  // Once a NaN is in, two or more entries end in the comparison fault and
  // what the table holds no longer matters; a NaN alone is never compared.
  if (saw_nan_) return;
  if (std::isnan(key)) {
    saw_nan_ = true;
    if (kept_ == 0) best_[kept_++] = Entry{key, position};
    return;
  }
  // Most offers on a large board stop here, after one comparison.
  if (kept_ == kKept && !(key > best_[kKept - 1].key)) return;
  // An equal key stays behind the ones offered before it.
  size_t at = kept_ < kKept ? kept_++ : kKept - 1;
  for (; at > 0 && best_[at - 1].key < key; --at) best_[at] = best_[at - 1];
  best_[at] = Entry{key, position};
}

RunError RankTable::CompareFault() const {
  if (offered_ >= 2 && saw_nan_)
    return MakeRunError(kFloatInvalid, FileId::kNone, Op::kCompare);
  return RunError{};
}

RunError FillTable(RecordFile& scratch_file, uint64_t active_count, size_t key_offset,
                   RankTable* table) {
  for (uint64_t i = 0; i < active_count;) {
    const UserRecord* records;
    size_t count;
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
  if (RunError error = FillTable(scratch_file, *active_count, UserRecord::kUploadedBytes,
                                 upload_table))
    return error;
  return upload_table->CompareFault();
}

RunError RankDownloads(RecordFile& scratch_file, const std::string& scratch_path,
                       uint64_t active_count, RankTable* download_table) {
  if (RunError error = scratch_file.OpenExisting(scratch_path)) return error;
  if (RunError error = FillTable(scratch_file, active_count, UserRecord::kDownloadedBytes,
                                 download_table))
    return error;
  return download_table->CompareFault();
}

}  // namespace tallix
