/*
 * Decides when the week and month lists roll over, and turns the board's counters into figures for
 * each period. PlanPeriods comes first: it compares the old snapshot's header with the clock, and
 * its plan tells TallyRecord which counters a record starts from. TallyRecord takes those starts
 * off the current counters, feeds both tallies and fills in the state for the next run, while
 * KeepGone fills in the state of a record that has disappeared. ListsOf then copies a finished
 * tally into a month list whose dates StartMonth has set.
 */
#include "ranking/periods.h"

#include "platform/float_ops.h"

namespace tallix {
namespace {

// Local midnight that begins the week (Monday) of `now`.
int64_t WeekStartOf(int64_t now, const Clock& clock) {
  LocalTime local = clock.Local(now);
  // The formula takes Sunday as 0: a Wednesday (3) gives (3 + 6) % 7 = 2 days back, a Sunday 6. On
  // a Wednesday the 1st the day passed on is -1, so LocalMidnight has to accept days outside the
  // month.
  int back = (local.weekday + 6) % 7;
  return clock.LocalMidnight(local.year, local.month, local.day - back);
}

int64_t MonthStartOf(int64_t now, const Clock& clock) {
  LocalTime local = clock.Local(now);
  return clock.LocalMidnight(local.year, local.month, 1);
}

RunError Add(double* sum, double figure) {
  return MakeRunError(CheckedAdd(sum, DoubleBits(figure)), FileId::kNone, Op::kAdd);
}

RunError AddFigures(const Totals& figures, Totals* totals) {
  // The byte sums are checked doubles, and a fault in either returns before the counts are
  // touched. The counts are plain sums of figures that started as 32-bit counters.
  if (RunError error = Add(&totals->uploaded_bytes, figures.uploaded_bytes)) return error;
  if (RunError error = Add(&totals->downloaded_bytes, figures.downloaded_bytes))
    return error;
  totals->uploaded_files += figures.uploaded_files;
  totals->downloaded_files += figures.downloaded_files;
  totals->calls += figures.calls;
  totals->messages += figures.messages;
  return RunError{};
}

RunError Tally(const UserRecord& record, bool ranked, const Counters& now,
               const Counters* start, PeriodTally* tally) {
  Totals figures = Figures(now, start);
  if (ranked) {
    // Only figures above zero are offered: never a NaN, so never the
    // comparison fault of the all-time tables.
    for (const RankedField* field : kRankedFieldTable) {
      double figure = FigureIn(*field, figures);
      if (figure > 0) tally->tables[field->slot].Offer(figure, 0, record.Name());
    }
  }
  return AddFigures(figures, &tally->totals);
}

// A field seen below its start counts from zero from then on: the start
// kept for it is zero, so that the figure goes on growing with the counter
// instead of falling back to what it gained over the old start.
void CountFromZero(const Counters& now, Counters* start) {
  // Under another name the start is left as it was; Figures then ignores it and takes the whole
  // counter.
  if (start->name != now.name) return;
  // With a start of 100 and a counter now at 30, the start becomes 0 and the figure 30. When the
  // counter reaches 150 the figure is 150, where the old start would have given 50.
  if (now.uploaded_bytes < start->uploaded_bytes) start->uploaded_bytes = 0;
  if (now.downloaded_bytes < start->downloaded_bytes) start->downloaded_bytes = 0;
  if (now.uploaded_files < start->uploaded_files) start->uploaded_files = 0;
  if (now.downloaded_files < start->downloaded_files) start->downloaded_files = 0;
  if (now.calls < start->calls) start->calls = 0;
  if (now.messages < start->messages) start->messages = 0;
}

void StartMonth(const Clock& clock, int64_t start, bool first, MonthList* list) {
  LocalTime local = clock.Local(start);
  *list = MonthList();
  // Year and month come from `start`, so the list is labelled by the period it counts even when
  // the clock has gone back to an earlier month.
  list->present = true;
  list->first = first;
  list->year = local.year;
  list->month = local.month;
  list->start = start;
}

}  // namespace

PeriodPlan PlanPeriods(const SnapshotHeader* old, int64_t now, const Clock& clock) {
  PeriodPlan plan;
  SnapshotHeader& next = plan.next;
  if (old == nullptr) {
    plan.first_run = true;
    // Starting at `now` and not at midnight keeps a later run in the same week from seeing a new
    // one: the Monday it computes lies before the stored start.
    next.last_run = next.week_start = next.month_start = now;
    next.week_first = next.month_first = true;
    StartMonth(clock, now, true, &next.this_month);
    return plan;
  }
  next = *old;
  if (now < old->last_run) {
    // last_run keeps its later time, so runs go on taking this branch until the clock has caught
    // up with it. With new_week and new_month false, TallyRecord keeps the old starts.
    plan.clock_back = true;
    StartMonth(clock, next.month_start, next.month_first, &next.this_month);
    return plan;
  }
  next.last_run = now;
  int64_t week = WeekStartOf(now, clock);
  if (week > old->week_start) {
    plan.new_week = true;
    next.week_start = week;
    next.week_first = false;
  }
  int64_t month = MonthStartOf(now, clock);
  if (month > old->month_start) {
    plan.new_month = true;
    next.month_start = month;
    next.month_first = false;
    // Last month is the one before this: its lists as of its last run, or
    // none at all when no run saw it.
    LocalTime local = clock.Local(now);
    // In January 2025 the month before is 12 of 2024.
    int year = local.month == 1 ? local.year - 1 : local.year;
    int before = local.month == 1 ? 12 : local.month - 1;
    // If the last run was in March and this one is in May, the month before is April: March's
    // lists do not match, and an empty list dated April takes their place.
    if (old->this_month.present && old->this_month.year == year &&
        old->this_month.month == before) {
      next.last_month = old->this_month;
    } else {
      StartMonth(clock, clock.LocalMidnight(year, before, 1), false, &next.last_month);
    }
  }
  // This month's lists are the pass's, under the month that it counts.
  StartMonth(clock, next.month_start, next.month_first, &next.this_month);
  return plan;
}

double FigureOf(double now, double start) {
  // Equal infinities would give NaN if subtracted, so equality is settled first. Otherwise 150
  // against 100 gives 50, and 30 against 100 gives 30.
  if (now == start) return 0;
  return now < start ? now : now - start;
}

int64_t FigureOf(int32_t now, int32_t start) {
  // Widened before subtracting, because a negative start can push the difference past 32 bits.
  return now < start ? now : int64_t{now} - start;
}

Totals Figures(const Counters& now, const Counters* start) {
  Totals figures;
  if (start == nullptr || start->name != now.name) {
    figures.uploaded_bytes = now.uploaded_bytes;
    figures.downloaded_bytes = now.downloaded_bytes;
    figures.uploaded_files = now.uploaded_files;
    figures.downloaded_files = now.downloaded_files;
    figures.calls = now.calls;
    figures.messages = now.messages;
    return figures;
  }
  figures.uploaded_bytes = FigureOf(now.uploaded_bytes, start->uploaded_bytes);
  figures.downloaded_bytes = FigureOf(now.downloaded_bytes, start->downloaded_bytes);
  figures.uploaded_files = FigureOf(now.uploaded_files, start->uploaded_files);
  figures.downloaded_files = FigureOf(now.downloaded_files, start->downloaded_files);
  figures.calls = FigureOf(now.calls, start->calls);
  figures.messages = FigureOf(now.messages, start->messages);
  return figures;
}

RunError TallyRecord(const PeriodPlan& plan, const UserRecord& record, bool ranked,
                     const UserState* old, PeriodTally* week, PeriodTally* month,
                     UserState* next) {
  Counters now = Counters::Of(record);
  *next = UserState();
  next->last = now;
  if (plan.first_run) {
    next->has_week = next->has_month = true;
    next->week = next->month = now;
  } else if (old != nullptr) {
    // A new period starts from what the last run saw.
    next->has_week = plan.new_week ? !old->gone : old->has_week;
    // A record gone at the last run has no counters in `last`, so has_week is false for it in a
    // new week and it counts from zero.
    next->week = plan.new_week ? old->last : old->week;
    next->has_month = plan.new_month ? !old->gone : old->has_month;
    next->month = plan.new_month ? old->last : old->month;
  }
  // This has to come before the tallies: they read the corrected starts, and the same starts are
  // stored for the next run.
  if (next->has_week) CountFromZero(now, &next->week);
  if (next->has_month) CountFromZero(now, &next->month);
  if (RunError error =
          Tally(record, ranked, now, next->has_week ? &next->week : nullptr, week))
    return error;
  return Tally(record, ranked, now, next->has_month ? &next->month : nullptr, month);
}

bool KeepGone(const PeriodPlan& plan, const UserState& old, UserState* next) {
  *next = UserState();
  // `last` stays empty, and the flag keeps a later period from taking it as a start.
  next->gone = true;
  if (plan.first_run) return false;
  // A start outlives the record only within its own period. If the record comes back under the
  // same name before the period ends, it is counted against that start again.
  next->has_week = !plan.new_week && old.has_week;
  next->week = old.week;
  next->has_month = !plan.new_month && old.has_month;
  next->month = old.month;
  return next->has_week || next->has_month;
}

void ListsOf(const PeriodTally& tally, MonthList* list) {
  for (size_t slot = 0; slot < kRankedFields; ++slot)
    list->lists[slot] = tally.tables[slot].Listed();
  // Only lists and totals are written; the year, month and start set earlier stay.
  list->totals = tally.totals;
}

}  // namespace tallix
