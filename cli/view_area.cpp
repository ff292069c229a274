// The live area: a row for each running step at the bottom of the normal
// screen, below everything written, redrawn in place.
#include <cstdio>
#include <cstring>

#include "duration.hpp"
#include "internal/line.hpp"
#include "internal/width.hpp"
#include "text.hpp"
#include "view.hpp"

namespace vornel::cli {
namespace {

namespace in = internal;

// Appends what of s fits in the columns left, tabs as spaces; returns the
// columns still left.
std::int64_t clip(in::Line& l, const char* s, std::size_t n, std::int64_t left) {
  while (n > 0 && left > 0) {
    const char* tab = static_cast<const char*>(std::memchr(s, '\t', n));
    const std::size_t run = tab != nullptr ? static_cast<std::size_t>(tab - s) : n;
    std::int64_t used = 0;
    const std::size_t take = in::fitColumns(s, run, left, used);
    l.append(s, take);
    left -= used;
    if (take < run || tab == nullptr) {
      break;
    }
    if (left > 0) {
      l.append(" ");
      --left;
    }
    s += run + 1;
    n -= run + 1;
  }
  return left;
}

// One row: the spinner, the time so far, TEXT and, dimmed, the last line
// the command printed; cut to the columns, never wrapping. Returns the
// columns it takes.
std::int64_t row(in::Line& l, const Job& j, std::int64_t now, unsigned frame, bool colour,
                 std::int64_t cols) {
  char took[32];
  formatSoFar(took, sizeof took, now - j.start);
  char head[48];
  const int n = std::snprintf(head, sizeof head, " %c %s ", spinnerFrame(frame), took);
  std::int64_t left = clip(l, head, static_cast<std::size_t>(n), cols);
  left = clip(l, j.text, static_cast<std::size_t>(j.textLen), left);
  if (j.lastN > 0 && left > 2) {
    l.append("  ");
    if (colour) {
      l.append("\033[2m");
    }
    left = clip(l, j.last, j.lastN, left - 2);
    if (colour) {
      l.append("\033[0m");
    }
  }
  return cols - left;
}

}  // namespace

namespace {

// Where a row's escape sequence stands between reads.
enum Escape : unsigned char {
  Ground,    // text
  AfterEsc,  // ESC
  Inter,     // ESC and intermediates: ESC ( B, ESC 7
  Csi,       // ESC [ ... up to its final byte
  Osc,       // ESC ] ... up to BEL or ST
  Str,       // DCS, SOS, PM, APC: ESC P, X, ^, _ ... up to ST
  OscEsc,    // ESC within an OSC: ST if a backslash follows
  StrEsc,    // the same within the other strings
};

// One byte of an escape sequence: the state after it. A control where the
// sequence cannot go on ends it, and is shown as text again.
Escape stepEscape(Escape e, unsigned char c, bool& again) {
  const bool control = c < 0x20 || c == 0x7f;
  const bool ends = c == '\n' || c == 0x18 || c == 0x1a;  // LF, CAN, SUB
  again = false;
  switch (e) {
    case AfterEsc:
      if (c == '[' || c == ']') {
        return c == '[' ? Csi : Osc;
      }
      if (c == 'P' || c == 'X' || c == '^' || c == '_') {
        return Str;
      }
      if (c == 0x1b || (c >= 0x20 && c <= 0x2f)) {
        return c == 0x1b ? AfterEsc : Inter;
      }
      again = control;
      return Ground;
    case Inter:
    case Csi: {
      const std::uint8_t top = e == Inter ? 0x2f : 0x3f;  // then the final byte
      if (c >= 0x20 && c <= top) {
        return e;
      }
      again = control;
      return Ground;
    }
    case Osc:
    case Str:
      if (c == 0x1b) {
        return e == Osc ? OscEsc : StrEsc;
      }
      if (e == Osc && c == 0x07) {
        return Ground;
      }
      again = ends;
      return ends ? Ground : e;
    case OscEsc:
    case StrEsc:
      if (c == '\\') {
        return Ground;
      }
      return e == OscEsc ? Osc : Str;
    case Ground:
      break;
  }
  return Ground;
}

// Text with no escape in it: its last line with something on it.
void noteText(Job& j, const char* p, std::size_t n) {
  if (n == 0) {
    return;
  }
  // The last line with something on it; a carriage return starts one too,
  // as a progress bar redraws its line.
  std::size_t end = n;
  while (end > 0 && (p[end - 1] == '\n' || p[end - 1] == '\r')) {
    --end;
  }
  if (end == 0) {
    j.lastOpen = false;
    return;
  }
  std::size_t start = end;
  while (start > 0 && p[start - 1] != '\n' && p[start - 1] != '\r') {
    --start;
  }
  in::Line shown;
  if (start == 0 && j.lastOpen) {
    shown.append(j.last, j.lastN);  // the line goes on from before
  }
  // Only the line's start is kept, and a byte shows as one at least.
  const std::size_t room = sizeof j.last - shown.size();
  visible(shown, p + start, end - start < room ? end - start : room);
  const std::size_t keep = shown.size() < sizeof j.last ? shown.size() : sizeof j.last;
  std::memcpy(j.last, shown.data(), keep);
  j.lastN = static_cast<std::uint16_t>(keep);
  j.lastOpen = end == n;
}

}  // namespace

void noteLast(Job& j, const char* p, std::size_t n) {
  // The text between escape sequences, which are taken out: a row shows a
  // step's words, not its colours, titles or cursor moves.
  std::size_t i = 0;
  while (i < n) {
    auto e = static_cast<Escape>(j.escape);
    if (e == Ground) {
      const void* esc = std::memchr(p + i, 0x1b, n - i);
      const std::size_t stop =
          esc != nullptr ? static_cast<std::size_t>(static_cast<const char*>(esc) - p) : n;
      noteText(j, p + i, stop - i);
      if (stop == n) {
        return;
      }
      j.escape = AfterEsc;
      i = stop + 1;
      continue;
    }
    bool again = false;
    e = stepEscape(e, static_cast<unsigned char>(p[i]), again);
    j.escape = e;
    if (!again) {
      ++i;
    }
  }
}

void eraseArea(in::Line& l) {
  // From the area's first row, where the cursor waits between frames, to
  // the end of the screen: whatever a resize did to the rows below (cut
  // them, rewrapped them into more, dropped some), none is left, and no
  // line above is touched. From its second column: tmux keeps a screen
  // cleared from its very top in its history, and the area's first row
  // may be the screen's.
  l.append("\r\033[2K\033[C\033[J\r");
}

int rowsTaken(const std::int64_t* cols, int rows, std::int64_t width) {
  int taken = 0;
  for (int k = 0; k < rows; ++k) {
    const std::int64_t c = cols[k];
    taken += width > 0 && c > width ? static_cast<int>((c + width - 1) / width) : 1;
  }
  return taken;
}

int drawArea(in::Line& l, const Job* const* jobs, int n, const Counts& c, std::int64_t now,
             unsigned frame, bool colour, std::int64_t width, std::int64_t height,
             std::int64_t* widths) {
  if (height < 2 || width < 2) {
    return 0;  // no room for a row and the cursor's own
  }
  const std::int64_t cols = width - 1;  // the last column would leave the cursor hanging
  const std::int64_t room = height - 2;
  // No row wraps, even one drawn for a wider window than the terminal has
  // by now (tmux narrows its screen a while before it says so): the climb
  // back counts one row a row.
  l.append("\033[?7l");
  int rows = 0;
  const int shown = n <= room ? n : static_cast<int>(room) - 1;
  for (int k = 0; k < shown; ++k) {
    widths[rows++] = row(l, *jobs[k], now, frame, colour, cols);
    l.append("\n");
  }
  if (shown < n && room > 0) {
    char more[64];
    const int len = std::snprintf(more, sizeof more, " ... and %d more running", n - shown);
    widths[rows++] = cols - clip(l, more, static_cast<std::size_t>(len), cols);
    l.append("\n");
  }
  char counts[160];
  const int len =
      std::snprintf(counts, sizeof counts, " %d running, %zu done, %zu failed, %zu left", n, c.done,
                    c.failed, c.left);
  widths[rows++] = cols - clip(l, counts, static_cast<std::size_t>(len), cols);
  // Back to the first row, with no row below the last: a window that loses
  // rows drops those below the cursor before it pushes any into its
  // history (tmux, xterm, screen), and one that rewraps keeps the rows it
  // made below the cursor, where the next erase reaches them.
  l.append("\r");
  if (rows > 1) {
    char up[32];
    const int k = std::snprintf(up, sizeof up, "\033[%dA", rows - 1);
    l.append(up, static_cast<std::size_t>(k));
  }
  l.append("\033[?7h");
  return rows;
}

}  // namespace vornel::cli
