// vornel run as a job: its command in a group of its own, signals passed on
// once, nothing left running, nothing lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/child.hpp"
#include "command.hpp"
#include "support.hpp"

namespace {

using namespace vtest;

// A directory of its own for files the commands leave.

// Signals as a terminal or a CI runner sends them: to vornel's whole
// group, so the command would get a second copy if it were in that group.
TEST(Job, ASignalToTheGroupReachesTheCommandOnce) {
  // The command counts the SIGINTs it gets and says so when its gate opens;
  // a SIGTERM after the SIGINT, as a CI cancel sends them, runs its cleanup.
  for (const bool cancel : {false, true}) {
    Scratch s;
    const std::string counting = "n=0; trap 'n=$((n+1)); echo $n >" + s.file("ints") +
                                 "' INT; trap 'echo \"cleanup after $n\"; exit 0' TERM; echo $$ >" +
                                 s.file("pid") + "; while [ ! -e " + s.file("gate") +
                                 " ]; do sleep 0.02; done; echo \"ints $n\"";
    Launch l;
    l.args = {"run", "--show=always", "T", "--", "sh", "-c", counting};
    l.ownGroup = true;
    int out = -1;
    const pid_t pid = start(l, &out);
    while (s.pid("pid") == 0) {
      usleep(10000);
    }
    kill(-pid, SIGINT);  // to vornel's whole group, as a terminal sends it
    while (s.read("ints").empty()) {
      usleep(10000);
    }
    if (cancel) {
      kill(-pid, SIGTERM);
    } else {
      std::ofstream(s.file("gate")).put('\n');
    }
    const std::string got = readAll(out);
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << got;
    EXPECT_NE(got.find(cancel ? "\ncleanup after 1\n" : "\nints 1\n"), std::string::npos) << got;
  }
}

TEST(Job, NothingOfTheStepIsLeftAfterASignalOrATimeout) {
  // The last case leaves a process that ignores the signal passed on: what
  // is left of the group once the command has gone goes too.
  for (const int how : {0, 1, 2}) {
    const bool timeout = how == 1;
    Scratch s;
    Launch l;
    l.args = {"run",
              "T",
              "--",
              "sh",
              "-c",
              (how == 2 ? "(trap '' INT; trap 'echo >" + s.file("term") +
                              "; exit' TERM; while :; do sleep 0.1; done) & echo $! >"
                        : std::string("sleep 300 & echo $! >")) +
                  s.file("pid") + "; wait"};
    if (timeout) {
      l.args.insert(l.args.begin() + 1, "--timeout=0.5");
    } else {
      l.signals = {{500, how == 2 ? SIGINT : SIGTERM}};
    }
    const Outcome r = vtest::vornel(l);
    const pid_t grandchild = s.pid("pid");
    ASSERT_GT(grandchild, 0) << r.out << r.err;
    EXPECT_TRUE(gone(grandchild)) << "case " << how;
    if (!gone(grandchild)) {
      kill(grandchild, SIGKILL);
    }
    if (how == 2) {
      // Asked to go, with SIGTERM, before any SIGKILL.
      EXPECT_EQ(access(s.file("term").c_str(), F_OK), 0);
    }
    if (timeout) {
      EXPECT_EQ(r.status, 124);
      EXPECT_EQ(r.out, " * T ...\n [ !! ] T: timed out after 0.5s\n");
    } else {
      EXPECT_EQ(r.signal, how == 2 ? SIGINT : SIGTERM);
    }
  }
}

TEST(Job, WhatACommandLeavesOnItsOwnLivesOnAndIsHeard) {
  // A server started by a step: vornel returns at once, the server's late
  // line still arrives, and the server does not die of SIGPIPE.
  Scratch s;
  Launch l;
  l.args = {
      "run",
      "--show=always",
      "T",
      "--",
      "sh",
      "-c",
      "(" + waitsFor(s.file("returned")) + "; echo late; touch " + s.file("alive") + ") & echo hi"};
  int out = -1;
  const pid_t pid = start(l, &out);
  // The late line waits for a gate opened once vornel has returned.
  const int status = ends(pid);
  EXPECT_NE(status, -1) << "vornel waited for the background process";
  std::ofstream(s.file("returned")).close();
  const std::string got = readAll(out);
  close(out);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(got, " * T ...\nhi\n [ ok ] T\nlate\n");
  for (int i = 0; i < 100 && s.read("alive").empty() && access(s.file("alive").c_str(), F_OK) != 0;
       ++i) {
    usleep(20000);
  }
  EXPECT_EQ(access(s.file("alive").c_str(), F_OK), 0) << "the background process died";
}

TEST(Job, AReaderThatGoesLeavesNoCommandUnsupervised) {
  // As `vornel run ... | head -1`: vornel stops writing, the command meets
  // a closed pipe, and vornel dies of SIGPIPE only once the command is done.
  Scratch s;
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);  // the reader's end stays here
  Launch l;
  l.args = {"run",
            "--show=always",
            "T",
            "--",
            "sh",
            "-c",
            waitsFor(s.file("gone")) + "; echo one; touch " + s.file("wrote") + "; " +
                waitsFor(s.file("seen")) + "; touch " + s.file("done")};
  l.stdoutFd = p[1];
  const pid_t pid = start(l, nullptr);
  close(p[1]);
  char first[9];  // the begin line
  ASSERT_EQ(read(p[0], first, sizeof first), 9);
  close(p[0]);
  std::ofstream(s.file("gone")).close();
  // The command writes after the reader has gone, and goes on: vornel
  // waits for it still.
  ASSERT_TRUE(gate(s.file("wrote")));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "vornel did not wait for its command";
  std::ofstream(s.file("seen")).close();
  status = ends(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  // The command had finished by then: vornel waited for it.
  EXPECT_EQ(access(s.file("done").c_str(), F_OK), 0);
}

TEST(Job, ACommandThatStopsItselfStopsVornelToo) {
  Launch l;
  l.args = {"run", "--show=always", "T", "--", "sh", "-c", "kill -STOP $$; echo after"};
  l.ownGroup = true;  // not orphaned: its stop is a job's stop
  int out = -1;
  const pid_t pid = start(l, &out);
  int status = 0;
  bool stopped = false;
  for (int i = 0; i < 500 && !stopped; ++i) {
    if (waitpid(pid, &status, WNOHANG | WUNTRACED) == pid && WIFSTOPPED(status)) {
      stopped = true;
    } else {
      usleep(10000);
    }
  }
  EXPECT_TRUE(stopped);
  kill(pid, SIGCONT);
  std::thread killer([pid] {
    // A vornel that hangs fails the test rather than stalling it.
    for (int i = 0; i < 500 && kill(pid, 0) == 0; ++i) {
      usleep(10000);
    }
    kill(pid, SIGKILL);  // a zombie by now, unless it hung
  });
  const std::string got = readAll(out);
  close(out);
  waitpid(pid, &status, 0);
  killer.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(got, " * T ...\nafter\n [ ok ] T\n");
}

TEST(Job, AFullNonBlockingOutputLosesNothing) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  fcntl(p[1], F_SETFL, O_NONBLOCK);
  Launch l;
  l.args = {"run", "--show=always", "T", "--", "seq", "1", "300000"};
  l.stdoutFd = p[1];
  const pid_t pid = start(l, nullptr);
  close(p[1]);
  // Read only once the pipe is full (at whatever size vornel made it), so
  // that vornel meets EAGAIN.
  EXPECT_TRUE(pipeFull(p[0])) << "the pipe never filled";
  const std::string got = readAll(p[0]);
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string expected = " * T ...\n";
  for (int i = 1; i <= 300000; ++i) {
    expected += std::to_string(i) + "\n";
  }
  expected += " [ ok ] T\n";
  EXPECT_TRUE(got == expected) << got.size() << " bytes against " << expected.size();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// What vornel itself reads and writes while the step's output is shown,
// by strace: in a pipe with nothing to change, none of the step's bytes.
TEST(Job, OutputShownAsItComesGoesOnWithoutPassingThroughVornel) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  const struct {
    const char* env;
    bool handedOn;
  } cases[] = {
      {"", true}, {"GITHUB_ACTIONS=true", false},  // its commands are read in the output
  };
  std::string expected = " * T ...\n";
  for (int i = 1; i <= 200000; ++i) {
    expected += std::to_string(i) + "\n";
  }
  expected += " [ ok ] T\n";
  for (const auto& c : cases) {
    Scratch s;
    const std::string trace = s.file("trace");
    const std::string got =
        shellOut(std::string("env ") + c.env + " NO_COLOR=1 strace -qq -e trace=read,write -o " +
                 trace + " " + VORNEL_CLI_PATH + " run --show=always T -- seq 1 200000");
    if (c.env[0] == '\0') {
      EXPECT_TRUE(got == expected) << got.size() << " bytes against " << expected.size();
    }
    // What vornel wrote to standard output itself (a sanitizer's runtime
    // reads files of its own, so reads are not counted).
    std::ifstream in(trace);
    long bytes = 0;
    for (std::string line; std::getline(in, line);) {
      const auto eq = line.rfind("= ");  // strace pads short calls before it
      if (eq != std::string::npos && line.rfind("write(1, ", 0) == 0) {
        bytes += std::atol(line.c_str() + eq + 2);
      }
    }
    ASSERT_GT(bytes, 0) << "nothing traced";
    if (c.handedOn) {
      EXPECT_LT(bytes, 4096) << c.env;
    } else {
      EXPECT_GT(bytes, 1200000) << c.env << ": read and written";
    }
  }
}

