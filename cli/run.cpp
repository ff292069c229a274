#include "run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/duration.hpp"
#include "internal/internal.hpp"
#include "internal/line.hpp"
#include "keep.hpp"
#include "terminal/env.hpp"
#include "text.hpp"

namespace vornel::cli {
namespace {

namespace in = internal;

enum Show { ShowFail, ShowAlways, ShowNever };

// How often the spinner is drawn, at most.
constexpr int frameMs = 200;
// How each line of the command's output is marked as the step's.
constexpr char indent[] = "   ";

// Signals reach the loop through this pipe.
int wake[2] = {-1, -1};
const int forwarded[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onSignal(int sig) {
  const int saved = errno;
  const auto b = static_cast<unsigned char>(sig);
  if (::write(wake[1], &b, 1) < 0) {
    // full: the loop is awake already
  }
  errno = saved;
}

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

// A descriptor at 3 or above, closed on exec, so that it cannot stand in for
// a closed standard one.
int high(int fd) {
  const int h = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return h;
}

bool pipeHigh(int p[2]) {
  if (pipe(p) != 0) {
    return false;
  }
  p[0] = high(p[0]);
  p[1] = high(p[1]);
  return p[0] >= 0 && p[1] >= 0;
}

// One run's state. Plain data, zero at start, so the one instance needs no
// constructor; lineStart is set where the run begins.
struct Run {
  const char* text;
  int textLen;
  Show show;
  long heartbeat;  // seconds, 0 for none
  bool cursor;     // the terminal form: the spinner, the marker on the begin row
  bool colour;
  bool group;  // GITHUB_ACTIONS folding
  in::Paint* paint;

  std::int64_t start;
  std::int64_t endCol;  // where the begin row's text ends
  bool spinning;        // a frame may stand on the begin row
  bool below;           // output was shown below the begin row
  bool lineStart;       // the shown output is at the start of a line
  bool grouped;
  int writeError;
  unsigned frame;
  std::int64_t lastWrite;

  char out[1024 * 1024];
  std::size_t outN;
};

Run current;

void flushOut(Run& s) {
  if (s.outN > 0 && s.writeError == 0) {
    s.writeError = put(STDOUT_FILENO, s.out, s.outN);
  }
  s.outN = 0;
}

void emitRaw(Run& s, const char* p, std::size_t n) {
  while (n > 0) {
    if (s.outN == sizeof s.out) {
      flushOut(s);
    }
    const std::size_t room = sizeof s.out - s.outN;
    const std::size_t take = n < room ? n : room;
    std::memcpy(s.out + s.outN, p, take);
    s.outN += take;
    p += take;
    n -= take;
  }
}

void eraseFrame(Run& s);

// The command's output, shown as the step's: each line indented.
void emit(Run& s, const char* p, std::size_t n) {
  if (n == 0) {
    return;
  }
  if (!s.below) {
    eraseFrame(s);
    s.below = true;
    if (s.group) {
      emitRaw(s, "::group::", 9);
      // A newline would end the group's title and start a command of its own.
      for (int i = 0; i < s.textLen; ++i) {
        emitRaw(s, s.text[i] == '\n' || s.text[i] == '\r' ? " " : s.text + i, 1);
      }
      emitRaw(s, "\n", 1);
      s.grouped = true;
    }
  }
  while (n > 0) {
    if (s.lineStart) {
      emitRaw(s, indent, sizeof indent - 1);
    }
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', n));
    const std::size_t len = nl != nullptr ? static_cast<std::size_t>(nl - p) + 1 : n;
    emitRaw(s, p, len);
    s.lineStart = nl != nullptr;
    p += len;
    n -= len;
  }
}

// Ends what was shown: a last line without its newline gets one, and a
// group is closed.
void endShown(Run& s) {
  if (!s.lineStart) {
    emitRaw(s, "\n", 1);
    s.lineStart = true;
  }
  if (s.grouped) {
    emitRaw(s, "::endgroup::\n", 13);
    s.grouped = false;
  }
  flushOut(s);
}

// Hands a line of the step's own to standard output, unless an earlier one
// failed.
void send(Run& s, const in::Line& l) {
  if (s.writeError == 0) {
    s.writeError = put(STDOUT_FILENO, l.data(), l.size());
  }
}

// The cursor n columns forward; nothing for 0, which would move one.
void forward(in::Line& l, std::int64_t n) {
  if (n > 0) {
    char cuf[32];
    const int len = std::snprintf(cuf, sizeof cuf, "\033[%lldC", static_cast<long long>(n));
    l.append(cuf, static_cast<std::size_t>(len));
  }
}

// Up onto the begin row, to where its text ends, erasing what follows.
void toBeginRow(in::Line& l, const Run& s) {
  l.append("\033[A\r");
  forward(l, s.endCol);
  l.append("\033[K");
}

// Draws the marker with its note against the begin row's right edge; false
// when it would not fit beside the text.
bool drawTail(Run& s, const char* note, const char* marker, in::EColor color) {
  const in::Room r = in::room(STDOUT_FILENO, *s.paint, in::tailWidth(marker, note));
  if (!r.measured || r.cols <= s.endCol) {
    return false;
  }
  in::Line l;
  toBeginRow(l, s);
  forward(l, r.cols - s.endCol);
  if (*note != '\0') {
    l.append(" ");
    l.append(note);
  }
  in::status(l, true, color, marker);
  l.append("\n");
  send(s, l);
  return true;
}

void eraseFrame(Run& s) {
  if (!s.spinning) {
    return;
  }
  flushOut(s);
  in::Line l;
  toBeginRow(l, s);
  l.append("\n");
  send(s, l);
  s.spinning = false;
}

void spin(Run& s, std::int64_t t) {
  static const char* const frames[] = {"||", "//", "--", "\\\\"};
  char note[32];
  in::duration(note, sizeof note, t - s.start);
  if (drawTail(s, note, frames[s.frame++ % 4], in::EColorHilite)) {
    s.spinning = true;
  }
}

// Appends a message line, its bullet as the engine draws it.
void message(in::Line& l, bool colour, const char* format, ...) VORNEL_PRINTF(3, 4);
void message(in::Line& l, bool colour, const char* format, ...) {
  va_list a;
  va_start(a, format);
  in::info(l, colour, in::EColorGood, format, a);
  va_end(a);
  l.append("\n");
}

void heartbeat(Run& s, std::int64_t t) {
  char d[32];
  in::duration(d, sizeof d, t - s.start);
  in::Line l;
  message(l, s.colour, "%.*s: still running (%s)", s.textLen, s.text, d);
  flushOut(s);
  send(s, l);
}

bool replayOut(void* arg, const char* p, std::size_t n) {
  auto& s = *static_cast<Run*>(arg);
  emit(s, p, n);
  return s.writeError == 0;
}

// A message line and marker by End's rules, with note beside the marker.
int closeLine(Run& s, in::EColor bullet, bool ok, const char* note, const char* format, ...)
    VORNEL_PRINTF(5, 6);
int closeLine(Run& s, in::EColor bullet, bool ok, const char* note, const char* format, ...) {
  va_list a;
  va_start(a, format);
  const int e = in::Close(STDOUT_FILENO, *s.paint, bullet, ok, note, format, a);
  va_end(a);
  return e;
}

// The begin line, as begin writes it, noting where its row ends.
int beginLine(Run& s, const char* format, ...) VORNEL_PRINTF(2, 3);
int beginLine(Run& s, const char* format, ...) {
  va_list a;
  va_start(a, format);
  const int e = in::Begin(STDOUT_FILENO, *s.paint, in::EColorGood, &s.endCol, format, a);
  va_end(a);
  return e;
}

// The step's last line.
void finish(Run& s, bool ok, const char* why, std::int64_t t) {
  char d[32];
  in::duration(d, sizeof d, t - s.start);
  char note[96];
  if (why != nullptr && *d != '\0') {
    std::snprintf(note, sizeof note, "%s (%s)", why, d);
  } else if (why != nullptr) {
    std::snprintf(note, sizeof note, "%s", why);
  } else if (*d != '\0') {
    std::snprintf(note, sizeof note, "(%s)", d);
  } else {
    note[0] = '\0';
  }
  const in::EColor color = ok ? in::EColorGood : in::EColorBad;
  if (s.cursor) {
    endShown(s);
    if (!s.below && drawTail(s, note, ok ? "ok" : "!!", color)) {
      return;
    }
    eraseFrame(s);
    const int e = closeLine(s, color, ok, note, "%.*s", s.textLen, s.text);
    if (s.writeError == 0) {
      s.writeError = e;
    }
    return;
  }
  endShown(s);
  in::Line l;
  in::status(l, s.colour, color, ok ? "ok" : "!!");
  l.append(" ");
  l.append(s.text, static_cast<std::size_t>(s.textLen));
  if (why != nullptr) {
    l.append(": ");
    l.append(why);
  }
  if (*d != '\0') {
    l.append(" (");
    l.append(d);
    l.append(")");
  }
  l.append("\n");
  send(s, l);
}

bool number(const char* s, long& v) {
  if (*s == '\0') {
    return false;
  }
  v = 0;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9' || v > 100000000) {
      return false;
    }
    v = v * 10 + (*s - '0');
  }
  return true;
}

// The value of --name=VALUE or --name VALUE at argv[i], or null.
const char* value(int argc, char** argv, int& i, const char* name) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(argv[i], name, n) != 0) {
    return nullptr;
  }
  if (argv[i][n] == '=') {
    return argv[i] + n + 1;
  }
  if (argv[i][n] == '\0' && i + 1 < argc) {
    return argv[++i];
  }
  return nullptr;
}

