/*
 * Checks how text is measured in terminal columns. The first two tests run tables of cases through
 * lastRow, which gives the column reached on the last row, and fitColumns, which gives the bytes
 * that fit and the columns they use. The third compares ownWidth with the C library's wcwidth over
 * a range of code points, then with a short fixed list that does not depend on the system.
 */
#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>

#include <string>

#include "internal/width.hpp"

namespace {

using vornel::internal::lastRow;

std::int64_t row(const std::string& s, std::int64_t width = 80) {
  return lastRow(s.data(), s.size(), width);
}

TEST(Width, CountsTerminalColumnsOfTheLastRow) {
  const std::string wide = "\xe7\x95\x8c";        // U+754C, two columns
  const std::string fullwidthA = "\xef\xbc\xa1";  // U+FF21
  const std::string acute = "\xcc\x81";           // U+0301, combining
  const std::string zeroWidth = "\xe2\x80\x8b";   // U+200B
  const std::string emoji = "\xf0\x9f\x98\x80";   // U+1F600
  // Tab stops are 8 columns apart: "a\tb" goes to 1, 8, then 9, while a tab after 77 columns stops
  // at 79 instead of 80. A row filled exactly counts as 80, not 0, and 81 characters give 1. A
  // wide character after 79 columns does not fit, so it moves down and gives 2. Some literals are
  // split before "b" because b is a hex digit and would extend the escape.
  const struct {
    const char* what;
    std::string text;
    std::int64_t width;
    std::int64_t columns;
  } cases[] = {
      {"ASCII", "abc", 80, 3},
      {"empty", "", 80, 0},
      {"wide", wide + wide + "a", 80, 5},
      {"fullwidth", fullwidthA, 80, 2},
      {"emoji", emoji, 80, 2},
      {"combining accents", "e" + acute + "e" + acute, 80, 2},
      {"zero-width space", "a" + zeroWidth + "b", 80, 2},
      {"a code point with no width (U+0378)",
       "a\xcd\xb8"
       "b",
       80, 2},
      {"CSI", "a\033[1;31mb\033[0m", 80, 2},
      {"OSC ended by BEL", "a\033]0;title\007b", 80, 2},
      {"OSC ended by ESC \\", "a\033]8;;http://x\033\\b", 80, 2},
      {"two-byte escape", "a\033=b", 80, 2},
      {"escape cut short", "ab\033[12", 80, 2},
      {"controls", std::string("a\001\002\177b", 5), 80, 2},
      {"C1 control",
       "a\xc2\x85"
       "b",
       80, 2},
      {"tab", "a\tb", 80, 9},
      {"tab at a stop", "12345678\tb", 80, 17},
      {"tab stops at the last column", std::string(77, 'a') + "\t", 80, 79},
      {"tab in the last column stays", std::string(79, 'a') + "\t", 80, 79},
      {"newline starts again", "long line\nab", 80, 2},
      {"carriage return starts again", "long line\rab", 80, 2},
      {"invalid bytes take a column each", "\xff\xfe\xc3", 80, 3},
      {"overlong encoding", "\xc0\xaf", 80, 2},
      {"surrogate", "\xed\xa0\x80", 80, 3},
      {"wraps", std::string(85, 'a'), 80, 5},
      {"fills its row exactly", std::string(80, 'a'), 80, 80},
      {"one past a full row", std::string(81, 'a'), 80, 1},
      {"two rows exactly", std::string(160, 'a'), 80, 80},
      {"wide in the last column moves down whole", std::string(79, 'a') + wide, 80, 2},
      {"wide ending on the last column", std::string(78, 'a') + wide, 80, 80},
      {"narrow terminal", std::string(45, 'a'), 40, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(row(c.text, c.width), c.columns) << c.what;
  }
}

// What fits in a row cut to a number of columns: whole characters only.
TEST(Width, CutsToColumnsWithoutSplittingACharacter) {
  const std::string wide = "\xe7\x95\x8c";  // two columns
  const std::string acute = "\xcc\x81";     // combining, none
  // With 2 columns, "a" and a wide character give 1 byte and 1 column; with 3 they give 4 bytes
  // and 3 columns. In the last case the two bytes of the unfinished sequence take one column each,
  // so 1 + 2 = 3.
  const struct {
    const char* what;
    std::string text;
    std::int64_t cols;
    std::size_t bytes;
    std::int64_t used;
  } cases[] = {
      {"all fits", "abc", 5, 3, 3},
      {"cut", "abcdef", 4, 4, 4},
      {"none", "abc", 0, 0, 0},
      {"a wide character that does not fit is left out whole", "a" + wide, 2, 1, 1},
      {"a wide character that fits", "a" + wide, 3, 4, 3},
      {"a combining mark stays with its letter", "e" + acute + "x", 1, 3, 1},
      {"a cut-short sequence takes a column", "a\xe7\x95", 3, 3, 3},
  };
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a call that leaves it unset fails.
    std::int64_t used = -1;
    EXPECT_EQ(vornel::internal::fitColumns(c.text.data(), c.text.size(), c.cols, used), c.bytes)
        << c.what;
    EXPECT_EQ(used, c.used) << c.what;
  }
}

// The table a static command takes its widths from says what the C
// library says, for every code point.
TEST(Width, TheOwnTableAgreesWithTheSystemEverywhere) {
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == nullptr) {
    GTEST_SKIP() << "no C.UTF-8 locale to compare with";
  }
  // Changes the locale for this thread only. It is put back before freelocale, since a locale
  // still in use must not be freed.
  const locale_t old = uselocale(utf8);
  int differ = 0;
  for (char32_t c = 0xA0; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters, so there is no width to compare.
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;
    }
    const int w = wcwidth(static_cast<wchar_t>(c));
    // wcwidth returns -1 for a character it holds unprintable; the table is expected to say 0
    // there.
    const int system = w < 0 ? 0 : w;
    // The count rises only on a mismatch, and the first five are reported one by one. The rest
    // show only in the total checked after the loop, which keeps a badly wrong table from flooding
    // the report.
    if (vornel::internal::ownWidth(c) != system && ++differ <= 5) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c) << ": " << system;
    }
  }
  uselocale(old);
  freelocale(utf8);
  EXPECT_EQ(differ, 0);
  // And the first and last of a few runs, so that a lookup off by one run
  // shows too.
  for (const auto& [c, w] : std::initializer_list<std::pair<char32_t, int>>{
           {0xA0, 1}, {0x300, 0}, {0x1100, 2}, {0x754C, 2}, {0x1F600, 2}, {0x10FFFF, 0}}) {
    EXPECT_EQ(vornel::internal::ownWidth(c), w) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
