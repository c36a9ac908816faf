/*
 * Runs the program with its console and report going to string sinks, then sorts the captured text
 * into an outcome.
 */
#include "testing/run_outcome.h"

#include "driver/run.h"
#include "platform/console.h"
#include "testing/string_sink.h"

namespace tallix {
namespace {

constexpr const char* kAdvicePrefix = "tallix: status ";

}  // namespace

RunOutcome RunOn(FileSystem& fs, const std::vector<std::string>& args,
                 const Interrupt& interrupt, StringSink* shown, size_t record_block,
                 const Clock* clock) {
  StringSink own, report;
  // Text already in a caller's sink would count as part of this transcript.
  StringSink& screen = shown != nullptr ? *shown : own;
  Console console(screen, /*is_terminal=*/false);
  RunContext host{fs, console, report, interrupt};
  host.record_block = record_block;
  host.clock = clock;
  RunOutcome outcome;
  outcome.status = RunTallix(args, host);
  outcome.transcript = screen.text();
  outcome.lines = Lines(screen.text());
  // Searching back from position 0 can match only at the start, so this tests for a prefix.
  if (!outcome.lines.empty() && outcome.lines.back().rfind(kAdvicePrefix, 0) == 0) {
    outcome.advice = outcome.lines.back();
    outcome.lines.pop_back();
  }
  outcome.report = report.text();
  return outcome;
}

}  // namespace tallix
