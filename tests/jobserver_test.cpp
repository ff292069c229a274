// make's job slots: vornel under make takes its steps' slots from make,
// and with --jobserver gives slots to a make in each step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "cli/jobserver.hpp"
#include "command.hpp"

namespace {

using namespace vtest;
namespace cli = vornel::cli;

// A job that writes when it starts and ends into log, and lasts long
// enough for every job that may run beside it to start.
std::string timedJob(const std::string& log) {
  return "echo s $(date +%s%N) >>" + log + "; sleep 0.3; echo e $(date +%s%N) >>" + log;
}

// The most jobs the log shows running at once, from their own times.
int mostAtOnce(const std::string& log) {
  std::ifstream f(log);
  std::vector<std::pair<long long, int>> events;
  std::string what;
  long long at = 0;
  while (f >> what >> at) {
    events.emplace_back(at, what == "s" ? 1 : -1);
  }
  std::sort(events.begin(), events.end());  // an end before a start at the same time
  int now = 0;
  int most = 0;
  for (const auto& e : events) {
    now += e.second;
    most = std::max(most, now);
  }
  return most;
}

int jobsLogged(const std::string& log) {
  std::ifstream f(log);
  int starts = 0;
  for (std::string line; std::getline(f, line);) {
    starts += line.rfind("s ", 0) == 0 ? 1 : 0;
  }
  return starts;
}

std::string stepsFile(const Scratch& s, const std::string& log, int n) {
  const std::string path = s.file("steps");
  std::ofstream f(path);
  for (int i = 1; i <= n; ++i) {
    f << "S" << i << ": " << timedJob(log) << "\n";
  }
  return path;
}

// Runs sh -c command with no make of the test's own above it.
int shell(const std::string& command) {
  const std::string line = "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL sh -c '" + command + "'";
  const int st = std::system(line.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// make's named pipe of slots, as make 4.4 makes it: the test holds it
// open, with `slots` bytes in it.
class Fifo {
 public:
  Fifo(const Scratch& s, const std::string& slots) : path_(s.file("fifo")) {
    mkfifo(path_.c_str(), 0600);
    fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ(write(fd_, slots.data(), slots.size()), static_cast<ssize_t>(slots.size()));
  }
  ~Fifo() { close(fd_); }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  std::string makeflags() const { return "MAKEFLAGS= -j4 --jobserver-auth=fifo:" + path_; }
  // What is in it now, taken out, in order.
  std::string drain() const {
    std::string got;
    char b = 0;
    while (read(fd_, &b, 1) == 1) {
      got += b;
    }
    return got;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(Jobserver, UnderMakeTheStepsOfTwoRecipesShareItsSlots) {
  // make 4.3 passes its pipe's descriptors to a recipe marked "+" (a later
  // make passes a named pipe instead, which this run then reaches).
  Scratch s;
  const std::string log = s.file("log");
  const std::string steps = stepsFile(s, log, 8);
  {
    std::ofstream mk(s.file("Makefile"));
    mk << "all: a b\n";
    for (const char* t : {"a", "b"}) {
      mk << t << ":\n\t+@" << VORNEL_CLI_PATH << " run -j 8 --steps " << steps << " >/dev/null\n";
    }
  }
  ASSERT_EQ(shell("make -j4 -f " + s.file("Makefile")), 0);
  EXPECT_EQ(jobsLogged(log), 16);
  const int most = mostAtOnce(log);
  EXPECT_LE(most, 4);
  EXPECT_GT(most, 2) << "no step took a slot beside the recipes' own";
}

TEST(Jobserver, TheSlotsOfANamedPipeAreTakenAndGivenBack) {
  // Two recipes of a make -j4 whose named pipe holds the other two slots.
  Scratch s;
  Fifo fifo(s, "ab");
  const std::string log = s.file("log");
  const std::string steps = stepsFile(s, log, 8);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  Launch l;
  l.args = {"run", "-j", "8", "--steps", steps};
  l.env = {fifo.makeflags()};
  l.stdoutFd = null;
  const pid_t a = start(l, nullptr);
  const pid_t b = start(l, nullptr);
  for (const pid_t pid : {a, b}) {
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  close(null);
  EXPECT_EQ(jobsLogged(log), 16);
  const int most = mostAtOnce(log);
  EXPECT_LE(most, 4);
  EXPECT_GT(most, 2) << "no step took a slot beside the recipes' own";
  std::string back = fifo.drain();
  std::sort(back.begin(), back.end());
  EXPECT_EQ(back, "ab");  // the very bytes taken
}

// make's pipe holds no slot: the second step waits for one, and while it
// waits the loop still hears the first step end, then runs the second on
// vornel's own slot.
TEST(Jobserver, WaitingForASlotNeverHoldsUpTheLoop) {
  Scratch s;
  Fifo fifo(s, "");
  Launch l;
  l.args = {"run",    "-j",     "2",
            "--step", "First",  "touch " + s.file("ready") + "; " + waitsFor(s.file("go")),
            "--step", "Second", "touch " + s.file("second")};
  l.env = {fifo.makeflags()};
  l.stdoutFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = start(l, nullptr);
  close(l.stdoutFd);
  ASSERT_TRUE(gate(s.file("ready")));
  EXPECT_NE(access(s.file("second").c_str(), F_OK), 0) << "the second step ran with no slot";
  std::ofstream(s.file("go")).close();
  const int status = ends(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(access(s.file("second").c_str(), F_OK), 0);
  EXPECT_EQ(fifo.drain(), "") << "a slot was given back that was never taken";
}

TEST(Jobserver, SlotsOfStepsEndedBySignalAreGivenBack) {
  Scratch s;
  Fifo fifo(s, "xy");
  std::vector<std::string> args = {"run", "-j", "3", "--kill-after=0"};
  for (const char* name : {"a", "b", "c"}) {
    args.insert(args.end(), {"--step", name,
                             "echo $$ >" + s.file(name) + "; until [ -e " + s.file("gate") +
                                 " ]; do sleep 0.02; done"});
  }
  Launch l;
  l.args = args;
  l.env = {fifo.makeflags()};
  const pid_t pid = start(l, nullptr);
  for (const char* name : {"a", "b", "c"}) {
    while (s.pid(name) <= 0) {
      usleep(10000);
    }
  }
  EXPECT_EQ(fifo.drain(), "");  // all three run: both slots taken
  kill(pid, SIGTERM);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM);
  std::string back = fifo.drain();
  std::sort(back.begin(), back.end());
  EXPECT_EQ(back, "xy");
}

TEST(Jobserver, OneThatCannotBeUsedIsOneWarning) {
  Scratch s;
  std::ofstream(s.file("plain")) << "not a pipe\n";
  const std::string tail = "; -j2 as given\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" -j4 --jobserver-auth=900,901",
       "the jobserver in MAKEFLAGS is not open here (mark the make rule with '+')"},
      {" -j4 --jobserver-fds=900,901",
       "the jobserver in MAKEFLAGS is not open here (mark the make rule with '+')"},
      {" -j4 --jobserver-auth=fifo:" + s.file("missing"),
       "cannot use the jobserver fifo " + s.file("missing") + " (No such file or directory)"},
      {" -j4 --jobserver-auth=fifo:" + s.file("plain"),
       "cannot use the jobserver fifo " + s.file("plain") + " (not a named pipe)"},
      {" -j4 --jobserver-auth=sem:slots",
       "MAKEFLAGS names a jobserver in a form vornel does not know"},
  };
  for (const auto& [flags, warning] : cases) {
    const Outcome r = vtest::vornel(
        {"run", "-j", "2", "--step", "A", "true", "--step", "B", "true"}, {"MAKEFLAGS=" + flags});
    EXPECT_EQ(r.status, 0) << flags;
    EXPECT_EQ(r.err, "vornel: warning: " + warning + tail) << flags;
    EXPECT_NE(r.out.find(" * 2 steps in "), std::string::npos) << r.out;
  }
  // Without -j of vornel's own, one step at a time, as make runs a
  // sub-make that cannot reach its jobserver: the second starts once the
  // first has ended.
  Scratch g;
  const Outcome alone = vtest::vornel({"run", "--step", "A", "sleep 0.2; touch " + g.file("a"),
                                       "--step", "B", "test -e " + g.file("a")},
                                      {"MAKEFLAGS= -j4 --jobserver-auth=900,901"});
  EXPECT_EQ(alone.status, 0) << alone.out;
  EXPECT_EQ(alone.err,
            "vornel: warning: the jobserver in MAKEFLAGS is not open here (mark the make rule "
            "with '+'); one step at a time\n");
  // One step needs no slot but its own: nothing to say.
  const Outcome one =
      vtest::vornel({"run", "A", "--", "true"}, {"MAKEFLAGS= -j4 --jobserver-auth=900,901"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.err, "");
}

TEST(Jobserver, AMakeInEachStepRunsItsJobsInVornelsSlots) {
  Scratch s;
  const std::string log = s.file("log");
  {
    // A shell's $ in a make recipe is $$.
    const std::string job = std::regex_replace(timedJob(log), std::regex("\\$"), "$$$$");
    std::ofstream(s.file("inner.mk"))
        << "T := t1 t2 t3 t4 t5 t6\nall: $(T)\n$(T):\n\t@" << job << "\n";
  }
  const std::string make = "make -f " + s.file("inner.mk");
  for (const bool serve : {true, false}) {
    std::remove(log.c_str());
    std::vector<std::string> args = {"run", "-j", "3", "--step", "A", make, "--step", "B", make};
    if (serve) {
      args.insert(args.begin() + 1, "--jobserver");
    }
    const Outcome r = vtest::vornel(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(jobsLogged(log), 12);
    // Without it each make runs its jobs one at a time.
    EXPECT_EQ(mostAtOnce(log), serve ? 3 : 2) << serve;
  }
}

TEST(Jobserver, WhatMakeflagsTheStepsGet) {
  Scratch s;
  Fifo fifo(s, "");
  const std::string auth = "-j3 --jobserver-auth=[0-9]+,[0-9]+";
  const std::string above = fifo.makeflags().substr(std::string("MAKEFLAGS=").size());
  struct Case {
    const char* callers;  // MAKEFLAGS, or null
    bool serve;
    std::string want;  // the step's, as a pattern
  };
  const std::vector<Case> cases = {
      {nullptr, true, " " + auth},
      {nullptr, false, "unset"},
      {"k", true, "k " + auth},
      {"k", false, "k"},
      {"k -- X=1", true, "k " + auth + " -- X=1"},
      {"k -- X=1", false, "k -- X=1"},
      // A jobserver above: the steps share it, as given.
      {above.c_str(), true, std::regex_replace(above, std::regex("[.*+?^$|()\\[\\]\\\\]"), "\\$&")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env;
    if (c.callers != nullptr) {
      env.push_back(std::string("MAKEFLAGS=") + c.callers);
    }
    std::vector<std::string> args = {
        "run",    "-j", "3",   "--show=always", "--step", "A", "echo \"[${MAKEFLAGS-unset}]\"",
        "--step", "B",  "true"};
    if (c.serve) {
      args.insert(args.begin() + 1, "--jobserver");
    }
    const Outcome r = vtest::vornel(args, env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    const std::string seen =
        std::regex_search(r.out, m, std::regex("\\[(.*)\\]\n")) ? m[1].str() : "?";
    EXPECT_TRUE(std::regex_match(seen, std::regex(c.want)))
        << (c.callers ? c.callers : "(unset)") << " " << c.serve << ": " << seen;
  }
  // One step is offered the slots too, in each form a run of one takes.
  const std::vector<std::vector<std::string>> ones = {
      {"run", "--jobserver", "-j3", "--show=always", "A", "--", "sh", "-c",
       "echo \"[${MAKEFLAGS-unset}]\""},
      {"run", "--jobserver", "-j3", "--show=always", "--step", "A",
       "echo \"[${MAKEFLAGS-unset}]\""}};
  for (const auto& args : ones) {
    const Outcome r = vtest::vornel(args);
    std::smatch m;
    const std::string seen =
        std::regex_search(r.out, m, std::regex("\\[(.*)\\]\n")) ? m[1].str() : "?";
    EXPECT_TRUE(std::regex_match(seen, std::regex(" " + auth))) << seen << "\n" << r.out;
  }
}

TEST(Jobserver, MakeflagsRead) {
  using A = cli::JobserverAuth;
  struct Case {
    const char* flags;
    A::Kind kind;
    int read;
    int write;
    const char* path;
  };
  const Case cases[] = {
      {nullptr, A::None, -1, -1, ""},
      {"", A::None, -1, -1, ""},
      {" -j4", A::None, -1, -1, ""},
      {" -j4 --jobserver-auth=3,4", A::Fds, 3, 4, ""},
      {"k -j4 --jobserver-fds=5,6", A::Fds, 5, 6, ""},
      {" -j4 --jobserver-auth=fifo:/tmp/GMfifo1", A::Fifo, -1, -1, "/tmp/GMfifo1"},
      // The last one counts, as for make.
      {" --jobserver-auth=3,4 --jobserver-auth=fifo:/f", A::Fifo, -1, -1, "/f"},
      {" --jobserver-auth=fifo:/a\\ b", A::Fifo, -1, -1, "/a b"},
      // After "--" come variables, not options.
      {" -- X=--jobserver-auth=3,4", A::None, -1, -1, ""},
      {" --jobserver-auth=3", A::Unknown, -1, -1, ""},
      {" --jobserver-auth=3,x", A::Unknown, -1, -1, ""},
      {" --jobserver-auth=-3,4", A::Unknown, -1, -1, ""},
      {" --jobserver-auth=fifo:", A::Unknown, -1, -1, ""},
  };
  for (const Case& c : cases) {
    const A a = cli::parseMakeflags(c.flags);
    const char* name = c.flags != nullptr ? c.flags : "(null)";
    EXPECT_EQ(a.kind, c.kind) << name;
    if (a.kind == A::Fds) {
      EXPECT_EQ(a.read, c.read) << name;
      EXPECT_EQ(a.write, c.write) << name;
    }
    EXPECT_EQ(a.path, a.kind == A::Fifo ? c.path : "") << name;
  }
  const std::pair<const char*, bool> parallel[] = {
      {nullptr, false},     {"", false},           {"k", false},
      {" -j", true},        {" -j4", true},        {"k -j 4", true},
      {" -jx", false},      {" --jobs", false},    {" --jobserver-auth=3,4", true},
      {" -- X=-j4", false}, {" -k -- X=1", false}, {" -j1", false},
      {"k -j1", false},
  };
  for (const auto& [flags, want] : parallel) {
    EXPECT_EQ(cli::underParallelMake(flags), want) << (flags != nullptr ? flags : "(null)");
  }
}

}  // namespace
