// How long a step took, as people read it.
#ifndef VORNEL_INTERNAL_DURATION_HPP
#define VORNEL_INTERNAL_DURATION_HPP

#include <cstddef>
#include <cstdint>

namespace vornel::internal {

// Milliseconds since some fixed moment, never going back.
std::int64_t now() noexcept;

// Writes ms into buf as "3.2s", "1m05s" or "2h03m" (cut, not rounded), or
// "" under a second. Returns the length.
std::size_t duration(char* buf, std::size_t size, std::int64_t ms) noexcept;

}  // namespace vornel::internal

#endif  // VORNEL_INTERNAL_DURATION_HPP
