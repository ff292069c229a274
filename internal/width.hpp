// How wide text stands on a terminal.
#ifndef VORNEL_INTERNAL_WIDTH_HPP
#define VORNEL_INTERNAL_WIDTH_HPP

#include <cstddef>
#include <cstdint>

namespace vornel::internal {

// Decodes one UTF-8 sequence at s; returns its length, or 0 when it is not
// valid (overlong, a surrogate, past U+10FFFF or cut short).
std::size_t decode(const unsigned char* s, std::size_t n, char32_t& c);

// The columns taken on the last row by s, written from the first column of
// a terminal `width` columns wide (at least 1). UTF-8, with the system's
// character widths; escape sequences and other controls take none; a tab
// goes to the next multiple of 8 but not past the last column; "\n" and
// "\r" start a row; a character that does not fit starts the next row
// whole. A row filled to its end counts as `width`. Bytes that are not
// UTF-8 take a column each.
std::int64_t lastRow(const char* s, std::size_t n, std::int64_t width);

// The columns code point c (U+00A0 or later) takes by the table made
// from the C library's widths, which serves where no UTF-8 locale can be
// had.
int ownWidth(char32_t c) noexcept;
// From now on the table alone, never a locale: for a static command, in
// whose C library a locale of the system it runs on may not load.
void useOwnWidths() noexcept;

// How many bytes of s, text without controls, fit in cols columns, whole
// characters only; used gets the columns they take.
std::size_t fitColumns(const char* s, std::size_t n, std::int64_t cols, std::int64_t& used);

}  // namespace vornel::internal

#endif  // VORNEL_INTERNAL_WIDTH_HPP
