// The terminal form: a spinner and the time where the marker will go,
// then the marker on the begin row.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "duration.hpp"
#include "internal/line.hpp"
#include "output.hpp"
#include "terminal/env.hpp"
#include "view.hpp"

namespace vornel::cli {
namespace {

namespace in = internal;

// The cursor n columns forward; nothing for 0, which would move one.
void forward(in::Line& l, std::int64_t n) {
  if (n > 0) {
    char cuf[32];
    const int len = std::snprintf(cuf, sizeof cuf, "\033[%lldC", static_cast<long long>(n));
    l.append(cuf, static_cast<std::size_t>(len));
  }
}

// The columns of the begin row's " ..." that a frame stands on.
std::int64_t dotsOn(const Job& j) { return j.endCol < 4 ? j.endCol : 4; }

// Up onto the begin row, to where its " ..." starts, erasing what follows.
void toFrame(in::Line& l, const Job& j) {
  l.append("\033[A\r");
  forward(l, j.endCol - dotsOn(j));
  l.append("\033[K");
}

// The same, with the " ..." written back: the cursor where the text ends.
void toTextEnd(in::Line& l, const Job& j) {
  toFrame(l, j);
  static const char dots[] = " ...";
  const std::int64_t n = dotsOn(j);
  l.append(dots + (4 - n), static_cast<std::size_t>(n));  // the last n columns of " ..."
}

// The terminal's width now, or -1.
std::int64_t width() {
  terminal::WindowSize ws{};
  return windowOf(ws) ? ws.Col : -1;
}

// Whether the begin row still stands whole one row up at this width: a
// narrower window reflows a row that no longer fits, and a begin line of
// several rows reflows at any other width.
bool rowHolds(const Job& j, std::int64_t w) {
  return w > 0 && w >= j.endCol + 4 && (j.oneRow || w == j.width);
}

// The note, the marker and the line's end.
void tail(in::Line& l, const Job& j, const char* note, const char* marker, in::EColor color) {
  if (*note != '\0') {
    l.append(" ");
    l.append(note);
  }
  in::status(l, j.colour, color, marker);
  l.append("\n");
}

// Draws the marker with its note against the begin row's right edge; false
// when it would not fit beside the text.
bool drawTail(Job& j, const char* note, const char* marker, in::EColor color) {
  const in::Room r = in::room(STDOUT_FILENO, *j.paint, in::tailWidth(marker, note));
  if (!r.measured || r.cols <= j.endCol || !rowHolds(j, r.width)) {
    return false;
  }
  in::Line l;
  toTextEnd(l, j);
  forward(l, r.cols - j.endCol);
  tail(l, j, note, marker, color);
  send(j, l);
  return true;
}

// The marker alone on the row below the begin row, at the right edge.
void drawAlone(Job& j, const char* note, const char* marker, in::EColor color) {
  const in::Room r = in::room(STDOUT_FILENO, *j.paint, in::tailWidth(marker, note));
  in::Line l;
  if (r.measured) {
    forward(l, r.cols);
  }
  tail(l, j, note, marker, color);
  send(j, l);
}

// A message line and marker by End's rules, with note beside the marker.
int closeLine(Job& j, int fd, in::EColor bullet, bool ok, const char* note, const char* format, ...)
    VORNEL_PRINTF(6, 7);
int closeLine(Job& j, int fd, in::EColor bullet, bool ok, const char* note, const char* format,
              ...) {
  va_list a;
  va_start(a, format);
  const int e = in::Close(fd, *j.paint, bullet, ok, note, format, a);
  va_end(a);
  return e;
}

// A begin row of one row that a narrower window reflowed, the window as
// wide again as when it was written: the row is one row up once more,
// rejoined (tmux, GNU screen) or as it was cut (xterm), with a frozen frame
// at its end, and it may have lost a column to a frame drawn while the
// terminal had narrowed and not yet said so. Written again whole, it takes
// frames and the marker. Not after anything went below it, nor after the
// shell had the terminal, when it is no longer the row above.
bool regained(Job& j) {
  if (!j.reflowed || !j.oneRow || j.below || j.width <= 0 || width() != j.width) {
    return false;
  }
  in::Line l;
  l.append("\033[A\r\033[2K");
  send(j, l);
  if (!writeBeginRow(j)) {
    return false;
  }
  j.lost = false;
  j.reflowed = false;
  j.spinning = false;
  return true;
}

}  // namespace

void eraseFrame(Job& j) {
  if (!j.spinning) {
    return;
  }
  j.spinning = false;
  if (j.lost) {
    return;  // the row is no longer where it was
  }
  in::Line l;
  toTextEnd(l, j);
  l.append("\n");
  send(j, l);
}

void spin(Job& j, std::int64_t t) {
  if (j.lost && !regained(j)) {
    return;
  }
  if (!rowHolds(j, width())) {
    j.lost = j.spinning || j.frame > 0;  // a frame may have reflowed with it
    j.reflowed = j.lost;
    return;
  }
  char took[32];
  formatTook(took, sizeof took, t - j.start);
  // At most 8 columns in place of " ...": so narrowing the window to the
  // text splits nothing.
  in::Line l;
  toFrame(l, j);
  l.append(" ");
  l.append(in::sgr(j.colour, in::EColorHilite));
  const char frame = spinnerFrame(j.frame++);
  l.append(&frame, 1);
  l.append(in::sgr(j.colour, in::EColorNormal));
  if (*took != '\0') {
    l.append(" ");
    l.append(took);
  }
  l.append("\n");
  send(j, l);
  j.spinning = true;
}

void finishTerminal(Job& j, bool ok, const char* note) {
  const in::EColor color = ok ? in::EColorGood : in::EColorBad;
  endLine(j);
  flush(j);
  if (j.lost) {
    regained(j);
  }
  if (!j.below && !j.lost && drawTail(j, note, ok ? "ok" : "!!", color)) {
    return;
  }
  if (!j.below) {
    // No room beside the text, or the row reflowed: below it, alone.
    eraseFrame(j);
    drawAlone(j, note, ok ? "ok" : "!!", color);
    return;
  }
  eraseFrame(j);
  const int fd = j.writer->handOff();
  if (fd >= 0) {
    j.writer->record(closeLine(j, fd, color, ok, note, "%.*s", j.textLen, j.text));
  }
}

}  // namespace vornel::cli
