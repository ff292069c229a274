#ifndef VORNEL_TERMINAL_COLOR_HPP
#define VORNEL_TERMINAL_COLOR_HPP

#ifndef VORNEL_API
#if defined(__GNUC__) || defined(__clang__)
#define VORNEL_API __attribute__((visibility("default")))
#else
#define VORNEL_API
#endif
#endif

namespace vornel::terminal {

// True when colour escapes may be written to descriptor f: it is a terminal
// and TERM names a colour-capable type. The first usable TERM is kept for
// the life of the process, and so is a positive answer.
VORNEL_API bool IsColor(int f);

}  // namespace vornel::terminal

#endif  // VORNEL_TERMINAL_COLOR_HPP
