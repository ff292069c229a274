// Step lives apart from the other calls: it alone needs the C++ runtime (to
// count the exceptions in flight), so a C program never pulls it in.
#include <cstdarg>
#include <cstddef>
#include <exception>

#include "internal/duration.hpp"
#include "internal/internal.hpp"
#include "vornel.hpp"

namespace vornel {
namespace {

void close(long long start, bool status, const char* format, va_list a) {
  char took[32];
  char note[40] = "";
  if (internal::duration(took, sizeof took, internal::now() - start) > 0) {
    note[0] = '(';
    std::size_t n = 1;
    for (const char* p = took; *p != '\0'; ++p) {
      note[n++] = *p;
    }
    note[n++] = ')';
    note[n] = '\0';
  }
  const int f = __atomic_load_n(&Output, __ATOMIC_RELAXED);
  internal::Paint p(f);
  // As End: a success writes no message.
  internal::Close(f, p, internal::EColorBad, status, note, status ? nullptr : format, a);
}

}  // namespace

Step::Step(const char* format, ...) noexcept
    : start_(internal::now()), exceptions_(std::uncaught_exceptions()) {
  va_list a;
  va_start(a, format);
  VBegin(format, a);
  va_end(a);
}

Step::~Step() {
  if (open_) {
    open_ = false;
    va_list none{};
    close(start_, std::uncaught_exceptions() <= exceptions_, nullptr, none);
  }
}

void Step::Ok() noexcept {
  if (open_) {
    open_ = false;
    va_list none{};
    close(start_, true, nullptr, none);
  }
}

void Step::Fail() noexcept {
  if (open_) {
    open_ = false;
    va_list none{};
    close(start_, false, nullptr, none);
  }
}

void Step::Fail(const char* format, ...) noexcept {
  if (open_) {
    open_ = false;
    va_list a;
    va_start(a, format);
    close(start_, false, format, a);
    va_end(a);
  }
}

}  // namespace vornel
