#include "internal.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "../terminal/env.hpp"
#include "line.hpp"
#include "width.hpp"

namespace vornel::internal {
namespace {

constexpr const char* colorsMap[] = {
    "\033[0m",   // EColorNormal
    "\033[32m",  // EColorGood
    "\033[33m",  // EColorWarn
    "\033[31m",  // EColorBad
    "\033[36m",  // EColorHilite
    "\033[34m",  // EColorBracket
};
constexpr EColor colorsCount = sizeof(colorsMap) / sizeof(colorsMap[0]);

// The marker's fixed columns around its text: " [", " ", " ", "]".
constexpr std::int64_t markerFrame = 5;
// Where the marker goes when the width cannot be read.
constexpr std::int64_t fallbackCols = 80;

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

// The markers' own reading of TERM, kept apart from the colour test's: 0
// until a non-empty value is read, then 1, or 2 for "cons25".
std::atomic<unsigned char> endTerm{0};

std::atomic<int> mode{ModeAuto};

// What the environment makes of the chosen mode.
int effective(int m) {
  if (m != ModeAuto) {
    return m;
  }
  // These wishes take colour away, not the markers' place.
  const unsigned w = terminal::wishes();
  if ((w & terminal::WishNoColor) != 0) {
    return ModeUncoloured;
  }
  if ((w & terminal::WishForce) != 0) {
    return ModeAlways;
  }
  if ((w & (terminal::WishForceOff | terminal::WishCliColorOff)) != 0) {
    return ModeUncoloured;
  }
  return ModeAuto;
}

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

namespace {

// The terminal's width, or -1 when it cannot be read.
std::int64_t measure(int f, Paint& p) {
  terminal::WindowSize ws{};
  const int e = terminal::querySize(f, ws);
  // The query answers the terminal test too: ENOTTY is its "no".
  if (e == 0 || e == ENOTTY) {
    p.terminal(e == 0);
  }
  return e == 0 ? static_cast<std::int64_t>(ws.Col) : -1;
}

Room fit(Paint& p, std::int64_t width, std::int64_t tail) {
  const bool measured = width >= 0;
  Room r{measured, measured ? width : 0, measured ? width - tail : fallbackCols};
  if (p.cons25()) {
    --r.cols;  // that console wraps when the last column is written
  }
  return r;
}

}  // namespace

Room room(int f, Paint& p, std::int64_t tail) { return fit(p, measure(f, p), tail); }

std::int64_t tailWidth(const char* msg, const char* note) {
  const auto n = *note == '\0' ? 0 : static_cast<std::int64_t>(std::strlen(note));
  return static_cast<std::int64_t>(std::strlen(msg)) + markerFrame + (n > 0 ? n + 1 : 0);
}

namespace {

// The room for a marker that comes after col bytes of its own line; no
// query where the bytes cannot depend on the width: no padding, and no
// cursor movement possible. The markers' TERM is read as ever.
Room place(int f, Paint& p, std::int64_t tail, std::int64_t col) {
  if (col > 0 || p.mayMove()) {
    return room(f, p, tail);
  }
  return Room{false, 0, p.cons25() ? fallbackCols - 1 : fallbackCols};
}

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

// Both markers are as wide, so a line can make room before its status is
// known.
constexpr const char* anyStatus = "ok";

void marker(Line& l, Paint& p, const Room& r, std::int64_t col, EColor color, const char* msg,
            const char* note) {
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
  status(l, up ? p.colour() : p.always(), color, msg);
  l.append("\n");
}

int whole(Line& l, int f) {
  if (l.flush(f) == static_cast<std::int64_t>(l.size())) {
    return 0;
  }
  return errno != 0 ? errno : EIO;  // the line puts the caller's back later
}

}  // namespace

const char* Color(int f, EColor color) noexcept {
  terminal::Term t;
  return sgr(terminal::isColor(f, t), color);
}

void status(Line& l, bool colour, EColor color, const char* msg) {
  // The two markers every step ends with, whole.
  if (color == EColorGood && std::strcmp(msg, "ok") == 0) {
    colour ? l.append(" \033[34m[\033[32m ok \033[34m]\033[0m") : l.append(" [ ok ]");
    return;
  }
  if (color == EColorBad && std::strcmp(msg, "!!") == 0) {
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

const char* sgr(bool colour, EColor color) {
  if (!colour || color < 0 || color >= colorsCount) {
    return "";
  }
  return colorsMap[color];
}

Paint::Paint(int f) noexcept : f_(f), mode_(effective(mode.load(std::memory_order_relaxed))) {}

bool Paint::decide() noexcept {
  // Under Always any usable TERM will do for the cursor; colour itself
  // needs no test.
  // A known non-terminal answers before TERM is looked at.
  return tty_ != 0 && possible() && terminal::test(f_, term_, mode_ == ModeAlways, tty_);
}

bool Paint::askPossible() noexcept { return terminal::possible(term_, mode_ == ModeAlways); }

bool Paint::cons25() noexcept {
  unsigned char k = endTerm.load(std::memory_order_relaxed);
  if (k == 0) {
    // While TERM is empty it is read again, and is not "cons25".
    const char* v = term_.value();
    if (v == nullptr || *v == '\0') {
      return false;
    }
    k = std::strcmp(v, "cons25") == 0 ? 2 : 1;
    unsigned char expected = 0;
    if (!endTerm.compare_exchange_strong(expected, k, std::memory_order_relaxed)) {
      k = expected;  // another thread kept one first
    }
  }
  return k == 2;
}

void setMode(int m) noexcept {
  if (m == ModeAuto || m == ModeAlways || m == ModeNever) {
    mode.store(m, std::memory_order_relaxed);
  }
}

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

void end(Line& l, int f, Paint& p, std::int64_t col, EColor color, const char* msg) {
  if (msg == nullptr || *msg == '\0') {
    return;
  }
  marker(l, p, place(f, p, tailWidth(msg, ""), col), col, color, msg, "");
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
  info(l, p.colour(), color, format, a);
  l.append("\n");
  return whole(l, f);
}

int Begin(int f, Paint& p, EColor color, std::int64_t* endCol, const char* format, va_list a) {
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

int Begin(int f, EColor color, const char* format, va_list a) {
  Paint p(f);
  return Begin(f, p, color, nullptr, format, a);
}

int Close(int f, Paint& p, EColor bullet, bool status, const char* note, const char* format,
          va_list a) {
  Line l;
  const char* msg = status ? "ok" : "!!";
  const EColor color = status ? EColorGood : EColorBad;
  if (note == nullptr) {
    note = "";
  }
  const std::int64_t tail = tailWidth(msg, note);
  if (format == nullptr || *format == '\0') {
    marker(l, p, place(f, p, tail, 0), 0, color, msg, note);
    return whole(l, f);
  }
  // Measured first, so that the query tells the colour whether f is a
  // terminal.
  const Room r = room(f, p, tail);
  const std::int64_t col = info(l, p.colour(), bullet, format, a) + 1;
  const bool more = r.measured && r.cols > 0 && p.cursor() && crowded(l, r);
  l.append(more ? "\n\n" : "\n");
  marker(l, p, r, col, color, msg, note);
  return whole(l, f);
}

int DoEnd(int f, const char* cmd, bool status, const char* format, va_list a) {
  Paint p(f);
  if (status || format == nullptr || *format == '\0') {
    const char* none = nullptr;  // a success writes no message
    return Close(f, p, EColorBad, status, "", none, a);
  }
  // "eend" is the usual command: its second letter settles it.
  const bool warn =
      cmd != nullptr && cmd[0] == 'e' && cmd[1] == 'w' && std::strcmp(cmd, "ewend") == 0;
  return Close(f, p, warn ? EColorWarn : EColorBad, status, "", format, a);
}

}  // namespace vornel::internal
