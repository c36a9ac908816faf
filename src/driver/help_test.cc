/*
 * Checks which argument lists ShowHelpOrVersion answers and what it writes to the sink. Where a
 * table row expects no answer, the call must both return false and leave the sink empty.
 */
#include "driver/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/string_sink.h"

namespace tallix {
namespace {

TEST(HelpTest, HelpAndVersionAreAnsweredOnlyAlone) {
  const struct {
    std::vector<std::string> args;
    const char* starts;  // nullptr: a run, nothing written
  } kCases[] = {
      {{"--help"}, "Usage: tallix DATA_DIR\n"},
      {{"-h"}, "Usage: tallix DATA_DIR\n"},
      {{"--version"}, "Tallix Top Ul/Dl v1.0 for SX v1.5  Coded By Morvain/Nimbrel \n"},
      {{}, nullptr},
      {{"--help", "DATA"}, nullptr},
      {{"DATA", "--version"}, nullptr},
      {{"./--help"}, nullptr},
      {{"--HELP"}, nullptr},
      {{"-help"}, nullptr},
      {{"DATA"}, nullptr},
  };
  for (const auto& c : kCases) {
    StringSink out;
    std::string line = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(ShowHelpOrVersion(c.args, out), c.starts != nullptr) << line;
    if (c.starts == nullptr) {
      EXPECT_EQ(out.text(), "") << line;
    } else {
      // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
      // rest of the text open.
      EXPECT_EQ(out.text().rfind(c.starts, 0), 0u) << line << ": " << out.text();
      EXPECT_EQ(out.text().back(), '\n');
      EXPECT_EQ(out.text().find('\r'),
                std::string::npos);  // Unix lines, unlike the transcript
    }
  }
}

TEST(HelpTest, HelpFitsAnEightyColumnTerminal) {
  StringSink out;
  ShowHelpOrVersion({"--help"}, out);
  size_t start = 0;
  // Each pass measures one line without its '\n': "Usage: tallix DATA_DIR" counts 22. Text after
  // the last '\n' would go unmeasured.
  for (size_t end; (end = out.text().find('\n', start)) != std::string::npos;
       start = end + 1)
    EXPECT_LE(end - start, 79u) << out.text().substr(start, end - start);
}

}  // namespace
}  // namespace tallix
