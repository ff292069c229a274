/*
 * Checks the window size query against real descriptors. On a pseudo-terminal, the size set
 * through the master must come back from the slave unchanged; on pipes, files and a bad
 * descriptor, the error code must be set and the record left zero.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vornel/terminal/windowsize.hpp>

#include "support.hpp"

namespace {

using vornel::terminal::GetWindowSize;
using vornel::terminal::WindowSize;

TEST(WindowSize, ReadsWhatTheTerminalReports) {
  vtest::Pty pty(132, 50);
  pty.resize(132, 50, 1056, 800);
  // Starts as an error, so the check below also proves that success clears it.
  std::error_code ec = std::make_error_code(std::errc::io_error);
  const WindowSize ws = GetWindowSize(pty.slave(), ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(ws.Col, 132);
  EXPECT_EQ(ws.Row, 50);
  EXPECT_EQ(ws.Xpixel, 1056);
  EXPECT_EQ(ws.Ypixel, 800);

  // Passed on unchecked, and read afresh on each query.
  for (const std::uint16_t cols : {0, 1, 7, 65535}) {
    pty.resize(cols, 24);
    EXPECT_EQ(GetWindowSize(pty.slave(), ec).Col, cols);
    EXPECT_FALSE(ec);
  }
}

TEST(WindowSize, NonTerminalsGiveTheSystemsErrorAndNoRecord) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  char path[] = "/tmp/vornel-ws-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  // The open descriptor keeps the file usable, and nothing is left behind if a check fails.
  unlink(path);
  const struct {
    const char* what;
    int fd;
    int error;
  } cases[] = {
      {"pipe", p[1], ENOTTY},
      {"regular file", file, ENOTTY},
      {"invalid descriptor", -1, EBADF},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    const WindowSize ws = GetWindowSize(c.fd, ec);
    EXPECT_EQ(ec.value(), c.error) << c.what;
    EXPECT_EQ(ec.category(), std::generic_category()) << c.what;
    // The OR is zero only when all four fields are zero.
    EXPECT_EQ(ws.Row | ws.Col | ws.Xpixel | ws.Ypixel, 0) << c.what;
  }
  std::error_code ec;
  static_cast<void>(GetWindowSize(p[0], ec));
  EXPECT_EQ(ec, std::errc::inappropriate_io_control_operation);
  close(file);
  close(p[0]);
  close(p[1]);
}

}  // namespace
