// The engine behind the public calls; not installed.
#ifndef VORNEL_INTERNAL_INTERNAL_HPP
#define VORNEL_INTERNAL_INTERNAL_HPP

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__) || defined(__clang__)
#define VORNEL_VPRINTF(fmt) __attribute__((__format__(__printf__, fmt, 0)))
#else
#define VORNEL_VPRINTF(fmt)
#endif

namespace vornel::internal {

// A colour role. Values outside the named ones are legal and have no colour.
using EColor = std::int64_t;
constexpr EColor EColorNormal = 0;
constexpr EColor EColorGood = 1;
constexpr EColor EColorWarn = 2;
constexpr EColor EColorBad = 3;
constexpr EColor EColorHilite = 4;
constexpr EColor EColorBracket = 5;

// The escape sequence of a role on f, or "" when f takes no colour.
const char* Color(int f, EColor color);

// Writes every byte it can, retrying after EINTR and going on after a short
// write; stops at the first other error. Returns the bytes delivered.
std::int64_t put(int f, const char* s, std::size_t n);
std::int64_t put(int f, const char* s);

// Renders format into a stack buffer (the heap only when it does not fit)
// and puts the result. Returns the bytes delivered; 0 when rendering fails.
std::int64_t vprint(int f, const char* format, va_list a) VORNEL_VPRINTF(2);

// The bullet and the message, no newline. Returns the bytes delivered.
// A null format is an empty one.
std::int64_t info(int f, EColor color, const char* format, va_list a) VORNEL_VPRINTF(3);

// The status marker closing a step. col is what the failure message took,
// newline included, or 0.
void end(int f, std::int64_t col, EColor color, const char* msg);

void Info(int f, EColor color, const char* format, va_list a) VORNEL_VPRINTF(3);
void Begin(int f, EColor color, const char* format, va_list a) VORNEL_VPRINTF(3);

// cmd is "eend" or "ewend"; the latter gives the failure message a warning
// bullet.
void DoEnd(int f, const char* cmd, bool status, const char* format, va_list a) VORNEL_VPRINTF(4);

}  // namespace vornel::internal

#endif  // VORNEL_INTERNAL_INTERNAL_HPP
