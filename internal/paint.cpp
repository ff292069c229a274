// The colour decision: the table of roles, the mode and what the
// environment makes of it, and what one call may do on its output.
#include <atomic>
#include <cstring>

#include "../terminal/env.hpp"
#include "internal.hpp"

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
static_assert(sizeof(colorsMap) / sizeof(colorsMap[0]) == colorsCount);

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

}  // namespace

const char* Color(int f, EColor color) noexcept {
  terminal::Term t;
  return sgr(terminal::isColor(f, t), color);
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

}  // namespace vornel::internal
