#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <vornel/vornel.hpp>

#include "support.hpp"

namespace {

using namespace vtest;

constexpr int writers = 8;
constexpr int rounds = 2000;

// One writer's share: a message line, then a failing End whose failure line,
// padding and marker must stay together.
void write(int w) {
  for (int i = 0; i < rounds; ++i) {
    vornel::Info("w%d %d info", w, i);
    vornel::End(false, "w%d %d end", w, i);
  }
}

// Every line whole, in its writer's order, and every marker straight after
// its own failure line. Returns the first problem, or "".
std::string check(const std::string& out) {
  std::map<int, int> next;  // writer -> the round expected next, times two
  std::istringstream in(out);
  std::string line;
  std::string pendingMarker;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    if (!pendingMarker.empty()) {
      if (line != pendingMarker) {
        return "line " + std::to_string(lines) + ": expected the marker, got '" + line + "'";
      }
      pendingMarker.clear();
      continue;
    }
    int w = -1;
    int i = -1;
    char kind[8] = {};
    int used = 0;
    if (std::sscanf(line.c_str(), " * w%d %d %7s%n", &w, &i, kind, &used) != 3 ||
        static_cast<std::size_t>(used) != line.size()) {
      return "line " + std::to_string(lines) + " is torn: '" + line + "'";
    }
    const int step = 2 * i + (std::string(kind) == "end" ? 1 : 0);
    if (step != next[w]) {
      return "line " + std::to_string(lines) + " out of order: '" + line + "'";
    }
    next[w] = step + 1;
    if (std::string(kind) == "end") {
      pendingMarker = std::string(80 - (line.size() + 1), ' ') + " [ !! ]";
    }
  }
  if (lines != writers * rounds * 3) {
    return std::to_string(lines) + " lines instead of " + std::to_string(writers * rounds * 3);
  }
  return "";
}

TEST(WholeLines, ThreadsSharingAPipe) {
  const std::string out = capture([](int fd) {
    OutputTo o(fd);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
      threads.emplace_back(write, w);
    }
    for (auto& t : threads) {
      t.join();
    }
  });
  EXPECT_EQ(check(out), "");
}

TEST(WholeLines, ProcessesSharingAPipe) {
  const std::string out = capture([](int fd) {
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
      const pid_t pid = fork();
      if (pid == 0) {
        vornel::Output = fd;
        write(w);
        _exit(0);
      }
      children.push_back(pid);
    }
    for (const pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  });
  EXPECT_EQ(check(out), "");
}

// The caches fill on the first calls; here those come from many threads at
// once, on a terminal, in a process that has not read TERM yet.
TEST(WholeLines, FirstCallsFromManyThreadsAgreeOnColour) {
  const std::string got = inChild([](int out) {
    setTerm("xterm-256color");
    Pty pty(80);
    OutputTo o(pty.slave());
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
      threads.emplace_back([] {
        for (int i = 0; i < 20; ++i) {
          vornel::Warn("x");
          vornel::End(true);
        }
      });
    }
    for (auto& t : threads) {
      t.join();
    }
    send(out, pty.take());
  });
  std::string expected;
  for (int i = 0; i < writers * 20; ++i) {
    expected += bullet(yellow, "x") + "\033[A\033[73C " + blue + "[" + green + " ok " + blue + "]" +
                reset + "\n";
  }
  // Lines of different writers may interleave, but only as whole lines.
  EXPECT_EQ(got.size(), expected.size());
  std::multiset<std::string> a, b;
  std::istringstream g(got), e(expected);
  for (std::string l; std::getline(g, l);) a.insert(l);
  for (std::string l; std::getline(e, l);) b.insert(l);
  EXPECT_EQ(a, b);
}

}  // namespace
