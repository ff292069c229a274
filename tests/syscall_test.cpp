#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"

namespace {

using namespace vtest;

bool haveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// Runs `probe syscalls CALL` under strace with its standard output on fd and
// returns the calls made between the probe's markers, shortened to "write",
// "TCGETS" (the terminal test) or "TIOCGWINSZ" (the window query).
std::vector<std::string> traced(const char* call, int fd, const char* term) {
  char path[] = "/tmp/vornel-strace-XXXXXX";
  close(mkstemp(path));
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, STDOUT_FILENO);
    setTerm(term);
    execlp("strace", "strace", "-qq", "-o", path, VORNEL_PROBE_PATH, "syscalls", call,
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<std::string> calls;
  std::ifstream in(path);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("close(-77)", 0) == 0) {
      inside = true;
    } else if (line.rfind("close(-78)", 0) == 0) {
      inside = false;
    } else if (inside) {
      const std::string name = line.substr(0, line.find('('));
      if (name == "ioctl") {
        const std::size_t comma = line.find(", ");
        calls.push_back(line.substr(comma + 2, line.find(',', comma + 2) - comma - 2));
      } else {
        calls.push_back(name);
      }
    }
  }
  unlink(path);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << call;
  return calls;
}

std::string show(const std::vector<std::string>& calls) {
  std::ostringstream s;
  for (const auto& c : calls) {
    s << c << ' ';
  }
  return s.str();
}

// Per call: one probe at most and one write. A line asks the terminal
// test where TERM leaves colour possible (none when it is unset); a marker,
// or a begin line leaving room for one, asks the window query, whose
// ENOTTY also says "not a terminal"; a success marker that cannot move the
// cursor needs no width and asks nothing.
TEST(SystemCalls, EachPublicCallMakesOneWriteAndOnlyTheProbesItNeeds) {
  if (!haveStrace()) {
    GTEST_SKIP() << "strace is not installed; install it to count system calls";
  }
  using Calls = std::vector<std::string>;
  const Calls line = {"TCGETS", "write"};
  const Calls measured = {"TIOCGWINSZ", "write"};
  const Calls none = {"write"};
  const struct {
    const char* call;
    const char* term;
    Calls onPipe;
    Calls onTerminal;
  } cases[] = {
      {"Info", "xterm", line, line},
      {"Warn", "xterm", line, line},
      {"Error", "xterm", line, line},
      {"Begin", "xterm", measured, measured},
      {"EndTrue", "xterm", measured, measured},
      {"EndFalse", "xterm", measured, measured},
      // A TERM without colour still needs a probe: the first terminal reads
      // its own. No more than one, though.
      {"Info", "dumb", line, line},
      {"Begin", "dumb", measured, measured},
      {"EndTrue", "dumb", measured, measured},
      {"EndFalse", "dumb", measured, measured},
      {"Info", nullptr, none, none},
      {"Begin", nullptr, none, none},
      {"EndTrue", nullptr, none, none},
      {"EndFalse", nullptr, measured, measured},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.call) + " with TERM=" + (c.term ? c.term : "(unset)");
    Calls got;
    capture([&](int fd) { got = traced(c.call, fd, c.term); });
    if (got.empty()) {
      GTEST_SKIP() << "strace could not trace here (ptrace not permitted?)";
    }
    EXPECT_EQ(got, c.onPipe) << what << " on a pipe: " << show(got);

    Pty pty(80);
    got = traced(c.call, pty.slave(), c.term);
    pty.take();
    EXPECT_EQ(got, c.onTerminal) << what << " on a terminal: " << show(got);
  }
}

TEST(Allocations, NoPublicCallAllocatesForOrdinaryMessages) {
  const std::string command = std::string("TERM=xterm-256color ") + VORNEL_PROBE_PATH + " alloc";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(Allocations, ALineWhoseMessageCannotHaveTheHeapStillEndsAsItMust) {
  const std::string got = capture([](int fd) {
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fd, STDOUT_FILENO);
      setenv("TERM", "xterm", 1);
      execl(VORNEL_PROBE_PATH, VORNEL_PROBE_PATH, "nomem", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  });
  // What fits in the line's own storage, less room kept for its end.
  const std::string kept = " * " + std::string(893, 'm');
  EXPECT_EQ(got, kept + "\n" + kept + " ...\n" + kept + "\n [ !! ]\n");
}

}  // namespace
