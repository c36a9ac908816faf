#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

namespace tallix {

void FdSink::Write(std::string_view text) {
  while (!text.empty()) {
    ssize_t put = ::write(fd_, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // the console cannot fail: a lost line is not an error
    text.remove_prefix(static_cast<size_t>(put));
  }
}

void Console::ClearScreen() {
  if (is_terminal_) screen_.Write("\x1b[H\x1b[2J");
}

void Console::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  screen_.Write(line);
}

}  // namespace tallix
