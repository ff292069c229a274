// TERM helpers shared inside the library; not installed.
#ifndef VORNEL_TERMINAL_TERM_HPP
#define VORNEL_TERMINAL_TERM_HPP

#include <atomic>
#include <cstddef>
#include <mutex>

namespace vornel::terminal {

// True when a TERM value names a colour-capable terminal type.
bool colorTerm(const char* name);

// The first non-empty TERM value read through it, kept for the life of the
// process. A copy: a later setenv may replace the environment's own string,
// and on some systems free it. Safe to share between threads.
struct KeptTerm {
  std::atomic<const char*> value{nullptr};  // null until kept
  std::mutex m;
  char buf[64];  // usual values fit, so keeping one needs no heap
};

// The kept value, reading TERM first while none is kept; "" while TERM is
// unset or empty.
const char* keep(KeptTerm& k);

// The kept value, or null; never reads TERM.
inline const char* kept(const KeptTerm& k) { return k.value.load(std::memory_order_acquire); }

// False when TERM alone rules colour out for every descriptor, so that a
// caller may skip the terminal test. Changes nothing IsColor would keep.
bool colorPossible();

}  // namespace vornel::terminal

#endif  // VORNEL_TERMINAL_TERM_HPP
