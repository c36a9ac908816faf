/*
 * Writes through a Console into a string sink and compares the exact bytes that arrive, line ends
 * and escapes included.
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
    console.WriteLine("");
    // Without a terminal the clear adds nothing; the empty line still gives its own CR LF.
    EXPECT_EQ(screen.text(),
              std::string(terminal ? "\x1b[H\x1b[2J" : "") + "...Checking\r\n\r\n");
  }
}

TEST(ConsoleTest, ControlBytesInALineAreShownAsText) {
  // Both bounds are tried: 31 and 127 are escaped, 32 and 126 (~) kept. Byte 13 becomes \x0D, as
  // 13 >> 4 is 0 and 13 & 15 is D.
  struct Case {
    std::string given, shown;
  } cases[] = {
      {"pub/a\r\ntallix: status 0, done", "pub/a\\x0D\\x0Atallix: status 0, done"},
      {std::string("x\0y", 3), "x\\x00y"},
      {"\x1b]52;c;cm0gLXJm\x07", "\\x1B]52;c;cm0gLXJm\\x07"},
      {"del\x7f tab\t", "del\\x7F tab\\x09"},
      {"\x1f \x20~", "\\x1F  ~"},
      // Bytes of 128 and above are a name's own (UTF-8 on the host): kept.
      {"caf\xc3\xa9 \x9b", "caf\xc3\xa9 \x9b"},
      {"C:\\SX\\DATA", "C:\\SX\\DATA"},
  };
  for (const Case& c : cases) {
    StringSink screen;
    Console console(screen, false);
    console.WriteLine(c.given);
    EXPECT_EQ(screen.text(), c.shown + "\r\n") << c.given;
  }
}

}  // namespace
}  // namespace tallix
