#ifndef VORNEL_TERMINAL_COLOR_HPP
#define VORNEL_TERMINAL_COLOR_HPP

#include "../export.h"

namespace vornel::terminal {

// True when colour escapes may be written to descriptor f: it is a terminal
// and TERM names a colour-capable type (or COLORTERM is set beside a TERM
// other than "dumb"). The first usable TERM is kept for the life of the
// process, and so is a positive answer. May change errno, as the terminal
// test does.
[[nodiscard]] VORNEL_API bool IsColor(int f) noexcept;

}  // namespace vornel::terminal

#endif  // VORNEL_TERMINAL_COLOR_HPP
