/*
 * Passes text to the sink, each line and its CR LF in one Write.
 */
#include "platform/console.h"

#include <string>

namespace tallix {

void Console::ClearScreen() {
  if (is_terminal_) screen_.Write("\x1b[H\x1b[2J");
}

void Console::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  screen_.Write(line);
}

}  // namespace tallix
