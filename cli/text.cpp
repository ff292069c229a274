/*
 * Rewrites text so that control characters show as plain ones, and sends the program's messages to
 * stderr. say and bad compose the message, pass it through inert and hand the finished line to
 * put. oneLine sets a flag shared by the whole process and read while text is appended, so it
 * affects only what is written after the call.
 */
#include "text.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "ci.hpp"
#include "internal/line.hpp"
#include "internal/width.hpp"

namespace vornel::cli {
namespace {

const char hex[] = "0123456789abcdef";

bool flat = false;

// Appends s, LF and CR as spaces.
void flattened(internal::Line& l, const char* s, std::size_t n) {
  if (!flat) {
    l.append(s, n);
    return;
  }
  std::size_t from = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] == '\n' || s[i] == '\r') {
      l.append(s + from, i - from);
      l.append(" ");
      from = i + 1;
    }
  }
  l.append(s + from, n - from);
}

// The value must fit in two hex digits, or the first index would leave the table; callers pass
// 0x80 to 0x9F. For 0x9B the digits are hex[9] and hex[11], "9b".
void c1(internal::Line& l, unsigned c) {
  const char s[] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
  l.append(s, sizeof s);
}

}  // namespace

void visible(internal::Line& l, const char* text, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::size_t plain = 0;  // start of the run not yet appended
  std::size_t i = 0;
  // Ordinary characters are not copied one by one: the run from plain is appended when a control
  // or the end is reached.
  const auto flush = [&](std::size_t to) { flattened(l, text + plain, to - plain); };
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      // With the flag on, CR stays in the run so that flattened makes it a space; otherwise it is
      // written as "^M", from 0x0D + 0x40 = 0x4D.
      if ((b < 0x20 && b != '\t' && b != '\n' && !(flat && b == '\r')) || b == 0x7F) {
        flush(i);
        const char caret[] = {'^', static_cast<char>(b == 0x7F ? '?' : b + 0x40)};
        l.append(caret, sizeof caret);
        plain = ++i;
      } else {
        ++i;
      }
      continue;
    }
    char32_t c = 0;
    // Decoding comes before the test for single C1 bytes, since a letter's later bytes can lie in
    // that range: U+00C0 is C3 80, and its 80 must not be escaped.
    const std::size_t len = internal::decode(s + i, n - i, c);
    if (len > 0 && (c < 0x80 || c >= 0xA0)) {
      i += len;  // a letter, whatever bytes it is made of
      continue;
    }
    if (len > 0 || (b >= 0x80 && b < 0xA0)) {
      flush(i);
      // The bytes C2 9B and a lone 9B both show as "\x9b"; the first skips two bytes, the second
      // one.
      c1(l, len > 0 ? static_cast<unsigned>(c) : b);
      i += len > 0 ? len : 1;
      plain = i;
      continue;
    }
    ++i;  // a stray byte that controls nothing
  }
  flush(n);
}

void visible(internal::Line& l, const char* s) { visible(l, s, std::strlen(s)); }

void oneLine(bool on) { flat = on; }

void join(internal::Line& l, char** argv, int from, int to, bool raw) {
  for (int i = from; i < to; ++i) {
    if (i > from) {
      l.append(" ");
    }
    if (raw) {
      flattened(l, argv[i], std::strlen(argv[i]));
    } else {
      visible(l, argv[i]);
    }
  }
}

int put(int fd, const char* s, std::size_t n) {
  // Cleared so that a short delivery that sets no errno is reported as EIO and not as some older
  // error.
  errno = 0;
  if (internal::deliver(fd, s, n) == static_cast<std::int64_t>(n)) {
    return 0;
  }
  return errno != 0 ? errno : EIO;
}

void inert(internal::Line& l, const char* s, std::size_t n) { ciConventions().inert(l, s, n); }

void say(const char* format, ...) {
  internal::Line m;
  va_list a;
  va_start(a, format);
  m.vappend(format, a);
  va_end(a);
  internal::Line l;
  l.append("vornel: ");
  // Only the message goes through inert; the prefix and the closing newline are added around its
  // result.
  inert(l, m.data(), m.size());
  l.append("\n");
  put(STDERR_FILENO, l.data(), l.size());
}

int bad(const char* what, const char* arg) {
  internal::Line m;
  m.append(what);
  if (arg != nullptr) {
    m.append(" '");
    visible(m, arg);
    m.append("'");
  }
  internal::Line l;
  l.append("vornel: ");
  inert(l, m.data(), m.size());
  l.append(" (see 'vornel --help')\n");
  put(STDERR_FILENO, l.data(), l.size());
  return 2;
}

}  // namespace vornel::cli
