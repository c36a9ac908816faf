// The exit statuses of a run, in one place.  A run that ends early on a
// failed operation exits with its error number (error.h); these are the
// others.
#ifndef TALLIX_DRIVER_EXIT_STATUS_H_
#define TALLIX_DRIVER_EXIT_STATUS_H_

#include "platform/error.h"

namespace tallix {

// A run that ends on a failed operation exits with its error number.
inline constexpr int ExitStatusOf(DosError number) { return number.number(); }

// Success, and the help and version texts.
inline constexpr int kExitOk = 0;
// No argument, more than one, or an unknown option (an argument that begins
// with '-'): the usage lines.
inline constexpr int kExitUsage = 1;
// Another run held the DATA directory for the whole wait.
inline constexpr int kExitBusy = ExitStatusOf(kLockViolation);
// USERS.DAT changed under every attempt to read it whole.
inline constexpr int kExitUserFileChanging = 34;
// With --periods: TALLIX.PER is damaged.  The all-time bulletin is written
// all the same; the snapshot and the period bulletins are left as they are.
inline constexpr int kExitSnapshotDamaged = 35;
// An interruption (Ctrl-C, SIGTERM, SIGHUP): "^C" on the console, no report.
inline constexpr int kExitInterrupted = ExitStatusOf(kInterrupted);

}  // namespace tallix

#endif  // TALLIX_DRIVER_EXIT_STATUS_H_
