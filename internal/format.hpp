// The printf-format attribute for the library's own va_list functions.
#ifndef VORNEL_INTERNAL_FORMAT_HPP
#define VORNEL_INTERNAL_FORMAT_HPP

#if defined(__GNUC__) || defined(__clang__)
#define VORNEL_VPRINTF(fmt) __attribute__((__format__(__printf__, fmt, 0)))
#else
#define VORNEL_VPRINTF(fmt)
#endif

#endif  // VORNEL_INTERNAL_FORMAT_HPP
