// TERM helpers shared inside the library; not installed.
#ifndef VORNEL_TERMINAL_TERM_HPP
#define VORNEL_TERMINAL_TERM_HPP

#include <cstddef>

namespace vornel::terminal {

// True when a TERM value names a colour-capable terminal type.
bool colorTerm(const char* name);

// A copy of TERM that stays valid for the life of the process, or "" when
// TERM is unset or empty. The environment's own string cannot be kept: a
// later setenv may replace it, and on some systems free it. The copy goes
// into buf when it fits, onto the heap (never freed) otherwise.
const char* copyTerm(char* buf, std::size_t size);

}  // namespace vornel::terminal

#endif  // VORNEL_TERMINAL_TERM_HPP
