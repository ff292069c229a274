// vornel: status messages for a terminal.
//
// Every call writes straight to the descriptor in `Output`, with no buffering
// of its own. A caller that also writes through stdio flushes its own buffers
// first. Calls must not overlap: the library keeps a few unlocked caches.
#ifndef VORNEL_VORNEL_HPP
#define VORNEL_VORNEL_HPP

#ifndef VORNEL_API
#if defined(__GNUC__) || defined(__clang__)
#define VORNEL_API __attribute__((visibility("default")))
#else
#define VORNEL_API
#endif
#endif

#if defined(__GNUC__) || defined(__clang__)
#define VORNEL_PRINTF(fmt, first) __attribute__((__format__(__printf__, fmt, first)))
#else
#define VORNEL_PRINTF(fmt, first)
#endif

namespace vornel {

// The descriptor every call writes to; standard output until reassigned.
// The library never opens, closes or flushes it.
extern VORNEL_API int Output;

// " * message\n", with a green, yellow or red bullet on a colour terminal.
VORNEL_API void Info(const char* format, ...) VORNEL_PRINTF(1, 2);
VORNEL_API void Warn(const char* format, ...) VORNEL_PRINTF(1, 2);
VORNEL_API void Error(const char* format, ...) VORNEL_PRINTF(1, 2);

// Announces a step: " * message ...\n". Close it with End.
VORNEL_API void Begin(const char* format, ...) VORNEL_PRINTF(1, 2);

// Closes a step with "[ ok ]" or "[ !! ]", on the right edge of the line
// above on a colour terminal. On failure a non-empty message is written
// first as an error line; on success it is ignored.
VORNEL_API void End(bool status, const char* format, ...) VORNEL_PRINTF(2, 3);
VORNEL_API void End(bool status);

}  // namespace vornel

#endif  // VORNEL_VORNEL_HPP
