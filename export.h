/* What vornel's public headers share: symbol visibility and the
   printf-format check. Usable from C and C++. */
#ifndef VORNEL_EXPORT_H
#define VORNEL_EXPORT_H

/* Only the shared library exports its API; a static vornel stays hidden
   inside whatever links it. */
#ifndef VORNEL_API
#if defined(VORNEL_SHARED) && (defined(__GNUC__) || defined(__clang__))
#define VORNEL_API __attribute__((visibility("default")))
#else
#define VORNEL_API
#endif
#endif

/* fmt is the format's argument index, first that of its first argument,
   or 0 for a va_list. */
#ifndef VORNEL_PRINTF
#if defined(__GNUC__) || defined(__clang__)
#define VORNEL_PRINTF(fmt, first) __attribute__((__format__(__printf__, fmt, first)))
#else
#define VORNEL_PRINTF(fmt, first)
#endif
#endif

/* The C calls throw nothing; C++ callers are told so. */
#ifndef VORNEL_NOEXCEPT
#ifdef __cplusplus
#define VORNEL_NOEXCEPT noexcept
#else
#define VORNEL_NOEXCEPT
#endif
#endif

#endif /* VORNEL_EXPORT_H */
