#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "command.hpp"
#include "support.hpp"

namespace {

using namespace vtest;

const std::string pad59(59, ' ');

TEST(Command, WritesEachLineAndExitsWithItsStatus) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string out;
    int status;
  } cases[] = {
      {{"info", "test", "info"}, {}, " * test info\n", 0},
      {{"warn", "w"}, {}, " * w\n", 0},
      {{"error", "e"}, {}, " * e\n", 0},
      {{"begin", "Fetch", "data"}, {}, " * Fetch data ...\n", 0},
      {{"end", "0", "Cannot fetch data"}, {}, " [ ok ]\n", 0},
      {{"end", "1", "Cannot", "fetch", "data"},
       {},
       " * Cannot fetch data\n" + pad59 + " [ !! ]\n",
       1},
      {{"end", "255"}, {}, " [ !! ]\n", 255},
      {{"end", "--warn", "3", "careful"},
       {},
       " * careful\n" + std::string(69, ' ') + " [ !! ]\n",
       3},
      {{"end", "007"}, {}, " [ !! ]\n", 7},
      // Text is literal: a % is text, and so is anything after the command.
      {{"info", "100%", "%s", "%d"}, {}, " * 100% %s %d\n", 0},
      {{"info", "-x", "--help"}, {}, " * -x --help\n", 0},
      {{"info", "a", "", "b"}, {}, " * a  b\n", 0},
      {{"info"}, {}, " * \n", 0},
      {{"end", "0", "--warn"}, {}, " [ ok ]\n", 0},
      // Colour: none on a pipe unless asked for; NO_COLOR only rules auto.
      {{"--color", "warn", "w"}, {}, bullet(yellow, "w"), 0},
      {{"--color=always", "end", "1", "Cannot fetch data"},
       {"NO_COLOR=1"},
       bullet(red, "Cannot fetch data") + pad59 + " " + blue + "[" + red + " !! " + blue + "]" +
           reset + "\n",
       1},
      {{"--color=never", "info", "i"}, {}, " * i\n", 0},
      {{"--color=auto", "info", "i"}, {}, " * i\n", 0},
  };
  for (const auto& c : cases) {
    const std::string what = words(c.args);
    const Outcome r = vornel(c.args, c.env);
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.err, "") << what;
  }
}

TEST(Command, ColourOnATerminalHonoursNoColor) {
  Pty pty(80);
  EXPECT_EQ(vornel({"warn", "w"}, {"TERM=xterm"}, pty.slave()).status, 0);
  EXPECT_EQ(vornel({"warn", "w"}, {"TERM=xterm", "NO_COLOR=1"}, pty.slave()).status, 0);
  EXPECT_EQ(vornel({"--color=never", "warn", "w"}, {"TERM=xterm"}, pty.slave()).status, 0);
  EXPECT_EQ(pty.take(), bullet(yellow, "w") + " * w\n * w\n");
}

TEST(Command, BadUsageExitsTwoWithOneLineOnStderr) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"--colour"},
      {"--color=sometimes", "info", "x"},
      {"-x", "info"},
      {"end"},
      {"end", "--warn"},
      {"end", "-1"},
      {"end", "+1"},
      {"end", "256"},
      {"end", "1000"},
      {"end", " 1"},
      {"end", "1x"},
      {"end", ""},
      {"end", "ok"},
      {"end", "0000"},  // a status has three digits at most
      {"Info", "x"},
      {"-", "info"},
      {"--no-colour", "info"},
      {"--color=", "info"},
      {"--raw=1", "info"},
      {"--", "--help"},  // after --, a command
      {"--version", "extra"},
      {"help", "nope"},
      {"help", "run", "end"},
      {"run", "--show=sometimes", "T", "--", "true"},
  };
  for (const auto& args : cases) {
    const std::string what = words(args);
    const Outcome r = vornel(args);
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.err.find("vornel: "), 0u) << what << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << what << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << r.err;
  }
}

