#include "bulletin/companions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulletin/cp437.h"
#include "bulletin/header.h"
#include "bulletin/screen.h"

namespace tallix {
namespace {

std::vector<std::string> LinesOf(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t next; (next = text.find(end, at)) != std::string::npos;
       at = next + end.size())
    lines.push_back(text.substr(at, next - at));
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

// The text of the page's one block, tags dropped and characters unescaped.
std::string PageText(const std::string& page) {
  size_t start = page.find("<pre>") + 5, end = page.find("</pre>");
  std::string text, inner = page.substr(start, end - start);
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '<') {
      i = inner.find('>', i);
    } else if (inner[i] == '&') {
      size_t semi = inner.find(';', i);
      std::string name = inner.substr(i + 1, semi - i - 1);
      text += name == "amp"    ? "&"
              : name == "lt"   ? "<"
              : name == "gt"   ? ">"
              : name == "quot" ? "\""
              : name == "#39"  ? "'"
                               : "{" + name + "}";
      i = semi;
    } else {
      text += inner[i];
    }
  }
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

std::string Header() {
  std::string header;
  for (int i = 0; i < kHeaderChunks; ++i) header += HeaderChunk(i) + "\r\n";
  return header;
}

TEST(CompanionsTest, ThePlainTextIsTheScreenRowByRow) {
  // The header, two rows and a last line without its line end.
  std::string bulletin = Header() + "\x1b[37m  01\x1b[0;34m|\x1b[0;37m Lone Byte\r\n" +
                         "\x1b[37m  02\x1b[0;34m|\x1b[0;37m Caf\x82 \xdb\xdb\r\n" +
                         " \x1b[34m`----";
  Screen screen = Screen::Shown(bulletin);
  std::vector<std::string> lines = LinesOf(PlainTextOf(bulletin), "\r\n");
  ASSERT_EQ(lines.size(), 12u);
  for (int row = 0; row < 12; ++row) {
    EXPECT_EQ(lines[row], screen.RowText(row)) << row;
    EXPECT_LE(lines[row].size(), 79u);
    EXPECT_EQ(lines[row].find('\x1b'), std::string::npos);
  }
  EXPECT_EQ(lines[5].substr(0, 42), "  top uploaders & downloaders of the board");
  EXPECT_EQ(lines[9], "  01| Lone Byte");
  EXPECT_EQ(lines[10], "  02| Caf\x82 \xdb\xdb");  // the same CP437 bytes
  EXPECT_EQ(lines[11], " `----");
  EXPECT_EQ(PlainTextOf(bulletin).substr(PlainTextOf(bulletin).size() - 2), "\r\n");
}

TEST(CompanionsTest, NoLineOfThePlainTextReachesColumnEighty) {
  // Only a count of more than 33 characters reaches column 80.
  std::string row80 = std::string(79, '-') + "|";
  EXPECT_EQ(PlainTextOf(row80 + "\r\nnext"), std::string(79, '-') + "\r\nnext\r\n");
  // A text on the screen's last row gets no line end, which would scroll it.
  std::string empty_rows;
  for (int i = 0; i < 23; ++i) empty_rows += "\r\n";
  EXPECT_EQ(PlainTextOf("top\x1b[25;1Hlast"), "top\r\n" + empty_rows + "last");
}

TEST(CompanionsTest, ThePageShowsTheScreenAsText) {
  // Handles that would be markup, entities, quotes, an escape made harmless
  // by the rows ('?'), CP437 letters and blocks.
  const std::vector<std::string> kHandles = {"<script>alert(1)</script>",
                                             "Tom & Jerry",
                                             "\"Quoted\" 'one'",
                                             "</pre><b>bold",
                                             "Esc?[5mape",
                                             "Caf\x82 \xdb\xb2\xb1\xb0",
                                             "&amp; &#60;"};
  std::string bulletin = Header();
  for (const std::string& handle : kHandles)
    bulletin += "\x1b[37m  01\x1b[0;34m|\x1b[0;37m " + handle + "\r\n";
  bulletin += " \x1b[34m`----";
  std::string page = WebPageOf(bulletin, "Top uploaders & downloaders <of> \x82");
  Screen screen = Screen::Shown(bulletin);
  std::vector<std::string> lines = LinesOf(PageText(page), "\n");
  ASSERT_EQ(static_cast<int>(lines.size()), screen.UsedRows());
  for (int row = 0; row < screen.UsedRows(); ++row)
    EXPECT_EQ(lines[row], Cp437ToUtf8(screen.RowText(row))) << row;
  for (size_t i = 0; i < kHandles.size(); ++i)
    EXPECT_EQ(lines[9 + i], "  01| " + Cp437ToUtf8(kHandles[i]));
  // Exactly one element of each kind: nothing from a handle became one.
  for (const char* tag : {"<pre", "</pre>", "<title", "<style", "<body"})
    EXPECT_EQ(Count(page, tag), 1u) << tag;
  EXPECT_EQ(Count(page, "<b>"), 0u);
  EXPECT_EQ(Count(page, "<span"), Count(page, "</span>"));
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(
      page.find("<title>Top uploaders &amp; downloaders &lt;of&gt; \xc3\xa9</title>"),
      std::string::npos);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  // Nothing that a browser would fetch.
  for (const char* fetch : {"src=", "url(", "@import", "http:", "https:"})
    EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
}

TEST(CompanionsTest, ThePageKeepsTheColoursOfTheScreen) {
  std::string page =
      WebPageOf("\x1b[36mab\x1b[35mc \x1b[34m d\x1b[0m e\x1b[1;34mf\x1b[44mg", "t");
  // Cyan, magenta (with the blanks that follow it, whatever their colour),
  // blue, then the page's own grey, bright blue, and bright blue on blue.
  EXPECT_NE(page.find("<pre><span class=\"f6\">ab</span><span class=\"f5\">c  </span>"
                      "<span class=\"f4\">d </span>e<span class=\"f12\">f</span>"
                      "<span class=\"f12 b4\">g</span></pre>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(".f6{color:#00aaaa}"), std::string::npos);
  EXPECT_NE(page.find(".b4{background:#0000aa}"), std::string::npos);
}

TEST(CompanionsTest, CompanionsAreNamedAfterTheirBulletin) {
  EXPECT_EQ(CompanionName("NMB-TLIX.ANS", ".ASC"), "NMB-TLIX.ASC");
  EXPECT_EQ(CompanionName("NMB-TLXW.ANS", ".HTM"), "NMB-TLXW.HTM");
}

}  // namespace
}  // namespace tallix
