// Several steps at once: whole blocks, the first failure named and its
// status, cancelling, the steps file, and what CI reads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "command.hpp"
#include "support.hpp"

namespace {

using namespace vtest;

// A file of its own, gone with the test.
class TempFile {
 public:
  // mkstemp writes the final name into the array in place, so name has to be writable and path_ is
  // taken after the call. The descriptor is closed at once because vornel and read() open the file
  // by its path.
  explicit TempFile(const std::string& content = "") {
    char name[] = "/tmp/vornel-steps-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      if (!content.empty() && write(fd, content.data(), content.size()) < 0) {
        path_.clear();
      }
      close(fd);
    }
  }
  ~TempFile() { unlink(path_.c_str()); }
  // A copy would unlink the same path when it goes, taking the file from the object still using
  // it.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  // Opens the file afresh on each call, so it sees what a vornel process wrote after the
  // constructor ran.
  std::string read() const {
    std::ifstream f(path_);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

 private:
  std::string path_;
};

bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

TEST(Steps, TheFirstFailureInTimeGivesTheStatus) {
  // C fails only once B is gone and reaped (a zombie still answers kill -0).
  Scratch s;
  const std::string afterB = "until [ -s " + s.file("b") +
                             " ]; do sleep 0.01; done; while kill -0 $(cat " + s.file("b") +
                             ") 2>/dev/null; do sleep 0.01; done; exit 5";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string summary;              // the summary's counts
    std::vector<std::string> failed;  // the lines after it, in order
  } cases[] = {
      {{"--step", "A", "true", "--step", "B", "echo b"}, 0, "2 ok", {}},
      // B fails first, though C is given first among the failures after it.
      {{"--step", "A", "true", "--step", "C", afterB, "--step", "B",
        "echo $$ >" + s.file("b") + "; exit 3"},
       3,
       "1 ok, 2 failed",
       {" [ !! ] B: exit 3", " [ !! ] C: exit 5"}},
      // One after another, in the order given.
      {{"-j", "1", "--step", "A", "exit 4", "--step", "B", "exit 5"},
       4,
       "0 ok, 2 failed",
       {" [ !! ] A: exit 4", " [ !! ] B: exit 5"}},
      {{"-j1", "--step", "A", "kill -TERM $$", "--step", "B", "true"},
       143,
       "1 ok, 1 failed",
       {" [ !! ] A: SIGTERM"}},
      {{"--timeout=0.3", "--step", "A", "sleep 20", "--step", "B", "true"},
       124,
       "1 ok, 1 failed",
       {" [ !! ] A: timed out after 0.3s"}},
      {{"--jobs=2", "--step", "A", "no-such-command-here", "--step", "B", "true"},
       127,
       "1 ok, 1 failed",
       {" [ !! ] A: exit 127"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = vornel(args);
    EXPECT_EQ(r.status, c.status) << words(args) << r.out;
    const auto at = r.out.find(" steps in ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::vector<std::string> after = lines(r.out.substr(at));
    EXPECT_EQ(after.front().substr(after.front().find(": ") + 2), c.summary) << r.out;
    EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.end()), c.failed) << r.out;
  }
  // A missing command is named where the failure is shown.
  const Outcome missing =
      vornel({"run", "--step", "A", "no-such-command-here", "--step", "B", "true"});
  EXPECT_TRUE(has(missing.out, "no-such-command-here: not found")) << missing.out;
}

TEST(Steps, BlocksAreWholeAndAsTheCommandWroteThem) {
  // Four steps writing at once, each past the memory kept and a pipe's
  // buffer; every block follows its begin line's step and is whole.
  std::vector<std::string> args{"run", "--show=always", "-j", "4"};
  const char* names[] = {"A", "B", "C", "D"};
  for (const char* n : names) {
    args.insert(args.end(), {"--step", n,
                             std::string("i=0; while [ $i -lt 3000 ]; do echo ") + n +
                                 ":$i: line; i=$((i+1)); done; exit 1"});
  }
  const Outcome r = vornel(args);
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> all = lines(r.out);
  // Counts the begin lines at the top. With -j 4 the four steps start together, so their begin
  // lines stand before the first block.
  std::size_t i = 0;
  for (; i < all.size() && all[i].rfind(" * ", 0) == 0; ++i) {
  }
  EXPECT_EQ(i, 4u) << "the begin lines come first";
  int blocks = 0;
  // Takes one block a turn. The blocks may come in whatever order the steps finish, so the first
  // letter of a block says whose lines must follow: 3000 numbered ones without a gap, then that
  // step's marker. The summary line starts with " * " and ends the loop.
  while (i < all.size() && all[i].rfind(" * ", 0) != 0) {
    const std::string who = all[i].substr(0, 1);
    for (int n = 0; n < 3000; ++n, ++i) {
      ASSERT_LT(i, all.size());
      ASSERT_EQ(all[i], who + ":" + std::to_string(n) + ": line") << "block " << who;
    }
    ASSERT_LT(i, all.size());
    EXPECT_EQ(all[i++], " [ !! ] " + who + ": exit 1");
    ++blocks;
  }
  EXPECT_EQ(blocks, 4);
  EXPECT_EQ(r.out.find('\033'), std::string::npos) << "an escape in a log";

  // Colour forced is the only way an escape reaches a log.
  const Outcome forced = vornel(
      {"--color=always", "run", "--step", "A", "true", "--step", "B", "false"}, {"TERM=xterm"});
  EXPECT_NE(forced.out.find('\033'), std::string::npos);
  // The same run without --color: a TERM that can show colours does not bring them into a log.
  const Outcome plain =
      vornel({"run", "--step", "A", "true", "--step", "B", "false"}, {"TERM=xterm"});
  EXPECT_EQ(plain.out.find('\033'), std::string::npos) << plain.out;
}

