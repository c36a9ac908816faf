// The rules of the period lists: this week's (from Monday 00:00 local time),
// this month's (from the 1st) and last month's final list.
//
// - A user's figure for a period is the counter now minus the counter at
//   the period's start, for the same record with the same name.  A record
//   whose name differs from the one at the start counts from zero: the
//   whole counter now.  A counter seen lower than at the start (reset)
//   counts from zero from then on, field by field: its start is kept as
//   zero, so that its figure never falls while it only grows.  A record
//   that was not there at the start counts from zero; a record that is
//   gone drops out.
// - Users not kept out (kept_out.h) and whose figure is above zero are ranked,
//   the largest first, ties in record order.  The totals add the figures of
//   every record, excluded ones too.
// - A period that began while no run happened starts from the state that
//   the last run before it saw: what moved since then counts in the new one.
// - The first run starts every period then.  A clock before the last run
//   rolls nothing back: the periods stay as they are.
#ifndef TALLIX_RANKING_PERIODS_H_
#define TALLIX_RANKING_PERIODS_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "ranking/lists.h"
#include "ranking/rank_table.h"
#include "userdata/run_error.h"
#include "userdata/totals_pass.h"
#include "userdata/user_record.h"

namespace tallix {

// A period's lists as the pass makes them: one for each ranked field, by
// its slot, each by the figure and with the names.
struct PeriodTally {
  RankTable tables[kRankedFields];
  Totals totals;
};

// What a run does with its periods, decided before the pass.
struct PeriodPlan {
  bool first_run = false;   // no snapshot: every period starts now
  bool clock_back = false;  // the clock stands before the last run
  bool new_week = false;
  bool new_month = false;
  // The new snapshot's header; its this_month lists are the pass's.
  SnapshotHeader next;
};

// `old` is the snapshot's header, or nullptr when there is none.
PeriodPlan PlanPeriods(const SnapshotHeader* old, int64_t now, const Clock& clock);

// A figure for one field: the whole counter when it fell below the start.
double FigureOf(double now, double start);
int64_t FigureOf(int32_t now, int32_t start);

// The figures of `now` against `start` (nullptr: no start, from zero).
Totals Figures(const Counters& now, const Counters* start);

// One record of the pass: `old` is its state in the snapshot (nullptr for a
// record past the snapshot's end, or on a first run).  Adds its figures to
// the week's and the month's tallies, to their lists only where `ranked`
// (neither flagged nor named to keep out, kept_out.h), and gives the state
// the next run needs.
RunError TallyRecord(const PeriodPlan& plan, const UserRecord& record, bool ranked,
                     const UserState* old, PeriodTally* week, PeriodTally* month,
                     UserState* next);

// The state that a record gone from USERS.DAT keeps: its starts, until its
// periods end.  False when nothing is left to keep.
bool KeepGone(const PeriodPlan& plan, const UserState& old, UserState* next);

// The lists of a tally, for the snapshot and the bulletin.
void ListsOf(const PeriodTally& tally, MonthList* list);

}  // namespace tallix

#endif  // TALLIX_RANKING_PERIODS_H_
