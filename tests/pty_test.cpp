// run --pty: each step writes to a pseudo-terminal of its own, of the
// size a terminal would have, that vornel reads; the log gets each line as
// the terminal showed it in the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "command.hpp"
#include "support.hpp"

namespace {

using vtest::Outcome;
using vtest::Scratch;

bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

TEST(Pty, AStepSeesATerminalOfTheSizeATerminalWouldHave) {
  const std::string probe =
      "[ -t 1 ] && echo out-is-a-terminal; [ -t 2 ] && echo err-is-a-terminal; stty size <&1; "
      "printf 'one\\ntwo\\n'";
  struct Case {
    std::vector<std::string> env;
    const char* size;
  } cases[] = {
      {{}, "24 80"},
      {{"COLUMNS=123", "LINES=45"}, "45 123"},
      {{"COLUMNS=0", "LINES=45"}, "24 80"},
  };
  for (const Case& c : cases) {
    const Outcome o =
        vtest::vornel({"run", "--pty", "--show=always", "T", "--", "sh", "-c", probe}, c.env);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    // No output processing: a newline reaches vornel as the step wrote it.
    EXPECT_EQ(o.out, std::string(" * T ...\nout-is-a-terminal\nerr-is-a-terminal\n") + c.size +
                         "\none\ntwo\n [ ok ] T\n");
  }
  const Outcome piped =
      vtest::vornel({"run", "--show=always", "T", "--", "sh", "-c", "[ -t 1 ] || echo a-pipe"});
  EXPECT_EQ(piped.out, " * T ...\na-pipe\n [ ok ] T\n");
}

TEST(Pty, ALogGetsEachLineAsTheTerminalShowedIt) {
  const Scratch s;
  const std::string noisy =
      "printf 'get 10%%\\rget 55%%\\rget "
      "100%%\\n\\033[31mred\\033[0m\\n\\033]2;title\\007done\\n'; "
      "exit 1";
  const Outcome log = vtest::vornel(
      {"run", "--pty", "--junit=" + s.file("r.xml"), "T", "--", "sh", "-c", noisy}, {"NO_COLOR=1"});
  EXPECT_EQ(log.status, 1);
  EXPECT_EQ(log.out, " * T ...\nget 100%\nred\ndone\n [ !! ] T: exit 1\n");
  EXPECT_FALSE(has(log.out, "get 10%")) << log.out;
  EXPECT_FALSE(has(log.out, "\033")) << log.out;
  std::ifstream f(s.file("r.xml"));
  const std::string xml((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(has(xml, "exit 1\nget 100%\nred\ndone\n</failure>")) << xml;
  EXPECT_FALSE(has(xml, "[31m")) << xml;
  // Where the log takes colour, the colours stay; the rest still goes.
  const Outcome coloured =
      vtest::vornel({"run", "--pty", "T", "--", "sh", "-c", noisy}, {"FORCE_COLOR=1"});
  EXPECT_TRUE(has(coloured.out, "get 100%\n\033[31mred\033[0m\ndone\n")) << coloured.out;
  EXPECT_FALSE(has(coloured.out, "\033]2;")) << coloured.out;
  // Without --pty a log keeps the bytes as they came.
  const Outcome raw = vtest::vornel({"run", "T", "--", "sh", "-c", noisy}, {"NO_COLOR=1"});
  EXPECT_TRUE(has(raw.out, "get 10%\rget 55%\rget 100%\n")) << raw.out;
  // On a runner whose commands the replay leaves out, the lines left are
  // still as the terminal showed them.
  const Outcome azure = vtest::vornel(
      {"run", "--pty", "T", "--", "sh", "-c",
       "echo '##vso[task.setvariable variable=v]1'; printf 'get 10%%\\rget 100%%\\n'; exit 1"},
      {"TF_BUILD=True", "NO_COLOR=1"});
  EXPECT_TRUE(has(azure.out, "\nget 100%\n")) << azure.out;
  EXPECT_FALSE(has(azure.out, "get 10%")) << azure.out;
}

// A program that colours only a terminal: ls --color=auto, whose colours
// stay in a failure's block on a terminal and go in a NO_COLOR log; 200
// progress updates of one line are one line in a log.
TEST(Pty, ColoursWhereATerminalShowsThemAndProgressAsOneLine) {
  const Scratch s;
  const std::string ls =
      "cd " + s.file("") +
      " && mkdir -p adir && LS_COLORS='di=01;34' ls --color=auto -d adir; exit 1";
  vtest::Pty pty(80);
  vtest::vornel({"run", "--pty", "-j", "2", "--step", "List", ls, "--step", "Other", "true"},
                {"TERM=xterm"}, pty.slave());
  const std::string onTerminal = pty.take();
  EXPECT_TRUE(has(onTerminal, "\033[01;34madir\033[0m")) << onTerminal;
  const Outcome log = vtest::vornel({"run", "--pty", "T", "--", "sh", "-c", ls}, {"NO_COLOR=1"});
  EXPECT_EQ(log.out, " * T ...\nadir\n [ !! ] T: exit 1\n");
  const Outcome bar = vtest::vornel(
      {"run", "--pty", "T", "--", "sh", "-c",
       "i=0; while [ $i -lt 200 ]; do printf 'step %d of 200\\r' $i; i=$((i+1)); done; "
       "printf 'step 200 of 200\\n'; exit 1"},
      {"NO_COLOR=1"});
  EXPECT_EQ(bar.out, " * T ...\nstep 200 of 200\n [ !! ] T: exit 1\n");
}

TEST(Pty, AResizeReachesTheStep) {
  const Scratch s;
  vtest::Pty pty(80, 24);
  vtest::Launch l;
  l.args = {"run",
            "--pty",
            "--show=always",
            "T",
            "--",
            "sh",
            "-c",
            "stty size <&1; trap 'stty size <&1; touch " + s.file("resized") + "' WINCH; touch " +
                s.file("ready") + "; " + vtest::waitsFor(s.file("done"))};
  l.env = {"TERM=xterm"};
  l.stdoutFd = pty.slave();
  const pid_t pid = vtest::start(l, nullptr);
  ASSERT_TRUE(vtest::gate(s.file("ready")));
  pty.resize(100, 30);
  kill(pid, SIGWINCH);  // vornel's terminal is not its controlling one here
  EXPECT_TRUE(vtest::gate(s.file("resized")));
  std::ofstream(s.file("done")).close();
  const int status = vtest::ends(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string shown = pty.take();
  EXPECT_TRUE(has(shown, "24 80")) << shown;
  EXPECT_TRUE(has(shown, "30 100")) << shown;
}

TEST(Pty, TheJobModelHoldsAsOnAPipe) {
  // A timeout ends the group; late output after the command exits still
  // comes; a step's status is its own.
  const Outcome slow =
      vtest::vornel({"run", "--pty", "--timeout=0.2", "--kill-after=0", "T", "--", "sleep", "30"});
  EXPECT_EQ(slow.status, 124);
  const Outcome failing = vtest::vornel({"run", "--pty", "T", "--", "sh", "-c", "exit 7"});
  EXPECT_EQ(failing.status, 7);
  const Outcome many = vtest::vornel({"run", "--pty", "-j", "3", "--step", "A", "echo a", "--step",
                                      "B", "exit 2", "--step", "C", "echo c"});
  EXPECT_EQ(many.status, 2);
  EXPECT_TRUE(has(many.out, " * 3 steps in")) << many.out;
}

TEST(Pty, NoDescriptorIsLeftAndLateOutputStillComes) {
  // The descriptors vornel holds when its first step runs and when its
  // last does, 40 steps later, one at a time; not counting the step's own
  // terminal, which vornel may not have closed yet when the step looks.
  const std::string count =
      "me=$(readlink /proc/$$/fd/1); for f in /proc/$PPID/fd/*; do "
      "[ \"$(readlink $f)\" = \"$me\" ] || echo; done | wc -l";
  std::vector<std::string> args = {"run", "--pty",  "--show=always", "-j",
                                   "1",   "--step", "First",         count};
  for (int i = 0; i < 40; ++i) {
    args.insert(args.end(), {"--step", "S" + std::to_string(i), "true"});
  }
  args.insert(args.end(), {"--step", "Last", count});
  const Outcome o = vtest::vornel(args);
  EXPECT_EQ(o.status, 0) << o.out;
  std::vector<std::string> counts;
  for (const std::string& l : vtest::lines(o.out)) {
    if (!l.empty() && l.find_first_not_of("0123456789 ") == std::string::npos) {
      counts.push_back(l);
    }
  }
  ASSERT_EQ(counts.size(), 2u) << o.out;
  // No more at the last than at the first: one a step left open would make
  // 40 more. (At the first, one of vornel's own may not be closed yet.)
  EXPECT_LE(std::stoi(counts[1]), std::stoi(counts[0])) << "descriptors left behind";

  // What a step leaves behind writes after vornel has returned, through
  // the same pseudo-terminal.
  const Scratch s;
  vtest::Launch l;
  l.args = {"run",
            "--pty",
            "--show=always",
            "T",
            "--",
            "sh",
            "-c",
            "(" + vtest::waitsFor(s.file("returned")) + "; echo late) & echo now"};
  int out = -1;
  const pid_t pid = vtest::start(l, &out);
  const int status = vtest::ends(pid);
  EXPECT_NE(status, -1) << "vornel waited for what the step left";
  std::ofstream(s.file("returned")).close();
  const std::string got = vtest::readAll(out);
  close(out);
  EXPECT_EQ(got, " * T ...\nnow\n [ ok ] T\nlate\n");
}

TEST(Pty, SixtyFourStepsAtOnceEachBlockWhole) {
  std::vector<std::string> args = {"run", "--pty", "-j", "8"};
  for (int i = 0; i < 64; ++i) {
    const std::string n = std::to_string(i);
    args.insert(args.end(), {"--step", "S" + n, "seq -f 'S" + n + " %g' 1 2000; exit 1"});
  }
  const Outcome o = vtest::vornel(args, {"NO_COLOR=1"});
  EXPECT_EQ(o.status, 1);
  // Each block: its 2000 lines in order, right before its end line.
  const std::vector<std::string> all = vtest::lines(o.out);
  for (int i = 0; i < 64; ++i) {
    const std::string end = " [ !! ] S" + std::to_string(i) + ": exit 1";
    const auto at = std::find(all.begin(), all.end(), end);
    ASSERT_NE(at, all.end()) << end;
    ASSERT_GE(at - all.begin(), 2000);
    for (int k = 1; k <= 2000; ++k) {
      ASSERT_EQ(*(at - 2001 + k), "S" + std::to_string(i) + " " + std::to_string(k)) << end;
    }
  }
}

// With no pseudo-terminal to be had (a devpts hidden in a mount namespace
// of its own), the steps write into pipes, and one line says so.
TEST(Pty, WithoutAPseudoTerminalAPipeAndOneLine) {
  if (geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "needs root and unshare to hide /dev/pts";
  }
  const std::string line = std::string("unshare -m sh -c 'mount -t tmpfs none /dev/pts && ") +
                           VORNEL_CLI_PATH +
                           " run --pty --show=always -j 2 --step A \"[ -t 1 ] || echo a-pipe\" "
                           "--step B true' 2>&1";
  const std::string got = vtest::shellOut(line);
  EXPECT_TRUE(has(got, "a-pipe\n")) << got;
  std::size_t notes = 0;
  for (const std::string& l : vtest::lines(got)) {
    notes += l.rfind("vornel: --pty: no pseudo-terminal to be had", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(notes, 1u) << got;
}

}  // namespace