TEST(Steps, FailFastCancelsWhatRunsAndStartsNothingMore) {
  // Bad fails once the other two run; Stubborn ignores SIGTERM and goes at
  // SIGKILL, --kill-after later.
  Scratch s;
  const std::string slow = s.file("slow"), stubborn = s.file("stubborn");
  const Outcome r = vornel(
      {"run", "--keep-going", "--fail-fast", "--kill-after=0.2", "-j", "3", "--step", "Slow",
       "echo started; echo $$ >" + slow + "; exec sleep 300", "--step", "Stubborn",
       "trap '' TERM; echo $$ >" + stubborn + "; exec sleep 300", "--step", "Bad",
       "while [ ! -s " + slow + " ] || [ ! -s " + stubborn + " ]; do sleep 0.01; done; exit 2",
       "--step", "Later", "true"});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_TRUE(gone(s.pid("slow")));
  EXPECT_TRUE(gone(s.pid("stubborn")));
  const std::vector<std::string> l = lines(r.out);
  const std::vector<std::string> tail(l.end() - std::min<std::size_t>(l.size(), 2), l.end());
  EXPECT_EQ(tail, (std::vector<std::string>{" * 4 steps in " +
                                                tail[0].substr(14, tail[0].find(':') - 14) +
                                                ": 0 ok, 1 failed, 2 cancelled, 1 not run",
                                            " [ !! ] Bad: exit 2"}))
      << r.out;
  EXPECT_TRUE(has(r.out, "started\n [ !! ] Slow: cancelled"))
      << "a cancelled step shows its output";
  // Well before the default grace of 5 seconds.
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex("\n \\[ !! \\] Stubborn: cancelled( \\([0-3]\\.[0-9]s\\))?\n")))
      << r.out;
  EXPECT_FALSE(has(r.out, " * Later ...")) << r.out;

  // The last of the two wins.
  const Outcome going = vornel({"run", "--fail-fast", "--keep-going", "-j", "1", "--step", "A",
                                "false", "--step", "B", "true"});
  EXPECT_TRUE(has(going.out, ": 1 ok, 1 failed\n")) << going.out;
}

TEST(Steps, FailuresSeenTogetherGoByTheOrderGiven) {
  // While vornel is stopped B fails, then A: vornel sees both at once, and
  // the one given first is the first failure.
  Scratch s;
  const auto waitFor = [&](const char* gate, const char* pid, int code) {
    return "echo $$ >" + s.file(pid) + "; while [ ! -e " + s.file(gate) +
           " ]; do sleep 0.01; done; exit " + std::to_string(code);
  };
  Launch l;
  l.args = {"run",    "-j", "2",
            "--step", "A",  waitFor("a", "a.pid", 3),
            "--step", "B",  waitFor("b", "b.pid", 4)};
  int out = -1;
  const pid_t pid = start(l, &out);
  while (s.pid("a.pid") == 0 || s.pid("b.pid") == 0) {
    usleep(10000);
  }
  kill(pid, SIGSTOP);
  for (const char* gate : {"b", "a"}) {
    std::ofstream(s.file(gate)).put('\n');
  }
  EXPECT_TRUE(gone(s.pid("b.pid")));
  EXPECT_TRUE(gone(s.pid("a.pid")));
  kill(pid, SIGCONT);
  const std::string got = readAll(out);
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << "\n" << got;
  EXPECT_TRUE(has(got, ": 0 ok, 2 failed\n [ !! ] A: exit 3\n [ !! ] B: exit 4\n")) << got;
}

TEST(Steps, ASignalEndsEveryStepAndThenVornel) {
  Scratch s;
  Launch l;
  l.args = {"run",
            "--step",
            "A",
            "echo $$ >" + s.file("a") + "; exec sleep 300",
            "--step",
            "B",
            "echo $$ >" + s.file("b") + "; exec sleep 300",
            "--step",
            "C",
            "exec sleep 300",
            "-j",
            "2"};
  int out = -1;
  const pid_t pid = start(l, &out);
  while (s.pid("a") == 0 || s.pid("b") == 0) {
    usleep(10000);
  }
  kill(pid, SIGTERM);
  const std::string got = readAll(out);
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << got;
  EXPECT_TRUE(gone(s.pid("a")));
  EXPECT_TRUE(gone(s.pid("b")));
  EXPECT_TRUE(has(got, " [ !! ] A: SIGTERM")) << got;
  EXPECT_FALSE(has(got, " * C ...")) << "nothing starts after a signal";
  EXPECT_TRUE(has(got, ": 0 ok, 2 cancelled, 1 not run\n")) << got;
}

