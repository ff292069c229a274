#include "internal.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "../terminal/color.hpp"
#include "../terminal/term.hpp"
#include "../terminal/windowsize.hpp"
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

// end's own reading of TERM, kept apart from the colour test's.
terminal::KeptTerm term;

std::atomic<int> mode{ModeAuto};

bool empty(const char* s) { return s == nullptr || *s == '\0'; }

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

// Where a marker goes on f: its leading space at column cols counted from
// the first, on a terminal width columns wide. measured is false when the
// width could not be read and cols is the fallback.
struct Room {
  bool measured;
  std::int64_t width;
  std::int64_t cols;
};

Room room(int f, const char* msg) {
  std::error_code ec;
  const terminal::WindowSize ws = terminal::GetWindowSize(f, ec);
  const auto len = static_cast<std::int64_t>(std::strlen(msg));
  Room r{!ec, ws.Col, ec ? fallbackCols : static_cast<std::int64_t>(ws.Col) - (len + markerFrame)};
  if (std::strcmp(terminal::keep(term), "cons25") == 0) {
    --r.cols;  // that console wraps when the last column is written
  }
  return r;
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

// " [ msg ]\n", in colour or not.
void bracketed(Line& l, bool colour, EColor color, const char* msg) {
  l.append(" ");
  l.append(sgr(colour, EColorBracket));
  l.append("[");
  l.append(sgr(colour, color));
  l.append(" ");
  l.append(msg);
  l.append(" ");
  l.append(sgr(colour, EColorBracket));
  l.append("]");
  l.append(sgr(colour, EColorNormal));
  l.append("\n");
}

void marker(Line& l, Paint& p, const Room& r, std::int64_t col, EColor color, const char* msg) {
  if (r.cols > 0 && p.cursor()) {
    l.append("\033[A\033[");
    appendInt(l, r.cols);
    l.append("C");
    bracketed(l, true, color, msg);
    return;
  }
  if (col > 0 && r.cols > col) {
    l.pad(static_cast<std::size_t>(r.cols - col));
  }
  bracketed(l, p.always(), color, msg);
}

int whole(Line& l, int f) {
  if (l.flush(f) == static_cast<std::int64_t>(l.size())) {
    return 0;
  }
  return errno != 0 ? errno : EIO;  // the line puts the caller's back later
}

}  // namespace

const char* Color(int f, EColor color) { return sgr(terminal::IsColor(f), color); }

const char* sgr(bool colour, EColor color) {
  if (!colour || color < 0 || color >= colorsCount) {
    return "";
  }
  return colorsMap[color];
}

Paint::Paint(int f) noexcept : f_(f), mode_(mode.load(std::memory_order_relaxed)) {}

bool Paint::detect() noexcept {
  if (detected_ < 0) {
    detected_ = terminal::colorPossible() && terminal::IsColor(f_) ? 1 : 0;
  }
  return detected_ == 1;
}

bool Paint::automatic() noexcept {
  if (automatic_ < 0) {
    // NO_COLOR is the user's wish, whatever its value; looked at only where
    // TERM leaves colour possible, so that other calls skip the lookup.
    automatic_ = terminal::colorPossible() && empty(std::getenv("NO_COLOR")) && detect() ? 1 : 0;
  }
  return automatic_ == 1;
}

bool Paint::colour() noexcept { return mode_ == ModeAlways || (mode_ == ModeAuto && automatic()); }

bool Paint::cursor() noexcept {
  return mode_ == ModeAlways ? detect() : mode_ == ModeAuto && automatic();
}

void setMode(int m) noexcept {
  if (m == ModeAuto || m == ModeAlways || m == ModeNever) {
    mode.store(m, std::memory_order_relaxed);
  }
}

std::int64_t info(Line& l, bool colour, EColor color, const char* format, va_list a) {
  l.append(" ");
  l.append(sgr(colour, color));
  l.append("*");
  l.append(sgr(colour, EColorNormal));
  l.append(" ");
  return static_cast<std::int64_t>(3 + l.vappend(format, a));
}

void end(Line& l, int f, Paint& p, std::int64_t col, EColor color, const char* msg) {
  if (msg == nullptr || *msg == '\0') {
    return;
  }
  marker(l, p, room(f, msg), col, color, msg);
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

int Begin(int f, EColor color, const char* format, va_list a) {
  Line l;
  Paint p(f);
  info(l, p.colour(), color, format, a);
  l.append(" ...");
  // An End moves up onto this line: where its marker would not fit beside
  // it, an empty row takes the marker instead.
  const bool more = p.cursor() && [&] {
    const Room r = room(f, anyStatus);
    return r.measured && r.cols > 0 && crowded(l, r);
  }();
  l.append(more ? "\n\n" : "\n");
  return whole(l, f);
}

int DoEnd(int f, const char* cmd, bool status, const char* format, va_list a) {
  Line l;
  Paint p(f);
  const char* msg = status ? "ok" : "!!";
  const EColor color = status ? EColorGood : EColorBad;
  if (status || format == nullptr || *format == '\0') {
    end(l, f, p, 0, color, msg);
    return whole(l, f);
  }
  const bool warn = cmd != nullptr && std::strcmp(cmd, "ewend") == 0;
  const std::int64_t col = info(l, p.colour(), warn ? EColorWarn : EColorBad, format, a) + 1;
  const Room r = room(f, msg);
  const bool more = r.measured && r.cols > 0 && p.cursor() && crowded(l, r);
  l.append(more ? "\n\n" : "\n");
  marker(l, p, r, col, color, msg);
  return whole(l, f);
}

}  // namespace vornel::internal
