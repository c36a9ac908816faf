// What a run does with an attempt's reading of USERS.DAT, decided from what
// the attempt saw alone: the bulletin from it, or start over on the new
// version, or give up at the bound.  The last attempt always keeps a reading
// it got, with every option: only an attempt that got none gives up.
#ifndef TALLIX_DRIVER_RETRY_DECISION_H_
#define TALLIX_DRIVER_RETRY_DECISION_H_

namespace tallix {

// What an attempt saw.  It is decided after the copy pass (`totals_ran`
// false: the rest is not known yet) and again after the totals pass.
struct AttemptSeen {
  bool copied = false;        // the copy pass read USERS.DAT to its end
  bool copy_still = false;    // nothing about the file changed while it read
  bool totals_ran = false;    // the totals pass has run
  bool totals_done = false;   // it read the file to its end
  bool same_bytes = false;    // the bytes it read are the copy's
  bool same_version = false;  // the file's stamp after it is still the copy's:
                              // other bytes then are a change within one tick
                              // of the file's clock, which the copy may hold
  bool totals_still = false;  // nothing about the file changed while that
                              // pass read it: its reading is one version
  bool last = false;          // the bound is up: no attempt follows
  bool periods = false;       // --periods, whose figures the totals pass makes
};

enum class Verdict {
  kUseReading,  // the bulletin (and the period bulletins) from this reading
  kOwnReading,  // the same, from the last attempt's reading of a changing
                // file: the console says so
  kNoPeriods,   // the bulletin from this reading; no pass read the file
                // whole for the periods, whose bulletins stay yesterday's
  kStartOver,
  kGiveUp,  // no reading, and no attempt follows
};

Verdict Decide(const AttemptSeen& seen);

}  // namespace tallix

#endif  // TALLIX_DRIVER_RETRY_DECISION_H_
