// For tests: the console lines of a complete run, as the board shows them.
#ifndef TALLIX_TESTING_TRANSCRIPT_H_
#define TALLIX_TESTING_TRANSCRIPT_H_

#include <string>
#include <vector>

namespace tallix {

// The eight lines of a run that writes its bulletin, from the banner to
// "Done..".
inline const std::vector<std::string>& SuccessLines() {
  static const std::vector<std::string> lines = {
      "Tallix Top Ul/Dl v1.0 for SX v1.5  Coded By Morvain/Nimbrel ",
      "",
      "...Checking",
      "Scanning&Sorting Top Uploaders..",
      "Scanning&Sorting Top downloaders..",
      "Writeing Top ansi",
      "Closing Files",
      "Done..  Written NMB-TLIX.ANS in specified path!"};
  return lines;
}

}  // namespace tallix

#endif  // TALLIX_TESTING_TRANSCRIPT_H_