TEST(Steps, TheStepsFile) {
  // Saved with a byte-order mark, as some editors write UTF-8.
  TempFile good(
      "\xef\xbb\xbf# the build\n"
      "\n"
      "   \t\n"
      "Lint: echo lint\r\n"
      "  Unit tests  :  echo \"a: b\"  \n"
      "Odd: echo name: odd\n"
      "Last: echo last");
  const Outcome r = vornel({"run", "--show=always", "-j", "1", "--steps", good.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              " * Lint ...", "lint", " [ ok ] Lint", " * Unit tests ...", "a: b",
                              " [ ok ] Unit tests", " * Odd ...", "name: odd", " [ ok ] Odd",
                              " * Last ...", "last", " [ ok ] Last", lines(r.out).back()}));
  // From standard input, and after --step ones.
  const std::string fromStdin = "printf 'B: echo b\\n' | '" + std::string(VORNEL_CLI_PATH) +
                                "' run -j1 --step A 'echo a' --steps - --show=always";
  FILE* p = popen(fromStdin.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) {
    out.append(buf, n);
  }
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(out.rfind(" * A ...\na\n [ ok ] A\n * B ...\nb\n [ ok ] B\n * 2 steps in ", 0), 0u)
      << out;

  const struct {
    std::string content;
    std::string err;
  } bad[] = {
      {"A: true\nno colon here\n", ":2: a step is 'TEXT: COMMAND', not 'no colon here'"},
      {"A:true\n", ":1: a step is 'TEXT: COMMAND', not 'A:true'"},
      {"# x\n  : true\n", ":2: a step needs a TEXT before ': ': ': true'"},
      {"A: true\nB:   \n", ":2: a step is 'TEXT: COMMAND', not 'B:'"},
      {std::string("A: tr\0ue\n", 9), ":1: a NUL byte in the line"},
  };
  for (const auto& b : bad) {
    TempFile f(b.content);
    const Outcome e = vornel({"run", "--steps", f.path()});
    EXPECT_EQ(e.status, 2) << b.content;
    EXPECT_EQ(e.out, "") << "no step starts";
    EXPECT_EQ(e.err.rfind("vornel: " + f.path() + b.err, 0), 0u) << e.err;
    EXPECT_EQ(e.err.find('\n'), e.err.size() - 1) << e.err;
  }
  const Outcome unreadable = vornel({"run", "--steps", "/nonexistent/steps"});
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_EQ(unreadable.err,
            "vornel: cannot read steps from /nonexistent/steps: No such file or directory\n");
  // Nothing in it: nothing to do.
  TempFile empty("# nothing yet\n");
  const Outcome none = vornel({"run", "--steps", empty.path()});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
}

// Short of descriptors, vornel runs fewer steps at once rather than fail
// them; only when none runs is a step it cannot start a failure, and the
// summary counts every step either way.
TEST(Steps, ShortOfDescriptorsFewerRunAtOnce) {
  const struct {
    int files;  // RLIMIT_NOFILE
    int status;
    std::string counts;
    bool fewer;  // the note that fewer run at once
  } cases[] = {
      {16, 0, "24 ok", true},
      {6, 126, "0 ok, 24 failed", false},
  };
  for (const auto& c : cases) {
    Scratch s;
    Launch l;
    l.files = c.files;
    l.args = {"run", "-j", "24"};
    for (int k = 0; k < 24; ++k) {
      l.args.insert(l.args.end(),
                    {"--step", "S" + std::to_string(k), "sleep 0.05; echo >>" + s.file("ended")});
    }
    const Outcome r = vornel(l);
    const std::string& out = r.out;
    EXPECT_EQ(r.status, c.status) << out << r.err;
    // Every step that started had ended before vornel returned.
    const std::string ended = s.read("ended");
    EXPECT_EQ(static_cast<int>(std::count(ended.begin(), ended.end(), '\n')),
              c.status == 0 ? 24 : 0);
    const std::vector<std::string> l2 = lines(out);
    int notes = 0;
    for (const std::string& line : l2) {
      notes += line == " * fewer steps run at once: vornel cannot start more (Too many open files)";
    }
    EXPECT_EQ(notes, c.fewer ? 1 : 0) << out;
    bool summary = false;
    for (const std::string& line : l2) {
      summary |=
          line.rfind(" * 24 steps in ", 0) == 0 && line.size() > c.counts.size() + 2 &&
          line.compare(line.size() - c.counts.size() - 2, std::string::npos, ": " + c.counts) == 0;
    }
    EXPECT_TRUE(summary) << out;
    if (c.status != 0) {
      EXPECT_TRUE(has(out, "\n [ !! ] S0: vornel cannot start it: Too many open files\n")) << out;
    }
  }
}

// In a log one heartbeat names every step still running; a step has no
// heartbeat of its own.
TEST(Steps, OneHeartbeatNamesWhatStillRuns) {
  Scratch s;
  Launch l;
  l.args = {"run",
            "--heartbeat=0.1",
            "-j",
            "2",
            "--step",
            "A",
            "until [ -e " + s.file("gate") + " ]; do sleep 0.02; done",
            "--step",
            "B",
            "true"};
  int out = -1;
  const pid_t pid = start(l, &out);
  std::string got;
  char buf[256];
  while (!has(got, " * still running: A (")) {
    const ssize_t k = read(out, buf, sizeof buf);
    ASSERT_GT(k, 0) << got;
    got.append(buf, static_cast<std::size_t>(k));
  }
  std::ofstream(s.file("gate")).put('\n');
  got += readAll(out);
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
  const std::regex allowed(
      " \\* A \\.\\.\\.| \\* B \\.\\.\\.| \\[ ok \\] B| \\* still running: A \\([0-9.ms]+\\)|"
      " \\[ ok \\] A( \\([0-9.ms]+\\))?| \\* 2 steps in [0-9.ms]+: 2 ok");
  for (const std::string& line : lines(got)) {
    EXPECT_TRUE(std::regex_match(line, allowed)) << "'" << line << "' in\n" << got;
  }
}

TEST(Steps, WhatIsShownAndWhen) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> out;
    int status;
  } cases[] = {
      // --show=fail, the default: a successful step's output never shown.
      {{"run", "-j", "1", "--step", "A", "echo secret", "--step", "B", "echo shown; exit 1"},
       {" * A ...", " [ ok ] A", " * B ...", "shown", " [ !! ] B: exit 1",
        " * 2 steps in 0.0s: 1 ok, 1 failed", " [ !! ] B: exit 1"},
       1},
      {{"run", "-j", "64", "--show=never", "--step", "A", "echo secret; exit 3", "--step", "B",
        "true"},
       {" * A ...", " * B ...", " [ !! ] A: exit 3", " [ ok ] B",
        " * 2 steps in 0.0s: 1 ok, 1 failed", " [ !! ] A: exit 3"},
       3},
  };
  for (const auto& c : cases) {
    const Outcome r = vornel(c.args);
    std::vector<std::string> got = lines(r.out);
    for (std::string& line : got) {
      // (Any time: a loaded machine is slow.)
      line = std::regex_replace(line, std::regex("^ \\* 2 steps in [0-9.ms]+:"),
                                " * 2 steps in 0.0s:");
    }
    if (c.status == 3) {
      std::sort(got.begin(), got.begin() + 4);  // the two run at once
      std::vector<std::string> want = c.out;
      std::sort(want.begin(), want.begin() + 4);
      EXPECT_EQ(got, want) << r.out;
    } else {
      EXPECT_EQ(got, c.out) << r.out;
    }
    EXPECT_EQ(r.status, c.status) << r.out;
  }
}

