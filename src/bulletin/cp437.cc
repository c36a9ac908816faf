/*
 * Converts between CP437 and UTF-8 through one table, indexed by byte on the way out and searched
 * by value on the way back. Going out, a byte becomes a code point, then one to three UTF-8 bytes.
 * Coming back, a strict decoder tests each position for a character, and where none starts a
 * single byte is copied unchanged, so the loop still advances.
 */
#include "bulletin/cp437.h"

namespace tallix {
namespace {

// Bytes 128 to 255.
constexpr char16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

}  // namespace

char32_t Cp437ToUnicode(unsigned char byte) {
  // Byte 0x82 reads index 2, U+00E9. The unsigned parameter keeps the index from going negative.
  return byte < 128 ? char32_t{byte} : char32_t{kUpperHalf[byte - 128]};
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // Every character of the code page lies below U+10000.
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    // U+2588 splits into 2, 0x16 and 0x08, giving E2 96 88.
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// The character of the UTF-8 sequence at the start of `text`, and its
// length; a length of 0 where none starts there.
char32_t DecodeUtf8(std::string_view text, size_t* length) {
  *length = 0;
  // `text` must not be empty.
  unsigned char lead = static_cast<unsigned char>(text[0]);
  // Continuation bytes and the leads C0 and C1 get 0; leads above F4 land in the 3 case and are
  // turned away just below.
  size_t size = lead >= 0xF0 && lead <= 0xF4 ? 4
                : lead >= 0xE0               ? 3
                : lead >= 0xC2               ? 2
                                             : 0;
  if (size == 0 || lead > 0xF4 || text.size() < size) return 0;
  // Keeps the lead's payload bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
  char32_t c = lead & (0x7F >> size);
  for (size_t i = 1; i < size; ++i) {
    unsigned char next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = c << 6 | (next & 0x3F);
  }
  // Only the shortest form of a character counts.
  constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[size] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *length = size;
  return c;
}

}  // namespace

std::string Cp437FromUtf8(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    size_t length = 0;
    char32_t c =
        static_cast<unsigned char>(text[0]) >= 0x80 ? DecodeUtf8(text, &length) : 0;
    // ASCII takes this path too, since it skips the decoder and leaves `length` at 0.
    if (length == 0) {
      out.push_back(text[0]);
      text.remove_prefix(1);
      continue;
    }
    // Stays "?" when the search finds no match.
    char byte = '?';
    for (int i = 0; i < 128; ++i)
      if (kUpperHalf[i] == c) byte = static_cast<char>(128 + i);
    out.push_back(byte);
    text.remove_prefix(length);
  }
  return out;
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  // Only an estimate: block and line characters take three bytes, and the string then grows.
  out.reserve(bytes.size() * 2);
  for (char byte : bytes)
    AppendUtf8(Cp437ToUnicode(static_cast<unsigned char>(byte)), &out);
  return out;
}

}  // namespace tallix
