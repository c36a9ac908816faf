// For tests: one whole run of tallix on a file system, and what it did.
#ifndef TALLIX_TESTING_RUN_OUTCOME_H_
#define TALLIX_TESTING_RUN_OUTCOME_H_

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "userdata/record_file.h"

namespace tallix {

struct RunOutcome {
  int status = -1;
  std::string transcript;          // what the console showed
  std::vector<std::string> lines;  // its lines, but for the advice
  // The last line after a failure, "tallix: status N, ...": what happened and
  // what to do (status_words.h); empty when the run showed none.
  std::string advice;
  std::string report;  // standard output
};

class StringSink;

// What is wrong with the file that a failed run's last line names, for a
// run whose failed call was on `call_path`; empty when nothing is: the line
// names the file of the report's location ("PPPP:FFOO", FF by the table of
// files), and that is the call's file where the call names one of the
// run's files (not a temporary, not the directory).  A run without a report
// or without a last line has nothing to check.
std::string FileNamedWrongly(const RunOutcome& outcome, const std::string& call_path);

// Runs tallix with `args` on `fs`; the console is not a terminal.  With
// `screen` the console shows there, so that a test can watch it mid-run.
// `record_block`: the records a record file moves per call.  `web_fs`: the
// file system of --web-dir's directory.
RunOutcome RunOn(FileSystem& fs, const std::vector<std::string>& args,
                 const Interrupt& interrupt, StringSink* screen = nullptr,
                 size_t record_block = RecordFile::kBlockRecords,
                 const Clock* clock = nullptr, FileSystem* web_fs = nullptr);

}  // namespace tallix

#endif  // TALLIX_TESTING_RUN_OUTCOME_H_