TEST(Command, HelpAndVersion) {
  const Outcome help = vornel({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: vornel [OPTION]... COMMAND [ARG...]\n", 0), 0u);
  EXPECT_NE(help.out.find("  run [RUN OPTION]..."), std::string::npos);
  EXPECT_NE(help.out.find("  --timeout=DURATION"), std::string::npos);
  for (const std::vector<std::string>& asked : std::vector<std::vector<std::string>>{
           {"-h"}, {"help"}, {"help", "run"}, {"run", "--help"}, {"run", "-h"}}) {
    const Outcome r = vornel(asked);
    EXPECT_EQ(r.status, 0) << words(asked) << r.err;
    EXPECT_EQ(r.out, help.out) << words(asked);
  }
  const Outcome version = vornel({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vornel " VORNEL_VERSION_STRING "\n");
  // Where they cannot be written: status 1 and one line saying why.
  const int full = open("/dev/full", O_WRONLY);
  for (const char* option : {"--help", "--version"}) {
    for (const int fd : {full, -2}) {
      if (fd == -1) {
        continue;
      }
      const Outcome r = vornel({option}, {}, fd);
      EXPECT_EQ(r.status, 1) << option << " " << fd;
      EXPECT_EQ(r.err.rfind("vornel: cannot write to standard output: ", 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
  }
  if (full >= 0) {
    close(full);
  }
}

TEST(Command, ColourOptionsAsGnuSpellsThem) {
  const std::string colour = bullet(yellow, "w");
  const std::string plain = " * w\n";
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> env;
    std::string out;
  } cases[] = {
      {{"--color=always"}, {}, colour},
      {{"--color=yes"}, {}, colour},
      {{"--color=force"}, {}, colour},
      {{"--color"}, {}, colour},
      {{"--color=never"}, {"FORCE_COLOR=1"}, plain},
      {{"--color=no"}, {"FORCE_COLOR=1"}, plain},
      {{"--color=none"}, {"FORCE_COLOR=1"}, plain},
      {{"--no-color"}, {"FORCE_COLOR=1"}, plain},
      {{"--color=auto"}, {}, plain},
      {{"--color=tty"}, {}, plain},
      {{"--color=if-tty"}, {}, plain},
      // auto follows the environment; the last option wins.
      {{"--color=auto"}, {"FORCE_COLOR=1"}, colour},
      {{"--color", "--color=auto"}, {}, plain},
      {{"--no-color", "--color"}, {}, colour},
      {{"--color", "--"}, {}, colour},
      {{}, {"CLICOLOR_FORCE=1"}, colour},
      {{}, {"FORCE_COLOR=1", "NO_COLOR=1"}, plain},
      {{"--color=always"}, {"NO_COLOR=1"}, colour},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"warn", "w"});
    const Outcome r = vornel(args, c.env);
    EXPECT_EQ(r.out, c.out) << words(args);
    EXPECT_EQ(r.status, 0) << words(args) << r.err;
  }
  // end --warn draws a warning's bullet.
  EXPECT_EQ(vornel({"--color", "end", "--warn", "1", "w"}).out.rfind(colour, 0), 0u);
}

TEST(Command, ControlsInTheTextAreWrittenVisibly) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"a\033[2Jb", "a^[[2Jb"},
      {"\033]52;c;ZXZpbA==\a", "^[]52;c;ZXZpbA==^G"},
      {"over\rwrite", "over^Mwrite"},
      {"back\bspace", "back^Hspace"},
      {"del\x7f", "del^?"},
      {"csi\x9b"
       "2J",
       "csi\\x9b2J"},  // a C1 control as one byte
      {"csi\xc2\x9b"
       "2J",
       "csi\\x9b2J"},  // and as UTF-8
      {"tab\tand\nnewline", "tab\tand\nnewline"},
      {"\xc8\x9b \xe2\x9c\x93 caf\xc3\xa9", "\xc8\x9b \xe2\x9c\x93 caf\xc3\xa9"},  // UTF-8 passes
      {"\xff\xa0", "\xff\xa0"},
      {"no\xc2\xa0"
       "break",
       "no\xc2\xa0"
       "break"},  // a no-break space is text, not a C1 control
  };
  for (const auto& c : cases) {
    for (const bool raw : {false, true}) {
      std::vector<std::string> args{"info", c.text};
      if (raw) {
        args.insert(args.begin(), "--raw");
      }
      const Outcome r = vornel(args);
      EXPECT_EQ(r.out, " * " + (raw ? c.text : c.shown) + "\n") << words(args);
    }
  }
  // The same in every command's text, and in the step's lines.
  EXPECT_EQ(vornel({"end", "1", "\033[2J"}).out, " * ^[[2J\n" + std::string(71, ' ') + " [ !! ]\n");
  EXPECT_EQ(vornel({"begin", "\a"}).out, " * ^G ...\n");
  EXPECT_EQ(vornel({"run", "\033c", "--", "true"}).out, " * ^[c ...\n [ ok ] ^[c\n");
  EXPECT_EQ(vornel({"--raw", "run", "\033c", "--", "true"}).out, " * \033c ...\n [ ok ] \033c\n");
}

TEST(Command, ErrorsQuoteArgumentsVisibly) {
  const Outcome r = vornel({"--\033]0;T\a"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vornel: unknown option '--^[]0;T^G' (see 'vornel --help')\n");
  EXPECT_EQ(vornel({"\033[2J"}).err, "vornel: unknown command '^[[2J' (see 'vornel --help')\n");
  EXPECT_EQ(vornel({"end", "\x9b"}).err.find('\x9b'), std::string::npos);
  // A word starting with - before the command is an option, not a command.
  EXPECT_EQ(vornel({"-x", "info"}).err, "vornel: unknown option '-x' (see 'vornel --help')\n");
  EXPECT_EQ(vornel({"-", "info"}).err, "vornel: unknown option '-' (see 'vornel --help')\n");
}

TEST(Command, AFailedWriteIsReported) {
  const int full = open("/dev/full", O_WRONLY);
  const struct {
    const char* what;
    int fd;
  } outputs[] = {{"/dev/full", full}, {"closed", -2}};
  for (const auto& o : outputs) {
    if (o.fd == -1) {
      continue;  // no /dev/full here
    }
    for (const auto& [args, status] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{"info", "x"}, 1},
             {{"begin", "x"}, 1},
             {{"end", "0"}, 1},
             {{"end", "4", "x"}, 4},
             // A step whose command succeeded but whose lines were lost.
             {{"run", "T", "--", "true"}, 1}}) {
      const Outcome r = vornel(args, {}, o.fd);
      EXPECT_EQ(r.status, status) << o.what << " " << args[0];
      EXPECT_NE(r.err.find("vornel: cannot write"), std::string::npos) << o.what << " " << r.err;
    }
  }
  if (full >= 0) {
    // A command's own failure still tells.
    EXPECT_EQ(vornel({"run", "T", "--", "sh", "-c", "exit 3"}, {}, full).status, 3);
    close(full);
  }
}

TEST(Run, ExitStatusAndWhatIsShownOnAPipe) {
  const std::string loud = "echo out; echo err >&2; printf last";
  // In a log the output is as the command wrote it: no indent, so that
  // "file:line: error" starts a line where tools look for it.
  const std::string shown = "out\nerr\nlast\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{"run", "Fetching", "data", "--", "true"},
       " * Fetching data ...\n [ ok ] Fetching data\n",
       0},
      {{"run", "T", "--", "false"}, " * T ...\n [ !! ] T: exit 1\n", 1},
      // A step without a name is named by its command.
      {{"run", "--", "true"}, " * true ...\n [ ok ] true\n", 0},
      // fail, the default: the output only after a failure.
      {{"run", "T", "--", "sh", "-c", loud}, " * T ...\n [ ok ] T\n", 0},
      {{"run", "T", "--", "sh", "-c", loud + "; exit 3"},
       " * T ...\n" + shown + " [ !! ] T: exit 3\n",
       3},
      {{"run", "--show=fail", "T", "--", "sh", "-c", loud + "; exit 255"},
       " * T ...\n" + shown + " [ !! ] T: exit 255\n",
       255},
      {{"run", "--show=always", "T", "--", "sh", "-c", loud},
       " * T ...\n" + shown + " [ ok ] T\n",
       0},
      {{"run", "--show", "always", "T", "--", "sh", "-c", loud + "; exit 2"},
       " * T ...\n" + shown + " [ !! ] T: exit 2\n",
       2},
      {{"run", "--show=never", "T", "--", "sh", "-c", loud + "; exit 4"},
       " * T ...\n [ !! ] T: exit 4\n",
       4},
      // Carriage returns pass as they came; a last line gets its newline.
      {{"run", "--show=always", "T", "--", "printf", "10%%\\r20%%\\rdone\\na\\r\\nb\\r"},
       " * T ...\n10%\r20%\rdone\na\r\nb\r\n [ ok ] T\n",
       0},
      // --tail=N: the last N lines, and a note only where some came before.
      {{"run", "--tail=3", "T", "--", "sh", "-c", "printf 'a\\nb\\nc\\n'; exit 1"},
       " * T ...\na\nb\nc\n [ !! ] T: exit 1\n",
       1},
      {{"run", "--tail=2", "T", "--", "sh", "-c", "printf 'a\\nb\\nc\\n'; exit 1"},
       " * T ...\n[1 lines before these not shown]\nb\nc\n [ !! ] T: exit 1\n",
       1},
      // Everything after the first -- is the command's, options too.
      {{"run", "T", "--", "sh", "-c", "echo \"$@\"; exit 1", "sh", "--show=never", "--"},
       " * T ...\n--show=never --\n [ !! ] T: exit 1\n",
       1},
      // Forced colour colours the bullet and the marker, and moves nothing.
      {{"--color", "run", "T", "--", "false"},
       bullet(green, "T ...") + " " + blue + "[" + red + " !! " + blue + "]" + reset +
           " T: exit 1\n",
       1},
  };
  for (const auto& c : cases) {
    const Outcome r = vornel(c.args);
    EXPECT_EQ(r.out, c.out) << words(c.args);
    EXPECT_EQ(r.status, c.status) << words(c.args);
    EXPECT_EQ(r.err, "") << words(c.args);
  }
  // The plain form carries no escape at all, whatever the command.
  const Outcome plain =
      vornel({"run", "--show=always", "T", "--", "sh", "-c", "sleep 1.1; exit 1"}, {"TERM=xterm"});
  EXPECT_EQ(plain.out.find('\033'), std::string::npos) << plain.out;
  // (Any tenth: a loaded machine starts the command late.)
  EXPECT_TRUE(
      std::regex_match(plain.out, std::regex(R"( \* T \.\.\.\n \[ !! \] T: exit 1 \(1\.\ds\)\n)")))
      << plain.out;
}

