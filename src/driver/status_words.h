// What each exit status means and what the sysop can do about it: the one
// table of statuses (statuses.txt), as the program reads it.  The wrapper,
// the Windows script, the manual pages and the READMEs are written from the
// same table (tools/statuses.py).
#ifndef TALLIX_DRIVER_STATUS_WORDS_H_
#define TALLIX_DRIVER_STATUS_WORDS_H_

#include <string>

namespace tallix {

// When a row of the table holds.
enum class StatusWhen {
  kRun,      // any run that ends with the status
  kOpen,     // a run that ended at the open check, without a report
  kReport,   // a run that ended with a run-time error report
  kNightly,  // the wrapper's own status
  kCmd,      // the Windows script's own status
};

struct StatusWords {
  int status;
  StatusWhen when;
  const char* meaning;  // "the disk is full"
  const char* advice;   // what to do; {dir} and {need} stand for the figures
};

// The row for a run that ended with `status`, after a run-time error report
// or not; nullptr when the table has none.
const StatusWords* FindStatus(int status, bool reported);

// The console's last line after a failed run: the status and what it means,
// the file or directory concerned, and what to do, with {dir} and {need}
// filled in, and {room}.  Empty for a status without advice (success, an
// interruption).
std::string FailureLine(const StatusWords& words, const std::string& path,
                        const std::string& dir, const std::string& need,
                        const std::string& room = "");

}  // namespace tallix

#endif  // TALLIX_DRIVER_STATUS_WORDS_H_
