// The lists a bulletin shows, and what the period lists keep of a record:
// the ranking's own types.  A bulletin's two halves are two lists; the
// period lists' tally and TALLIX.PER (period_snapshot.h, which only turns
// them into bytes and back) hold the same.
#ifndef TALLIX_RANKING_LISTS_H_
#define TALLIX_RANKING_LISTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "userdata/totals_pass.h"
#include "userdata/user_record.h"

namespace tallix {

inline constexpr size_t kListed = 10;  // users a list keeps, as many as the rows

// How a list's values are shown: a byte count ("3141592653589", as
// BytesText) or a count of things (as IntText).
enum class ValueKind { kBytes, kCount };

// A user as a list shows them.
struct ListedUser {
  double value = 0;
  std::string name;  // as in the record, at most 255 bytes
};

// One list of a bulletin: its title over its half of the rows, how its
// values are shown, and at most kListed users, best first.
struct RankedList {
  std::string title;
  ValueKind kind = ValueKind::kBytes;
  std::vector<ListedUser> users;
};

// The fields a list can rank, each in its slot of a period's tally and of
// a month's lists.
inline constexpr size_t kRankedFields = 6;

// What a list ranks, one row of the table of ranked fields: its title over
// its half of the rows, how its values are shown, the field of the record
// that its all-time values are (a double at `offset` for bytes, a signed
// 32-bit count for counts), and its slot.
struct RankedField {
  const char* title;
  ValueKind kind;
  size_t offset;
  size_t slot;
};

// The halves of the bytes bulletins, then of the callers' and the file
// counts' ones.  A title of a right half is at most as long as "TOP
// DOWNLOAD": its line of the header then stays within 79 bytes.
inline constexpr RankedField kUploaders{"TOP UPLOAD", ValueKind::kBytes,
                                        UserRecord::kUploadedBytes, 0};
inline constexpr RankedField kDownloaders{"TOP DOWNLOAD", ValueKind::kBytes,
                                          UserRecord::kDownloadedBytes, 1};
inline constexpr RankedField kCallers{"TOP CALLERS", ValueKind::kCount,
                                      UserRecord::kCalls, 2};
inline constexpr RankedField kPosters{"TOP POSTERS", ValueKind::kCount,
                                      UserRecord::kMessagesPosted, 3};
inline constexpr RankedField kFilesUp{"FILES UP", ValueKind::kCount,
                                      UserRecord::kUploadedFiles, 4};
inline constexpr RankedField kFilesDown{"FILES DOWN", ValueKind::kCount,
                                        UserRecord::kDownloadedFiles, 5};
// Every ranked field, by its slot.
inline constexpr const RankedField* kRankedFieldTable[kRankedFields] = {
    &kUploaders, &kDownloaders, &kCallers, &kPosters, &kFilesUp, &kFilesDown};

// A record's all-time value of `field`.
double ValueOf(const RankedField& field, const UserRecord& record);
// A period's figure of `field` among `figures`.
double FigureIn(const RankedField& field, const Totals& figures);

// A list of `kind` holding `users`.
RankedList ListOf(const RankedField& kind, std::vector<ListedUser> users = {});

// A 64-bit digest of a handle (FNV-1a over its length byte and its bytes):
// a state names its user by it, so a reused record is told apart without
// keeping 256 bytes of name per period.
uint64_t NameDigest(std::string_view name);

// The six counters of a record, and whose they are.
struct Counters {
  uint64_t name = 0;
  double uploaded_bytes = 0;
  double downloaded_bytes = 0;
  int32_t uploaded_files = 0;
  int32_t downloaded_files = 0;
  int32_t calls = 0;
  int32_t messages = 0;

  static Counters Of(const UserRecord& record);
};

// One record's state for the period lists: its counters at the last run
// and at the starts of this week and this month, where kept.  A record with
// no start kept was not in USERS.DAT when the period began.  A record that
// is gone keeps its starts until its periods end, so that one that comes
// back within them (a user file put back) counts as before.
struct UserState {
  bool has_week = false;
  bool has_month = false;
  bool gone = false;  // not in USERS.DAT at the last run: `last` is zero
  Counters last;
  Counters week;
  Counters month;
};

// A month's lists and totals.
struct MonthList {
  bool present = false;
  bool first = false;  // began at a first run
  int year = 0;
  int month = 0;
  int64_t start = 0;
  Totals totals;
  // By the fields' slots: at most kListed each, best first.
  std::vector<ListedUser> lists[kRankedFields];
};

// What the period lists carry from one run to the next.
struct SnapshotHeader {
  int64_t last_run = 0;
  int64_t week_start = 0;
  int64_t month_start = 0;
  bool week_first = false;
  bool month_first = false;
  uint64_t states = 0;
  MonthList this_month;
  MonthList last_month;
};

}  // namespace tallix

#endif  // TALLIX_RANKING_LISTS_H_
