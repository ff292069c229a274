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
  return __atomic_load_n(&Output, __ATOMIC_RELAXED);
#else
  return Output;
#endif
}

}  // namespace

void Info(const char* format, ...) {
  va_list a;
  va_start(a, format);
  internal::Info(output(), internal::EColorGood, format, a);
  va_end(a);
}

void Warn(const char* format, ...) {
  va_list a;
  va_start(a, format);
  internal::Info(output(), internal::EColorWarn, format, a);
  va_end(a);
}

void Error(const char* format, ...) {
  va_list a;
  va_start(a, format);
  internal::Info(output(), internal::EColorBad, format, a);
  va_end(a);
}

void Begin(const char* format, ...) {
  va_list a;
  va_start(a, format);
  internal::Begin(output(), internal::EColorGood, format, a);
  va_end(a);
}

void End(bool status, const char* format, ...) {
  va_list a;
  va_start(a, format);
  internal::DoEnd(output(), "eend", status, format, a);
  va_end(a);
}

void End(bool status) { End(status, nullptr); }

}  // namespace vornel
