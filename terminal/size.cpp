// The query itself, apart from GetWindowSize: the library's own calls need
// nothing of std::error_code, so a C program links without the C++ runtime.
#include <sys/ioctl.h>

#include <cerrno>
#include <cstddef>

#include "env.hpp"

namespace vornel::terminal {

static_assert(sizeof(WindowSize) == sizeof(winsize));
static_assert(offsetof(WindowSize, Row) == offsetof(winsize, ws_row));
static_assert(offsetof(WindowSize, Col) == offsetof(winsize, ws_col));
static_assert(offsetof(WindowSize, Xpixel) == offsetof(winsize, ws_xpixel));
static_assert(offsetof(WindowSize, Ypixel) == offsetof(winsize, ws_ypixel));

int querySize(int f, WindowSize& ws) noexcept {
  ws = WindowSize{};
  if (ioctl(f, TIOCGWINSZ, &ws) == -1) {
    ws = WindowSize{};
    return errno != 0 ? errno : ENOTTY;
  }
  return 0;
}

}  // namespace vornel::terminal
