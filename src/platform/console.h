// The console of the transcript, and the plain byte sinks below it.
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

// Writes to a file descriptor, all of it, retrying interrupted writes.
class FdSink : public TextSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void Write(std::string_view text) override;

 private:
  int fd_;
};

// Keeps everything, for tests.
class StringSink : public TextSink {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The transcript's screen: lines end in CR LF, and the screen is cleared
// only when it is a terminal, so that the log of a nightly job stays clean.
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