TEST(Run, CommandsThatCannotRunAndBadUsage) {
  // Still a step: its begin line and a failed end naming the reason, beside
  // the shell's line on stderr.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string why;
  } cases[] = {
      {{"run", "Uploading", "--", "no-such-uploader"},
       127,
       "vornel: no-such-uploader: command not found\n",
       "command not found: no-such-uploader"},
      {{"run", "Uploading", "--", "/no/such/file"},
       127,
       "vornel: /no/such/file: No such file or directory\n",
       "cannot run /no/such/file: No such file or directory"},
      {{"run", "Uploading", "--", "/etc"},
       126,
       "vornel: /etc: Permission denied\n",
       "cannot run /etc: Permission denied"},
      {{"run", "Uploading", "--", "/dev/null"},
       126,
       "vornel: /dev/null: Permission denied\n",
       "cannot run /dev/null: Permission denied"},
  };
  for (const auto& c : cases) {
    const Outcome r = vornel(c.args);
    EXPECT_EQ(r.status, c.status) << words(c.args);
    EXPECT_EQ(r.err, c.err) << words(c.args);
    EXPECT_EQ(r.out, " * Uploading ...\n [ !! ] Uploading: " + c.why + "\n") << words(c.args);
  }
  Pty pty(80);
  EXPECT_EQ(vornel({"run", "Up", "--", "no-such-uploader"}, {"TERM=xterm"}, pty.slave()).status,
            127);
  const std::string screen = pty.take();
  EXPECT_NE(screen.find("command not found: no-such-uploader " + blue + "[" + red + " !! "),
            std::string::npos)
      << screen;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"run"},
           {"run", "T"},
           {"run", "T", "true"},
           {"run", "T", "--"},
           {"run", "--show=sometimes", "T", "--", "true"},
           {"run", "--show", "T", "--", "true"},
           {"run", "--heartbeat=soon", "T", "--", "true"},
           {"run", "--shout", "T", "--", "true"},
       }) {
    const Outcome r = vornel(args);
    EXPECT_EQ(r.status, 2) << words(args);
    EXPECT_EQ(r.out, "") << words(args);
    EXPECT_EQ(r.err.rfind("vornel: ", 0), 0u) << words(args) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << words(args) << r.err;
  }
  // A closed standard output: nothing is run.
  const Outcome closed = vornel({"run", "T", "--", "sh", "-c", "echo ran >&2"}, {}, -2);
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err.rfind("vornel: cannot write to standard output: ", 0), 0u) << closed.err;
}

