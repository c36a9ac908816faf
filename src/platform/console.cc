#include "platform/console.h"

#include <string>

namespace tallix {

void Console::ClearScreen() {
  if (is_terminal_) screen_.Write("\x1b[H\x1b[2J");
}

std::string ConsoleText(std::string_view text) {
  // Names and paths reach a line from a board user's files: a control byte
  // in one must not end the line, move the cursor or talk to the terminal,
  // so that no line can pass for another.  \xNN keeps the byte known, to
  // find the name by (ls -b shows it alike); a `?` would not.
  static const char kHex[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      line.push_back(c);
      continue;
    }
    line += "\\x";
    line.push_back(kHex[byte >> 4]);
    line.push_back(kHex[byte & 15]);
  }
  return line;
}

void Console::WriteLine(std::string_view text) {
  std::string line = ConsoleText(text);
  line += "\r\n";
  screen_.Write(line);
}

}  // namespace tallix
