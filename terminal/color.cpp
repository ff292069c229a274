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

std::atomic<bool> isColor{false};
KeptTerm term;

bool empty(const char* s) { return s == nullptr || *s == '\0'; }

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

const char* keep(KeptTerm& k) {
  if (const char* v = kept(k)) {
    return v;
  }
  if (empty(std::getenv("TERM"))) {
    return "";
  }
  const std::lock_guard<std::mutex> lock(k.m);
  if (const char* v = kept(k)) {
    return v;  // another thread kept one first
  }
  const char* v = std::getenv("TERM");
  if (empty(v)) {
    return "";
  }
  const std::size_t n = std::strlen(v) + 1;
  char* p = n <= sizeof k.buf ? k.buf : static_cast<char*>(std::malloc(n));  // never freed
  if (p == nullptr) {
    return "";  // out of memory: read again next time
  }
  std::memcpy(p, v, n);
  k.value.store(p, std::memory_order_release);
  return p;
}

bool colorPossible() {
  if (isColor.load(std::memory_order_relaxed)) {
    return true;
  }
  // A kept value decides alone; until one is kept, an unset or empty TERM
  // is what IsColor would read, and it would keep nothing.
  const char* v = kept(term);
  return v != nullptr ? colorTerm(v) : !empty(std::getenv("TERM"));
}

bool IsColor(int f) {
  // First on every call, so no cached answer reaches a pipe or a file.
  if (isatty(f) != 1) {
    return false;
  }
  if (isColor.load(std::memory_order_relaxed)) {
    return true;
  }
  const char* v = keep(term);
  if (*v == '\0') {
    return false;
  }
  // A negative answer is not cached; the kept value alone decides it next
  // time.
  if (!colorTerm(v)) {
    return false;
  }
  isColor.store(true, std::memory_order_relaxed);
  return true;
}

}  // namespace vornel::terminal
