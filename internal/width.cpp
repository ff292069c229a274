#include "width.hpp"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <iterator>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace vornel::internal {
namespace {

std::atomic<locale_t> made{nullptr};
std::atomic<bool> tried{false};

// A UTF-8 locale made for width lookups alone; the program's own locale is
// never touched. Null where the system has none. Made on first use without
// a guarded static, so the library needs nothing of the C++ runtime.
locale_t utf8() {
  if (locale_t l = made.load(std::memory_order_acquire)) {
    return l;
  }
  if (tried.load(std::memory_order_acquire)) {
    return nullptr;
  }
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "UTF-8"}) {
    if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) {
      locale_t expected = nullptr;
      if (made.compare_exchange_strong(expected, l, std::memory_order_acq_rel)) {
        return l;
      }
      freelocale(l);  // another thread made one first
      return expected;
    }
  }
  tried.store(true, std::memory_order_release);
  return nullptr;
}

// Width of a non-ASCII code point: the system's, 0 where it has none;
// where there is no UTF-8 locale to ask, the table made from it.
int wide(char32_t c) {
  const locale_t l = utf8();
  if (l == nullptr) {
    return ownWidth(c);
  }
#if defined(__APPLE__)
  const int w = wcwidth_l(static_cast<wchar_t>(c), l);
#else
  // Only this thread's locale changes, and only for the lookup.
  const locale_t old = uselocale(l);
  const int w = wcwidth(static_cast<wchar_t>(c));
  uselocale(old);
#endif
  return w < 0 ? 0 : w;
}

}  // namespace

int ownWidth(char32_t c) noexcept {
  static constexpr std::uint32_t runs[] = {
#include "width_table.inc"
  };
  const std::uint32_t key = static_cast<std::uint32_t>(c) << 2 | 3;
  const std::uint32_t* at = std::upper_bound(std::begin(runs), std::end(runs), key);
  return at == std::begin(runs) ? 1 : static_cast<int>(at[-1] & 3);
}

void useOwnWidths() noexcept {
  if (made.load(std::memory_order_acquire) == nullptr) {
    tried.store(true, std::memory_order_release);
  }
}

std::size_t decode(const unsigned char* s, std::size_t n, char32_t& c) {
  std::size_t len;
  char32_t min;
  if (s[0] >= 0xF0 && s[0] <= 0xF4) {
    len = 4, min = 0x10000, c = s[0] & 0x07;
  } else if (s[0] >= 0xE0) {
    len = 3, min = 0x800, c = s[0] & 0x0F;
  } else if (s[0] >= 0xC2 && s[0] <= 0xDF) {
    len = 2, min = 0x80, c = s[0] & 0x1F;
  } else {
    return 0;
  }
  if (s[0] > 0xF4 || len > n) {
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) {
      return 0;
    }
    c = c << 6 | (s[i] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  return len;
}

namespace {

// Skips the escape sequence at s[0] == ESC; returns its length.
std::size_t escape(const unsigned char* s, std::size_t n) {
  if (n < 2) {
    return n;
  }
  std::size_t i = 2;
  if (s[1] == '[') {  // CSI: up to a final byte
    while (i < n && (s[i] < 0x40 || s[i] > 0x7E)) {
      ++i;
    }
    return i < n ? i + 1 : n;
  }
  if (s[1] == ']') {  // OSC: up to BEL or ESC backslash
    for (; i < n; ++i) {
      if (s[i] == 0x07) {
        return i + 1;
      }
      if (s[i] == 0x1B && i + 1 < n && s[i + 1] == '\\') {
        return i + 2;
      }
    }
    return n;
  }
  return 2;
}

}  // namespace

std::int64_t lastRow(const char* text, std::size_t n, std::int64_t width) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::int64_t x = 0;
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    std::int64_t w = 0;
    std::size_t len = 1;
    if (b == '\n' || b == '\r') {
      x = 0;
    } else if (b == '\t') {
      const std::int64_t stop = (x / 8 + 1) * 8;
      const std::int64_t last = width - 1;
      if (x < last) {
        x = stop < last ? stop : last;
      }
    } else if (b == 0x1B) {
      len = escape(s + i, n - i);
    } else if (b < 0x20 || b == 0x7F) {
      // other controls move nothing
    } else if (b < 0x80) {
      w = 1;
    } else {
      char32_t c = 0;
      len = decode(s + i, n - i, c);
      if (len == 0) {
        len = 1, w = 1;
      } else if (c >= 0x80 && c < 0xA0) {
        w = 0;  // C1 controls
      } else {
        w = wide(c);
      }
    }
    if (w > 0) {
      if (x + w > width) {
        x = 0;  // does not fit: the next row takes it whole
      }
      x += w;
    }
    i += len;
  }
  return x;
}

std::size_t fitColumns(const char* text, std::size_t n, std::int64_t cols, std::int64_t& used) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  used = 0;
  std::size_t i = 0;
  while (i < n) {
    std::size_t len = 1;
    std::int64_t w = 1;
    if (s[i] >= 0x80) {
      char32_t c = 0;
      len = decode(s + i, n - i, c);
      if (len == 0) {
        len = 1;
      } else {
        w = c < 0xA0 ? 0 : wide(c);
      }
    }
    if (used + w > cols) {
      break;
    }
    used += w;
    i += len;
  }
  return i;
}

}  // namespace vornel::internal
