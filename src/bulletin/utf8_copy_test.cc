/*
 * Checks the copy's names and bytes against tables of input and expected output.
 */
#include "bulletin/utf8_copy.h"

#include <gtest/gtest.h>

namespace tallix {
namespace {

// The path case shows that the directory stays in front unchanged.
TEST(Utf8CopyTest, NamedWithTheMarkerBeforeTheExtension) {
  const struct {
    std::string_view display, copy;
  } kCases[] = {
      {"NMB-TLIX.ANS", "NMB-TLIX.UTF8.ANS"},
      {"/srv/bbs/DATA/NMB-TLXW.ANS", "/srv/bbs/DATA/NMB-TLXW.UTF8.ANS"},
      {"top.ans", "top.utf8.ans"},
      {"TOP", "TOP.UTF8"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Utf8CopyName(c.display), c.copy) << c.display;
}

// The case with byte 0 gives its length, 4, because a string_view made from the bare literal would
// end at that byte and be empty.
TEST(Utf8CopyTest, EscapesAndControlBytesAsTheyAreCharactersConverted) {
  const struct {
    std::string_view bulletin, copy;
  } kCases[] = {
      {"\x1b[?7h\x1b[40m\x1b[2J\x1b[1;1H", "\x1b[?7h\x1b[40m\x1b[2J\x1b[1;1H"},
      {"\x1b[u\xc4\xcd\x1b[s\r\n", "\x1b[u\xe2\x94\x80\xe2\x95\x90\x1b[s\r\n"},
      {std::string_view("\x00\x01\x1a\x7f", 4), std::string_view("\x00\x01\x1a\x7f", 4)},
      {"Caf\x82 \xff", "Caf\xc3\xa9 \xc2\xa0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Utf8CopyOf(c.bulletin), c.copy);
}

}  // namespace
}  // namespace tallix