void dieOf(int sig) {
  // Only signals that end a process without a core file are passed on as
  // they came; the rest become the shell's 128+N.
  if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGPIPE) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
  }
  std::exit(128 + sig);
}

}  // namespace

int run(int argc, char** argv, int i, bool raw) {
  Show show = ShowFail;
  long beat = 60;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; ++i) {
    const char* v = nullptr;
    if ((v = value(argc, argv, i, "--show")) != nullptr) {
      if (std::strcmp(v, "fail") == 0) {
        show = ShowFail;
      } else if (std::strcmp(v, "always") == 0) {
        show = ShowAlways;
      } else if (std::strcmp(v, "never") == 0) {
        show = ShowNever;
      } else {
        return bad("--show takes fail, always or never, not", v);
      }
    } else if ((v = value(argc, argv, i, "--heartbeat")) != nullptr) {
      if (!number(v, beat)) {
        return bad("--heartbeat takes a number of seconds, not", v);
      }
    } else {
      return bad("unknown option for run", argv[i]);
    }
  }
  int dashes = i;
  while (dashes < argc && std::strcmp(argv[dashes], "--") != 0) {
    ++dashes;
  }
  if (dashes == argc) {
    return bad("run needs '--' before the command");
  }
  if (dashes + 1 == argc) {
    return bad("run needs a command after '--'");
  }
  char** command = argv + dashes + 1;

  if (fcntl(STDOUT_FILENO, F_GETFD) == -1) {
    say("cannot write to standard output: %s", std::strerror(errno));
    return 1;
  }

  Run& s = current;
  s.lineStart = true;
  in::Line text;
  join(text, argv, i, dashes, raw);
  s.text = text.data();
  s.textLen = static_cast<int>(text.size());
  s.show = show;
  s.heartbeat = beat;
  in::Paint paint(STDOUT_FILENO);
  s.paint = &paint;
  s.cursor = paint.cursor();
  s.colour = paint.colour();
  const char* gha = std::getenv("GITHUB_ACTIONS");
  s.group = !s.cursor && gha != nullptr && std::strcmp(gha, "true") == 0;

  in::Line name;  // the command as messages name it
  visible(name, command[0]);
  const auto nameLen = static_cast<int>(name.size());

  int out[2];
  int fail[2];
  if (!pipeHigh(wake) || !pipeHigh(out) || !pipeHigh(fail)) {
    say("cannot run %.*s: %s", nameLen, name.data(), std::strerror(errno));
    return 126;
  }
  fcntl(wake[0], F_SETFL, O_NONBLOCK);
  fcntl(wake[1], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);  // the command's end stays blocking
