// The run: from the command line to the bulletin, one phase after another,
// each announced on the console.  A failed file operation or a floating-point
// fault ends the run at once with the run-time error report on standard
// output and its error number as exit status.  Nothing is written after it:
// the new bulletin is discarded, so that yesterday's stays, and after a full
// disk TOP.TMP is removed too, to give the disk back the room the run took.
#ifndef TALLIX_DRIVER_RUN_H_
#define TALLIX_DRIVER_RUN_H_

#include <string>
#include <string_view>
#include <vector>

#include "driver/phase.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "userdata/record_file.h"
#include "userdata/run_location.h"

namespace tallix {

// What a run works with: its file system, console, report and interruption
// (the host's own in main.cc, doubles in the tests).
struct RunContext {
  FileSystem& fs;
  Console& console;  // the transcript
  TextSink& report;  // standard output: the run-time error report only
  const Interrupt& interrupt;
  // What ends a directory name; the first is appended to a DATA path that
  // ends in none of them.
  std::string_view separators = "/";
  // Records a record file moves per call; tests take one, the calls of a
  // file read and written record by record.
  size_t record_block = RecordFile::kBlockRecords;
  // Whether `report`, where --show writes the bulletin, is a terminal that
  // wants UTF-8 rather than the bulletin's own CP437 bytes; it may make the
  // terminal ready for them.  None: the bytes as they are.
  bool (*report_takes_utf8)() = nullptr;
  // The clock of the period lists; nullptr: the host's.  Tests set their own.
  const Clock* clock = nullptr;
  // Where --web-dir's pages go: a second file system, whose directory the
  // run opens after the DATA directory; nullptr: none, and --web-dir is
  // refused.
  FileSystem* web_fs = nullptr;
};

// The report for `number` at `phase` and `where` (run_location.h):
//   "Runtime error 005 at 0005:0302.\r\n"
std::string RuntimeErrorReport(DosError number, Phase phase, uint16_t where);

// Runs with the command-line arguments (without the program name) and
// returns the exit status.
int RunTallix(const std::vector<std::string>& args, RunContext& host);

}  // namespace tallix

#endif  // TALLIX_DRIVER_RUN_H_