// A signal after a step failed is what vornel dies of, not the status.
TEST(Steps, ASignalAfterAFailureIsWhatVornelDiesOf) {
  Scratch s;
  Launch l;
  l.args = {"run",    "-j",   "2",
            "--step", "Bad",  "exit 2",
            "--step", "Slow", "echo $$ >" + s.file("pid") + "; exec sleep 300"};
  int out = -1;
  const pid_t pid = start(l, &out);
  std::string got;
  char buf[256];
  while (!has(got, " [ !! ] Bad: exit 2\n")) {
    const ssize_t k = read(out, buf, sizeof buf);
    ASSERT_GT(k, 0) << got;
    got.append(buf, static_cast<std::size_t>(k));
  }
  while (s.pid("pid") == 0) {
    usleep(10000);
  }
  kill(pid, SIGTERM);
  got += readAll(out);
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << got;
  EXPECT_TRUE(gone(s.pid("pid")));
}

TEST(Steps, TheStepSummaryGrowsRunByRun) {
  TempFile summary;
  for (int run = 0; run < 2; ++run) {
    vornel({"run", "--step", "A", "true", "--step", "B", "true"},
           {"GITHUB_STEP_SUMMARY=" + summary.path()});
  }
  const std::vector<std::string> table = lines(summary.read());
  ASSERT_EQ(table.size(), 10u) << summary.read();
  EXPECT_EQ(table[0], "");
  EXPECT_EQ(table[5], "");
  EXPECT_EQ(table[6], "| Step | Result | Time |");
}

// The kept output's file is vornel's alone: a step started after it was
// made does not find it among its descriptors.
TEST(Steps, NoStepSeesAnothersKeptFile) {
  Scratch s;
  const Outcome r = vornel(
      {"run", "-j", "2", "--step", "Big",
       "head -c 6000000 /dev/zero; touch " + s.file("written") + "; until [ -e " + s.file("gate") +
           " ]; do sleep 0.02; done; exit 1",
       "--step", "Wait", "until [ -e " + s.file("written") + " ]; do sleep 0.02; done", "--step",
       "Look", "ls -l /proc/$$/fd >" + s.file("fds") + "; touch " + s.file("gate")});
  EXPECT_EQ(r.status, 1);
  const std::string fds = s.read("fds");
  EXPECT_FALSE(fds.empty());
  EXPECT_EQ(fds.find("(deleted)"), std::string::npos) << fds;
}

// A failing step runs again, up to --retries more times; each failed
// attempt says so, the last attempt's end is the step's.
TEST(Steps, RetriesRunAFailingStepAgain) {
  const auto counted = [](const Scratch& s, const std::string& then) {
    return "n=$(cat " + s.file("n") + " 2>/dev/null || echo 0); n=$((n+1)); echo $n >" +
           s.file("n") + "; echo \"try $n\"; " + then;
  };
  const struct {
    std::string retries;
    std::string then;  // after counting the attempt, $n
    int status;
    std::vector<std::string> out;  // without the summary's time
  } cases[] = {
      {"--retries=2",
       "[ $n -ge 3 ]",
       0,
       {" * Flaky ...", "try 1", " [ !! ] Flaky: exit 1 (attempt 1 of 3)", " * Flaky ...", "try 2",
        " [ !! ] Flaky: exit 1 (attempt 2 of 3)", " * Flaky ...", " [ ok ] Flaky",
        " * 2 steps: 2 ok (1 after 3 attempts)"}},
      {"--retries=1",
       "exit $n",
       2,
       {" * Flaky ...", "try 1", " [ !! ] Flaky: exit 1 (attempt 1 of 2)", " * Flaky ...", "try 2",
        " [ !! ] Flaky: exit 2", " * 2 steps: 1 ok, 1 failed", " [ !! ] Flaky: exit 2"}},
      {"--retries=0",
       "exit $n",
       1,
       {" * Flaky ...", "try 1", " [ !! ] Flaky: exit 1", " * 2 steps: 1 ok, 1 failed",
        " [ !! ] Flaky: exit 1"}},
  };
  for (const auto& c : cases) {
    Scratch s;
    const Outcome r = vornel({"run", "-j", "1", c.retries, "--step", "Flaky", counted(s, c.then),
                              "--step", "Other", "true"});
    EXPECT_EQ(r.status, c.status) << r.out;
    std::vector<std::string> got;
    for (const std::string& line : lines(r.out)) {
      if (line.find("Other") == std::string::npos) {
        got.push_back(std::regex_replace(line, std::regex(" in [0-9.ms]+:"), ":"));
      }
    }
    EXPECT_EQ(got, c.out) << r.out;
  }
  // A timeout is retried, each attempt with its own.
  const Outcome slow =
      vornel({"run", "--retries=1", "--timeout=0.1", "--kill-after=0", "T", "--", "sleep", "300"});
  EXPECT_EQ(slow.status, 124);
  EXPECT_EQ(lines(slow.out), (std::vector<std::string>{
                                 " * T ...", " [ !! ] T: timed out after 0.1s (attempt 1 of 2)",
                                 " * T ...", " [ !! ] T: timed out after 0.1s"}))
      << slow.out;
  // A step cancelled by --fail-fast is not.
  Scratch s;
  const Outcome cancelled =
      vornel({"run", "--retries=3", "--fail-fast", "--kill-after=0", "-j", "2", "--step", "Slow",
              "echo $$ >>" + s.file("slow") + "; exec sleep 300", "--step", "Bad",
              "until [ -s " + s.file("slow") + " ]; do sleep 0.01; done; exit 1"});
  EXPECT_EQ(cancelled.status, 1) << cancelled.out;
  EXPECT_EQ(lines(s.read("slow")).size(), 1u) << "the cancelled step ran again";
}

