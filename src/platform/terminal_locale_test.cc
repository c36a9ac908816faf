/*
 * Checks LocaleTakesUtf8 against one table of code set spellings and of precedence among the three
 * names.
 */
#include "platform/terminal_locale.h"

#include <gtest/gtest.h>

namespace tallix {
namespace {

TEST(TerminalLocaleTest, TheFirstLocaleSetDecides) {
  // The row with "en_US" before "C.UTF-8" expects false: a set name without a code set still ends
  // the search.
  const struct {
    const char *all, *ctype, *lang;
    bool utf8;
  } kCases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "C.utf8", true},
      {nullptr, nullptr, "de_DE.UTF-8@euro", true},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "POSIX", false},
      {"", "", "en_US.UTF-8", true},         // empty counts as not set
      {"C", nullptr, "en_US.UTF-8", false},  // LC_ALL first
      {nullptr, "C.UTF-8", "C", true},       // then LC_CTYPE
      {nullptr, "en_US", "C.UTF-8", false},
  };
  // A mismatch prints its three names, "-" for null, and the later rows still run.
  for (const auto& c : kCases)
    EXPECT_EQ(LocaleTakesUtf8(c.all, c.ctype, c.lang), c.utf8)
        << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
        << (c.lang ? c.lang : "-");
}

}  // namespace
}  // namespace tallix
