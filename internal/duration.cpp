/*
 * Reads a monotonic clock in milliseconds and renders a span of them as short text, sharing no
 * state.
 */
#include "duration.hpp"

#include <time.h>

#include <cstdio>

namespace vornel::internal {

std::int64_t now() noexcept {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::size_t duration(char* buf, std::size_t size, std::int64_t ms) noexcept {
  if (size == 0) {
    return 0;
  }
  buf[0] = '\0';
  if (ms < 1000) {
    return 0;
  }
  const long long s = ms / 1000;
  int n;
  if (s < 60) {
    n = std::snprintf(buf, size, "%lld.%llds", s, static_cast<long long>(ms % 1000 / 100));
  } else if (s < 3600) {
    n = std::snprintf(buf, size, "%lldm%02llds", s / 60, s % 60);
  } else {
    // Leftover seconds are dropped: 7439 s gives 2h03m.
    n = std::snprintf(buf, size, "%lldh%02lldm", s / 3600, s % 3600 / 60);
  }
  // snprintf returns the length the full text needs, so a text cut to fit counts as size - 1.
  return n < 0 ? 0 : static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

}  // namespace vornel::internal