// The summary with retries: the note beside the ok count it is about, the
// time as the end lines give it.
TEST(Steps, TheSummarySaysWhatItMeans) {
  Scratch s;
  const Outcome r = vornel({"run", "-j", "1", "--retries=1", "--step", "Flaky",
                            "test -e " + s.file("n") + " || { touch " + s.file("n") + "; exit 1; }",
                            "--step", "Bad", "exit 3"});
  const std::vector<std::string> all = lines(r.out);
  ASSERT_GE(all.size(), 2u) << r.out;
  EXPECT_TRUE(std::regex_match(
      all[all.size() - 2],
      std::regex(R"( \* 2 steps in [0-9]+\.[0-9]s: 1 ok \(after 2 attempts\), 1 failed)")))
      << r.out;
}

// The JUnit report, read by a real XML parser: a passing, a failing, a
// cancelled and a step not run, with output no XML may hold as it is.
TEST(Steps, AJUnitReportAnyParserReads) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xmllint is not installed";
  }
  Scratch s;
  const std::string report = s.file("report.xml");
  const Outcome r = vornel({"run", "--junit=" + report, "--fail-fast", "-j", "2", "--step", "Build",
                            "echo ok", "--step", "Test <1> & \"q\"\r\n:",
                            // Fails once Build has passed and Slow runs in its slot.
                            "until [ -s " + s.file("slow") +
                                " ]; do sleep 0.01; done; printf 'a\\001b\\377 ]]> \\357\\277\\276 "
                                "\\r\\nend\\n'; exit 2",
                            "--step", "Slow", "echo $$ >" + s.file("slow") + "; exec sleep 300",
                            "--step", "Later", "true"});
  EXPECT_EQ(r.status, 2) << r.out;
  const auto xpath = [&](const std::string& q) {
    std::string v = shellOut("xmllint --xpath '" + q + "' " + report + " 2>&1");
    if (!v.empty() && v.back() == '\n') {
      v.pop_back();  // as newer xmllint ends what it prints
    }
    return v;
  };
  ASSERT_EQ(shellOut("xmllint --noout " + report + " 2>&1"), "") << s.read("report.xml");
  EXPECT_EQ(xpath("string(/testsuite/@tests)"), "4");
  EXPECT_EQ(xpath("string(/testsuite/@failures)"), "1");
  EXPECT_EQ(xpath("string(/testsuite/@skipped)"), "2");
  EXPECT_EQ(xpath("count(//testcase[1]/*)"), "0");
  // The text as vornel shows it: controls visible, LF as it is.
  EXPECT_EQ(xpath("string(//testcase[2]/@name)"), "Test <1> & \"q\"^M\n:");
  EXPECT_EQ(xpath("string(//testcase[2]/failure/@message)"), "exit 2");
  // The reason opens the body, which GitLab shows alone.
  EXPECT_EQ(xpath("string(//testcase[2]/failure)"), "exit 2\nab\xef\xbf\xbd ]]>  \r\nend\n");
  EXPECT_EQ(xpath("string(//testcase[3]/skipped/@message)"), "cancelled");
  EXPECT_EQ(xpath("string(//testcase[4]/skipped/@message)"), "not run");

  // A report that cannot be written is bad usage, found before any step
  // starts: one line, exit 2.
  const struct {
    std::string path;
    std::string why;
  } nowhere[] = {{"/nonexistent/report.xml", "No such file or directory"},
                 {s.file(""), "Is a directory"}};
  for (const auto& c : nowhere) {
    const Outcome bad = vornel({"run", "--junit=" + c.path, "--step", "A", "touch " + s.file("ran"),
                                "--step", "B", "true"});
    EXPECT_EQ(bad.status, 2) << c.path;
    EXPECT_EQ(bad.err, "vornel: cannot write the JUnit report to " + c.path + ": " + c.why + "\n");
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(access(s.file("ran").c_str(), F_OK), 0) << "a step ran";
  }
  const Outcome single =
      vornel({"run", "--junit=/nonexistent/r.xml", "T", "--", "touch", s.file("ran")});
  EXPECT_EQ(single.status, 2);
  EXPECT_NE(access(s.file("ran").c_str(), F_OK), 0) << "the single form ran";
}

