#include "internal.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "../terminal/color.hpp"
#include "../terminal/term.hpp"
#include "../terminal/windowsize.hpp"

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

// Room for any ordinary line; longer messages go through the heap.
constexpr std::size_t stackSize = 1024;

// The marker's fixed columns around its text: " [", " ", " ", "]".
constexpr std::int64_t markerFrame = 5;
// Where the marker goes when the width cannot be read.
constexpr std::int64_t fallbackCols = 80;

// end's own reading of TERM, kept apart from the colour test's.
char termBuf[64];
const char* term = "";
bool termIsCons25 = false;

#if defined(__GNUC__) || defined(__clang__)
__attribute__((__format__(__printf__, 2, 3)))
#endif
std::int64_t
print(int f, const char* format, ...) {
  va_list a;
  va_start(a, format);
  const std::int64_t n = vprint(f, format, a);
  va_end(a);
  return n;
}

}  // namespace

const char* Color(int f, EColor color) {
  if (!terminal::IsColor(f) || color < 0 || color >= colorsCount) {
    return "";
  }
  return colorsMap[color];
}

std::int64_t put(int f, const char* s, std::size_t n) {
  std::int64_t done = 0;
  while (n > 0) {
    const ssize_t r = ::write(f, s, n);
    if (r < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (r == 0) {
      break;  // no progress and no error: nothing more will go
    }
    s += r;
    n -= static_cast<std::size_t>(r);
    done += r;
  }
  return done;
}

std::int64_t put(int f, const char* s) { return put(f, s, std::strlen(s)); }

std::int64_t vprint(int f, const char* format, va_list a) {
  // Rendering may run twice; both times must see the caller's errno for %m.
  const int e = errno;
  char buf[stackSize];
  va_list b;
  va_copy(b, a);
  const int n = std::vsnprintf(buf, sizeof buf, format, b);
  va_end(b);
  if (n < 0) {
    return 0;
  }
  const auto len = static_cast<std::size_t>(n);
  if (len < sizeof buf) {
    return put(f, buf, len);
  }
  char* big = static_cast<char*>(std::malloc(len + 1));
  if (big == nullptr) {
    return put(f, buf, sizeof buf - 1);  // out of memory: what fits
  }
  errno = e;
  std::vsnprintf(big, len + 1, format, a);
  const std::int64_t done = put(f, big, len);
  std::free(big);
  return done;
}

std::int64_t info(int f, EColor color, const char* format, va_list a) {
  // The terminal tests below leave ENOTTY behind; %m wants the caller's.
  const int e = errno;
  const char* c = Color(f, color);
  const char* n = Color(f, EColorNormal);
  std::int64_t done = print(f, " %s*%s ", c, n);
  errno = e;
  if (format != nullptr) {
    done += vprint(f, format, a);
  }
  return done;
}

void Info(int f, EColor color, const char* format, va_list a) {
  info(f, color, format, a);
  put(f, "\n");
}

void Begin(int f, EColor color, const char* format, va_list a) {
  info(f, color, format, a);
  put(f, " ...");
  put(f, "\n");
}

void end(int f, std::int64_t col, EColor color, const char* msg) {
  if (msg == nullptr || *msg == '\0') {
    return;
  }
  std::error_code ec;
  const terminal::WindowSize ws = terminal::GetWindowSize(f, ec);
  const auto len = static_cast<std::int64_t>(std::strlen(msg));
  std::int64_t cols = ec ? fallbackCols : static_cast<std::int64_t>(ws.Col) - (len + markerFrame);
  if (*term == '\0') {
    term = terminal::copyTerm(termBuf, sizeof termBuf);
    termIsCons25 = std::strcmp(term, "cons25") == 0;
  }
  if (termIsCons25) {
    --cols;  // that console wraps when the last column is written
  }
  if (cols > 0 && terminal::IsColor(f)) {
    char forward[32];
    std::snprintf(forward, sizeof forward, "\033[%dC", static_cast<int>(cols));
    // Looked up one by one, in writing order: each lookup is a terminal
    // test, and argument evaluation order is unspecified.
    const char* bracket = Color(f, EColorBracket);
    const char* status = Color(f, color);
    const char* bracket2 = Color(f, EColorBracket);
    const char* normal = Color(f, EColorNormal);
    print(f, "%s%s %s[%s %s %s]%s\n", "\033[A", forward, bracket, status, msg, bracket2, normal);
    return;
  }
  if (col > 0) {
    for (std::int64_t i = col; i < cols; ++i) {
      put(f, " ", 1);
    }
  }
  print(f, " [ %s ]\n", msg);
}

void DoEnd(int f, const char* cmd, bool status, const char* format, va_list a) {
  std::int64_t col = 0;
  if (!status && format != nullptr && *format != '\0') {
    const bool warn = cmd != nullptr && std::strcmp(cmd, "ewend") == 0;
    col = info(f, warn ? EColorWarn : EColorBad, format, a);
    col += put(f, "\n");
  }
  if (status) {
    end(f, col, EColorGood, "ok");
  } else {
    end(f, col, EColorBad, "!!");
  }
}

}  // namespace vornel::internal
