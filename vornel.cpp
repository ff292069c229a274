#include "vornel.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "internal/internal.hpp"

namespace vornel {

int Output = STDOUT_FILENO;

namespace {

// Public calls leave errno as the caller had it.
void line(internal::EColor color, const char* format, va_list a) VORNEL_VPRINTF(2);
void line(internal::EColor color, const char* format, va_list a) {
  const int e = errno;
  internal::Info(Output, color, format, a);
  errno = e;
}

}  // namespace

void Info(const char* format, ...) {
  va_list a;
  va_start(a, format);
  line(internal::EColorGood, format, a);
  va_end(a);
}

void Warn(const char* format, ...) {
  va_list a;
  va_start(a, format);
  line(internal::EColorWarn, format, a);
  va_end(a);
}

void Error(const char* format, ...) {
  va_list a;
  va_start(a, format);
  line(internal::EColorBad, format, a);
  va_end(a);
}

void Begin(const char* format, ...) {
  const int e = errno;
  va_list a;
  va_start(a, format);
  internal::Begin(Output, internal::EColorGood, format, a);
  va_end(a);
  errno = e;
}

void End(bool status, const char* format, ...) {
  const int e = errno;
  va_list a;
  va_start(a, format);
  internal::DoEnd(Output, "eend", status, format, a);
  va_end(a);
  errno = e;
}

void End(bool status) { End(status, nullptr); }

}  // namespace vornel
