#include "ranking/rank_table.h"

#include <algorithm>
#include <cmath>

namespace tallix {

Error FillTable(RecordFile& scratch_file, uint64_t active_count, size_t key_offset,
                UserRecord* buffer, RankTable* table) {
  std::vector<RankEntry>& entries = table->entries();
  entries.clear();
  entries.reserve(active_count);
  for (uint64_t i = 0; i < active_count; ++i) {
    if (Error error = scratch_file.ReadRecord(buffer)) return error;
    entries.push_back(
        RankEntry{buffer->DoubleAt(key_offset), static_cast<uint32_t>(i + 1)});
  }
  return Error{};
}

Error SortTable(RankTable* table) {
  std::vector<RankEntry>& entries = table->entries();
  if (entries.size() < 2) return Error{};  // no pair, no comparison
  for (const RankEntry& entry : entries) {
    if (std::isnan(entry.key))
      return MakeError(kFloatInvalid, FileId::kNone, Op::kCompare);
  }
  // Positions are unique and start in file order, so ordering by position
  // among equal keys gives the stable outcome without a buffer.
  std::sort(entries.begin(), entries.end(), [](const RankEntry& a, const RankEntry& b) {
    if (a.key != b.key) return a.key > b.key;
    return a.position < b.position;
  });
  return Error{};
}

Error RankUploads(RecordFile& scratch_file, const std::string& scratch_path,
                  UserRecord* buffer, RankTable* upload_table, uint64_t* active_count) {
  if (Error error = scratch_file.OpenExisting(scratch_path)) return error;
  if (Error error = scratch_file.RecordCount(active_count)) return error;
  if (Error error = FillTable(scratch_file, *active_count, UserRecord::kUploadedBytes,
                              buffer, upload_table))
    return error;
  return SortTable(upload_table);
}

Error RankDownloads(RecordFile& scratch_file, const std::string& scratch_path,
                    uint64_t active_count, UserRecord* buffer,
                    RankTable* download_table) {
  if (Error error = scratch_file.OpenExisting(scratch_path)) return error;
  if (Error error = FillTable(scratch_file, active_count, UserRecord::kDownloadedBytes,
                              buffer, download_table))
    return error;
  return SortTable(download_table);
}

}  // namespace tallix
