/*
 * Reads the board's configuration file and turns its text into options. ReadBoardConfig fetches
 * the bytes; ParseBoardConfig splits them into numbered lines and hands each to TakeLine, which
 * checks it and stores its value. Work is done on a copy of the caller's configuration, and the
 * first line with a problem ends the parse.
 */
#include "driver/board_config.h"

namespace tallix {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

// What is wrong with one line, or "" when it is right (or nothing).
std::string TakeLine(std::string_view line, BoardConfig& config, int number) {
  // Measured before blanks are trimmed; comments must pass this check and the next one too.
  if (line.size() > kMaxBoardConfigLine)
    return "the line is longer than " + std::to_string(kMaxBoardConfigLine) +
           " characters";
  // No byte that a terminal or a log would take for more than text, so that
  // the words of a line, which quote it, stay text too.
  for (char c : line) {
    // Without the cast, bytes from 128 up could be negative and be refused as below 32.
    unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 32 && byte != '\t') || byte == 127)
      return "the line holds a control character (byte " + std::to_string(byte) + ")";
  }
  std::string_view text = Trimmed(line);
  if (text.empty() || text[0] == ';' || text[0] == '#') return "";
  // The first '=' splits the line, so a value may hold more of them.
  size_t equals = text.find('=');
  std::string_view key = Trimmed(text.substr(0, equals));
  if (equals == std::string_view::npos || key.empty())
    return "\"" + std::string(text) + "\" is not key = value";
  std::string_view value = Trimmed(text.substr(equals + 1));
  const OptionRow* row = FindOption(key);
  if (row == nullptr || !row->per_board) {
    std::string what = "unknown key \"" + std::string(key) + "\"";
    if (row != nullptr) return what + " (--" + std::string(key) + " is for one run only)";
    // The suggestion is looked up without its first two characters, the dashes, and is offered
    // only if a board's file may set it.
    std::string near = NearestOption(key);
    if (!near.empty() && FindOption(near.substr(2)) != nullptr &&
        FindOption(near.substr(2))->per_board)
      what += " (did you mean " + near.substr(2) + "?)";
    return what;
  }
  // Checked before TakeOption, so a second value does not overwrite the first.
  for (const BoardConfig::Set& set : config.set)
    if (set.row == row && !row->repeatable)
      return std::string(key) + " is set twice, here and on line " +
             std::to_string(set.line);
  // A null result means that the value was taken into config.options.
  if (const char* takes = TakeOption(*row, value, config.options))
    return std::string(key) + " takes " + takes + ", not \"" + std::string(value) + "\"";
  config.set.push_back({row, number});
  return "";
}

}  // namespace

BoardConfigProblem ParseBoardConfig(std::string_view text, BoardConfig* config) {
  BoardConfigProblem problem;
  if (text.size() > kMaxBoardConfigBytes) {
    problem.what =
        "the file is larger than " + std::to_string(kMaxBoardConfigBytes) + " bytes";
    return problem;
  }
  // A file saved by a Windows editor may begin with the UTF-8 mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Earlier entries of `set` are copied too, so a key set by a previous parse into the same config
  // counts as set twice.
  BoardConfig read = *config;
  int number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without LF empties the text; a final LF starts no further line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string what = TakeLine(line, read, number);
    if (!what.empty()) {
      problem.line = number;
      problem.what = what;
      return problem;
    }
  }
  *config = read;
  return problem;
}

DosError ReadBoardConfig(FileSystem& fs, std::string* text, bool* found) {
  *found = false;
  text->clear();
  Handle handle;
  DosError number = fs.OpenExisting(kBoardConfigName, Links::kFollow, &handle);
  // A missing file is no error; any other failure to open is returned, with `*found` still false.
  if (number == kFileNotFound) return kOk;
  if (number != kOk) return number;
  *found = true;
  char block[4096];
  // With <=, a file of exactly 16384 bytes gets one more read, and a larger one leaves more than
  // the limit in `text`, which ParseBoardConfig then refuses.
  while (text->size() <= kMaxBoardConfigBytes) {
    size_t done = 0;
    number = fs.Read(handle, block, sizeof block, &done);
    if (number != kOk || done == 0) break;
    text->append(block, done);
  }
  // The handle is closed after a failed read as well, and the read's error goes before that of the
  // close.
  DosError closed = fs.Close(handle);
  return number != kOk ? number : closed;
}

}  // namespace tallix
