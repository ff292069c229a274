#include "signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "fd.hpp"

namespace vornel::cli {

volatile sig_atomic_t borrowed = 0;

namespace {

int wake[2] = {-1, -1};
pid_t owner = -1;  // vornel itself

const int handled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCHLD, SIGWINCH, SIGPIPE};
constexpr int count = sizeof handled / sizeof handled[0];
struct sigaction given[count];
bool caught[count];
sigset_t mask;  // as run was given it
sigset_t held;  // what is held off until ready()
// The job-control stops the caller ignored, which a command gets at their
// defaults.
sigset_t stopsIgnored;

extern "C" void onSignal(int sig) {
  const int saved = errno;
  if (borrowed != 0 && getpid() != owner) {
    errno = saved;
    return;  // a step's command before its exec: vornel has its own copy
  }
  const auto b = static_cast<unsigned char>(sig);
  if (::write(wake[1], &b, 1) < 0) {
    // full: the loop is awake already
  }
  errno = saved;
}

// What vornel cannot run without, whatever its caller left ignored or
// blocked: a child's end (ignored, the kernel reaps it unseen) and a
// window's new size. The command still gets them as the caller left them.
bool reliedOn(int sig) { return sig == SIGCHLD || sig == SIGWINCH; }

int indexOf(int sig) {
  for (int k = 0; k < count; ++k) {
    if (handled[k] == sig) {
      return k;
    }
  }
  return -1;
}

}  // namespace

bool catchSignals() {
  if (!pipeHigh(wake)) {
    return false;
  }
  fcntl(wake[0], F_SETFL, O_NONBLOCK);
  fcntl(wake[1], F_SETFL, O_NONBLOCK);
  sigemptyset(&held);
  for (const int sig : handled) {
    sigaddset(&held, sig);
  }
  sigprocmask(SIG_BLOCK, &held, &mask);
  owner = getpid();
  sigemptyset(&stopsIgnored);
  for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) {
      sigaddset(&stopsIgnored, sig);
    }
  }
  struct sigaction act {};
  act.sa_handler = onSignal;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  for (int k = 0; k < count; ++k) {
    sigaction(handled[k], nullptr, &given[k]);
    if (given[k].sa_handler == SIG_IGN && !reliedOn(handled[k])) {
      continue;  // what the caller ignores stays ignored
    }
    if (handled[k] == SIGPIPE) {
      struct sigaction ign {};
      ign.sa_handler = SIG_IGN;
      sigaction(SIGPIPE, &ign, nullptr);
    } else {
      sigaction(handled[k], &act, nullptr);
    }
    caught[k] = true;
  }
  return true;
}

void ready() {
  // run writes a command's output to the terminal while the command has
  // it: a TOSTOP of the user's must not stop run for that.
  sigset_t m = mask;
  sigaddset(&m, SIGTTOU);
  for (const int sig : handled) {
    if (reliedOn(sig)) {
      sigdelset(&m, sig);
    }
  }
  sigprocmask(SIG_SETMASK, &m, nullptr);
}

void letStopsThrough(bool yes) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, SIGTTOU);
  sigprocmask(yes ? SIG_UNBLOCK : SIG_BLOCK, &one, nullptr);
}

int signalFd() { return wake[0]; }

// Signals come out in the order they were written. 0 is no signal's number, so it can stand for an
// empty pipe.
int nextSignal() {
  unsigned char b = 0;
  for (;;) {
    const ssize_t n = ::read(wake[0], &b, 1);
    if (n == 1) {
      return b;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return 0;
  }
}

// received() prints the name unchecked, so SIGINT, SIGTERM, SIGHUP and SIGQUIT must keep theirs.
const char* signalName(int sig) {
  switch (sig) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGILL:
      return "SIGILL";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGKILL:
      return "SIGKILL";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGUSR2:
      return "SIGUSR2";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGALRM:
      return "SIGALRM";
    case SIGTERM:
      return "SIGTERM";
    default:
      return nullptr;
  }
}

// Knows only the signals in handled; for another one the answer is false.
bool ignored(int sig) {
  const int k = indexOf(sig);
  return k >= 0 && given[k].sa_handler == SIG_IGN;
}

void childSignals() {
  for (int k = 0; k < count; ++k) {
    if (caught[k]) {
      sigaction(handled[k], &given[k], nullptr);
    }
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Reset even if the caller ignored them: supervise learns that a command wants the terminal from
  // its stopping on SIGTTIN or SIGTTOU.
  for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigaction(sig, &dfl, nullptr);
  }
  // Comes last: with the mask lifted earlier, onSignal could still run in the child and write into
  // the pipe it shares with run.
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

void execSignals() {
  // exec puts every caught signal back to its default, and vornel catches
  // only what the caller did not ignore: left are SIGPIPE, which vornel
  // ignores, and the stops the caller ignored.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  const int pipe = indexOf(SIGPIPE);
  if (pipe >= 0 && caught[pipe]) {
    sigaction(SIGPIPE, &dfl, nullptr);
  }
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  for (int k = 0; k < count; ++k) {
    if (caught[k] && reliedOn(handled[k]) && given[k].sa_handler == SIG_IGN) {
      sigaction(handled[k], &ign, nullptr);  // ignored still, as the caller had it
    }
  }
  for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    if (sigismember(&stopsIgnored, sig) == 1) {
      sigaction(sig, &dfl, nullptr);
    }
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

void execDefaults(sigset_t& defaults, sigset_t& callersMask) {
  sigemptyset(&defaults);
  for (int k = 0; k < count; ++k) {
    if (caught[k]) {
      sigaddset(&defaults, handled[k]);
    }
  }
  for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigaddset(&defaults, sig);
  }
  callersMask = mask;
}

void stopSelf(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  struct sigaction old {};
  sigaction(sig, &dfl, &old);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigset_t before;
  // The signal may be blocked, as SIGTTOU is after ready(), and raise() would then leave it
  // pending instead of stopping run.
  sigprocmask(SIG_UNBLOCK, &one, &before);
  raise(sig);  // returns once continued, or at once in an orphaned group
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(sig, &old, nullptr);
}

void dieOf(int sig) {
  // As GNU timeout does: the signal, but no core file of run's own.
  struct rlimit none {};
  setrlimit(RLIMIT_CORE, &none);
  for (int k = 0; k < count; ++k) {
    if (caught[k]) {
      sigaction(handled[k], &given[k], nullptr);
    }
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
  // Raising a stop signal would suspend run instead of ending it, so these go straight to the exit
  // status.
  if (sig != SIGTSTP && sig != SIGTTIN && sig != SIGTTOU && sig != SIGSTOP) {
    raise(sig);
  }
  // Also reached where the default action is to do nothing, as for SIGWINCH. _Exit runs no atexit
  // handlers and flushes no stdio buffers.
  std::_Exit(128 + sig);
}

}  // namespace vornel::cli
