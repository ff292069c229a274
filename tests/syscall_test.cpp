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
std::vector<std::string> traced(const char* call, int fd) {
  char path[] = "/tmp/vornel-strace-XXXXXX";
  close(mkstemp(path));
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, STDOUT_FILENO);
    setTerm("xterm");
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

std::vector<std::string> times(int n, const std::string& call) { return {std::size_t(n), call}; }

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) {
    all.insert(all.end(), p.begin(), p.end());
  }
  return all;
}

std::string show(const std::vector<std::string>& calls) {
  std::ostringstream s;
  for (const auto& c : calls) {
    s << c << ' ';
  }
  return s.str();
}

// Per call: a terminal test for each colour looked up, a write per piece,
// the window query for a marker, and nothing else.
TEST(SystemCalls, EachPublicCallMakesOnlyTheCallsItNeeds) {
  if (!haveStrace()) {
    GTEST_SKIP() << "strace is not installed; install it to count system calls";
  }
  const struct {
    const char* call;
    std::vector<std::string> onPipe;
    std::vector<std::string> onTerminal;
  } cases[] = {
      {"Info", join({times(2, "TCGETS"), times(3, "write")}),
       join({times(2, "TCGETS"), times(3, "write")})},
      {"Begin", join({times(2, "TCGETS"), times(4, "write")}),
       join({times(2, "TCGETS"), times(4, "write")})},
      {"EndTrue",
       {"TIOCGWINSZ", "TCGETS", "write"},
       join({{"TIOCGWINSZ"}, times(5, "TCGETS"), {"write"}})},
      // On a pipe: 59 padding spaces, one write each, then the marker.
      {"EndFalse",
       join({times(2, "TCGETS"), times(3, "write"), {"TIOCGWINSZ", "TCGETS"}, times(60, "write")}),
       join(
           {times(2, "TCGETS"), times(3, "write"), {"TIOCGWINSZ"}, times(5, "TCGETS"), {"write"}})},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    capture([&](int fd) { got = traced(c.call, fd); });
    if (got.empty()) {
      GTEST_SKIP() << "strace could not trace here (ptrace not permitted?)";
    }
    EXPECT_EQ(got, c.onPipe) << c.call << " on a pipe: " << show(got);

    Pty pty(80);
    got = traced(c.call, pty.slave());
    pty.take();
    EXPECT_EQ(got, c.onTerminal) << c.call << " on a terminal: " << show(got);
  }
}

TEST(Allocations, NoPublicCallAllocatesForOrdinaryMessages) {
  const std::string command = std::string("TERM=xterm-256color ") + VORNEL_PROBE_PATH + " alloc";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