TEST(Run, SignalsEndTheStepAndVornelWithIt) {
  // The command dies of a signal: so does vornel, after its last line.
  const Outcome own = vornel({"run", "T", "--", "sh", "-c", "kill -TERM $$"});
  EXPECT_EQ(own.signal, SIGTERM);
  EXPECT_EQ(own.out, " * T ...\n [ !! ] T: SIGTERM\n");
  // A signal that reaches vornel reaches the command, and says how to
  // insist.
  for (const auto& [sig, name, again] : std::vector<std::tuple<int, std::string, std::string>>{
           {SIGINT, "SIGINT", "press Ctrl-C again to kill"},
           {SIGTERM, "SIGTERM", "the same signal again kills it"},
           {SIGHUP, "SIGHUP", "the same signal again kills it"},
           {SIGQUIT, "SIGQUIT", "the same signal again kills it"}}) {
    const Outcome r = vornel({"run", "T", "--", "sleep", "30"}, {}, -1, {{300, sig}});
    EXPECT_EQ(r.signal, sig);
    EXPECT_FALSE(r.core) << name;
    EXPECT_EQ(r.out,
              " * T ...\n * T: " + name + " passed on; " + again + "\n [ !! ] T: " + name + "\n");
  }
  // A command that ignores it is killed by a second one.
  const Outcome stubborn =
      vornel({"run", "T", "--", "sh", "-c", "trap '' TERM; sleep 30 & wait; sleep 30"}, {}, -1,
             {{300, SIGTERM}, {200, SIGTERM}});
  EXPECT_EQ(stubborn.signal, SIGTERM);
  EXPECT_EQ(stubborn.out,
            " * T ...\n * T: SIGTERM passed on; the same signal again kills it\n [ !! ] T: "
            "SIGTERM\n");
}