// Each runner's own log conventions, by its own variable: a success's
// output folded, a failure's in the open and listed where the runner lists
// it, the text escaped as the runner reads it back.
TEST(Steps, EachRunnersLog) {
  const std::string text = "T %;]::x";
  const struct {
    std::string env;
    std::vector<std::string> out;  // GitLab's times as N
  } cases[] = {
      {"GITHUB_ACTIONS=true",
       {" * T %;]::x ...", "::group::T %25;]::x", "built", "::endgroup::", " [ ok ] T %;]::x",
        " * Bad ...", "boom", " [ !! ] Bad: exit 2", "::error title=Bad::exit 2"}},
      {"GITLAB_CI=true",
       {" * T %;]::x ...", "\033[0Ksection_start:N:step_1_t-x[collapsed=true]\r\033[0KT %;]::x",
        "built", "\033[0Ksection_end:N:step_1_t-x\r\033[0K", " [ ok ] T %;]::x", " * Bad ...",
        "boom", " [ !! ] Bad: exit 2"}},
      {"TF_BUILD=True",
       {" * T %;]::x ...", "##[group]T %;]::x", "built", "##[endgroup]", " [ ok ] T %;]::x",
        " * Bad ...", "boom", " [ !! ] Bad: exit 2", "##vso[task.logissue type=error]Bad: exit 2"}},
      {"BUILDKITE=true",
       {" * T %;]::x ...", "--- T %;]::x", "built", " [ ok ] T %;]::x", " * Bad ...",
        "+++ Bad: exit 2", "boom", " [ !! ] Bad: exit 2", "+++ Summary"}},
  };
  for (const auto& c : cases) {
    const Outcome r = vornel({"run", "--show=always", "-j", "1", "--step", text, "echo built",
                              "--step", "Bad", "echo boom; exit 2"},
                             {c.env, "NO_COLOR=1"});
    EXPECT_EQ(r.status, 2) << c.env;
    std::vector<std::string> got;
    for (const std::string& line : lines(r.out)) {
      if (line.rfind(" * 2 steps in", 0) == 0) {
        break;  // the summary, the same everywhere
      }
      got.push_back(
          std::regex_replace(line, std::regex("section_(start|end):[0-9]+:"), "section_$1:N:"));
    }
    EXPECT_EQ(got, c.out) << c.env << "\n" << r.out;
  }
  // Azure's escapes in the listed issue; the one line a TEXT may take.
  const Outcome azure =
      vornel({"run", "--step", "a%b;c]d\r\ne", "exit 1"}, {"TF_BUILD=True", "NO_COLOR=1"});
  EXPECT_TRUE(has(azure.out, "\n##vso[task.logissue type=error]a%AZP25b%3Bc%5Dd  e: exit 1\n"))
      << azure.out;
  // The first runner that applies wins; none on a terminal, none without.
  const Outcome both =
      vornel({"run", "--step", "A", "exit 1"}, {"GITLAB_CI=true", "TF_BUILD=True", "NO_COLOR=1"});
  EXPECT_FALSE(has(both.out, "##vso")) << both.out;
  const Outcome off = vornel({"run", "--step", "A", "exit 1"}, {"TF_BUILD=true", "NO_COLOR=1"});
  EXPECT_FALSE(has(off.out, "##vso")) << "Azure sets True, with a capital";
  // A Buildkite summary has a group of its own; a failure streamed in a
  // collapsed group is expanded after the fact.
  const Outcome bk = vornel({"run", "--show=always", "T", "--", "sh", "-c", "echo out; exit 3"},
                            {"BUILDKITE=true", "NO_COLOR=1"});
  EXPECT_EQ(lines(bk.out),
            (std::vector<std::string>{"--- T", " * T ...", "out", " [ !! ] T: exit 3", "^^^ +++"}))
      << bk.out;
  const Outcome sum = vornel({"run", "--step", "A", "true", "--step", "B", "true"},
                             {"BUILDKITE=true", "NO_COLOR=1"});
  EXPECT_TRUE(has(sum.out, "\n+++ Summary\n * 2 steps in ")) << sum.out;
}

// CI logs show colour: each runner gets it with no terminal, unless the
// environment or the command line says no; the runner's own lines never
// start with a colour escape.
TEST(Steps, ColourInEveryCIsLog) {
  const struct {
    std::vector<std::string> env;
    std::vector<std::string> options;
    bool colour;
  } cases[] = {
      {{"GITHUB_ACTIONS=true"}, {}, true},
      {{"GITLAB_CI=true"}, {}, true},
      {{"TF_BUILD=True"}, {}, true},
      {{"BUILDKITE=true"}, {}, true},
      {{"BUILDKITE=true", "NO_COLOR=1"}, {}, false},
      {{"TF_BUILD=True", "FORCE_COLOR=0"}, {}, false},
      {{"GITLAB_CI=true"}, {"--color=never"}, false},
      {{"GITHUB_ACTIONS=true"}, {"--no-color"}, false},
      {{"GITHUB_ACTIONS=true", "TERM=dumb"}, {}, false},
      {{"GITHUB_ACTIONS=true", "TERM=dumb-emacs"}, {}, true},
      {{}, {}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"run", "--show=always", "-j", "1", "--step", "A", "echo a", "--step",
                             "B", "exit 1"});
    const Outcome r = vornel(args, c.env);
    const std::string label = c.env.empty() ? "no runner" : c.env.front();
    EXPECT_EQ(std::regex_search(r.out, std::regex("\033\\[[0-9;]*m")), c.colour) << label << "\n"
                                                                                 << r.out;
    for (const std::string& line : lines(r.out)) {
      for (const char* protocol : {"::", "##", "---", "+++", "^^^"}) {
        if (line.find(protocol) != std::string::npos) {
          EXPECT_FALSE(std::regex_search(line, std::regex("\033\\[[0-9;]*m")))
              << label << ": " << line;
        }
      }
    }
  }
}

