// Where a status marker goes and what it writes, for the engine's calls;
// not installed.
#ifndef VORNEL_INTERNAL_MARKER_HPP
#define VORNEL_INTERNAL_MARKER_HPP

#include <cerrno>
#include <cstdint>

#include "../terminal/env.hpp"

#include "internal.hpp"

namespace vornel::internal {

// Both markers are as wide, so a line can make room before its status is
// known.
constexpr const char* anyStatus = "ok";

// Forced inline where a call's path must be one function; small helpers
// that a compiler might otherwise call.
#if defined(__GNUC__)
#define VORNEL_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define VORNEL_ALWAYS_INLINE inline
#endif

// Where the marker goes when the width cannot be read.
constexpr std::int64_t markerFallbackCols = 80;

// The terminal's width, or -1 when it cannot be read; what the query says
// of f being a terminal goes to p. Inline, so that each call's path is one
// function.
VORNEL_ALWAYS_INLINE std::int64_t measure(int f, Paint& p) {
  terminal::WindowSize ws{};
  const int e = terminal::querySize(f, ws);
  // The query answers the terminal test too: ENOTTY is its "no".
  if (e == 0 || e == ENOTTY) {
    p.terminal(e == 0);
  }
  return e == 0 ? static_cast<std::int64_t>(ws.Col) : -1;
}

// The room for a marker `tail` columns wide at that width (-1: the
// fallback).
VORNEL_ALWAYS_INLINE Room fit(Paint& p, std::int64_t width, std::int64_t tail) {
  const bool measured = width >= 0;
  Room r{measured, measured ? width : 0, measured ? width - tail : markerFallbackCols};
  if (p.cons25()) {
    --r.cols;  // that console wraps when the last column is written
  }
  return r;
}

// True when a marker moved up beside the line in l would cover some of it.
bool crowded(const Line& l, const Room& r);

}  // namespace vornel::internal

#endif  // VORNEL_INTERNAL_MARKER_HPP
