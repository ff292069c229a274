#include "outcome.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ci.hpp"
#include "clean.hpp"
#include "commands.hpp"
#include "duration.hpp"
#include "internal/duration.hpp"
#include "output.hpp"
#include "signals.hpp"
#include "text.hpp"
#include "view.hpp"

namespace vornel::cli {
namespace {

namespace in = internal;

// Counts the lines of what is replayed: a last one without its newline
// counts too.
struct Lines {
  std::uint64_t n = 0;
  // Starts as a newline so that empty output counts as no lines.
  char last = '\n';
};
bool countLines(void* arg, const char* p, std::size_t n) {
  auto& c = *static_cast<Lines*>(arg);
  for (std::size_t i = 0; i < n; ++i) {
    c.n += p[i] == '\n' ? 1 : 0;
  }
  if (n > 0) {
    c.last = p[n - 1];
  }
  return true;
}

// Shows what replays after its first `skip` lines.
struct Skipping {
  bool (*out)(void*, const char*, std::size_t);
  void* arg;
  std::uint64_t skip;
};
bool skipLines(void* arg, const char* p, std::size_t n) {
  auto& s = *static_cast<Skipping*>(arg);
  while (s.skip > 0 && n > 0) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', n));
    if (nl == nullptr) {
      return true;
    }
    --s.skip;
    n -= static_cast<std::size_t>(nl + 1 - p);
    p = nl + 1;
  }
  return s.out(s.arg, p, n);
}

}  // namespace

void finish(Job& j, bool ok, const char* why, std::int64_t t) {
  char took[32];
  formatTook(took, sizeof took, t - j.start);
  if (!j.cursor) {
    finishPlain(j, ok, why, took);
    return;
  }
  char note[640];  // a reason names the command, whole
  if (why != nullptr && *took != '\0') {
    std::snprintf(note, sizeof note, "%s (%s)", why, took);
  } else if (why != nullptr) {
    std::snprintf(note, sizeof note, "%s", why);
  } else if (*took != '\0') {
    std::snprintf(note, sizeof note, "(%s)", took);
  } else {
    note[0] = '\0';
  }
  finishTerminal(j, ok, note);
}

void lateOut(const char* p, std::size_t n, void* arg) {
  auto& j = *static_cast<Job*>(arg);
  // A null p brings no bytes; it only closes the line left open.
  if (p == nullptr) {
    endLine(j);
  } else if (j.opt.show != ShowNever) {
    indented(j, p, n);
  }
  flush(j);
}

void readRest(Task& t) {
  if (t.child.relay.running) {
    stopRelay(t.child);
    while (t.child.out >= 0) {
      pollfd p{t.child.out, POLLIN, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) {
        break;
      }
      readOut(t);
    }
    backToTerminal(t.child);
  }
  Read r = ReadMore;
  while (t.child.out >= 0 && r == ReadMore) {
    r = readOut(t);
  }
  if (t.child.out >= 0 && t.job->writer->error() != 0) {
    close(t.child.out);  // nowhere to copy it to
    t.child.out = -1;
  }
}

