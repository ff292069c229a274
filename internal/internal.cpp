#include "internal.hpp"

#include <cerrno>
#include <cstring>

#include "../terminal/env.hpp"
#include "line.hpp"
#include "marker.hpp"
#include "width.hpp"

namespace vornel::internal {
namespace {

// The bullet of each role, whole.
struct Piece {
  const char* s;
  std::size_t n;
};
template <std::size_t N>
constexpr Piece piece(const char (&s)[N]) {
  return {s, N - 1};
}
constexpr Piece bullets[] = {
    piece(" \033[0m*\033[0m "),  piece(" \033[32m*\033[0m "), piece(" \033[33m*\033[0m "),
    piece(" \033[31m*\033[0m "), piece(" \033[36m*\033[0m "), piece(" \033[34m*\033[0m "),
};
static_assert(sizeof(bullets) / sizeof(bullets[0]) == colorsCount);

}  // namespace

std::int64_t info(Line& l, bool colour, EColor color, const char* format, va_list a) {
  if (!colour) {
    l.append(" * ");
  } else if (color >= 0 && color < colorsCount) {
    l.append(bullets[color].s, bullets[color].n);
  } else {
    l.append(" *\033[0m ");  // a role without a colour still resets
  }
  return static_cast<std::int64_t>(3 + l.vappend(format, a));
}

std::int64_t info(int f, EColor color, const char* format, va_list a) {
  Line l;
  Paint p(f);
  info(l, p.colour(), color, format, a);
  return l.flush(f);
}

void end(int f, std::int64_t col, EColor color, const char* msg) {
  Line l;
  Paint p(f);
  end(l, f, p, col, color, msg);
  l.flush(f);
}

int Info(int f, EColor color, const char* format, va_list a) {
  Line l;
  Paint p(f);
  if (p.plain()) {
    l.append(" * ");
    l.vappend(format, a);
    l.append("\n");
    return whole(l, f);
  }
  info(l, p.colour(), color, format, a);
  l.append("\n");
  return whole(l, f);
}

namespace {

// One body for both Begin calls, each its own single function.
VORNEL_ALWAYS_INLINE int beginIn(int f, Paint& p, EColor color, std::int64_t* endCol,
                                 const char* format, va_list a) {
  Line l;
  // Where an End may move up onto this line, the room is measured first:
  // the query tells the colour whether f is a terminal.
  const bool mayMove = p.mayMove();
  const std::int64_t width = mayMove ? measure(f, p) : -1;
  info(l, p.colour(), color, format, a);
  if (!mayMove || !p.cursor()) {
    l.append(" ...\n");
    return whole(l, f);
  }
  // Where the marker would not fit beside the line, an empty row takes it
  // instead.
  l.append(" ...");
  bool more = false;
  const Room r = fit(p, width, tailWidth(anyStatus, ""));
  if (r.measured && r.cols > 0) {
    more = crowded(l, r);
    if (endCol != nullptr) {
      *endCol = more ? 0 : lastRow(l.data(), l.size(), r.width);
    }
  }
  l.append(more ? "\n\n" : "\n");
  return whole(l, f);
}

}  // namespace

int Begin(int f, Paint& p, EColor color, std::int64_t* endCol, const char* format, va_list a) {
  return beginIn(f, p, color, endCol, format, a);
}

int Begin(int f, EColor color, const char* format, va_list a) {
  Paint p(f);
  if (p.plain()) {
    Line l;
    l.append(" * ");
    l.vappend(format, a);
    l.append(" ...\n");
    return whole(l, f);
  }
  return beginIn(f, p, color, nullptr, format, a);
}

int DoEnd(int f, const char* cmd, bool status, const char* format, va_list a) {
  if (status || format == nullptr || *format == '\0') {
    const char* none = nullptr;  // a success writes no message
    return Close(f, EColorBad, status, none, a);
  }
  // "eend" is the usual command: its second letter settles it.
  const bool warn =
      cmd != nullptr && cmd[0] == 'e' && cmd[1] == 'w' && std::strcmp(cmd, "ewend") == 0;
  return Close(f, warn ? EColorWarn : EColorBad, status, format, a);
}

}  // namespace vornel::internal