TEST(Run, LargeOutputIsKeptWhole) {
  // 6.9 MB: past the memory kept, through the temporary file, back in order.
  const Outcome r = vornel({"run", "T", "--", "sh", "-c", "seq 1 1000000; exit 1"});
  EXPECT_EQ(r.status, 1);
  std::string expected = " * T ...\n";
  for (int i = 1; i <= 1000000; ++i) {
    expected += std::to_string(i) + "\n";
  }
  expected += " [ !! ] T: exit 1\n";
  EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes against " << expected.size();
}

// What `seq 1 N` writes, and its lines as shown.
std::string seqOut(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) {
    s += std::to_string(i) + "\n";
  }
  return s;
}

TEST(Run, KeptOutputKeepsItsHeadAndTailWhereItCannotKeepAll) {
  // 14.9 MB: past the memory kept, the file's limit and the tail's ring.
  const std::string all = seqOut(1, 2000000);
  char dir[] = "/tmp/vornel-keep-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string tmp = std::string("TMPDIR=") + dir;
  const struct {
    std::vector<std::string> options;
    std::string env;
    std::string why;
  } cases[] = {
      {{},
       "TMPDIR=/nonexistent/vornel",
       "cannot keep it in TMPDIR (/nonexistent/vornel): No such file or directory"},
      {{"--keep-limit=1M"}, tmp, "the kept output reached --keep-limit=1M"},
      {{"--keep-limit", "1024K"}, tmp, "the kept output reached --keep-limit=1024K"},
      {{"--keep-limit=0"}, tmp, "the kept output reached --keep-limit=0"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"run"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"T", "--", "sh", "-c", "seq 1 2000000; exit 1"});
    const Outcome r = vornel(args, {c.env});
    EXPECT_EQ(r.status, 1) << words(args);
    const std::string gap = "[";
    const auto at = r.out.find(gap);
    ASSERT_NE(at, std::string::npos) << words(args);
    const auto end = r.out.find("]\n", at);
    const std::string line = r.out.substr(at, end + 2 - at);
    EXPECT_NE(line.find(" bytes cut here: " + c.why + "]"), std::string::npos) << line;
    // The head and the tail, whole lines, and the count makes up the rest.
    const std::string tailEnd = "1999999\n2000000\n [ !! ] T: exit 1\n";
    EXPECT_EQ(r.out.substr(r.out.size() - tailEnd.size()), tailEnd) << words(args);
    EXPECT_EQ(r.out.rfind(" * T ...\n1\n2\n", 0), 0u);
    // What of the command's bytes was shown: the head is where `all`
    // starts, but for the newline that ends a cut line.
    std::string head;
    std::string shown;
    for (std::size_t i = r.out.find('\n') + 1; i < r.out.size();) {
      const auto nl = r.out.find('\n', i);
      const std::string l = r.out.substr(i, nl - i);
      if (l.rfind(gap, 0) == 0) {
        head = shown;
      } else if (l.rfind(" [ !! ]", 0) != 0) {
        shown += l + "\n";
      }
      i = nl + 1;
    }
    // One newline may have been added to end the line cut at the gap; the
    // head is where the command's output starts, but for it.
    const unsigned long long count = std::stoull(line.substr(1));
    const auto extra =
        static_cast<long long>(shown.size() + count) - static_cast<long long>(all.size());
    EXPECT_TRUE(extra == 0 || extra == 1) << extra << " " << words(args);
    ASSERT_FALSE(head.empty());
    EXPECT_EQ(all.compare(0, head.size() - static_cast<std::size_t>(extra), head, 0,
                          head.size() - static_cast<std::size_t>(extra)),
              0);
    EXPECT_NE(all.find(shown.substr(shown.size() - 1000)), std::string::npos);
  }
  // A step whose output went to the file leaves TMPDIR as it found it.
  EXPECT_EQ(vornel({"run", "T", "--", "sh", "-c", "seq 1 1000000; exit 1"}, {tmp}).status, 1);
  EXPECT_EQ(std::system((std::string("rmdir ") + dir).c_str()), 0) << "TMPDIR was left with files";

  // --tail: the last lines only, and how many came before.
  const Outcome tail = vornel({"run", "--tail=3", "T", "--", "sh", "-c", "seq 1 100000; exit 2"});
  EXPECT_EQ(tail.out,
            " * T ...\n[99997 lines before these not shown]\n99998\n99999\n"
            "100000\n [ !! ] T: exit 2\n");
  const Outcome few = vornel({"run", "--tail=3", "T", "--", "sh", "-c", "seq 1 2; exit 2"});
  EXPECT_EQ(few.out, " * T ...\n1\n2\n [ !! ] T: exit 2\n");
  for (const char* bad : {"--tail=x", "--tail=", "--keep-limit=1T", "--keep-limit=M",
                          "--keep-limit=-1", "--keep-limit=99999999999999G"}) {
    const Outcome r = vornel({"run", bad, "T", "--", "true"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

TEST(Run, HeartbeatAndFoldedGroups) {
  const Outcome beat = vornel({"run", "--heartbeat=0.5", "T", "--", "sleep", "1.4"});
  EXPECT_EQ(beat.status, 0);
  EXPECT_TRUE(std::regex_match(
      beat.out, std::regex(R"( \* T \.\.\.\n \* T: still running \(0\.[5-9]s\)\n)"
                           R"( \* T: still running \(1\.[0-3]s\)\n \[ ok \] T \(1\.\ds\)\n)")))
      << beat.out;
  const Outcome none = vornel({"run", "--heartbeat=0", "T", "--", "sleep", "1.2"});
  EXPECT_TRUE(std::regex_match(none.out, std::regex(R"( \* T \.\.\.\n \[ ok \] T \(1\.\ds\)\n)")))
      << none.out;

  const Outcome gha = vornel({"run", "Fetch\nmore", "--", "sh", "-c", "echo o; exit 1"},
                             {"GITHUB_ACTIONS=true", "NO_COLOR=1"});
  // A failure's output is not folded away, and the failure is listed on
  // the run's page.
  EXPECT_EQ(gha.out,
            " * Fetch more ...\no\n [ !! ] Fetch more: exit 1\n::error title=Fetch more::exit 1\n");
  // A success's shown output is folded; a last line without its newline
  // gets one before the fold closes.
  EXPECT_EQ(vornel({"run", "--show=always", "T", "--", "printf", "o"},
                   {"GITHUB_ACTIONS=true", "NO_COLOR=1"})
                .out,
            " * T ...\n::group::T\no\n::endgroup::\n [ ok ] T\n");
  // No line of the caller's text can start a workflow command of its own,
  // raw or not, in any command's text or name.
  for (const bool raw : {false, true}) {
    std::vector<std::string> args{"run", "Deploy\n::error::injected\r", "--", "false"};
    if (raw) {
      args.insert(args.begin(), "--raw");
    }
    const Outcome r = vornel(args, {"GITHUB_ACTIONS=true", "NO_COLOR=1"});
    EXPECT_EQ(r.out,
              " * Deploy ::error::injected  ...\n [ !! ] Deploy ::error::injected : exit 1\n"
              "::error title=Deploy %3A%3Aerror%3A%3Ainjected ::exit 1\n")
        << raw;
  }
  EXPECT_EQ(
      vornel({"--raw", "info", "a\r\n::warning::b"}, {"GITHUB_ACTIONS=true", "NO_COLOR=1"}).out,
      " * a  ::warning::b\n");
  EXPECT_EQ(vornel({"end", "1", "x\n::error::y"}, {"GITHUB_ACTIONS=true", "NO_COLOR=1"}).out,
            " * x ::error::y\n" + std::string(64, ' ') + " [ !! ]\n");
  const Outcome missing =
      vornel({"run", "T", "--", "no\n::error::such"}, {"GITHUB_ACTIONS=true", "NO_COLOR=1"});
  EXPECT_EQ(missing.out,
            " * T ...\n [ !! ] T: command not found: no ::error::such\n"
            "::error title=T::command not found: no ::error::such\n");
  EXPECT_EQ(missing.err, "vornel: no ::error::such: command not found\n");
}

// What run draws on a terminal: the marker on the begin row, or after the
// output shown, a last line naming the step.
TEST(Run, OnATerminal) {
  Pty pty(80);
  const Outcome ok = vornel({"run", "T", "--", "true"}, {"TERM=xterm"}, pty.slave());
  EXPECT_EQ(ok.status, 0);
  const std::string okOut = pty.take();
  const std::string onRow = "\033[A\r\033[4C\033[K ...\033[65C " + blue + "[" + green + " ok " +
                            blue + "]" + reset + "\n";
  EXPECT_EQ(okOut.rfind(bullet(green, "T ..."), 0), 0u) << okOut;
  EXPECT_EQ(okOut.substr(okOut.size() - onRow.size()), onRow) << okOut;

  // The spinner and the time stand where " ..." was, 8 columns at most, so
  // that a window narrowed to the text splits nothing.
  EXPECT_EQ(vornel({"run", "T", "--", "sleep", "1.3"}, {"TERM=xterm"}, pty.slave()).status, 0);
  const std::string frames = pty.take();
  const std::string toFrame = "\033[A\r\033[4C\033[K";
  int drawn = 0;
  bool timed = false;
  for (auto at = frames.find(toFrame); at != std::string::npos; at = frames.find(toFrame, at + 1)) {
    std::string shown;
    for (auto i = at + toFrame.size(); i < frames.size() && frames[i] != '\n'; ++i) {
      if (frames[i] == '\033') {
        i = frames.find_first_of("mC", i);  // a colour or a move, not shown
        continue;
      }
      shown += frames[i];
    }
    if (shown.find('[') != std::string::npos) {
      continue;  // the marker
    }
    ++drawn;
    EXPECT_LE(shown.size(), 8u) << shown;
    timed = timed || shown.find(" 1.") != std::string::npos;
  }
  EXPECT_GE(drawn, 3) << frames;
  EXPECT_TRUE(timed) << frames;

  const Outcome bad =
      vornel({"run", "T", "--", "sh", "-c", "echo o; exit 3"}, {"TERM=xterm"}, pty.slave());
  EXPECT_EQ(bad.status, 3);
  const std::string badOut = pty.take();
  const std::string last = "   o\n" + bullet(red, "T") + "\033[A\033[66C exit 3 " + blue + "[" +
                           red + " !! " + blue + "]" + reset + "\n";
  EXPECT_EQ(badOut.substr(badOut.size() - last.size()), last) << badOut;

  // NO_COLOR takes the colour away, not the spinner or the marker's place;
  // --color=never is the plain form.
  EXPECT_EQ(vornel({"run", "T", "--", "true"}, {"TERM=xterm", "NO_COLOR=1"}, pty.slave()).status,
            0);
  const std::string uncoloured = pty.take();
  EXPECT_EQ(uncoloured.find("\033[3"), std::string::npos) << uncoloured;
  const std::string plainOnRow = "\033[A\r\033[4C\033[K ...\033[65C [ ok ]\n";
  EXPECT_EQ(uncoloured.substr(uncoloured.size() - plainOnRow.size()), plainOnRow) << uncoloured;
  EXPECT_EQ(vornel({"--color=never", "run", "T", "--", "true"}, {"TERM=xterm"}, pty.slave()).status,
            0);
  EXPECT_EQ(pty.take(), " * T ...\n [ ok ] T\n");

  // A text that leaves the marker no room beside it: the begin line makes
  // an empty row, and the marker goes there, the text untouched.
  const std::string wide(70, 'w');
  EXPECT_EQ(vornel({"run", wide, "--", "true"}, {"TERM=xterm"}, pty.slave()).status, 0);
  const std::string roomless = pty.take();
  EXPECT_EQ(roomless.rfind(bullet(green, wide + " ...\n"), 0), 0u) << roomless;
  const std::string alone =
      "\033[A\r\033[K\033[73C " + blue + "[" + green + " ok " + blue + "]" + reset + "\n";
  EXPECT_EQ(roomless.substr(roomless.size() - alone.size()), alone) << roomless;

  const Outcome plain =
      vornel({"run", "--show=always", "T", "--", "sh", "-c", "echo o"}, {"TERM=dumb"}, pty.slave());
  EXPECT_EQ(pty.take(), " * T ...\no\n [ ok ] T\n");
  EXPECT_EQ(plain.status, 0);
}

// The note that a signal was passed on stands below the begin row: the
// step's end is a line of its own after it, never the marker drawn back up
// onto the begin row over the note.
TEST(Run, TheSignalsNoteIsNeverDrawnOver) {
  Pty pty(80);
  Scratch s;
  Launch l;
  l.args = {
      "run", "T",
      "--",  "sh",
      "-c",  "trap 'exit 0' INT; echo $$ >" + s.file("pid") + "; while :; do sleep 0.02; done"};
  l.env = {"TERM=xterm"};
  l.stdoutFd = pty.slave();
  const pid_t pid = start(l, nullptr);
  while (s.pid("pid") == 0) {
    usleep(10000);
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string out = pty.take();
  const std::string note = " SIGINT passed on; press Ctrl-C again to kill\n";
  const std::size_t at = out.find(note);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string after = out.substr(at + note.size());
  EXPECT_EQ(after.find("\033[A\r"), std::string::npos) << "drawn onto the begin row: " << after;
  EXPECT_EQ(after.rfind(bullet(red, "T"), 0), 0u) << after;  // a signal reached the run
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

// Under a parallel make the terminal is shared with make's other jobs:
// plain lines, no area, no spinner, nothing drawn over a sibling's lines.
TEST(Run, UnderAParallelMakeTheTerminalIsNotVornelsAlone) {
  const struct {
    const char* makeflags;
    bool drawn;
  } cases[] = {
      {nullptr, true},
      {"MAKEFLAGS= -j4 --jobserver-auth=fifo:/tmp/nowhere", false},
      {"MAKEFLAGS=w -j4 --jobserver-auth=3,4", false},
      {"MAKEFLAGS= -j", false},
      {"MAKEFLAGS=-j8", false},
      {"MAKEFLAGS=s -- X=-jx", true},
      {"MAKEFLAGS=w", true},
  };
  for (const auto& c : cases) {
    for (const bool many : {false, true}) {
      Pty pty(80);
      std::vector<std::string> env = {"TERM=xterm"};
      if (c.makeflags != nullptr) {
        env.emplace_back(c.makeflags);
      }
      const std::vector<std::string> args =
          many ? std::vector<std::string>{"run", "--step", "A", "true", "--step", "B", "true"}
               : std::vector<std::string>{"run", "T", "--", "true"};
      EXPECT_EQ(vornel(args, env, pty.slave()).status, 0);
      const std::string out = pty.take();
      const bool drawn = out.find("\033[A") != std::string::npos;
      EXPECT_EQ(drawn, c.drawn) << (c.makeflags ? c.makeflags : "no MAKEFLAGS") << "\n" << out;
    }
  }
}

}  // namespace
