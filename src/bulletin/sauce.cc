/*
 * Builds the trailer by appending field after field to one string, so a field's offset is the sum
 * of the widths before it. The helpers for text, binary numbers and decimal digits each append
 * exactly the width asked for; changing one width or the order moves the fields that follow.
 */
#include "bulletin/sauce.h"

namespace tallix {
namespace {

void AppendPadded(std::string_view text, size_t width, char fill, std::string* out) {
  // Cut first, so that the subtraction for the fill cannot wrap below zero.
  text = text.substr(0, width);
  out->append(text);
  out->append(width - text.size(), fill);
}

void AppendNumber(uint64_t value, size_t bytes, std::string* out) {
  for (size_t i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

// Four digits of a year, two of a month or day.
void AppendDigits(int value, int digits, std::string* out) {
  // A negative value counts as 0, and a long one keeps its last digits: with 4 digits, 999 gives
  // "0999" and 12027 gives "2027".
  std::string text = std::to_string(value < 0 ? 0 : value);
  if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
  out->append(text.substr(text.size() - digits));
}

}  // namespace

std::string SauceTrailer(const SauceFields& fields) {
  std::string out(1, kEndOfFile);
  out += "SAUCE00";
  AppendPadded(fields.title, 35, ' ', &out);
  AppendPadded(fields.author, 20, ' ', &out);
  AppendPadded(fields.group, 20, ' ', &out);
  AppendDigits(fields.year, 4, &out);
  AppendDigits(fields.month, 2, &out);
  AppendDigits(fields.day, 2, &out);
  AppendNumber(fields.file_size > 0xFFFFFFFFu ? 0 : fields.file_size, 4, &out);
  out.push_back(1);           // character
  out.push_back(1);           // ANSI
  AppendNumber(80, 2, &out);  // columns
  AppendNumber(25, 2, &out);  // rows
  AppendNumber(0, 2, &out);
  AppendNumber(0, 2, &out);
  out.push_back(0);  // no comment lines
  out.push_back(static_cast<char>(kSauceFlags));
  AppendPadded("IBM VGA", 22, '\0', &out);
  return out;
}

}  // namespace tallix
