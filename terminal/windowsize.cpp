/*
 * Wraps querySize for callers who want a std::error_code, set on failure and cleared on success.
 */
#include "windowsize.hpp"

#include "env.hpp"

namespace vornel::terminal {

WindowSize GetWindowSize(int f, std::error_code& ec) noexcept {
  WindowSize ws{};
  if (const int e = querySize(f, ws)) {
    ec.assign(e, std::generic_category());
    return WindowSize{};
  }
  ec.clear();
  return ws;
}

}  // namespace vornel::terminal
