// The console of the transcript, and the plain byte sink below it.
#ifndef TALLIX_PLATFORM_CONSOLE_H_
#define TALLIX_PLATFORM_CONSOLE_H_

#include <string>
#include <string_view>

namespace tallix {

// Somewhere bytes go and cannot fail: a stream of the process, or a string.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void Write(std::string_view text) = 0;
};

// `text` as one line of text: every byte below 32, and 127, as \xNN.
std::string ConsoleText(std::string_view text);

// The transcript's screen: lines end in CR LF, and the screen is cleared
// only when it is a terminal, so that the log of a nightly job stays clean.
// A line is text alone (ConsoleText), whatever names it holds.
class Console {
 public:
  Console(TextSink& screen, bool is_terminal)
      : screen_(screen), is_terminal_(is_terminal) {}

  void ClearScreen();
  void WriteLine(std::string_view text);

 private:
  TextSink& screen_;
  bool is_terminal_;
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_CONSOLE_H_
