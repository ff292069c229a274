/*
 * Runs the demo program as a child process and compares its whole output, byte for byte, on a pipe
 * and on an 80-column pseudo-terminal. runDemo forks, points standard output at the given
 * descriptor and hands back the exit status for the tests to check.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support.hpp"

namespace {

using namespace vtest;

// Runs the demo with its standard output on fd and TERM set; returns its
// exit status.
int runDemo(int fd, const char* term) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, STDOUT_FILENO);
    setTerm(term);
    execl(VORNEL_DEMO_PATH, VORNEL_DEMO_PATH, static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from the
    // test process, and 127 fails the callers' check for 0.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Demo, OnAPipeWritesEightPlainLines) {
  int status = -1;
  const std::string got = capture([&](int fd) { status = runDemo(fd, "xterm"); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got,
            " * test info\n"
            " * test warn\n"
            " * test error\n"
            " * Fetch data ...\n"
            " [ ok ]\n"
            " * Fetch data ...\n"
            " * Cannot fetch data\n" +
                std::string(59, ' ') + " [ !! ]\n");
}

TEST(Demo, OnAColourTerminalDrawsTheMarkersAtTheRightEdge) {
  Pty pty(80);
  EXPECT_EQ(runDemo(pty.slave(), "xterm"), 0);
  // The marker " [ ok ]" is 7 columns wide, so it starts after 80 - 7 = 73.
  const std::string up73 = "\033[A\033[73C ";
  EXPECT_EQ(pty.take(), bullet(green, "test info") + bullet(yellow, "test warn") +
                            bullet(red, "test error") + bullet(green, "Fetch data ...") + up73 +
                            blue + "[" + green + " ok " + blue + "]" + reset + "\n" +
                            bullet(green, "Fetch data ...") + bullet(red, "Cannot fetch data") +
                            up73 + blue + "[" + red + " !! " + blue + "]" + reset + "\n");
}

}  // namespace
