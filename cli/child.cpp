#include "child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "fd.hpp"
#include "signals.hpp"

namespace vornel::cli {

namespace {

// In the child: tells the parent why the program did not start, and goes.
[[noreturn]] void failed(int pipe, int e) {
  if (::write(pipe, &e, sizeof e) < 0) {
    _exit(126);
  }
  _exit(e == ENOENT || e == ENOTDIR ? 127 : 126);
}

}  // namespace

bool isShortage(int e) { return e == EMFILE || e == ENFILE || e == EAGAIN || e == ENOMEM; }

int spawn(Child& c, char** argv, bool noInput) {
  int out[2];
  int fail[2];
  if (!pipeHigh(out)) {
    return errno;
  }
  if (!pipeHigh(fail)) {
    const int e = errno;
    close(out[0]);
    close(out[1]);
    return e;
  }
#ifdef F_SETPIPE_SZ
  fcntl(out[0], F_SETPIPE_SZ, 1024 * 1024);  // fewer, larger reads where the system allows
#endif
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
#ifdef __linux__
    // SIGKILL to run cannot be passed on; its child at least hears of it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
      _exit(126);
    }
#endif
    childSignals();
    if (dup2(out[1], STDOUT_FILENO) < 0 || dup2(out[1], STDERR_FILENO) < 0) {
      failed(fail[1], errno);
    }
    if (noInput) {
      const int null = open("/dev/null", O_RDONLY);
      if (null < 0 || dup2(null, STDIN_FILENO) < 0) {
        failed(fail[1], errno);
      }
      if (null != STDIN_FILENO) {
        close(null);
      }
    }
    execvp(argv[0], argv);
    failed(fail[1], errno);
  }
  (void)parent;
  const int forkError = errno;
  close(out[1]);
  close(fail[1]);
  if (pid < 0) {
    close(out[0]);
    close(fail[0]);
    return forkError;
  }
  setpgid(pid, pid);  // as the child does, so that no signal finds it in ours
  int execError = 0;
  while (::read(fail[0], &execError, sizeof execError) < 0 && errno == EINTR) {
  }
  close(fail[0]);
  if (execError != 0) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    close(out[0]);
    return execError;
  }
  fcntl(out[0], F_SETFL, O_NONBLOCK);  // the command's end stays blocking
  c.pid = pid;
  c.out = out[0];
  return 0;
}

Seen reap(Child& c, int& stopped) {
  if (c.ended) {
    return SeenNothing;
  }
  int st = 0;
  const pid_t r = waitpid(c.pid, &st, WNOHANG | WUNTRACED);
  if (r != c.pid) {
    return SeenNothing;
  }
  if (WIFSTOPPED(st)) {
    stopped = WSTOPSIG(st);
    return SeenStopped;
  }
  c.status = st;
  c.ended = true;
  return SeenEnded;
}

void signal(const Child& c, int sig) {
  if (c.pid > 0) {
    killpg(c.pid, sig);
  }
}

void adopt() {
#ifdef PR_SET_CHILD_SUBREAPER
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

bool alive(const Child& c) {
  if (c.pid <= 0) {
    return false;
  }
  if (c.ended) {
    // What run adopted of the group and has ended is no longer there.
    while (waitpid(-c.pid, nullptr, WNOHANG) > 0) {
    }
  }
  return killpg(c.pid, 0) == 0 || errno == EPERM;
}

void drain(Child& c, void (*copy)(const char* p, std::size_t n, void* arg), void* arg) {
  const pid_t pid = fork();
  if (pid != 0) {
    close(c.out);  // the drain holds it now, or, without one, nobody
    c.out = -1;
    return;
  }
  // Holds only the pipe and standard output; a Ctrl-C or a hangup meant
  // for the step's run is not for it.
  childSignals();
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  for (const int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGHUP}) {
    sigaction(sig, &ign, nullptr);
  }
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
  }
  const long most = sysconf(_SC_OPEN_MAX);
  const int last = most > 0 && most < 4096 ? static_cast<int>(most) : 4096;
  for (int fd = 3; fd < last; ++fd) {
    if (fd != c.out) {
      close(fd);
    }
  }
  fcntl(c.out, F_SETFL, 0);
  static char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(c.out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    copy(buf, static_cast<std::size_t>(n), arg);
  }
  copy(nullptr, 0, arg);
  _exit(0);
}

}  // namespace vornel::cli
