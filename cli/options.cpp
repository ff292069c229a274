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
    if (whole > maxSeconds * 3600) {
      large = true;
      whole = maxSeconds * 3600;
    }
  }
  if (p == s) {
    return ParsedBad;
  }
  std::int64_t milli = 0;  // the fraction, in thousandths
  if (*p == '.') {
    ++p;
    const char* digits = p;
    for (std::int64_t scale = 100; *p >= '0' && *p <= '9'; ++p, scale /= 10) {
      milli += (*p - '0') * scale;
    }
    if (p == digits) {
      return ParsedBad;
    }
  }
  std::int64_t unit = 1000;
  if (*p == 's' || *p == 'm' || *p == 'h') {
    unit = *p == 's' ? 1000 : *p == 'm' ? 60000 : 3600000;
    ++p;
  }
  if (*p != '\0') {
    return ParsedBad;
  }
  if (large || whole * (unit / 1000) > maxSeconds) {
    return ParsedTooLarge;
  }
  ms = whole * unit + milli * unit / 1000;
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
    return argv[++i];
  }
  return nullptr;
}

}  // namespace vornel::cli
