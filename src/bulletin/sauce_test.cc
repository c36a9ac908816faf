/*
 * Checks the trailer by reading it back through a reader that knows only offsets and widths, so a
 * field written too wide, too narrow or out of order shows as wrong values further on. The first
 * test puts a trailer behind a short piece of art; the second takes cutting, padding and the size
 * limit through a table of cases. Both assert the total length before they build the reader, which
 * needs its 128 bytes.
 */
#include "bulletin/sauce.h"

#include <gtest/gtest.h>

namespace tallix {
namespace {

// A reader of the record as a viewer reads it, from the last 128 bytes of a
// file, each field at its offset in the format's table.
struct ReadSauce {
  // Keeps a view, not a copy, so the string given must outlive the reader. With fewer than 128
  // bytes the subtraction wraps and substr throws.
  explicit ReadSauce(std::string_view file) : record(file.substr(file.size() - 128)) {}
  std::string_view Text(size_t at, size_t size) const { return record.substr(at, size); }
  unsigned Number(size_t at, size_t size) const {
    unsigned value = 0;
    // The low byte comes first in the record, so the loop starts from the last one: 70000, stored
    // as 70 11 01 00 in hex, builds up as 0, 1, 273, 70000.
    for (size_t i = size; i-- > 0;)
      value = value * 256 + static_cast<unsigned char>(record[at + i]);
    return value;
  }
  // Each offset is the one before plus its size, from 0 up to 106 + 22 = 128.
  std::string_view id() const { return Text(0, 5); }
  std::string_view version() const { return Text(5, 2); }
  std::string_view title() const { return Text(7, 35); }
  std::string_view author() const { return Text(42, 20); }
  std::string_view group() const { return Text(62, 20); }
  std::string_view date() const { return Text(82, 8); }
  unsigned file_size() const { return Number(90, 4); }
  unsigned data_type() const { return Number(94, 1); }
  unsigned file_type() const { return Number(95, 1); }
  unsigned tinfo1() const { return Number(96, 2); }
  unsigned tinfo2() const { return Number(98, 2); }
  unsigned tinfo3() const { return Number(100, 2); }
  unsigned tinfo4() const { return Number(102, 2); }
  unsigned comments() const { return Number(104, 1); }
  unsigned flags() const { return Number(105, 1); }
  std::string_view font() const { return Text(106, 22); }

  std::string_view record;
};

TEST(SauceTest, ReadBackByAViewer) {
  const std::string art = "\x1b[36mart\x1b[0m";
  SauceFields fields{"Top uploaders, this week",
                     "Moonbase \x82",
                     "Moonbase \x82",
                     2027,
                     1,
                     3,
                     art.size()};
  std::string file = art + SauceTrailer(fields);
  ASSERT_EQ(file.size(), art.size() + 1 + kSauceSize);
  EXPECT_EQ(file[art.size()], '\x1a');
  ReadSauce sauce(file);
  EXPECT_EQ(sauce.id(), "SAUCE");
  EXPECT_EQ(sauce.version(), "00");
  EXPECT_EQ(sauce.title(), "Top uploaders, this week" + std::string(11, ' '));
  // The CP437 byte counts as one column like the others: 10 bytes of name and 10 spaces.
  EXPECT_EQ(sauce.author(), "Moonbase \x82" + std::string(10, ' '));
  EXPECT_EQ(sauce.group(), sauce.author());
  EXPECT_EQ(sauce.date(), "20270103");
  EXPECT_EQ(sauce.file_size(), art.size());
  EXPECT_EQ(sauce.data_type(), 1u);
  EXPECT_EQ(sauce.file_type(), 1u);
  EXPECT_EQ(sauce.tinfo1(), 80u);
  EXPECT_EQ(sauce.tinfo2(), 25u);
  EXPECT_EQ(sauce.tinfo3(), 0u);
  EXPECT_EQ(sauce.tinfo4(), 0u);
  EXPECT_EQ(sauce.comments(), 0u);
  EXPECT_EQ(sauce.flags(), 0x04u);
  EXPECT_EQ(sauce.font(), std::string("IBM VGA") + std::string(15, '\0'));
}

TEST(SauceTest, FieldsCutAndPaddedToTheirWidths) {
  // The sizes step over the limit: 0xFFFFFFFF is the largest one stored, and one more reads back
  // as 0.
  const struct {
    SauceFields fields;
    std::string_view title, author, date;
    unsigned size;
  } kCases[] = {
      // Too long: cut at the width; none: all spaces.
      {{std::string(40, 't'), std::string(25, 'a'), "", 2026, 12, 31, 70000},
       std::string_view("ttttttttttttttttttttttttttttttttttt"),
       "aaaaaaaaaaaaaaaaaaaa",
       "20261231",
       70000},
      {{"", "", "", 999, 2, 9, 0xFFFFFFFFu},
       std::string_view("                                   "),
       "                    ",
       "09990209",
       0xFFFFFFFFu},
      // Past what four bytes hold: unknown.
      {{"x", "", "", 2027, 1, 1, 0x100000000u},
       "x                                  ",
       "                    ",
       "20270101",
       0},
  };
  for (const auto& c : kCases) {
    std::string trailer = SauceTrailer(c.fields);
    ASSERT_EQ(trailer.size(), 1 + kSauceSize);
    // The trailer does without a file before it: of its 129 bytes the reader takes the last 128,
    // leaving out the Ctrl-Z.
    ReadSauce sauce(trailer);
    EXPECT_EQ(sauce.title(), c.title);
    EXPECT_EQ(sauce.author(), c.author);
    // The group is empty in each case, so it reads as its full width of spaces.
    EXPECT_EQ(sauce.group(), std::string(20, ' '));
    EXPECT_EQ(sauce.date(), c.date);
    EXPECT_EQ(sauce.file_size(), c.size);
  }
}

}  // namespace
}  // namespace tallix
