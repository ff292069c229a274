#include "internal.hpp"

#include <cstring>
#include <system_error>

#include "../terminal/color.hpp"
#include "../terminal/term.hpp"
#include "../terminal/windowsize.hpp"
#include "line.hpp"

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

// Where the marker's leading space goes, counted from the first column:
// the terminal's width less the marker's, or the fallback.
std::int64_t markerColumn(int f, const char* msg) {
  std::error_code ec;
  const terminal::WindowSize ws = terminal::GetWindowSize(f, ec);
  const auto len = static_cast<std::int64_t>(std::strlen(msg));
  std::int64_t cols = ec ? fallbackCols : static_cast<std::int64_t>(ws.Col) - (len + markerFrame);
  if (std::strcmp(terminal::keep(term), "cons25") == 0) {
    --cols;  // that console wraps when the last column is written
  }
  return cols;
}

}  // namespace

const char* Color(int f, EColor color) { return sgr(terminal::IsColor(f), color); }

const char* sgr(bool colour, EColor color) {
  if (!colour || color < 0 || color >= colorsCount) {
    return "";
  }
  return colorsMap[color];
}

bool Paint::colour() noexcept { return cursor(); }

bool Paint::cursor() noexcept {
  if (detected_ < 0) {
    detected_ = terminal::colorPossible() && terminal::IsColor(f_) ? 1 : 0;
  }
  return detected_ == 1;
}

std::int64_t info(Line& l, bool colour, EColor color, const char* format, va_list a) {
  const std::size_t before = l.size();
  l.append(" ");
  l.append(sgr(colour, color));
  l.append("*");
  l.append(sgr(colour, EColorNormal));
  l.append(" ");
  l.vappend(format, a);
  return static_cast<std::int64_t>(l.size() - before);
}

void end(Line& l, int f, Paint& p, std::int64_t col, EColor color, const char* msg) {
  if (msg == nullptr || *msg == '\0') {
    return;
  }
  const std::int64_t cols = markerColumn(f, msg);
  if (cols > 0 && p.cursor()) {
    l.append("\033[A\033[");
    appendInt(l, cols);
    l.append("C ");
    l.append(sgr(true, EColorBracket));
    l.append("[");
    l.append(sgr(true, color));
    l.append(" ");
    l.append(msg);
    l.append(" ");
    l.append(sgr(true, EColorBracket));
    l.append("]");
    l.append(sgr(true, EColorNormal));
    l.append("\n");
    return;
  }
  if (col > 0 && cols > col) {
    l.pad(static_cast<std::size_t>(cols - col));
  }
  l.append(" [ ");
  l.append(msg);
  l.append(" ]\n");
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

void Info(int f, EColor color, const char* format, va_list a) {
  Line l;
  Paint p(f);
  info(l, p.colour(), color, format, a);
  l.append("\n");
  l.flush(f);
}

void Begin(int f, EColor color, const char* format, va_list a) {
  Line l;
  Paint p(f);
  info(l, p.colour(), color, format, a);
  l.append(" ...\n");
  l.flush(f);
}

void DoEnd(int f, const char* cmd, bool status, const char* format, va_list a) {
  Line l;
  Paint p(f);
  std::int64_t col = 0;
  if (!status && format != nullptr && *format != '\0') {
    const bool warn = cmd != nullptr && std::strcmp(cmd, "ewend") == 0;
    col = info(l, p.colour(), warn ? EColorWarn : EColorBad, format, a);
    l.append("\n");
    ++col;
  }
  if (status) {
    end(l, f, p, col, EColorGood, "ok");
  } else {
    end(l, f, p, col, EColorBad, "!!");
  }
  l.flush(f);
}

}  // namespace vornel::internal
