// The two ranking tables: for each ranked user one key (the byte count the
// table ranks by) and one position in TOP.TMP, counted from 1.  Nothing else
// of a user is held: a row fetches the record again by its position.
#ifndef TALLIX_RANKING_RANK_TABLE_H_
#define TALLIX_RANKING_RANK_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "userdata/record_file.h"
#include "userdata/run_error.h"
#include "userdata/user_record.h"

namespace tallix {

struct RankEntry {
  double key = 0.0;
  uint32_t position = 0;
};

// Entries are numbered from 1; one past the filled ones reads as key 0.0 and
// position 0, which names no record.
class RankTable {
 public:
  uint64_t size() const { return entries_.size(); }
  double Key(uint64_t i) const {
    return i >= 1 && i <= size() ? entries_[i - 1].key : 0.0;
  }
  uint32_t Position(uint64_t i) const {
    return i >= 1 && i <= size() ? entries_[i - 1].position : 0;
  }

  std::vector<RankEntry>& entries() { return entries_; }
  const std::vector<RankEntry>& entries() const { return entries_; }

 private:
  std::vector<RankEntry> entries_;
};

// Reads `active_count` records from `scratch_file`, just opened at record 0:
// entry i gets the key at `key_offset` of record i and position i.
Error FillTable(RecordFile& scratch_file, uint64_t active_count, size_t key_offset,
                UserRecord* buffer, RankTable* table);

// Orders the table by key, largest first; equal keys keep file order
// (-0.0 equals +0.0).  With two or more entries a NaN key is an invalid
// comparison: 207, and the table is left as it was.
//
//   keys 5 7 7 3 at positions 1 2 3 4  ->  7/2 7/3 5/1 3/4
Error SortTable(RankTable* table);

// Opens TOP.TMP, takes the active count from its record count, fills the
// upload table and sorts it.
Error RankUploads(RecordFile& scratch_file, const std::string& scratch_path,
                  UserRecord* buffer, RankTable* upload_table, uint64_t* active_count);

// Opens TOP.TMP again, fills the download table over the same active count
// and sorts it.
Error RankDownloads(RecordFile& scratch_file, const std::string& scratch_path,
                    uint64_t active_count, UserRecord* buffer, RankTable* download_table);

}  // namespace tallix

#endif  // TALLIX_RANKING_RANK_TABLE_H_
