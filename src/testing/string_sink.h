// For tests: a sink that keeps everything, and the lines of a transcript.
#ifndef TALLIX_TESTING_STRING_SINK_H_
#define TALLIX_TESTING_STRING_SINK_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace tallix {

class StringSink : public TextSink {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The lines of a text whose lines end in CR LF; an unfinished last line is
// left out.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

}  // namespace tallix

#endif  // TALLIX_TESTING_STRING_SINK_H_