// --keep-order: the steps end in reverse order, each once the one after
// it has gone, and the blocks still come in the order given.
TEST(Steps, KeepOrderWritesBlocksInTheOrderGiven) {
  for (const bool keep : {true, false}) {
    Scratch s;
    const auto after = [&](const char* me, const char* other) {
      return "echo $$ >" + s.file(me) + "; until [ -s " + s.file(other) +
             " ]; do sleep 0.01; done; while kill -0 $(cat " + s.file(other) +
             ") 2>/dev/null; do sleep 0.01; done; echo " + me;
    };
    std::vector<std::string> args = {"run",
                                     "--show=always",
                                     "-j",
                                     "3",
                                     "--step",
                                     "A",
                                     after("a", "b"),
                                     "--step",
                                     "B",
                                     after("b", "c"),
                                     "--step",
                                     "C",
                                     "echo $$ >" + s.file("c") + "; echo c"};
    if (keep) {
      args.insert(args.begin() + 1, "--keep-order");
    }
    const Outcome r = vornel(args);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> blocks;
    for (const std::string& line : lines(r.out)) {
      if (line.rfind(" * ", 0) != 0) {
        blocks.push_back(line);  // the output and end lines; not the begin lines nor the summary
      }
    }
    const std::vector<std::string> given = {"a", " [ ok ] A", "b", " [ ok ] B", "c", " [ ok ] C"};
    const std::vector<std::string> ended = {"c", " [ ok ] C", "b", " [ ok ] B", "a", " [ ok ] A"};
    EXPECT_EQ(blocks, keep ? given : ended) << r.out;
  }
}

// Cases a fault once slipped through: what each pins down is in its
// comment.
TEST(Steps, PromisesTheSuiteOnceMissed) {
  // --keep-order with steps that had not started when the first ended:
  // every end line still comes.
  const Outcome ordered = vornel({"run", "--keep-order", "-j", "1", "--step", "A", "true", "--step",
                                  "B", "true", "--step", "C", "true"});
  EXPECT_EQ(ordered.status, 0);
  std::vector<std::string> ends;
  for (const std::string& l : lines(ordered.out)) {
    if (l.rfind(" [ ok ] ", 0) == 0) {
      ends.push_back(l);
    }
  }
  EXPECT_EQ(ends, (std::vector<std::string>{" [ ok ] A", " [ ok ] B", " [ ok ] C"})) << ordered.out;

  // A retry's --timeout counts from that attempt's start: two attempts of
  // 1.2 s each under a timeout of 2 s, the second passing.
  Scratch s;
  const Outcome retried = vornel(
      {"run", "--retries=1", "--timeout=2", "--kill-after=0", "T", "--", "sh", "-c",
       "sleep 1.2; test -e " + s.file("once") + " || { touch " + s.file("once") + "; exit 1; }"});
  EXPECT_EQ(retried.status, 0) << retried.out;
  EXPECT_EQ(lines(retried.out).back().rfind(" [ ok ] T (", 0), 0u) << retried.out;

  // A step --fail-fast cancels gets the --kill-after grace: its TERM trap
  // runs and says so.
  const Outcome cancelled =
      vornel({"run", "--fail-fast", "--kill-after=30", "--show=always", "-j", "2", "--step", "Trap",
              "trap 'echo trapped; exit 3' TERM; touch " + s.file("ready") +
                  "; while :; do sleep 0.05; done",
              "--step", "Bad", waitsFor(s.file("ready")) + "; exit 1"});
  EXPECT_EQ(cancelled.status, 1) << cancelled.out;
  EXPECT_TRUE(has(cancelled.out, "trapped\n")) << cancelled.out;

  // A heartbeat is written once when due, not on every turn of the loop:
  // at most one a half second while two steps are silent for 1.5 s.
  const Outcome beats = vornel({"run", "--heartbeat=0.5", "-j", "2", "--step", "A", "sleep 1.5",
                                "--step", "B", "sleep 1.5"});
  std::size_t heartbeats = 0;
  for (const std::string& l : lines(beats.out)) {
    heartbeats += l.find("still running") != std::string::npos ? 1 : 0;
  }
  EXPECT_GE(heartbeats, 1u) << beats.out;
  EXPECT_LE(heartbeats, 4u) << beats.out;
}

