/*
 * Builds the JSON text by appending to one string from the top down. ListsJson writes the frame
 * and hands both halves of a list to AppendSide, which sends texts through AppendString and
 * figures through JsonInteger; moments go through IsoMoment. An absent board or start and a figure
 * that is not finite become null. Commas are written before an element, never after, so an empty
 * array comes out as [].
 */
#include "bulletin/json_lists.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "bulletin/cp437.h"

namespace tallix {
namespace {

void AppendString(std::string_view cp437, std::string* out) {
  constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  for (char byte : cp437) {
    // Where char is signed, a byte from 0x80 up would be negative and pass the test for control
    // bytes below; it would also make a negative index into kHex.
    unsigned char c = static_cast<unsigned char>(byte);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(byte);
    } else if (c < 0x20 || c == 0x7f) {
      out->append("\\u00");
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 15]);
    } else {
      AppendUtf8(Cp437ToUnicode(c), out);
    }
  }
  out->push_back('"');
}

// Writes the last two digits, padded: 9 gives "09", 123 gives "23". The value must not be
// negative, since % would then yield a character below '0'.
void AppendTwo(int value, std::string* out) {
  out->push_back(static_cast<char>('0' + value / 10 % 10));
  out->push_back(static_cast<char>('0' + value % 10));
}

void AppendMoment(const JsonMoment& m, std::string* out) {
  out->append("\"").append(IsoMoment(m)).append("\"");
}

// The decimal digits of `mantissa` times 2 to the `exponent`.
std::string ExactDigits(uint64_t mantissa, int exponent) {
  std::string digits = std::to_string(mantissa);  // most significant first
  // Each pass doubles the decimal text from its last digit up: for "75", 5 leaves 0 and carries 1,
  // 7 leaves 5 and carries 1, and the carry in front makes "150". An exponent of 0 or less leaves
  // the digits as they are.
  for (int i = 0; i < exponent; ++i) {
    int carry = 0;
    for (size_t j = digits.size(); j-- > 0;) {
      int d = (digits[j] - '0') * 2 + carry;
      digits[j] = static_cast<char>('0' + d % 10);
      carry = d / 10;
    }
    if (carry) digits.insert(digits.begin(), static_cast<char>('0' + carry));
  }
  return digits;
}

void AppendSide(const JsonSide& side, std::string* out) {
  out->append("{\"title\":");
  AppendString(side.title, out);
  out->append(",\"rows\":[");
  for (size_t i = 0; i < side.rows.size(); ++i) {
    const JsonRow& row = side.rows[i];
    if (i > 0) out->push_back(',');
    out->append("{\"rank\":").append(std::to_string(row.rank)).append(",\"name\":");
    AppendString(row.name, out);
    out->append(",\"value\":").append(JsonInteger(row.value)).append("}");
  }
  out->append("]}");
}

}  // namespace

std::string IsoMoment(const JsonMoment& m) {
  std::string year = std::to_string(m.year);
  // The year is padded to four digits, so 987 becomes "0987"; a longer one is kept whole.
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  std::string text = year + "-";
  std::string* out = &text;
  AppendTwo(m.month, out);
  out->push_back('-');
  AppendTwo(m.day, out);
  out->push_back('T');
  AppendTwo(m.hour, out);
  out->push_back(':');
  AppendTwo(m.minute, out);
  out->push_back(':');
  AppendTwo(m.second, out);
  int offset = m.utc_offset_minutes;
  // The sign is written before the offset is made positive, because the hours alone can lose it:
  // -30 / 60 is 0, yet the text must be "-00:30".
  out->push_back(offset < 0 ? '-' : '+');
  if (offset < 0) offset = -offset;
  AppendTwo(offset / 60, out);
  out->push_back(':');
  AppendTwo(offset % 60, out);
  return text;
}

std::string JsonInteger(double value) {
  if (!std::isfinite(value)) return "null";
  double whole = std::trunc(value);
  if (whole == 0) return "0";  // and so never "-0"
  std::string sign = whole < 0 ? "-" : "";
  double size = std::fabs(whole);
  // Below 2^53 the cast to a 64-bit integer is exact, and the digit-by-digit way is not needed.
  if (size < 9007199254740992.0) return sign + std::to_string(static_cast<int64_t>(size));
  // Past 2^53 every double is a whole number: its 53-bit mantissa shifted.
  int exponent = 0;
  // For 2^53 itself frexp gives 0.5 and 54, so the mantissa is 2^52 and one doubling restores the
  // value. The exponent is at least 54 here, so the shift is never negative.
  double fraction = std::frexp(size, &exponent);  // size = fraction * 2^exponent
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  return sign + ExactDigits(mantissa, exponent - 53);
}

std::string ListsJson(const JsonReport& report) {
  std::string out = "{\"version\":" + std::to_string(kJsonVersion) + ",\n\"board\":";
  if (report.board) {
    AppendString(*report.board, &out);
  } else {
    out += "null";
  }
  out += ",\n\"made\":";
  AppendMoment(report.made, &out);
  out += ",\n\"lists\":[";
  for (size_t i = 0; i < report.lists.size(); ++i) {
    const JsonList& list = report.lists[i];
    // Each list starts on a line of its own; the comma belongs to the list before it.
    out += i > 0 ? ",\n" : "\n";
    out.append("{\"kind\":\"").append(KindName(list.kind));
    out.append("\",\"period\":\"")
        .append(PeriodName(list.period))
        .append("\",\"since\":");
    if (list.since) {
      AppendMoment(*list.since, &out);
    } else {
      out += "null";
    }
    out += ",\n \"left\":";
    AppendSide(list.left, &out);
    out += ",\n \"right\":";
    AppendSide(list.right, &out);
    out += "}";
  }
  const JsonTotals& t = report.totals;
  out += "],\n\"totals\":{\"uploaded_bytes\":" + JsonInteger(t.uploaded_bytes) +
         ",\"downloaded_bytes\":" + JsonInteger(t.downloaded_bytes) +
         ",\"uploaded_files\":" + JsonInteger(t.uploaded_files) +
         ",\"downloaded_files\":" + JsonInteger(t.downloaded_files) +
         ",\"calls\":" + JsonInteger(t.calls) +
         ",\"messages\":" + JsonInteger(t.messages) + "}}\n";
  return out;
}

}  // namespace tallix
