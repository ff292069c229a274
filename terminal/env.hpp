// What the environment says about colour, read as little as possible; not
// installed.
#ifndef VORNEL_TERMINAL_ENV_HPP
#define VORNEL_TERMINAL_ENV_HPP

#include <atomic>

#include "windowsize.hpp"

namespace vornel::terminal {

// What a TERM value says about its terminal type.
enum Kind : unsigned char {
  KindUnread = 0,  // nothing kept yet
  KindEmpty,       // unset or empty
  KindDumb,        // "dumb": no escapes at all
  KindOther,       // a type that may move the cursor, not known for colour
  KindColor,       // a colour type
};
Kind kindOf(const char* term) noexcept;

// TERM for one call: read from the environment at most once, and only if
// the call needs it.
class Term {
 public:
  const char* value() noexcept;

 private:
  const char* value_ = nullptr;
  bool read_ = false;
};

// The colour wishes of the environment, read once per process.
enum : unsigned {
  WishRead = 1u,
  WishNoColor = 2u,       // NO_COLOR non-empty
  WishForce = 4u,         // FORCE_COLOR or CLICOLOR_FORCE non-empty and not "0"
  WishForceOff = 8u,      // FORCE_COLOR=0
  WishCliColorOff = 16u,  // CLICOLOR=0
  WishColorTerm = 32u,    // COLORTERM non-empty
};
unsigned readWishes() noexcept;
extern std::atomic<unsigned> wished;
inline unsigned wishes() noexcept {
  const unsigned w = wished.load(std::memory_order_relaxed);
  return w != 0 ? w : readWishes();
}

// IsColor, with the call's reading of TERM.
bool isColor(int f, Term& t) noexcept;

// Whether the terminal test could still say yes: false where TERM (as
// the colour test keeps it) rules colour out, and, with any, the cursor
// movement of any terminal whose TERM is set and not "dumb".
bool possible(Term& t, bool any) noexcept;

// The colour test where possible() allowed it, asking whether f is a
// terminal only where tty (1 or 0, -1 for unknown) does not already say.
// A call asks possible() first, so that the test is skipped where TERM
// alone rules it out.
bool test(int f, Term& t, bool any, int tty) noexcept;

// The window size query behind GetWindowSize: 0, or the errno it failed
// with.
int querySize(int f, WindowSize& ws) noexcept;

}  // namespace vornel::terminal

#endif  // VORNEL_TERMINAL_ENV_HPP
