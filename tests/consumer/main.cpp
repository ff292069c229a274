/*
 * Queries the size and colour support of vornel::Output, then logs one line naming HOW, which the
 * build may define.
 */
#include <vornel/terminal/color.hpp>
#include <vornel/terminal/windowsize.hpp>
#include <vornel/vornel.hpp>

#ifndef HOW
#define HOW "pkg-config"
#endif

int main() {
  std::error_code ec;
  static_cast<void>(vornel::terminal::GetWindowSize(vornel::Output, ec));
  vornel::Info("consumer via %s, colour %d", HOW, vornel::terminal::IsColor(vornel::Output));
  return 0;
}
