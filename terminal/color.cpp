#include "color.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "env.hpp"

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

// Today's terminals, whose TERM names neither the table nor "color".
constexpr const char* newer[] = {
    "alacritty", "contour", "foot",          "kitty", "xterm-kitty", "st",
    "tmux",      "wezterm", "xterm-ghostty", "rio",   "ghostty",
};

bool listed(const char* name) {
  for (const char* t : terms) {
    if (std::strcmp(name, t) == 0) {
      return true;
    }
  }
  for (const char* t : newer) {
    if (std::strcmp(name, t) == 0) {
      return true;
    }
  }
  return false;
}

// Once true, stays true: a colour terminal was seen.
std::atomic<bool> colorSeen{false};
// The colour test's own TERM: the kind of the first non-empty value it read.
std::atomic<unsigned char> kept{KindUnread};
// The kind of the first non-empty TERM any call read; only to skip the
// terminal test where TERM rules colour out.
std::atomic<unsigned char> seen{KindUnread};

bool set(const char* s) { return s != nullptr && *s != '\0'; }

bool capable(Kind k) {
  return k == KindColor || (k == KindOther && (wishes() & WishColorTerm) != 0);
}

// Fills the slot with the kind of the call's TERM unless it is empty; the
// first value kept wins a race.
Kind keep(std::atomic<unsigned char>& slot, Term& t) {
  auto k = static_cast<Kind>(slot.load(std::memory_order_acquire));
  if (k != KindUnread) {
    return k;
  }
  k = kindOf(t.value());
  if (k == KindEmpty) {
    return k;  // read again next time
  }
  unsigned char expected = KindUnread;
  if (!slot.compare_exchange_strong(expected, k, std::memory_order_acq_rel)) {
    return static_cast<Kind>(expected);
  }
  return k;
}

}  // namespace

Kind kindOf(const char* term) noexcept {
  if (!set(term)) {
    return KindEmpty;
  }
  if (std::strcmp(term, "dumb") == 0) {
    return KindDumb;
  }
  return std::strstr(term, "color") != nullptr || listed(term) ? KindColor : KindOther;
}

const char* Term::value() noexcept {
  if (!read_) {
    value_ = std::getenv("TERM");
    read_ = true;
  }
  return value_;
}

std::atomic<unsigned> wished{0};

unsigned readWishes() noexcept {
  unsigned w = WishRead;
  if (set(std::getenv("NO_COLOR"))) {
    w |= WishNoColor;
  }
  const char* force = std::getenv("FORCE_COLOR");
  const char* cliForce = std::getenv("CLICOLOR_FORCE");
  const auto on = [](const char* v) { return set(v) && std::strcmp(v, "0") != 0; };
  if (on(force) || on(cliForce)) {
    w |= WishForce;
  } else if (force != nullptr && std::strcmp(force, "0") == 0) {
    w |= WishForceOff;
  }
  const char* cli = std::getenv("CLICOLOR");
  if (cli != nullptr && std::strcmp(cli, "0") == 0) {
    w |= WishCliColorOff;
  }
  if (set(std::getenv("COLORTERM"))) {
    w |= WishColorTerm;
  }
  // Two threads that read at once store the same value.
  wished.store(w, std::memory_order_relaxed);
  return w;
}

namespace {

// The colour test, given whether f is a terminal; with any, any TERM that
// is set and not "dumb" will do.
bool verdict(bool tty, Term& t, bool any) {
  // The terminal's answer comes first on every call, so no cached answer
  // reaches a pipe or a file.
  if (!tty) {
    return false;
  }
  if (colorSeen.load(std::memory_order_relaxed)) {
    return true;
  }
  // A negative answer is not cached; the kept kind alone decides it next
  // time.
  const Kind k = keep(kept, t);
  if (capable(k)) {
    colorSeen.store(true, std::memory_order_relaxed);
    return true;
  }
  return any && k == KindOther;
}

}  // namespace

bool isColor(int f, Term& t) noexcept { return verdict(isatty(f) == 1, t, false); }

bool possible(Term& t, bool any) noexcept {
  if (colorSeen.load(std::memory_order_relaxed)) {
    return true;
  }
  // The colour test's own kept kind decides alone, as it would; until one
  // is kept, only an unset or empty TERM rules the test out, since the
  // first terminal reads its own.
  const auto k = static_cast<Kind>(kept.load(std::memory_order_acquire));
  return k != KindUnread ? capable(k) || (any && k == KindOther) : keep(seen, t) != KindEmpty;
}

bool test(int f, Term& t, bool any, int tty) noexcept {
  return verdict(tty >= 0 ? tty == 1 : isatty(f) == 1, t, any);
}

bool IsColor(int f) noexcept {
  Term t;
  return isColor(f, t);
}

}  // namespace vornel::terminal
