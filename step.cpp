// Step lives apart from the other calls: it alone needs the C++ runtime (to
// count the exceptions in flight), so a C program never pulls it in.
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <exception>

#include "internal/duration.hpp"
#include "internal/internal.hpp"
#include "internal/line.hpp"
#include "vornel.hpp"

namespace vornel {
namespace {

using internal::Line;

int begin(int f, internal::Paint& p, const char* format, ...) VORNEL_PRINTF(3, 4);
int begin(int f, internal::Paint& p, const char* format, ...) {
  va_list a;
  va_start(a, format);
  const int e = internal::Begin(f, p, internal::EColorGood, nullptr, format, a);
  va_end(a);
  return e;
}

// Where End draws beside the line, End's bytes; elsewhere one line that
// names the step, as run writes it.
void close(long long start, const char* text, std::size_t n, bool status, const char* format,
           va_list a) {
  char took[32];
  const std::size_t d = internal::duration(took, sizeof took, internal::now() - start);
  const int f = __atomic_load_n(&Output, __ATOMIC_RELAXED);
  internal::Paint p(f);
  if (!p.cursor()) {
    Line l;
    internal::status(l, p.colour(), status ? internal::EColorGood : internal::EColorBad,
                     status ? "ok" : "!!");
    l.append(" ");
    l.append(text, n);
    if (!status && format != nullptr && *format != '\0') {
      // The reason as it comes out: an empty one leaves no ": " behind.
      Line why;
      if (why.vappend(format, a) > 0) {
        l.append(": ");
        l.append(why.data(), why.size());
      }
    }
    if (d > 0) {
      l.append(" (");
      l.append(took, d);
      l.append(")");
    }
    l.append("\n");
    internal::whole(l, f);
    return;
  }
  char note[40] = "";
  if (d > 0) {
    note[0] = '(';
    std::memcpy(note + 1, took, d);
    note[d + 1] = ')';
    note[d + 2] = '\0';
  }
  // As End: a success writes no message.
  internal::Close(f, p, internal::EColorBad, status, note, status ? nullptr : format, a);
}

// How much of s, at most max bytes, ends on a character's end.
std::size_t fitting(const char* s, std::size_t n, std::size_t max) {
  if (n <= max) {
    return n;
  }
  std::size_t k = max;
  while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) {
    --k;  // not into the middle of a UTF-8 sequence
  }
  return k;
}

}  // namespace

Step::Step(const char* format, ...) noexcept
    : start_(internal::now()), exceptions_(std::uncaught_exceptions()) {
  Line text;
  va_list a;
  va_start(a, format);
  text.vappend(format, a);
  va_end(a);
  const std::size_t n = fitting(text.data(), text.size(), sizeof text_);
  std::memcpy(text_, text.data(), n);
  textLen_ = static_cast<unsigned char>(n);
  const int f = __atomic_load_n(&Output, __ATOMIC_RELAXED);
  internal::Paint p(f);
  begin(f, p, "%.*s", static_cast<int>(text.size()), text.data());
}

Step::~Step() {
  if (open_) {
    open_ = false;
    va_list none{};
    close(start_, text_, textLen_, std::uncaught_exceptions() <= exceptions_, nullptr, none);
  }
}

void Step::Ok() noexcept {
  if (open_) {
    open_ = false;
    va_list none{};
    close(start_, text_, textLen_, true, nullptr, none);
  }
}

void Step::Fail() noexcept {
  if (open_) {
    open_ = false;
    va_list none{};
    close(start_, text_, textLen_, false, nullptr, none);
  }
}

void Step::Fail(const char* format, ...) noexcept {
  if (open_) {
    open_ = false;
    va_list a;
    va_start(a, format);
    close(start_, text_, textLen_, false, format, a);
    va_end(a);
  }
}

}  // namespace vornel