// On a terminal a failure's block is text: its title, screen clearing and
// cursor moves taken out, its colours and its words kept; in a log it is
// as the command wrote it.
TEST(Steps, AFailuresBlockOnATerminalIsText) {
  const std::string noisy =
      "printf '\\033]2;retitled\\007\\033[2J\\033[Hstart 10%%\\rstart "
      "100%%\\n\\033[31mred\\033[0m\\n'; "
      "exit 1";
  vtest::Pty pty(80);
  vornel({"run", "-j", "2", "--step", "Noisy", noisy, "--step", "Quiet", "true"}, {"TERM=xterm"},
         pty.slave());
  const std::string shown = pty.take();
  for (const char* gone : {"\033]2;", "retitled", "\033[2J", "\033[H", "start 10%"}) {
    EXPECT_EQ(shown.find(gone), std::string::npos) << gone << "\n" << shown;
  }
  EXPECT_NE(shown.find("   start 100%\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("   \033[31mred\033[0m\n"), std::string::npos) << shown;
  const Outcome log =
      vornel({"run", "-j", "2", "--step", "Noisy", noisy, "--step", "Quiet", "true"});
  EXPECT_TRUE(has(log.out, "\033]2;retitled\007\033[2J\033[Hstart 10%\rstart 100%\n")) << log.out;
}

TEST(Steps, BadOptionsAreOneLineAndRunNothing) {
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"run", "-j", "0", "--step", "A", "true"},
           {"run", "-j"},
           {"run", "--jobs=65", "--step", "A", "true"},
           {"run", "-j", "99999999999999999999999", "--step", "A", "true"},
           {"run", "-jx", "--step", "A", "true"},
           {"run", "--step", "A"},
           {"run", "--step", "A", "touch /tmp/vornel-should-not-be", "--", "true"},
           {"run", "--step", "A", "touch /tmp/vornel-should-not-be", "extra"},
       }) {
    const Outcome r = vornel(args);
    EXPECT_EQ(r.status, 2) << words(args);
    EXPECT_EQ(r.out, "") << words(args);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  EXPECT_NE(access("/tmp/vornel-should-not-be", F_OK), 0);
  // An option that takes a value, given none, says what it takes.
  const struct {
    const char* option;
    const char* err;
  } missing[] = {
      {"--steps", "vornel: --steps needs a FILE (see 'vornel --help')\n"},
      {"--timeout", "vornel: --timeout needs a DURATION (see 'vornel --help')\n"},
      {"--show", "vornel: --show needs fail, always or never (see 'vornel --help')\n"},
  };
  for (const auto& m : missing) {
    const Outcome r = vornel({"run", m.option});
    EXPECT_EQ(r.status, 2) << m.option;
    EXPECT_EQ(r.err, m.err);
  }
}

TEST(Steps, WhatEachStepGetsAndLeaves) {
  // Input is /dev/null: a step that reads finishes at once, though
  // vornel's own input is a pipe that stays open and empty.
  int quiet[2];
  ASSERT_EQ(pipe(quiet), 0);
  Launch in;
  in.args = {"run", "--show=always", "--timeout=5", "--step", "A", "cat; echo read", "--step",
             "B",   "true"};
  in.stdinFd = quiet[0];
  const Outcome input = vornel(in);
  close(quiet[0]);
  close(quiet[1]);
  EXPECT_EQ(input.status, 0);
  EXPECT_TRUE(has(input.out, "read\n [ ok ] A")) << input.out;

  // A single --step is drawn as the single form.
  const Outcome single = vornel({"run", "--step", "Only", "exit 3"});
  EXPECT_EQ(single.status, 3);
  EXPECT_EQ(single.out, " * Only ...\n [ !! ] Only: exit 3\n");

  // What a step leaves running holds its pipe: vornel does not wait for
  // it, and what it writes later still comes.
  // The late line waits for a gate opened only once vornel has returned.
  Scratch late;
  Launch l;
  l.args = {"run",
            "--show=always",
            "--step",
            "A",
            "(" + waitsFor(late.file("returned")) + "; echo late) & echo now",
            "--step",
            "B",
            "true"};
  int out = -1;
  const pid_t pid = start(l, &out);
  const int status = ends(pid);
  EXPECT_NE(status, -1) << "vornel waited for what the step left";
  std::ofstream(late.file("returned")).close();
  const std::string left = readAll(out);
  close(out);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(has(left, "now\n [ ok ] A")) << left;
  EXPECT_TRUE(has(left, "late\n")) << left;

  // Every step still running is named by the heartbeat.
  const Outcome beat =
      vornel({"run", "--heartbeat=0.5", "--step", "A", "sleep 1.2", "--step", "B", "sleep 1.2"});
  EXPECT_TRUE(has(beat.out, " * still running: A (")) << beat.out;
  EXPECT_TRUE(has(beat.out, "), B (")) << beat.out;
}

TEST(Steps, WhatCIReads) {
  TempFile summary;
  const Outcome r =
      vornel({"run", "--show=always", "-j", "1", "--step", "Build: a, b", "echo built", "--step",
              "Test 100%", "echo failing; exit 2"},
             {"GITHUB_ACTIONS=true", "NO_COLOR=1", "GITHUB_STEP_SUMMARY=" + summary.path()});
  EXPECT_EQ(r.status, 2);
  // Folded when it succeeded; in the open, and listed, when it failed.
  EXPECT_TRUE(has(r.out, "::group::Build: a, b\nbuilt\n::endgroup::\n [ ok ] Build: a, b\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "failing\n [ !! ] Test 100%: exit 2\n::error title=Test 100%25::exit 2\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "::group::Test")) << r.out;

  TempFile title;
  const Outcome t =
      vornel({"run", "--step", "a:b,c", "false", "--step", "x", "true"},
             {"GITHUB_ACTIONS=true", "NO_COLOR=1", "GITHUB_STEP_SUMMARY=" + title.path()});
  EXPECT_TRUE(has(t.out, "::error title=a%3Ab%2Cc::exit 1\n")) << t.out;

  // One table an invocation, its text escaped for Markdown.
  const std::vector<std::string> table = lines(summary.read());
  ASSERT_EQ(table.size(), 5u) << summary.read();
  EXPECT_EQ(table[0], "");
  EXPECT_EQ(table[1], "| Step | Result | Time |");
  EXPECT_EQ(table[3].rfind("| Build: a, b | ok | 0.", 0), 0u) << table[3];
  EXPECT_EQ(table[4].rfind("| Test 100% | exit 2 | 0.", 0), 0u) << table[4];
  TempFile md;
  vornel({"--raw", "run", "--step", "a|b\\c<d>&e`f", "true", "--fail-fast", "--step", "n", "false",
          "--step", "later", "true", "-j", "1"},
         {"GITHUB_STEP_SUMMARY=" + md.path()});
  const std::vector<std::string> rows = lines(md.read());
  ASSERT_EQ(rows.size(), 6u) << md.read();
  EXPECT_EQ(rows[3].rfind("| a\\|b\\\\c&lt;d>&amp;e\\`f | ok | 0.", 0), 0u) << rows[3];
  EXPECT_EQ(rows[4].rfind("| n | exit 1 | 0.", 0), 0u) << rows[4];
  EXPECT_EQ(rows[5], "| later | not run |  |");

  // A summary that cannot be written says so, and changes no status.
  const Outcome nowhere = vornel({"run", "--step", "A", "true", "--step", "B", "true"},
                                 {"GITHUB_STEP_SUMMARY=/nonexistent/summary.md"});
  EXPECT_EQ(nowhere.status, 0);
  EXPECT_EQ(nowhere.err,
            "vornel: cannot write the step summary to /nonexistent/summary.md: No such file or "
            "directory\n");
  const Outcome one =
      vornel({"run", "T", "--", "true"}, {"GITHUB_STEP_SUMMARY=/nonexistent/summary.md"});
  EXPECT_EQ(one.status, 0);
  EXPECT_TRUE(has(one.err, "cannot write the step summary")) << "a single step too";
}

}  // namespace
