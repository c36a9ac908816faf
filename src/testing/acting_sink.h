// For tests: a screen that keeps what it is shown and, as soon as a chosen
// line has been shown in full, does something there: the board saves its
// user file, another run lets go of the directory, Ctrl-C is pressed.  The
// run goes on only once the action is done, so a test acts at an exact point
// of the run, however fast or busy the machine is.
#ifndef TALLIX_TESTING_ACTING_SINK_H_
#define TALLIX_TESTING_ACTING_SINK_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "testing/string_sink.h"

namespace tallix {

class ActingSink : public StringSink {
 public:
  // Runs `action` after the `occurrence`-th showing (from 1) of `line`,
  // given without its line end.
  void On(std::string line, std::function<void()> action, int occurrence = 1) {
    cues_.push_back(Cue{std::move(line), occurrence, std::move(action)});
  }

  void Write(std::string_view text) override {
    StringSink::Write(text);
    unfinished_.append(text);
    for (size_t end; (end = unfinished_.find("\r\n")) != std::string::npos;) {
      std::string line = unfinished_.substr(0, end);
      unfinished_.erase(0, end + 2);
      int shown = ++times_shown_[line];
      for (const Cue& cue : cues_)
        if (cue.line == line && cue.occurrence == shown) cue.action();
    }
  }

 private:
  struct Cue {
    std::string line;
    int occurrence;
    std::function<void()> action;
  };
  std::vector<Cue> cues_;
  std::map<std::string, int> times_shown_;
  std::string unfinished_;
};

}  // namespace tallix

#endif  // TALLIX_TESTING_ACTING_SINK_H_
