// The status marker: where it goes, its bytes, and the calls that close a
// step with it.
#include "marker.hpp"

#include <cerrno>
#include <cstring>

#include "../terminal/env.hpp"
#include "line.hpp"
#include "width.hpp"

namespace vornel::internal {
namespace {

// The marker's fixed columns around its text: " [", " ", " ", "]".
constexpr std::int64_t markerFrame = 5;
// Where the marker goes when the width cannot be read.
constexpr std::int64_t fallbackCols = markerFallbackCols;

void appendInt(Line& l, std::int64_t v) {
  char buf[24];
  char* p = buf + sizeof buf;
  const bool negative = v < 0;
  auto u = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (negative) {
    *--p = '-';
  }
  l.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

}  // namespace

std::int64_t tailWidth(const char* msg, const char* note) {
  const auto n = *note == '\0' ? 0 : static_cast<std::int64_t>(std::strlen(note));
  return static_cast<std::int64_t>(std::strlen(msg)) + markerFrame + (n > 0 ? n + 1 : 0);
}

namespace {

// The call's own copies of the steps below, so that one call's path is
// one function.
VORNEL_ALWAYS_INLINE Room roomIn(int f, Paint& p, std::int64_t tail) {
  return fit(p, measure(f, p), tail);
}

VORNEL_ALWAYS_INLINE Room placeIn(int f, Paint& p, std::int64_t tail, std::int64_t col) {
  if (col > 0 || p.mayMove()) {
    return roomIn(f, p, tail);
  }
  return Room{false, 0, p.cons25() ? fallbackCols - 1 : fallbackCols};
}

VORNEL_ALWAYS_INLINE void statusIn(Line& l, bool colour, EColor color, const char* msg) {
  // The two markers every step ends with, whole.
  if (color == EColorGood && msg[0] == 'o' && msg[1] == 'k' && msg[2] == '\0') {
    colour ? l.append(" \033[34m[\033[32m ok \033[34m]\033[0m") : l.append(" [ ok ]");
    return;
  }
  if (color == EColorBad && msg[0] == '!' && msg[1] == '!' && msg[2] == '\0') {
    colour ? l.append(" \033[34m[\033[31m !! \033[34m]\033[0m") : l.append(" [ !! ]");
    return;
  }
  if (!colour) {
    l.append(" [ ");
    l.append(msg);
    l.append(" ]");
    return;
  }
  l.append(" \033[34m[");
  l.append(sgr(true, color));
  l.append(" ");
  l.append(msg);
  l.append(" \033[34m]\033[0m");
}

VORNEL_ALWAYS_INLINE void markerIn(Line& l, Paint& p, const Room& r, std::int64_t col, EColor color,
                                   const char* msg, const char* note) {
  const bool up = r.cols > 0 && p.cursor();
  if (up) {
    l.append("\033[A\033[");
    appendInt(l, r.cols);
    l.append("C");
  } else if (col > 0 && r.cols > col) {
    l.pad(static_cast<std::size_t>(r.cols - col));
  }
  if (*note != '\0') {
    l.append(" ");
    l.append(note);
  }
  statusIn(l, up ? p.colour() : p.always(), color, msg);
  l.append("\n");
}

}  // namespace

Room room(int f, Paint& p, std::int64_t tail) { return roomIn(f, p, tail); }

// True when a marker moved up beside the line in l would cover some of it.
// Only lines with a tab can be wider than their bytes.
bool crowded(const Line& l, const Room& r) {
  const char* s = l.data();
  const std::size_t n = l.size();
  if (static_cast<std::int64_t>(n) <= r.cols && std::memchr(s, '\t', n) == nullptr) {
    return false;
  }
  return lastRow(s, n, r.width) > r.cols;
}

void status(Line& l, bool colour, EColor color, const char* msg) {
  statusIn(l, colour, color, msg);
}

void end(Line& l, int f, Paint& p, std::int64_t col, EColor color, const char* msg) {
  if (msg == nullptr || *msg == '\0') {
    return;
  }
  markerIn(l, p, placeIn(f, p, tailWidth(msg, ""), col), col, color, msg, "");
}

namespace {

// One body for both Close calls, each its own single function.
VORNEL_ALWAYS_INLINE int closeIn(int f, Paint& p, EColor bullet, bool status, const char* note,
                                 const char* format, va_list a) {
  Line l;
  const char* msg = status ? "ok" : "!!";
  const EColor color = status ? EColorGood : EColorBad;
  if (note == nullptr) {
    note = "";
  }
  const std::int64_t tail = tailWidth(msg, note);
  if (format == nullptr || *format == '\0') {
    markerIn(l, p, placeIn(f, p, tail, 0), 0, color, msg, note);
    return whole(l, f);
  }
  // Measured first, so that the query tells the colour whether f is a
  // terminal.
  const Room r = roomIn(f, p, tail);
  const std::int64_t col = info(l, p.colour(), bullet, format, a) + 1;
  const bool more = r.measured && r.cols > 0 && p.cursor() && crowded(l, r);
  l.append(more ? "\n\n" : "\n");
  markerIn(l, p, r, col, color, msg, note);
  return whole(l, f);
}

}  // namespace

int Close(int f, Paint& p, EColor bullet, bool status, const char* note, const char* format,
          va_list a) {
  return closeIn(f, p, bullet, status, note, format, a);
}

int Close(int f, EColor bullet, bool status, const char* format, va_list a) {
  Paint p(f);
  if ((format == nullptr || *format == '\0') && p.plain()) {
    Line l;
    l.append(status ? " [ ok ]\n" : " [ !! ]\n");
    return whole(l, f);
  }
  return closeIn(f, p, bullet, status, "", format, a);
}

}  // namespace vornel::internal