TEST(Job, ACommandKilledBySignalNTakesVornelWithIt) {
  const struct {
    const char* command;
    int sig;
  } cases[] = {
      {"ulimit -c 0; kill -SEGV $$", SIGSEGV},
      {"kill -KILL $$", SIGKILL},
      {"ulimit -c 0; kill -QUIT $$", SIGQUIT},
      {"kill -USR1 $$", SIGUSR1},
  };
  for (const auto& c : cases) {
    Launch l;
    l.args = {"run", "T", "--", "sh", "-c", c.command};
    l.cores = true;
    const Outcome r = vtest::vornel(l);
    EXPECT_EQ(r.signal, c.sig) << c.command;
    EXPECT_FALSE(r.core) << c.command << ": vornel dumped core";
    EXPECT_EQ(r.out.rfind(" * T ...\n [ !! ] T: SIG", 0), 0u) << r.out;
  }
}

// vornel started with the signal that ends its command blocked still dies
// of it, as the command did (perl, essential on Debian, unblocks it).
TEST(Job, ACommandsDeathSignalBlockedInVornelStillTakesIt) {
  Launch l;
  l.args = {"run",
            "T",
            "--",
            "perl",
            "-MPOSIX",
            "-e",
            "sigprocmask(SIG_UNBLOCK, POSIX::SigSet->new(SIGTERM)); kill \"TERM\", $$; sleep 5"};
  l.block = {SIGTERM};
  const Outcome r = vtest::vornel(l);
  EXPECT_EQ(r.signal, SIGTERM) << r.out << r.err;
  EXPECT_EQ(r.out, " * T ...\n [ !! ] T: SIGTERM\n");
}

