#ifndef VORNEL_TERMINAL_WINDOWSIZE_HPP
#define VORNEL_TERMINAL_WINDOWSIZE_HPP

#include <cstdint>
#include <system_error>

#include "../export.h"

namespace vornel::terminal {

// Laid out like the system's struct winsize, which the query fills in place.
struct WindowSize {
  std::uint16_t Row;
  std::uint16_t Col;
  std::uint16_t Xpixel;
  std::uint16_t Ypixel;
};

// The size of the terminal behind descriptor f. On failure ec holds the
// system's errno as it came (ENOTTY for a pipe or a file) and the record is
// all zeroes. The values are passed on unchecked: a terminal may report 0.
[[nodiscard]] VORNEL_API WindowSize GetWindowSize(int f, std::error_code& ec) noexcept;

}  // namespace vornel::terminal

#endif  // VORNEL_TERMINAL_WINDOWSIZE_HPP
