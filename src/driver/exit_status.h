// The exit statuses of a run, in one place.
#ifndef TALLIX_DRIVER_EXIT_STATUS_H_
#define TALLIX_DRIVER_EXIT_STATUS_H_

#include "platform/error.h"

namespace tallix {

// Usage, a user file that cannot be opened, and success.
inline constexpr int kExitOk = 0;
// A keyboard interruption: "^C" on the console, no report.
inline constexpr int kExitInterrupted = kInterrupted;
// Any other run that ends early exits with its error number (error.h).

}  // namespace tallix

#endif  // TALLIX_DRIVER_EXIT_STATUS_H_
