/*
 * Forks and runs the command under test with the descriptors, environment, signal state and limits
 * a test asks for, and gives tests small helpers to watch it. Both start and vornel make pipes and
 * hand them to launch; start returns while the child runs and leaves the reaping to its caller,
 * whereas vornel collects the output and waits. The polling helpers give up after a fixed number
 * of tries, so a hung process fails a test instead of stalling it.
 */
#include "command.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace vtest {

// Ends at end of file or a read error, and leaves fd open. End of file comes only once every copy
// of the write end is closed, descendants' copies included.
std::string readAll(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

std::string words(const std::vector<std::string>& args) {
  std::string what;
  for (const auto& a : args) {
    what += "'" + a + "' ";
  }
  return what;
}

namespace {

// Returns only in the parent; the child execs or exits. With a null err the child keeps the test's
// own standard error.
pid_t launch(const Launch& l, int out[2], int err[2]) {
  const pid_t pid = fork();
  if (pid != 0) {
    return pid;
  }
  if (l.ownGroup) {
    setpgid(0, 0);
  }
  if (l.stdoutFd == -2) {
    close(STDOUT_FILENO);
  } else {
    // With a descriptor of the caller's, nothing writes to the out pipe, so its reader meets end
    // of file at once.
    dup2(l.stdoutFd >= 0 ? l.stdoutFd : out[1], STDOUT_FILENO);
  }
  if (err != nullptr) {
    dup2(err[1], STDERR_FILENO);
  }
  if (l.stdinFd >= 0) {
    dup2(l.stdinFd, STDIN_FILENO);
  }
  // Only the standard descriptors reach the command: a descendant that
  // lives on must not keep these pipes open.
  for (const int fd : {out[0], out[1], err != nullptr ? err[0] : -1, err != nullptr ? err[1] : -1,
                       l.stdoutFd, l.stdinFd}) {
    if (fd > STDERR_FILENO) {
      close(fd);
    }
  }
  for (const char* name :
       {"NO_COLOR", "FORCE_COLOR", "CLICOLOR_FORCE", "CLICOLOR", "COLORTERM", "GITHUB_ACTIONS",
        "GITLAB_CI", "TF_BUILD", "BUILDKITE", "GITHUB_STEP_SUMMARY", "MAKEFLAGS"}) {
    // Cleared before l.env is applied, so a test can still set one of these itself.
    unsetenv(name);
  }
  for (const auto& e : l.env) {
    // putenv keeps the pointer, not a copy; the strings in l last until the exec.
    putenv(const_cast<char*>(e.c_str()));
  }
  signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever this process does
  for (const int sig : l.ignore) {
    // Ignored signals and the blocked mask both survive execv.
    signal(sig, SIG_IGN);
  }
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int sig : l.block) {
    sigaddset(&blocked, sig);
  }
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  if (l.cores) {
    rlimit r{};
    getrlimit(RLIMIT_CORE, &r);
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_CORE, &r);
  }
  if (l.files > 0) {
    for (int fd = STDERR_FILENO + 1; fd < 4096; ++fd) {
      close(fd);
    }
    const rlimit r{static_cast<rlim_t>(l.files), static_cast<rlim_t>(l.files)};
    setrlimit(RLIMIT_NOFILE, &r);
  }
  std::vector<char*> argv{const_cast<char*>(VORNEL_CLI_PATH)};
  for (const auto& a : l.args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  execv(VORNEL_CLI_PATH, argv.data());
  // Reached only if execv fails; _exit keeps the child from flushing stdio buffers copied from the
  // test.
  _exit(127);
}

}  // namespace

pid_t start(const Launch& l, int* out) {
  int o[2];
  if (pipe(o) != 0) {
    std::abort();
  }
  const pid_t pid = launch(l, o, nullptr);
  if (l.ownGroup) {
    // Set in parent and child alike, so the group exists whichever runs first.
    setpgid(pid, pid);
  }
  // While this copy stayed open, a reader would never see end of file.
  close(o[1]);
  if (out != nullptr) {
    *out = o[0];
  } else {
    close(o[0]);
  }
  return pid;
}

Outcome vornel(const Launch& l) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    std::abort();
  }
  const pid_t pid = launch(l, out, err);
  if (l.ownGroup) {
    setpgid(pid, pid);
  }
  close(out[1]);
  close(err[1]);
  std::thread signaller([&] {
    for (const auto& [ms, sig] : l.signals) {
      // Delays add up: {100, A}, {200, B} sends B about 300 ms after the start.
      usleep(static_cast<useconds_t>(ms) * 1000);
      if (l.toGroup) {
        killpg(pid, sig);
      } else {
        kill(pid, sig);
      }
    }
  });
  Outcome r{};
  // Both pipes are drained at once, or a child blocked on a full stderr pipe would never close
  // stdout.
  std::thread errReader([&] { r.err = readAll(err[0]); });
  r.out = readAll(out[0]);
  errReader.join();
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  signaller.join();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.core = WIFSIGNALED(status) && WCOREDUMP(status);
  return r;
}

Outcome vornel(const std::vector<std::string>& args, const std::vector<std::string>& env,
               int stdoutFd, const std::vector<std::pair<int, int>>& signals) {
  Launch l;
  l.args = args;
  l.env = env;
  l.stdoutFd = stdoutFd;
  l.signals = signals;
  return vornel(l);
}

std::string shellOut(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) {
      out.append(buf, n);
    }
    pclose(p);
  }
  return out;
}

Scratch::Scratch() {
  char dir[] = "/tmp/vornel-test-XXXXXX";
  path_ = mkdtemp(dir);
}

Scratch::~Scratch() { std::system(("rm -rf '" + path_ + "'").c_str()); }

std::string Scratch::read(const char* name) const {
  std::ifstream f(file(name));
  return std::string(std::istreambuf_iterator<char>(f), {});
}

pid_t Scratch::pid(const char* name) const {
  // A missing or empty file gives 0, so callers can poll until the pid is written.
  return static_cast<pid_t>(std::atol(read(name).c_str()));
}

bool gone(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (kill(pid, 0) != 0) {
      return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (std::getline(stat, line)) {
      // The name in parentheses may itself hold ')', so the last one counts: in "42 (a) b) Z 1"
      // the state is two past it.
      const auto paren = line.rfind(')');
      if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z') {
        return true;
      }
    }
    usleep(10000);
  }
  return false;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::size_t at = 0;
  while (at < s.size()) {
    const auto nl = s.find('\n', at);
    // Without a final newline the count is huge and substr clips it: "a\n\nb" gives "a", "" and
    // "b", while "a\n" gives just "a".
    v.push_back(s.substr(at, nl - at));
    at = nl == std::string::npos ? s.size() : nl + 1;
  }
  return v;
}

// Waits, a bounded while, for a gate file a step writes; false if it never comes.
bool gate(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    if (access(path.c_str(), F_OK) == 0) {
      return true;
    }
    usleep(5000);
  }
  return false;
}

// Waits, a bounded while, for pid to end; its status, or -1 after killing it.
int ends(pid_t pid) {
  // About ten seconds in all. The result is the raw wait status, to be read with WIFEXITED and the
  // like.
  for (int i = 0; i < 2000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return status;
    }
    usleep(5000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

std::string waitsFor(const std::string& path) {
  return "until [ -e " + path + " ]; do sleep 0.01; done";
}

}  // namespace vtest
