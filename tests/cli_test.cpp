#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support.hpp"

namespace {

using namespace vtest;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

std::string readAll(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

// Runs the command with its standard output on a pipe, or on stdoutFd when
// given (-2 closes it); env holds extra NAME=VALUE settings.
Outcome vornel(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               int stdoutFd = -1) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    std::abort();
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (stdoutFd == -2) {
      close(STDOUT_FILENO);
    } else {
      dup2(stdoutFd >= 0 ? stdoutFd : out[1], STDOUT_FILENO);
    }
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    unsetenv("NO_COLOR");
    for (const auto& e : env) {
      putenv(const_cast<char*>(e.c_str()));
    }
    std::vector<char*> argv{const_cast<char*>(VORNEL_CLI_PATH)};
    for (const auto& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    execv(VORNEL_CLI_PATH, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Outcome r{};
  r.out = readAll(out[0]);
  r.err = readAll(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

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
    std::string what;
    for (const auto& a : c.args) {
      what += "'" + a + "' ";
    }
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
      {"Info", "x"},
  };
  for (const auto& args : cases) {
    std::string what;
    for (const auto& a : args) {
      what += "'" + a + "' ";
    }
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
  EXPECT_EQ(help.out.rfind("Usage: vornel [--color[=WHEN]] COMMAND [ARG...]\n", 0), 0u);
  const Outcome version = vornel({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vornel " VORNEL_VERSION_STRING "\n");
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
             {{"info", "x"}, 1}, {{"begin", "x"}, 1}, {{"end", "0"}, 1}, {{"end", "4", "x"}, 4}}) {
      const Outcome r = vornel(args, {}, o.fd);
      EXPECT_EQ(r.status, status) << o.what << " " << args[0];
      EXPECT_NE(r.err.find("vornel: cannot write"), std::string::npos) << o.what << " " << r.err;
    }
  }
  if (full >= 0) {
    close(full);
  }
}

}  // namespace
