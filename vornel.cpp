/*
 * Implements the public printf-style calls as thin layers over the internal functions. Each
 * variadic message call starts a va_list and passes it to its V form, which reads Output once and
 * hands on the descriptor with a colour or status.
 */
#include "vornel.hpp"

#include <unistd.h>

#include <cstdarg>

#include "internal/internal.hpp"

namespace vornel {

int Output = STDOUT_FILENO;

namespace {

// Read once per call; every decision of the call concerns that descriptor.
int output() {
#if defined(__GNUC__) || defined(__clang__)
  // Relaxed order is enough for an untorn value while another thread stores atomically, but it
  // orders no other memory.
  return __atomic_load_n(&Output, __ATOMIC_RELAXED);
#else
  return Output;
#endif
}

}  // namespace

// As with the other V forms, the caller still owns the list and must call va_end on it.
void VInfo(const char* format, va_list a) noexcept {
  internal::Info(output(), internal::EColorGood, format, a);
}

void VWarn(const char* format, va_list a) noexcept {
  internal::Info(output(), internal::EColorWarn, format, a);
}

void VError(const char* format, va_list a) noexcept {
  internal::Info(output(), internal::EColorBad, format, a);
}

void VBegin(const char* format, va_list a) noexcept {
  internal::Begin(output(), internal::EColorGood, format, a);
}

void VEnd(bool status, const char* format, va_list a) noexcept {
  internal::DoEnd(output(), "eend", status, format, a);
}

void Info(const char* format, ...) noexcept {
  va_list a;
  va_start(a, format);
  VInfo(format, a);
  va_end(a);
}

void Warn(const char* format, ...) noexcept {
  va_list a;
  va_start(a, format);
  VWarn(format, a);
  va_end(a);
}

void Error(const char* format, ...) noexcept {
  va_list a;
  va_start(a, format);
  VError(format, a);
  va_end(a);
}

void Begin(const char* format, ...) noexcept {
  va_list a;
  va_start(a, format);
  VBegin(format, a);
  va_end(a);
}

void End(bool status, const char* format, ...) noexcept {
  va_list a;
  va_start(a, format);
  VEnd(status, format, a);
  va_end(a);
}

void End(bool status) noexcept { End(status, nullptr); }

void SetColorMode(ColorMode mode) noexcept { internal::setMode(mode); }

// Fixed when the library is built, so it can differ from a caller's VORNEL_VERSION.
int Version() noexcept { return VORNEL_VERSION; }

}  // namespace vornel
