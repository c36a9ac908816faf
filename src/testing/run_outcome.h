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

// Runs tallix with `args` on `fs`; the console is not a terminal.  With
// `screen` the console shows there, so that a test can watch it mid-run.
// `record_block`: the records a record file moves per call.
RunOutcome RunOn(FileSystem& fs, const std::vector<std::string>& args,
                 const Interrupt& interrupt, StringSink* screen = nullptr,
                 size_t record_block = RecordFile::kBlockRecords,
                 const Clock* clock = nullptr);

}  // namespace tallix

#endif  // TALLIX_TESTING_RUN_OUTCOME_H_
