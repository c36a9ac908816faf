/*
 * Drives a console over a string sink, as a terminal and not, and compares all the bytes written.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include "testing/string_sink.h"

namespace tallix {
namespace {

TEST(ConsoleTest, LinesEndInCrLfAndTheScreenClearsOnlyOnATerminal) {
  for (bool terminal : {false, true}) {
    StringSink screen;
    Console console(screen, terminal);
    console.ClearScreen();
    console.WriteLine("...Checking");
    // An empty line still gives its CR LF.
    console.WriteLine("");
    EXPECT_EQ(screen.text(),
              std::string(terminal ? "\x1b[H\x1b[2J" : "") + "...Checking\r\n\r\n");
  }
}

}  // namespace
}  // namespace tallix