TEST(Job, WhatTheCallerIgnoresStaysIgnored) {
  // nohup: a hangup neither ends vornel nor reaches the command, which
  // starts with SIGHUP ignored as vornel did.
  // The hangup comes while the command runs, before it looks.
  Scratch hup;
  Launch l;
  l.args = {"run",
            "--show=always",
            "T",
            "--",
            "sh",
            "-c",
            "touch " + hup.file("running") + "; " + waitsFor(hup.file("hung")) +
                "; grep '^SigIgn' /proc/$$/status"};
  l.ignore = {SIGHUP};
  int fd = -1;
  const pid_t vpid = start(l, &fd);
  EXPECT_TRUE(gate(hup.file("running")));
  kill(vpid, SIGHUP);
  std::ofstream(hup.file("hung")).close();
  Outcome r{};
  r.out = readAll(fd);
  close(fd);
  const int st = ends(vpid);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  EXPECT_EQ(r.status, 0) << r.out;
  const auto at = r.out.find("SigIgn:");
  ASSERT_NE(at, std::string::npos) << r.out;
  const unsigned long mask = std::strtoul(r.out.c_str() + at + 7, nullptr, 16);
  EXPECT_NE(mask & 1ul, 0ul) << r.out;  // bit 0 is SIGHUP
  EXPECT_EQ(r.out.find("passed on"), std::string::npos) << r.out;

  // The job-control stops are a job's, as a shell gives them, even where
  // vornel's own parent ignores them.
  Launch stops;
  stops.args = {"run", "--show=always", "T", "--", "sh", "-c", "grep '^SigIgn' /proc/$$/status"};
  stops.ignore = {SIGTSTP, SIGTTIN, SIGTTOU};
  const Outcome o = vtest::vornel(stops);
  const auto at2 = o.out.find("SigIgn:");
  ASSERT_NE(at2, std::string::npos) << o.out;
  const unsigned long stopMask = std::strtoul(o.out.c_str() + at2 + 7, nullptr, 16);
  for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    EXPECT_EQ(stopMask & (1ul << (sig - 1)), 0ul) << sig << " " << o.out;
  }
}

