// The terminal form: a spinner and the time where the marker will go,
// then the marker on the begin row.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "internal/duration.hpp"
#include "internal/line.hpp"
#include "output.hpp"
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

// Up onto the begin row, to where its text ends, erasing what follows.
void toBeginRow(in::Line& l, const Job& j) {
  l.append("\033[A\r");
  forward(l, j.endCol);
  l.append("\033[K");
}

// Draws the marker with its note against the begin row's right edge; false
// when it would not fit beside the text.
bool drawTail(Job& j, const char* note, const char* marker, in::EColor color) {
  const in::Room r = in::room(STDOUT_FILENO, *j.paint, in::tailWidth(marker, note));
  if (!r.measured || r.cols <= j.endCol) {
    return false;
  }
  in::Line l;
  toBeginRow(l, j);
  forward(l, r.cols - j.endCol);
  if (*note != '\0') {
    l.append(" ");
    l.append(note);
  }
  in::status(l, true, color, marker);
  l.append("\n");
  send(j, l);
  return true;
}

// A message line and marker by End's rules, with note beside the marker.
int closeLine(Job& j, in::EColor bullet, bool ok, const char* note, const char* format, ...)
    VORNEL_PRINTF(5, 6);
int closeLine(Job& j, in::EColor bullet, bool ok, const char* note, const char* format, ...) {
  va_list a;
  va_start(a, format);
  const int e = in::Close(STDOUT_FILENO, *j.paint, bullet, ok, note, format, a);
  va_end(a);
  return e;
}

}  // namespace

void eraseFrame(Job& j) {
  if (!j.spinning) {
    return;
  }
  in::Line l;
  toBeginRow(l, j);
  l.append("\n");
  send(j, l);
  j.spinning = false;
}

void spin(Job& j, std::int64_t t) {
  static const char* const frames[] = {"||", "//", "--", "\\\\"};
  char note[32];
  in::duration(note, sizeof note, t - j.start);
  if (drawTail(j, note, frames[j.frame++ % 4], in::EColorHilite)) {
    j.spinning = true;
  }
}

void finishTerminal(Job& j, bool ok, const char* note) {
  const in::EColor color = ok ? in::EColorGood : in::EColorBad;
  endLine(j);
  flush(j);
  if (!j.below && drawTail(j, note, ok ? "ok" : "!!", color)) {
    return;
  }
  eraseFrame(j);
  if (j.writeError != 0) {
    return;
  }
  j.writeError = closeLine(j, color, ok, note, "%.*s", j.textLen, j.text);
}

}  // namespace vornel::cli
