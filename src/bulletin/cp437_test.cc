#include "bulletin/cp437.h"

#include <gtest/gtest.h>

namespace tallix {
namespace {

TEST(Cp437Test, EachByteAsItsCharacter) {
  const struct {
    unsigned char byte;
    char32_t unicode;
  } kCases[] = {
      {0x1b, 0x1b},   {'A', 'A'},     {0x7e, 0x7e},   {0x80, 0x00C7},
      {0x82, 0x00E9}, {0x9e, 0x20A7}, {0xb0, 0x2591}, {0xb3, 0x2502},
      {0xc4, 0x2500}, {0xcd, 0x2550}, {0xdb, 0x2588}, {0xdf, 0x2580},
      {0xe1, 0x00DF}, {0xe3, 0x03C0}, {0xfe, 0x25A0}, {0xff, 0x00A0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.unicode) << int{c.byte};
}

TEST(Cp437Test, BytesToUtf8AndBack) {
  EXPECT_EQ(Cp437ToUtf8("\x1b[36mCaf\x82 \xdb\xb1\r\n"),
            "\x1b[36mCaf\xc3\xa9 \xe2\x96\x88\xe2\x96\x92\r\n");
  // Every byte of the upper half comes back from its UTF-8.
  for (int byte = 128; byte < 256; ++byte) {
    std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(Cp437FromUtf8(Cp437ToUtf8(one)), one) << byte;
  }
  const struct {
    const char* utf8;
    const char* cp437;
  } kCases[] = {
      {"Night Owl", "Night Owl"},
      {"Caf\xc3\xa9", "Caf\x82"},        // é
      {"\xe2\x82\xac uro", "? uro"},     // €: not in the code page
      {"\xf0\x9f\xa6\x89", "?"},         // an owl, four bytes
      {"Caf\x82", "Caf\x82"},            // already CP437: no UTF-8 there
      {"\xc3", "\xc3"},                  // cut short
      {"\xc0\x81", "\xc0\x81"},          // an overlong form is no character
      {"\xed\xa0\x80", "\xed\xa0\x80"},  // nor a surrogate
  };
  for (const auto& c : kCases) EXPECT_EQ(Cp437FromUtf8(c.utf8), c.cp437) << c.utf8;
}

}  // namespace
}  // namespace tallix
