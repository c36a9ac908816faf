#include "bulletin/show_filter.h"

#include "bulletin/cp437.h"

namespace tallix {
namespace {

constexpr unsigned char kEscape = 0x1b;
constexpr unsigned char kBell = 0x07;
// The longest control sequence a bulletin has needs a few bytes; a longer
// one is no part of a bulletin.
constexpr size_t kLongestSequence = 32;

// Whether ESC [ `params` `final` is one the caller's screen takes.
bool Known(const std::string& params, unsigned char final) {
  if (params == "?7" && (final == 'h' || final == 'l')) return true;
  for (char c : params)
    if (!(c >= '0' && c <= '9') && c != ';') return false;
  switch (final) {
    case 'H':
    case 'f':
    case 'C':
    case 'm':
    case 's':
    case 'u':
      return true;
    case 'J':
      return params.empty() || params == "0" || params == "1" || params == "2";
    default:
      return false;
  }
}

}  // namespace

void ShowFilter::Emit(unsigned char byte, std::string* out) const {
  if (byte < 32 && byte != '\r' && byte != '\n') return;
  if (byte == 127) return;
  if (to_utf8_) {
    AppendUtf8(Cp437ToUnicode(byte), out);
  } else {
    out->push_back(static_cast<char>(byte >= 128 && byte < 160 ? '?' : byte));
  }
}

void ShowFilter::EndSequence(unsigned char final, std::string* out) {
  if (Known(held_, final)) {
    out->push_back('\x1b');
    out->push_back('[');
    out->append(held_);
    out->push_back(static_cast<char>(final));
  }
  held_.clear();
  state_ = State::kText;
}

std::string ShowFilter::Take(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kText:
        if (byte == kEscape) {
          state_ = State::kEscape;
        } else {
          Emit(byte, &out);
        }
        break;
      case State::kEscape:
        if (byte == '[') {
          state_ = State::kSequence;
        } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' ||
                   byte == 'X') {
          state_ = State::kString;  // OSC, DCS, APC, PM, SOS
        } else if (byte == kEscape) {
          state_ = State::kEscape;
        } else {
          state_ = State::kText;  // ESC and its byte: nothing a bulletin has
        }
        break;
      case State::kSequence:
        if (byte >= 0x40 && byte <= 0x7e) {
          EndSequence(byte, &out);
        } else if (byte >= 0x20 && byte <= 0x3f && held_.size() < kLongestSequence) {
          held_.push_back(static_cast<char>(byte));
        } else if (byte >= 0x20 && byte <= 0x3f) {
          held_ = "!";  // too long: dropped when it ends
        } else {
          // Not a sequence after all: the terminal ends it here, and so does
          // the filter, without it.
          held_.clear();
          state_ = State::kText;
          if (byte == kEscape) {
            state_ = State::kEscape;
          } else {
            Emit(byte, &out);
          }
        }
        break;
      case State::kString:
        if (byte == kEscape) state_ = State::kStringEscape;
        if (byte == kBell) state_ = State::kText;
        break;
      case State::kStringEscape:
        state_ = byte == '\\'      ? State::kText
                 : byte == kEscape ? State::kStringEscape
                                   : State::kString;
        break;
    }
  }
  return out;
}

std::string FilterForTerminal(std::string_view bytes, bool to_utf8) {
  return ShowFilter(to_utf8).Take(bytes);
}

}  // namespace tallix
