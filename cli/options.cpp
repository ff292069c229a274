/*
 * Turns option text into numbers. The value function finds the text in argv, and the three parsers
 * check it to its last character; parseSize strips its suffix and leaves the digits to parseCount.
 * Results are stored only on ParsedOk, so a caller's default survives a failure.
 */
#include "options.hpp"

#include <cstring>

namespace vornel::cli {
namespace {

// Over thirty years: past any step, and far from overflowing.
constexpr std::int64_t maxSeconds = 1000000000;

}  // namespace

Parsed parseDuration(const char* s, std::int64_t& ms) {
  std::int64_t whole = 0;
  const char* p = s;
  bool large = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    whole = whole * 10 + (*p - '0');
    // Clamping keeps the product from overflowing while the scan goes on, so trailing junk after a
    // huge number still gives ParsedBad.
    if (whole > maxSeconds * 3600) {
      large = true;
      whole = maxSeconds * 3600;
    }
  }
  const bool digits = p != s;
  std::int64_t nanos = 0;  // the fraction, in billionths
  bool fraction = false;
  bool more = false;  // a digit past the billionths that is not 0
  if (*p == '.') {
    // As timeout reads it: ".5" and "1." are numbers too.
    ++p;
    for (std::int64_t scale = 100000000; *p >= '0' && *p <= '9'; ++p, scale /= 10) {
      nanos += (*p - '0') * scale;
      more = more || (scale == 0 && *p != '0');
      fraction = true;
    }
  }
  if (!digits && !fraction) {
    return ParsedBad;
  }
  std::int64_t unit = 1000;
  if (*p == 's' || *p == 'm' || *p == 'h' || *p == 'd') {
    unit = *p == 's' ? 1000 : *p == 'm' ? 60000 : *p == 'h' ? 3600000 : 86400000;
    ++p;
  }
  if (*p != '\0') {
    return ParsedBad;
  }
  if (large || whole * (unit / 1000) > maxSeconds) {
    return ParsedTooLarge;
  }
  // For 1.5m: 60000 + 500000000 * 60 / 1000000 = 90000.
  ms = whole * unit + nanos * (unit / 1000) / 1000000;
  if (ms == 0 && (whole > 0 || nanos > 0 || more)) {
    ms = 1;  // shorter than the clock's step, but not none
  }
  return ParsedOk;
}

Parsed parseCount(const char* s, std::uint64_t& n) {
  if (*s == '\0') {
    return ParsedBad;
  }
  std::uint64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    // Tested before multiplying, so v stays near 10 * 2^50 at most and cannot wrap.
    if (v > (std::uint64_t{1} << 50)) {
      return ParsedTooLarge;
    }
    v = v * 10 + static_cast<std::uint64_t>(*s - '0');
  }
  if (*s != '\0') {
    return ParsedBad;
  }
  n = v;
  return ParsedOk;
}

Parsed parseSize(const char* s, std::uint64_t& bytes) {
  const std::size_t n = std::strlen(s);
  if (n == 0) {
    return ParsedBad;
  }
  const char u = s[n - 1];
  const int shift = u == 'K' ? 10 : u == 'M' ? 20 : u == 'G' ? 30 : 0;
  char digits[32];
  const std::size_t d = shift > 0 ? n - 1 : n;
  if (d == 0 || d >= sizeof digits) {
    return ParsedBad;
  }
  std::memcpy(digits, s, d);
  digits[d] = '\0';
  std::uint64_t v = 0;
  const Parsed p = parseCount(digits, v);
  if (p != ParsedOk) {
    return p;
  }
  // Shifting the limit down avoids overflow in the test itself; for G the largest count is 2^34 -
  // 1.
  if (v > (~std::uint64_t{0} >> shift)) {
    return ParsedTooLarge;
  }
  bytes = v << shift;
  return ParsedOk;
}

const char* value(int argc, char** argv, int& i, const char* name) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(argv[i], name, n) != 0) {
    return nullptr;
  }
  if (argv[i][n] == '=') {
    return argv[i] + n + 1;
  }
  if (argv[i][n] == '\0' && i + 1 < argc) {
    // Leaves i on the value, so the caller's next step passes it. A name with nothing after it
    // gives null.
    return argv[++i];
  }
  return nullptr;
}

}  // namespace vornel::cli
