#include "child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "fd.hpp"
#include "relay.hpp"
#include "signals.hpp"

namespace vornel::cli {

namespace {

// /dev/null for the steps' input, opened once and kept; -1, errno set,
// where it cannot be (an image without /dev, or no descriptor left).
int nullInput() {
  static int fd = -1;
  if (fd < 0) {
    fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  return fd;
}

// The command's ends: the pipe its output goes into, and /dev/null as its
// input where noInput (else -1); error is the errno that kept them from
// being had, or 0, and c says when it was /dev/null's.
struct Ends {
  int error;
  int null;
};
// Above the standard three and close-on-exec, or -1 (fd closed).
int highFd(int fd) {
  if (fd < 0) {
    return -1;
  }
  const int h = fd > STDERR_FILENO ? fd : fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (h != fd) {
    close(fd);
  }
  if (h >= 0) {
    fcntl(h, F_SETFD, FD_CLOEXEC);
  }
  return h;
}

// A pseudo-terminal for a step's output: out[0] its master, out[1] its
// side, of that size, with no output processing (a newline stays one
// byte), opened so as to be nobody's controlling terminal.
bool openPty(int out[2], const PtySize& size) {
  const int m = highFd(posix_openpt(O_RDWR | O_NOCTTY));
  if (m < 0) {
    return false;
  }
  const char* name = grantpt(m) == 0 && unlockpt(m) == 0 ? ptsname(m) : nullptr;
  const int side = name != nullptr ? highFd(open(name, O_RDWR | O_NOCTTY)) : -1;
  if (side < 0) {
    close(m);
    return false;
  }
  termios t{};
  if (tcgetattr(side, &t) == 0) {
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(side, TCSANOW, &t);
  }
  winsize ws{};
  ws.ws_row = size.rows;
  ws.ws_col = size.cols;
  ioctl(side, TIOCSWINSZ, &ws);
  out[0] = m;
  out[1] = side;
  return true;
}

Ends ends(Child& c, int out[2], bool noInput, const PtySize* pty) {
  c.pty = pty != nullptr && openPty(out, *pty);
  c.noPty = pty != nullptr && !c.pty ? (errno != 0 ? errno : ENXIO) : 0;
  if (!c.pty && !pipeHigh(out)) {
    return {errno, -1};
  }
#ifdef F_SETPIPE_SZ
  if (!c.pty) {
    fcntl(out[0], F_SETPIPE_SZ, 1024 * 1024);  // fewer, larger reads where the system allows
  }
#endif
  const int null = noInput ? nullInput() : -1;
  if (noInput && null < 0) {
    const int e = errno;
    close(out[0]);
    close(out[1]);
    c.noNull = true;
    return {e, -1};
  }
  return {0, null};
}

// The child runs: vornel's end of its pipe made non-blocking (the
// command's stays blocking), and both kept.
int started(Child& c, pid_t pid, int out) {
  fcntl(out, F_SETFL, O_NONBLOCK);
  c.pid = pid;
  c.out = out;
  if (c.pty) {
    // Read by a relay where one can be had, the master kept for resizes;
    // else read here.
    const Relay r = startRelay(out);
    if (r.out >= 0) {
      c.master = out;
      c.out = r.out;
      c.relay = r;
    }
  }
  return 0;
}

}  // namespace

bool isShortage(int e) { return e == EMFILE || e == ENFILE || e == EAGAIN || e == ENOMEM; }

// ThreadSanitizer turns vfork into fork, so a child's report in vornel's
// memory would be lost: its builds take posix_spawn.
#if defined(__SANITIZE_THREAD__)
#define VORNEL_PORTABLE_SPAWN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORNEL_PORTABLE_SPAWN 1
#endif
#endif

#if defined(__linux__) && !defined(VORNEL_PORTABLE_SPAWN)
bool keepsCallersIgnored() { return true; }
#else
bool keepsCallersIgnored() { return false; }
#endif

#if defined(__linux__) && !defined(VORNEL_PORTABLE_SPAWN)

// vfork: the child borrows vornel's memory until it execs, so it costs no
// copy of the page tables and reports why it could not start in a
// variable, not a pipe. Before its exec it does only what the job model
// needs: a group of its own, SIGTERM should vornel die (PR_SET_PDEATHSIG:
// SIGKILL cannot be passed on), the output pipe, /dev/null as input for
// several steps, the signals exec leaves as vornel set them, the mask.
int spawn(Child& c, char** argv, bool noInput, const PtySize* pty) {
  int out[2];
  const Ends got = ends(c, out, noInput, pty);
  if (got.error != 0) {
    return got.error;
  }
  const int null = got.null;
  static const pid_t parent = getpid();
  volatile int failed = 0;
  const pid_t pid = vfork();
  if (pid == 0) {
    borrowed = 1;
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
      _exit(126);  // vornel died before the line above
    }
    if (dup2(out[1], STDOUT_FILENO) < 0 || dup2(out[1], STDERR_FILENO) < 0 ||
        (null >= 0 && dup2(null, STDIN_FILENO) < 0)) {
      failed = errno;
      _exit(126);
    }
    execSignals();
    execvp(argv[0], argv);
    failed = errno;
    _exit(127);
  }
  const int forkError = errno;
  borrowed = 0;
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return forkError;
  }
  if (failed != 0) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    close(out[0]);
    return failed;
  }
  return started(c, pid, out[0]);
}

#else

extern "C" char** environ;

// posix_spawn, with the group, the signals' defaults and the mask in its
// attributes; the system reports why a program did not start.
int spawn(Child& c, char** argv, bool noInput, const PtySize* pty) {
  int out[2];
  const Ends got = ends(c, out, noInput, pty);
  if (got.error != 0) {
    return got.error;
  }
  const int null = got.null;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t defaults;
  sigset_t mask;
  execDefaults(defaults, mask);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  if (null >= 0) {
    posix_spawn_file_actions_adddup2(&actions, null, STDIN_FILENO);
  }
  pid_t pid = -1;
  const int e = posix_spawnp(&pid, argv[0], &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(out[1]);
  if (e != 0) {
    close(out[0]);
    return e;
  }
  return started(c, pid, out[0]);
}

#endif

void resizePty(const Child& c, PtySize size) {
  const int terminal = c.master >= 0 ? c.master : c.out;
  if (!c.pty || terminal < 0) {
    return;
  }
  winsize ws{};
  ws.ws_row = size.rows;
  ws.ws_col = size.cols;
  ioctl(terminal, TIOCSWINSZ, &ws);
  if (!c.ended) {
    kill(-c.pid, SIGWINCH);
  }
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

void stopRelay(Child& c) { cli::stopRelay(c.relay); }

void backToTerminal(Child& c) {
  joinRelay(c.relay);
  if (c.master >= 0) {
    if (c.out >= 0) {
      close(c.out);
    }
    c.out = c.master;
    c.master = -1;
  }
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
