#include "color.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "term.hpp"

namespace vornel::terminal {
namespace {

// Ascending by byte value; scanned in this order.
constexpr const char* terms[] = {
    "Eterm",        "ansi",
    "con132x25",    "con132x30",
    "con132x43",    "con132x60",
    "con80x25",     "con80x28",
    "con80x30",     "con80x43",
    "con80x50",     "con80x60",
    "cons25",       "console",
    "cygwin",       "dtterm",
    "gnome",        "konsole",
    "kterm",        "linux",
    "linux-c",      "mlterm",
    "putty",        "rxvt",
    "rxvt-cygwin",  "rxvt-cygwin-native",
    "rxvt-unicode", "screen",
    "screen-bce",   "screen-w",
    "screen.linux", "vt100",
    "vt220",        "wsvt25",
    "xterm",        "xterm-debian",
};
static_assert(sizeof(terms) / sizeof(terms[0]) == 36);

bool isColor = false;
// Usual TERM values fit here, so the first call needs no heap.
char termBuf[64];
const char* term = "";

}  // namespace

bool colorTerm(const char* name) {
  if (std::strstr(name, "color") != nullptr) {
    return true;
  }
  for (const char* t : terms) {
    if (std::strcmp(name, t) == 0) {
      return true;
    }
  }
  return false;
}

const char* copyTerm(char* buf, std::size_t size) {
  const char* v = std::getenv("TERM");
  if (v == nullptr || *v == '\0') {
    return "";
  }
  const std::size_t n = std::strlen(v) + 1;
  char* p = n <= size ? buf : static_cast<char*>(std::malloc(n));
  if (p == nullptr) {
    return "";  // out of memory: read again next time
  }
  std::memcpy(p, v, n);
  return p;
}

bool IsColor(int f) {
  // First on every call, so no cached answer reaches a pipe or a file.
  if (isatty(f) != 1) {
    return false;
  }
  if (isColor) {
    return true;
  }
  if (*term == '\0') {
    term = copyTerm(termBuf, sizeof termBuf);
    if (*term == '\0') {
      return false;
    }
  }
  // A negative answer is not cached; term alone decides it next time.
  isColor = colorTerm(term);
  return isColor;
}

}  // namespace vornel::terminal
