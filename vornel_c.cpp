/*
 * Exposes the status calls to C under unmangled names: each printf-style function packs its
 * arguments into a va_list for the matching V function, and the others read or set library state
 * through plain ints.
 */
#include "vornel.h"

#include <cstdarg>

#include "terminal/color.hpp"
#include "vornel.hpp"

extern "C" {

void vornel_info(const char* format, ...) noexcept {
  va_list a;
  va_start(a, format);
  vornel::VInfo(format, a);
  va_end(a);
}

void vornel_warn(const char* format, ...) noexcept {
  va_list a;
  va_start(a, format);
  vornel::VWarn(format, a);
  va_end(a);
}

void vornel_error(const char* format, ...) noexcept {
  va_list a;
  va_start(a, format);
  vornel::VError(format, a);
  va_end(a);
}

void vornel_begin(const char* format, ...) noexcept {
  va_list a;
  va_start(a, format);
  vornel::VBegin(format, a);
  va_end(a);
}

void vornel_end(int ok, const char* format, ...) noexcept {
  va_list a;
  va_start(a, format);
  // Any nonzero ok counts as success, so a return code of -1 draws "[ ok ]"; callers holding one
  // pass rc == 0.
  vornel::VEnd(ok != 0, format, a);
  va_end(a);
}

void vornel_set_output(int fd) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  // Relaxed order keeps the store whole but orders no other memory around it.
  __atomic_store_n(&vornel::Output, fd, __ATOMIC_RELAXED);
#else
  vornel::Output = fd;
#endif
}

int vornel_output(void) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  return __atomic_load_n(&vornel::Output, __ATOMIC_RELAXED);
#else
  return vornel::Output;
#endif
}

// SetColorMode leaves the mode alone for any other value.
void vornel_set_color_mode(int mode) noexcept {
  // The enum's fixed int type keeps this cast defined for any value, such as 7.
  vornel::SetColorMode(static_cast<vornel::ColorMode>(mode));
}

int vornel_is_color(int fd) noexcept { return vornel::terminal::IsColor(fd) ? 1 : 0; }

int vornel_version(void) noexcept { return vornel::Version(); }

}  // extern "C"