TEST(Job, ATimeoutEndsEvenACommandThatIgnoresSigterm) {
  Scratch s;
  Launch l;
  l.args = {"run",
            "--timeout=0.3",
            "--kill-after=0.2",
            "T",
            "--",
            "sh",
            "-c",
            "trap '' TERM; echo $$ >" + s.file("pid") + "; exec sleep 300"};
  const Outcome r = vtest::vornel(l);
  EXPECT_EQ(r.status, 124);
  EXPECT_EQ(r.out.rfind(" * T ...\n [ !! ] T: timed out after 0.3s", 0), 0u) << r.out;
  EXPECT_TRUE(gone(s.pid("pid")));
}

// The time between SIGTERM and SIGKILL is the command's to clean up in:
// all of it, or none with 0.
TEST(Job, KillAfterIsTheCommandsTimeToCleanUp) {
  const struct {
    const char* killAfter;
    bool cleaned;
  } cases[] = {{"--kill-after=30", true}, {"--kill-after=0", false}};
  for (const auto& c : cases) {
    Launch l;
    l.args = {"run",
              "--show=always",
              "--timeout=0.3",
              c.killAfter,
              "T",
              "--",
              "sh",
              "-c",
              "trap 'sleep 0.3; echo cleaned; exit 3' TERM; while :; do sleep 0.05; done"};
    const Outcome r = vtest::vornel(l);
    EXPECT_EQ(r.status, 124) << c.killAfter;
    EXPECT_EQ(r.out.find("\ncleaned\n") != std::string::npos, c.cleaned) << c.killAfter << r.out;
  }
  const Outcome bad = vtest::vornel({"run", "--kill-after=soon", "T", "--", "true"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "vornel: --kill-after takes a duration (90, 1.5, 90s, 5m, 1h), not 'soon' (see "
            "'vornel --help')\n");
}

TEST(Job, DurationsAndTheirErrors) {
  for (const char* ok : {"90", "1.5", "90s", "5m", "1h", "0", "0.25s", ".5", "1.", "1d"}) {
    const Outcome r = vtest::vornel({"run", std::string("--timeout=") + ok, "T", "--", "true"});
    EXPECT_EQ(r.status, 0) << ok << r.err;
    EXPECT_EQ(vtest::vornel({"run", std::string("--heartbeat=") + ok, "T", "--", "true"}).status, 0)
        << ok;
  }
  EXPECT_EQ(vtest::vornel({"run", "--timeout", "5m", "T", "--", "true"}).status, 0);
  for (const char* bad : {"soon", "", ".", "5x", "-1", "1e3", "5 m", "1.5.2", "5ms"}) {
    for (const char* option : {"--timeout=", "--heartbeat="}) {
      const Outcome r = vtest::vornel({"run", std::string(option) + bad, "T", "--", "true"});
      EXPECT_EQ(r.status, 2) << option << bad;
      EXPECT_NE(r.err.find("takes a duration"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
  for (const char* large : {"99999999999999999999", "2000000000", "400000h"}) {
    const Outcome r =
        vtest::vornel({"run", std::string("--heartbeat=") + large, "T", "--", "true"});
    EXPECT_EQ(r.status, 2) << large;
    EXPECT_NE(r.err.find("too large"), std::string::npos) << r.err;
  }
}

// A caller that ignores or blocks SIGCHLD (coreutils' timeout tests do
// both) still gets a vornel that sees its steps end, times them out, and
// gives the command SIGCHLD as the caller left it.
TEST(Job, AParentsIgnoredOrBlockedSigchldHangsNothing) {
  for (const bool ignore : {true, false}) {
    const char* how = ignore ? "ignored" : "blocked";
    Launch l;
    (ignore ? l.ignore : l.block) = {SIGCHLD};
    // Output to /dev/null, so that a vornel that hangs is seen by ends(),
    // not by a read that never returns.
    l.stdoutFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    l.args = {"run", "--timeout=2", "T", "--", "sh", "-c", "exec >/dev/null 2>&1; sleep 0.2"};
    int status = ends(start(l, nullptr));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << how << " " << status;

    l.args = {"run", "--timeout=0.3", "T", "--", "sleep", "30"};
    status = ends(start(l, nullptr));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 124) << how << " " << status;
    close(l.stdoutFd);
  }
  if (access("/proc/self/status", R_OK) == 0) {
    // SIGCHLD is signal 17: bit 0x10000 of SigIgn.
    Scratch s;
    Launch l;
    l.ignore = {SIGCHLD};
    l.stdoutFd = open(s.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    l.args = {"run", "--show=always", "T", "--", "grep", "SigIgn", "/proc/self/status"};
    ends(start(l, nullptr));
    close(l.stdoutFd);
    const Outcome r{0, s.read("out"), ""};
    const std::size_t at = r.out.find("SigIgn:");
    ASSERT_NE(at, std::string::npos) << r.out;
    const unsigned long long bits = std::strtoull(r.out.c_str() + at + 7, nullptr, 16);
    EXPECT_EQ((bits & 0x10000ULL) != 0, vornel::cli::keepsCallersIgnored()) << r.out;
  }
}

// --kill-after starts on a signal passed on, as timeout -k does: a step
// that ignores SIGTERM is killed after it, and vornel dies of the signal.
TEST(Job, KillAfterHoldsForASignalToo) {
  for (const bool several : {false, true}) {
    Scratch s;
    Launch l;
    const std::string stubborn =
        "trap '' TERM; echo $$ >" + s.file("x") + "; while :; do sleep 0.05; done";
    l.args =
        several
            ? std::vector<std::string>{"run", "--kill-after=0.2", "-j",     "2", "--step",
                                       "X",   stubborn,           "--step", "Y", "sleep 30"}
            : std::vector<std::string>{"run", "--kill-after=0.2", "X", "--", "sh", "-c", stubborn};
    // Output to a file, so that a vornel that never ends is seen by ends().
    l.stdoutFd = open(s.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const pid_t pid = start(l, nullptr);
    close(l.stdoutFd);
    ASSERT_TRUE(gate(s.file("x")));
    kill(pid, SIGTERM);
    const int status = ends(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << (several ? "several " : "one ") << status << "\n"
        << s.read("out");
    const pid_t step = s.pid("x");
    EXPECT_TRUE(gone(step));
    if (step > 0) {
      kill(step, SIGKILL);  // where vornel left it, after the failure above
    }
  }
}

// 124 comes first, even when the output's reader has gone.
TEST(Job, ATimeoutIs124WithTheReaderGone) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  Launch l;
  l.args = {"run", "--timeout=0.1", "T", "--", "sleep", "10"};
  l.stdoutFd = p[1];
  const Outcome r = vtest::vornel(l);
  close(p[1]);
  EXPECT_EQ(r.status, 124) << r.signal;
}

// After a write error nothing more is tried: a full device ends the run
// with one message and status 1, however much the step still writes.
TEST(Job, AFullOutputEndsTheRunWithAMessage) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) {
    GTEST_SKIP() << "no /dev/full here";
  }
  Launch l;
  l.args = {"run", "--show=always", "T", "--", "seq", "1", "1000000"};
  l.stdoutFd = full;
  const Outcome r = vtest::vornel(l);
  close(full);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vornel: cannot write to standard output: No space left on device\n");
}

}  // namespace
