// The ten-best tables: the two ranking tables of the all-time bulletin, and
// each list of a period.  The bulletin draws the ten best users of each, so
// a table keeps only those: for each one key (the figure the table ranks
// by), one position (in TOP.TMP for the all-time tables, counted from 1)
// and, where the caller has it, the name.  The all-time tables hold no name:
// its lists fetch each record again by its position.  A table is the same
// size for ten users and for ten million.
#ifndef TALLIX_RANKING_RANK_TABLE_H_
#define TALLIX_RANKING_RANK_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ranking/kept_out.h"
#include "ranking/lists.h"

#include "userdata/copy_ranked_users.h"
#include "userdata/record_file.h"
#include "userdata/run_error.h"
#include "userdata/user_record.h"

namespace tallix {

// The best entries of all those offered, in the order of a stable sort by
// descending key: a larger key ranks higher, and of equal keys (-0.0 equals
// +0.0) the one offered first.  Ranks count from 1; a rank with no entry
// reads as key 0.0 and position 0, which names no record.
//
//   offers 5/1 7/2 7/3 3/4  ->  ranks 7/2 7/3 5/1 3/4
class RankTable {
 public:
  static constexpr size_t kKept = 10;

  // Takes the entry of the next record if it ranks among the best so far.
  void Offer(double key, uint32_t position, std::string_view name = {});

  // Ordering the entries compares every key with another once there are two
  // or more; with a NaN among them that is an invalid comparison: 207.
  RunError CompareFault() const;

  // The entries kept, at most kKept.
  uint64_t size() const { return kept_; }
  double Key(uint64_t rank) const;
  uint32_t Position(uint64_t rank) const;
  // The entries kept with the names offered, best first.
  std::vector<ListedUser> Listed() const;

 private:
  struct Entry {
    double key = 0.0;
    uint32_t position = 0;
    std::string name;
  };

  std::array<Entry, kKept> best_{};
  size_t kept_ = 0;
  uint64_t offered_ = 0;
  bool saw_nan_ = false;
};

// The copy pass's picks: a record kept out is not copied, so that the
// bytes tables never see it; the count fields' all-time tables take each
// record copied whose figure is above zero, with its name, so that their
// lists need no pass of their own.
class CopyPicks : public CopyPicker {
 public:
  // `counts`: whether the count fields' tables are filled.
  CopyPicks(const std::vector<std::string>& kept_out, bool counts)
      : kept_out_(kept_out), counts_(counts) {}
  bool Ranks(const UserRecord& record) override;
  // The all-time list of the count field `field`.
  RankedList ListOf(const RankedField& field) const;

 private:
  KeptOut kept_out_;
  bool counts_;
  RankTable tables_[kRankedFields];
};

// Reads `active_count` records from `scratch_file`, just opened at record 0,
// and offers record i's key at `key_offset`, where the record lies in the
// block read, with position i.
RunError FillTable(RecordFile& scratch_file, uint64_t active_count, size_t key_offset,
                   RankTable* table);

// Opens TOP.TMP, takes the active count from its record count, fills the
// upload table; then its comparison fault, if any, once every record is read.
RunError RankUploads(RecordFile& scratch_file, const std::string& scratch_path,
                     RankTable* upload_table, uint64_t* active_count);

// Opens TOP.TMP again and fills the download table over the same active
// count; then its comparison fault, if any.
RunError RankDownloads(RecordFile& scratch_file, const std::string& scratch_path,
                       uint64_t active_count, RankTable* download_table);

// The all-time bulletin's two lists, fetched from TOP.TMP by the tables'
// positions: for each rank the file opened afresh, then the rank's uploader
// and its downloader each sought and read; a rank past the ranked users
// fetches nothing and lists no one.
RunError FetchRankedLists(RecordFile& scratch_file, const std::string& scratch_path,
                          const RankTable& upload_table, const RankTable& download_table,
                          uint64_t active_count, RankedList* uploads,
                          RankedList* downloads);

}  // namespace tallix

#endif  // TALLIX_RANKING_RANK_TABLE_H_
