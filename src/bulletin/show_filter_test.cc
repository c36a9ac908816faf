/*
 * Runs bulletin bytes through the filter and compares what comes out. A table of short cases
 * covers sequences that pass and sequences that are dropped, each tried raw and then converted to
 * UTF-8, with Cp437ToUtf8 giving the converted text to expect. Two more tests send the printable
 * bytes through both modes and cut one bulletin at every position, to check the state kept between
 * two calls of Take.
 */
#include "bulletin/show_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "bulletin/cp437.h"

namespace tallix {
namespace {

// `what` labels a failure and also picks out the C1 case by its text, so renaming that case
// changes what the converted check expects.
struct Case {
  const char* what;
  std::string given;
  std::string shown;  // without conversion; with it, the same in UTF-8
};

// A hex escape takes every hex digit after it, so a literal is split where one follows: unsplit,
// "\x1b" and "cz" would read as the escape 0x1bc. In the very long case the 33rd digit turns the
// held text into "!"; it begins with "!" from then on, so the final m ends a sequence that Known
// refuses.
const Case kCases[] = {
    // What a bulletin is made of passes as it is.
    {"text", "Top callers\r\n", "Top callers\r\n"},
    {"placement", "\x1b[2;5H\x1b[1;1f", "\x1b[2;5H\x1b[1;1f"},
    {"forward", "\x1b[12C", "\x1b[12C"},
    {"colours", "\x1b[0;1;33;44m\x1b[m", "\x1b[0;1;33;44m\x1b[m"},
    {"clear", "\x1b[2J\x1b[J", "\x1b[2J\x1b[J"},
    {"save and restore", "\x1b[s\x1b[u", "\x1b[s\x1b[u"},
    {"wrap mode", "\x1b[?7l\x1b[?7h", "\x1b[?7l\x1b[?7h"},
    // Everything else goes, the text around it stays.
    {"clipboard, BEL", "a\x1b]52;c;cm0gLXJmIC8K\x07z", "az"},
    {"clipboard, ST", "a\x1b]52;c;cm0gLXJmIC8K\x1b\\z", "az"},
    {"title", "a\x1b]0;owned\x07z", "az"},
    {"link", "\x1b]8;;http://x/\x1b\\here\x1b]8;;\x1b\\", "here"},
    {"DCS", "a\x1bPq#0;2;0;0;0\x1b\\z", "az"},
    {"APC", "a\x1b_Gf=100;AAAA\x1b\\z", "az"},
    {"PM", "a\x1b^private\x1b\\z", "az"},
    {"SOS", "a\x1bXstring\x1b\\z", "az"},
    {"a string never ended", "a\x1b]0;the rest\r\nof the file", "a"},
    {"ESC inside a string", "a\x1bP\x1b\x1b[6n\x1b\\z", "az"},
    {"cursor report", "a\x1b[6nz", "az"},
    {"device attributes", "a\x1b[cz\x1b[>cz\x1b[=cz", "azzz"},
    {"window title report", "a\x1b[21tz", "az"},
    {"mode report", "a\x1b[?1$pz", "az"},
    {"private modes", "a\x1b[?1049h\x1b[?2004hz", "az"},
    {"erase line", "a\x1b[Kz", "az"},
    {"clear of another kind", "a\x1b[3Jz", "az"},
    {"intermediate", "a\x1b[1 qz", "az"},
    {"reset",
     "a\x1b"
     "cz",
     "az"},
    {"DEC save",
     "a\x1b"
     "7z\x1b"
     "8",
     "az"},
    {"charset", "a\x1b(0z", "a0z"},
    {"a sequence cut by a control", "a\x1b[6\nn", "a\nn"},
    {"a very long sequence", "a\x1b[" + std::string(100, '1') + "mz", "az"},
    {"escape at the end", "a\x1b", "a"},
    {"control bytes", "a\x05\x07\x08\x09\x0e\x0f\x7fz", "az"},
    // Bytes 128 to 159 are letters of the code page: converted, they are
    // those letters; raw, a terminal may take them as controls.
    {"C1 bytes",
     "\x9b"
     "6n\x9d"
     "0;t\x07\x90q\x9c\x80\x9f",
     "?6n?0;t?q???"},
    {"upper half", "\xb0\xdb\xfe", "\xb0\xdb\xfe"},
};

TEST(ShowFilterTest, OnlyWhatABulletinIsMadeOfReachesTheTerminal) {
  for (const Case& c : kCases) {
    EXPECT_EQ(FilterForTerminal(c.given, false), c.shown) << c.what;
    // Converted, the same bytes in UTF-8; the C1 case keeps its letters.
    std::string converted = c.what == std::string("C1 bytes")
                                ? Cp437ToUtf8(
                                      "\x9b"
                                      "6n\x9d"
                                      "0;t\x90q\x9c\x80\x9f")
                                : Cp437ToUtf8(c.shown);
    EXPECT_EQ(FilterForTerminal(c.given, true), converted) << c.what;
  }
}

// 127 and the bytes below 32 are left out because Emit drops them (CR and LF apart), and the
// output could not equal Cp437ToUtf8(all).
TEST(ShowFilterTest, ConvertedTheUpperHalfIsLettersAndNoC1Control) {
  std::string all;
  for (int byte = 32; byte < 256; ++byte)
    if (byte != 127) all.push_back(static_cast<char>(byte));
  std::string shown = FilterForTerminal(all, true);
  EXPECT_EQ(shown, Cp437ToUtf8(all));
  // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
  for (size_t i = 0; i + 1 < shown.size(); ++i) {
    // char may be signed, so the second byte is compared as unsigned. 0xFF becomes C2 A0, just
    // past this range.
    bool c1 = shown[i] == '\xc2' && static_cast<unsigned char>(shown[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(shown[i + 1]) < 0xa0;
    EXPECT_FALSE(c1) << "at " << i;
  }
  std::string raw = FilterForTerminal(all, false);
  for (unsigned char byte : raw) EXPECT_FALSE(byte >= 128 && byte < 160);
}

TEST(ShowFilterTest, ASequenceCutBetweenReadsIsTakenWhole) {
  const std::string bulletin =
      "\x1b[1;33mTop\x1b]52;c;cm0gLXJm\x07\x1b[6n\x1b[2;1H\x1bP$q\x1b\\end\x1b[0m";
  const std::string whole = FilterForTerminal(bulletin, false);
  EXPECT_EQ(whole, "\x1b[1;33mTop\x1b[2;1Hend\x1b[0m");
  // Cuts at 0 and at size() make one of the two calls empty, which must leave the state as it was.
  for (size_t cut = 0; cut <= bulletin.size(); ++cut) {
    // A new filter for each cut, since state_ and held_ outlive a call.
    ShowFilter filter(false);
    std::string shown = filter.Take(bulletin.substr(0, cut));
    shown += filter.Take(bulletin.substr(cut));
    EXPECT_EQ(shown, whole) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace tallix
