/*
 * Captures a whole run's console and report text in string sinks, splits the closing advice from
 * the other lines, and checks a failed run's advice against its report's location code and the
 * failed call's path.
 */
#include "testing/run_outcome.h"

#include "driver/run.h"
#include "platform/console.h"
#include "platform/names.h"
#include "testing/string_sink.h"
#include "userdata/run_location.h"

namespace tallix {
namespace {

constexpr const char* kAdvicePrefix = "tallix: status ";

}  // namespace

std::string FileNamedWrongly(const RunOutcome& outcome, const std::string& call_path) {
  size_t at = outcome.report.find(" at ");
  if (at == std::string::npos || outcome.advice.empty() ||
      outcome.report.size() < at + 11)
    return "";
  // " at " takes 4 characters and "PPPP:" 5, so FF starts at at + 9: " at 0000:0312" gives "03",
  // file 3.
  unsigned code =
      static_cast<unsigned>(std::stoul(outcome.report.substr(at + 9, 2), nullptr, 16));
  const std::string named = FileEntryOf(code).name;
  // The separator before the name and the parenthesis after it keep a longer name with the same
  // ending from matching.
  if (outcome.advice.find("/" + named + ")") == std::string::npos &&
      outcome.advice.find("\\" + named + ")") == std::string::npos)
    return "the last line does not name " + named + ": " + outcome.advice;
  const std::string base = BaseOf(call_path);
  if (code == 0) return "";
  // A base name that no entry has passes.
  for (unsigned file = 1; file < 256; ++file) {
    if (FileEntryOf(file).name == base && named != base)
      return "the report names " + named + ", the failed call was on " + base;
  }
  return "";
}

RunOutcome RunOn(FileSystem& fs, const std::vector<std::string>& args,
                 const Interrupt& interrupt, StringSink* shown, size_t record_block,
                 const Clock* clock, FileSystem* web_fs) {
  StringSink own, report;
  StringSink& screen = shown != nullptr ? *shown : own;
  Console console(screen, /*is_terminal=*/false);
  RunContext host{fs, console, report, interrupt};
  host.record_block = record_block;
  host.clock = clock;
  host.web_fs = web_fs;
  RunOutcome outcome;
  outcome.status = RunTallix(args, host);
  // Takes the sink's whole text, including anything a caller's sink held before the run.
  outcome.transcript = screen.text();
  outcome.lines = Lines(screen.text());
  // Lines drops an unfinished last line, so advice without its CR LF stays only in the transcript.
  if (!outcome.lines.empty() && outcome.lines.back().rfind(kAdvicePrefix, 0) == 0) {
    outcome.advice = outcome.lines.back();
    outcome.lines.pop_back();
  }
  outcome.report = report.text();
  return outcome;
}

}  // namespace tallix