#ifdef F_SETPIPE_SZ
  fcntl(out[0], F_SETPIPE_SZ, 1024 * 1024);  // fewer, larger reads where the system allows
#endif

  // Signals are caught from before the fork, so none is missed; the child
  // gets the dispositions vornel was given.
  struct sigaction old[3];
  bool caught[3] = {};
  sigset_t all;
  sigset_t before;
  sigemptyset(&all);
  for (int sig : forwarded) {
    sigaddset(&all, sig);
  }
  sigaddset(&all, SIGCHLD);
  sigprocmask(SIG_BLOCK, &all, &before);
  struct sigaction act {};
  act.sa_handler = onSignal;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  for (int k = 0; k < 3; ++k) {
    sigaction(forwarded[k], nullptr, &old[k]);
    if (old[k].sa_handler != SIG_IGN) {  // what the caller ignores stays ignored
      sigaction(forwarded[k], &act, nullptr);
      caught[k] = true;
    }
  }
  struct sigaction oldChld {};
  sigaction(SIGCHLD, &act, &oldChld);

  s.start = in::now();
  const pid_t pid = fork();
  if (pid == 0) {
    for (int k = 0; k < 3; ++k) {
      if (caught[k]) {
        sigaction(forwarded[k], &old[k], nullptr);
      }
    }
    sigaction(SIGCHLD, &oldChld, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (dup2(out[1], STDOUT_FILENO) < 0 || dup2(out[1], STDERR_FILENO) < 0) {
      _exit(126);
    }
    execvp(command[0], command);
    const int e = errno;
    if (::write(fail[1], &e, sizeof e) < 0) {
      _exit(126);
    }
    _exit(127);
  }
  const int forkError = errno;
  close(out[1]);
  close(fail[1]);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) {
    say("cannot run %.*s: %s", nameLen, name.data(), std::strerror(forkError));
    return 126;
  }
  int execError = 0;
  while (::read(fail[0], &execError, sizeof execError) < 0 && errno == EINTR) {
  }
  close(fail[0]);
  if (execError != 0) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    const bool notFound = execError == ENOENT || execError == ENOTDIR;
    if (notFound && std::strchr(command[0], '/') == nullptr) {
      say("%.*s: command not found", nameLen, name.data());
    } else {
      say("%.*s: %s", nameLen, name.data(), std::strerror(execError));
    }
    return notFound ? 127 : 126;
  }

  s.writeError = beginLine(s, "%.*s", s.textLen, s.text);
  s.lastWrite = s.start;

  Kept kept;
  int status = 0;
  bool exited = false;
  int got = 0;  // the first signal that reached vornel
  int received = 0;
  bool open = true;
  static char buf[256 * 1024];
  std::int64_t nextFrame = s.start;
  while (!exited || open) {
    const std::int64_t t = in::now();
    int timeout = -1;
    if (exited) {
      timeout = 0;  // drain what is there; a daemon's descendants may keep the pipe
    } else if (s.cursor && !s.below && s.writeError == 0) {
      if (t >= nextFrame) {
        spin(s, t);
        nextFrame = t + frameMs;
      }
      timeout = static_cast<int>(nextFrame - t);
    } else if (!s.cursor && s.heartbeat > 0 && s.writeError == 0) {
      const std::int64_t due = s.lastWrite + s.heartbeat * 1000;
      if (t >= due) {
        heartbeat(s, t);
        s.lastWrite = t;
      }
      const std::int64_t left = s.lastWrite + s.heartbeat * 1000 - t;
      timeout = left < (1 << 30) ? static_cast<int>(left) : 1 << 30;
    }
    pollfd fds[2] = {{wake[0], POLLIN, 0}, {open ? out[0] : -1, POLLIN, 0}};
    const int r = poll(fds, 2, timeout);
    if (r < 0 && errno != EINTR) {
      break;
    }
    bool child = false;  // SIGCHLD came: worth asking
    unsigned char sigs[16];
    for (ssize_t n; (n = ::read(wake[0], sigs, sizeof sigs)) > 0;) {
      for (ssize_t k = 0; k < n; ++k) {
        if (sigs[k] == SIGCHLD) {
          child = true;
          continue;
        }
        ++received;
        if (got == 0) {
          got = sigs[k];
        }
        // The first is passed on; one more ends a command that ignores it.
        kill(pid, received == 1 ? sigs[k] : SIGKILL);
      }
    }
    if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      // What is there now, in large reads, then one write of it.
      for (int k = 0; k < 16; ++k) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n > 0) {
          if (s.show == ShowAlways) {
            emit(s, buf, static_cast<std::size_t>(n));
          } else if (s.show == ShowFail) {
            kept.add(buf, static_cast<std::size_t>(n));
          }
          continue;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
          open = false;
          child = true;  // the command may be gone too
        }
        break;
      }
      if (s.show == ShowAlways && s.outN > 0) {
        flushOut(s);
        s.lastWrite = in::now();
      }
    } else if (exited) {
      open = false;  // nothing more right now
    }
    if (!exited && (child || !open)) {
      exited = waitpid(pid, &status, WNOHANG) == pid;
    }
  }
  close(out[0]);
  const std::int64_t t = in::now();

  int died = 0;
  int code = 0;
  if (WIFSIGNALED(status)) {
    died = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    code = WEXITSTATUS(status);
  }
  const int sig = got != 0 ? got : died;
  const bool ok = sig == 0 && code == 0;
  char why[48];
  if (sig != 0) {
    const char* name = signalName(sig);
    if (name != nullptr) {
      std::snprintf(why, sizeof why, "%s", name);
    } else {
      std::snprintf(why, sizeof why, "signal %d", sig);
    }
  } else {
    std::snprintf(why, sizeof why, "exit %d", code);
  }
  if (!ok && s.show == ShowFail) {
    kept.replay(replayOut, &s);
    if (kept.dropped() > 0) {
      endShown(s);
      char note[160];
      std::snprintf(note, sizeof note, "%llu bytes of output dropped: %s",
                    static_cast<unsigned long long>(kept.dropped()),
                    std::strerror(kept.fileError()));
      emit(s, note, std::strlen(note));
    }
  }
  finish(s, ok, ok ? nullptr : why, t);

  for (int k = 0; k < 3; ++k) {
    if (caught[k]) {
      sigaction(forwarded[k], &old[k], nullptr);
    }
  }
  sigaction(SIGCHLD, &oldChld, nullptr);
  if (s.writeError != 0) {
    say("cannot write to standard output: %s", std::strerror(s.writeError));
  }
  if (sig != 0) {
    dieOf(sig);
  }
  if (s.writeError != 0 && code == 0) {
    return 1;
  }
  return code;
}

}  // namespace vornel::cli
