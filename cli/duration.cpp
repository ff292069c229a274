/*
 * Formats times under a second itself and leaves longer ones to internal::duration.
 */
#include "duration.hpp"

#include <cstdio>

#include "internal/duration.hpp"

namespace vornel::cli {

std::size_t formatDuration(char* buf, std::size_t size, std::int64_t ms) {
  // A zero size leaves here, so size - 1 below cannot wrap.
  if (ms >= 1000 || size == 0) {
    return internal::duration(buf, size, ms);
  }
  ms = ms < 0 ? 0 : ms;
  int digits = 3;
  std::int64_t v = ms;
  // 250 becomes 25 in two digits, 0.25s; 50 gives 0.05s and 0 gives 0.0s.
  while (digits > 1 && v % 10 == 0) {
    v /= 10;
    --digits;
  }
  const int n = std::snprintf(buf, size, "0.%0*llds", digits, static_cast<long long>(v));
  return n < 0 ? 0 : static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

std::size_t formatTook(char* buf, std::size_t size, std::int64_t ms) {
  return internal::duration(buf, size, ms);
}

std::size_t formatSoFar(char* buf, std::size_t size, std::int64_t ms) {
  // Cuts 3270 to 3200, and 270 to 200, shown as 0.2s.
  return formatDuration(buf, size, ms < 60000 ? ms - ms % 100 : ms);
}

}  // namespace vornel::cli
