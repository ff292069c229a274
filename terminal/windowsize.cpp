#include "windowsize.hpp"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstddef>

namespace vornel::terminal {

static_assert(sizeof(WindowSize) == sizeof(winsize));
static_assert(offsetof(WindowSize, Row) == offsetof(winsize, ws_row));
static_assert(offsetof(WindowSize, Col) == offsetof(winsize, ws_col));
static_assert(offsetof(WindowSize, Xpixel) == offsetof(winsize, ws_xpixel));
static_assert(offsetof(WindowSize, Ypixel) == offsetof(winsize, ws_ypixel));

WindowSize GetWindowSize(int f, std::error_code& ec) noexcept {
  WindowSize ws{};
  if (ioctl(f, TIOCGWINSZ, &ws) == -1) {
    ec.assign(errno, std::generic_category());
    return WindowSize{};
  }
  ec.clear();
  return ws;
}

}  // namespace vornel::terminal