void showKept(Job& j, Kept& kept, std::uint64_t tail) {
  // A replay on a runner that reads commands anywhere leaves them out, so
  // that none acts twice.
  const bool dropping = j.ci != nullptr && j.ci->replay == Replay::Dropped && j.commands.sawAny();
  // On a terminal the block is text: each line as the command left it,
  // none of its cursor moves, titles or screen switches. So is a block of
  // a step that wrote to a pseudo-terminal, in a log too, its colours kept
  // where the log takes colour. The commands are left out before that.
  const bool cleaned = j.indent || j.pty;
  LineCleaner clean(replayOut, &j, j.indent || j.colour);
  bool (*const shown)(void*, const char*, std::size_t) = cleaned ? LineCleaner::sink : replayOut;
  void* const shownArg = cleaned ? static_cast<void*>(&clean) : static_cast<void*>(&j);
  Dropping drop(dropping ? *j.ci : conventionsOf(Runner::None), shown, shownArg);
  bool (*const out)(void*, const char*, std::size_t) = dropping ? Dropping::sink : shown;
  void* const arg = dropping ? static_cast<void*>(&drop) : shownArg;
  if (tail == 0) {
    // Bytes shown as they are, with no fold to open, may go from the file
    // to standard output in the kernel.
    const bool direct = !cleaned && !dropping && !(j.ci != nullptr && !j.grouped && !j.failed);
    kept.replay(out, arg, direct ? j.writer->handOff() : -1);
    if (direct) {
      j.writer->endedWith(kept.lastByte());
    }
  } else {
    Lines c;
    kept.replay(countLines, &c);
    const std::uint64_t lines = c.n + (c.last != '\n' ? 1 : 0);
    if (lines <= tail) {
      kept.replay(out, arg);
    } else {
      char note[96];
      const int n = std::snprintf(note, sizeof note, "[%llu lines before these not shown]\n",
                                  static_cast<unsigned long long>(lines - tail));
      showOutput(j, note, static_cast<std::size_t>(n));
      Skipping s{out, arg, lines - tail};
      kept.replay(skipLines, &s);
    }
  }
  if (dropping) {
    drop.end();
  }
  if (cleaned) {
    clean.end();
  }
}

const char* reason(const Task& t, int got, char* buf, std::size_t size) {
  if (t.life == Life::TimingOut) {
    char d[32];
    formatDuration(d, sizeof d, t.job->opt.timeout);
    std::snprintf(buf, size, "timed out after %s", d);
    return buf;
  }
  if (t.life == Life::Cancelling) {
    std::snprintf(buf, size, "cancelled");
    return buf;
  }
  const int st = t.child.status;
  const int sig = got != 0 ? got : WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  if (sig != 0) {
    const char* name = signalName(sig);
    if (name != nullptr) {
      std::snprintf(buf, size, "%s", name);
    } else {
      std::snprintf(buf, size, "signal %d", sig);
    }
    return buf;
  }
  const int code = WIFEXITED(st) ? WEXITSTATUS(st) : 0;
  if (code == 0) {
    return nullptr;
  }
  std::snprintf(buf, size, "exit %d", code);
  return buf;
}

int notStarted(Job& j, const internal::Line& name, int e) {
  // A bare name with ENOENT reads "command not found" and gives 127; a path with a slash gives 127
  // too, but with the system's error text. Other errors, such as EACCES, give 126.
  const bool notFound = e == ENOENT || e == ENOTDIR;
  // As a shell says it: "not found" for a name looked up in PATH.
  const bool looked = notFound && std::memchr(name.data(), '/', name.size()) == nullptr;
  const auto n = static_cast<int>(name.size());
  char why[512];
  if (looked) {
    std::snprintf(why, sizeof why, "command not found: %.*s", n, name.data());
  } else {
    std::snprintf(why, sizeof why, "cannot run %.*s: %s", n, name.data(), std::strerror(e));
  }
  finish(j, false, why, in::now());
  if (looked) {
    say("%.*s: command not found", n, name.data());
  } else {
    say("%.*s: %s", n, name.data(), std::strerror(e));
  }
  return notFound ? 127 : 126;
}

void reportWrite(int error) {
  // EPIPE is left to readerGone(), so that it is not reported twice.
  if (error != 0 && error != EPIPE) {
    say("cannot write to standard output: %s", std::strerror(error));
  }
}

int readerGone(int error) {
  if (error != EPIPE) {
    return 0;
  }
  // With SIGPIPE ignored, the closed pipe is reported as an ordinary error with status 1.
  if (!ignored(SIGPIPE)) {
    dieOf(SIGPIPE);
  }
  say("cannot write to standard output: %s", std::strerror(EPIPE));
  return 1;
}

int statusOf(const Task& t) {
  if (t.life == Life::TimingOut) {
    return 124;
  }
  const int st = t.child.status;
  if (WIFSIGNALED(st)) {
    return 128 + WTERMSIG(st);
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 1;
}

}  // namespace vornel::cli
