#include "run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "child.hpp"
#include "internal/duration.hpp"
#include "internal/internal.hpp"
#include "internal/line.hpp"
#include "job.hpp"
#include "keep.hpp"
#include "options.hpp"
#include "output.hpp"
#include "signals.hpp"
#include "supervise.hpp"
#include "text.hpp"
#include "tty.hpp"
#include "view.hpp"

namespace vornel::cli {
namespace {

namespace in = internal;

Job job;  // large, so not on the stack

// A span for a note: "0.5s" under a second, else as a duration.
void span(char* buf, std::size_t size, std::int64_t ms) {
  if (ms >= 1000) {
    in::duration(buf, size, ms);
    return;
  }
  int digits = 3;
  std::int64_t v = ms;
  while (digits > 1 && v % 10 == 0) {
    v /= 10;
    --digits;
  }
  std::snprintf(buf, size, "0.%0*llds", digits, static_cast<long long>(v));
}

// The option's duration into ms, or bad usage.
int durationOption(const char* option, const char* v, std::int64_t& ms) {
  switch (parseDuration(v, ms)) {
    case ParsedOk:
      return 0;
    case ParsedTooLarge:
      return bad(option[2] == 'h' ? "--heartbeat is too large:" : "--timeout is too large:", v);
    default:
      return bad(option[2] == 'h' ? "--heartbeat takes a duration (90, 1.5, 90s, 5m, 1h), not"
                                  : "--timeout takes a duration (90, 1.5, 90s, 5m, 1h), not",
                 v);
  }
}

// Reads run's options from argv[i]; 0, or the exit status of bad usage.
int options(int argc, char** argv, int& i, Options& o) {
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; ++i) {
    const char* v = nullptr;
    if ((v = value(argc, argv, i, "--show")) != nullptr) {
      if (std::strcmp(v, "fail") == 0) {
        o.show = ShowFail;
      } else if (std::strcmp(v, "always") == 0) {
        o.show = ShowAlways;
      } else if (std::strcmp(v, "never") == 0) {
        o.show = ShowNever;
      } else {
        return bad("--show takes fail, always or never, not", v);
      }
    } else if ((v = value(argc, argv, i, "--heartbeat")) != nullptr) {
      if (const int e = durationOption("--heartbeat", v, o.heartbeat)) {
        return e;
      }
    } else if ((v = value(argc, argv, i, "--keep-limit")) != nullptr) {
      if (parseSize(v, o.keepLimit) != ParsedOk) {
        return bad("--keep-limit takes a size (4096, 512K, 64M, 1G), not", v);
      }
    } else if ((v = value(argc, argv, i, "--tail")) != nullptr) {
      if (parseCount(v, o.tail) != ParsedOk) {
        return bad("--tail takes a number of lines, not", v);
      }
    } else if ((v = value(argc, argv, i, "--timeout")) != nullptr) {
      if (const int e = durationOption("--timeout", v, o.timeout)) {
        return e;
      }
    } else {
      return bad("unknown option for run", argv[i]);
    }
  }
  return 0;
}

// The step's end, as the form it is drawn in writes it.
void finish(Job& j, bool ok, const char* why, std::int64_t t) {
  char took[32];
  in::duration(took, sizeof took, t - j.start);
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

// What comes after the command has gone, in the drain's process.
void lateOut(const char* p, std::size_t n, void* arg) {
  auto& j = *static_cast<Job*>(arg);
  if (p == nullptr) {
    endLine(j);
  } else if (j.opt.show != ShowNever) {
    indented(j, p, n);
  }
  flush(j);
}

// The rest of the output once the command has ended: read now, or left to
// a drain where something the command started still holds the pipe.
void rest(Task& t) {
  Read r = ReadMore;
  while (t.child.out >= 0 && r == ReadMore) {
    r = readOut(t);
  }
  if (t.child.out >= 0 && t.job->writeError != 0) {
    close(t.child.out);  // nowhere to copy it to
    t.child.out = -1;
  }
}

// Counts the lines of what is replayed: a last one without its newline
// counts too.
struct Lines {
  std::uint64_t n = 0;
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
  Job* job;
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
  return replayOut(s.job, p, n);
}

// A failed step's kept output, or its last `tail` lines (0 for all) with a
// line saying how many came before.
void showKept(Job& j, Kept& kept, std::uint64_t tail) {
  if (tail == 0) {
    kept.replay(replayOut, &j);
    return;
  }
  Lines c;
  kept.replay(countLines, &c);
  const std::uint64_t lines = c.n + (c.last != '\n' ? 1 : 0);
  if (lines <= tail) {
    kept.replay(replayOut, &j);
    return;
  }
  char note[96];
  const int n = std::snprintf(note, sizeof note, "[%llu lines before these not shown]\n",
                              static_cast<unsigned long long>(lines - tail));
  showOutput(j, note, static_cast<std::size_t>(n));
  Skipping s{&j, lines - tail};
  kept.replay(skipLines, &s);
}

// Why a step failed, or null.
const char* reason(const Task& t, int got, char* buf, std::size_t size) {
  if (t.timedOut) {
    char d[32];
    span(d, sizeof d, t.job->opt.timeout);
    std::snprintf(buf, size, "timed out after %s", d);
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

// A command that could not start is still a step, ended failed.
int notStarted(Job& j, const in::Line& name, int e) {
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

}  // namespace

int run(int argc, char** argv, int i, bool raw) {
  Options opt;
  if (const int e = options(argc, argv, i, opt)) {
    return e;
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

  Job& j = job;
  in::Line text;
  join(text, argv, i, dashes, raw);
  if (text.size() == 0) {
    join(text, command, 0, 1, raw);  // a step without a name is named by its command
  }
  j.text = text.data();
  j.textLen = static_cast<int>(text.size());
  j.opt = opt;
  j.live = opt.show == ShowAlways;
  in::Paint paint(STDOUT_FILENO);
  j.paint = &paint;
  j.cursor = paint.cursor();
  j.colour = paint.colour();
  const char* gha = std::getenv("GITHUB_ACTIONS");
  j.group = !j.cursor && gha != nullptr && std::strcmp(gha, "true") == 0;

  in::Line name;  // the command as messages name it
  visible(name, command[0]);

  if (!catchSignals()) {
    say("cannot run %.*s: %s", static_cast<int>(name.size()), name.data(), std::strerror(errno));
    return 126;
  }
  adopt();
  j.start = in::now();
  j.lastWrite = j.start;
  beginLine(j);
  Kept kept;
  kept.limit(opt.keepLimit);
  Task t{};
  t.job = &j;
  t.kept = &kept;
  if (j.cursor) {
    quiet();
  }
  const int e = spawn(t.child, command);
  ready();
  if (e != 0) {
    const int status = notStarted(j, name, e);
    loud();
    return status;
  }
  if (opt.timeout > 0) {
    t.deadline = j.start + opt.timeout;
  }

  const int got = supervise(&t, 1);
  const std::int64_t end = in::now();
  rest(t);

  char buf[96];
  const char* why = reason(t, got, buf, sizeof buf);
  const bool ok = why == nullptr;
  if (!ok && opt.show == ShowFail) {
    showKept(j, kept, opt.tail);
  }
  finish(j, ok, why, end);
  flush(j);
  loud();
  if (t.child.out >= 0) {
    drain(t.child, lateOut, &j);
  }

  const int st = t.child.status;
  if (j.writeError != 0 && j.writeError != EPIPE) {
    say("cannot write to standard output: %s", std::strerror(j.writeError));
  }
  if (t.timedOut) {
    return 124;
  }
  if (got != 0) {
    dieOf(got);
  }
  if (j.writeError == EPIPE) {
    if (!ignored(SIGPIPE)) {
      dieOf(SIGPIPE);
    }
    say("cannot write to standard output: %s", std::strerror(EPIPE));
    return 1;
  }
  if (WIFSIGNALED(st)) {
    dieOf(WTERMSIG(st));
  }
  const int code = WIFEXITED(st) ? WEXITSTATUS(st) : 1;
  if (j.writeError != 0 && code == 0) {
    return 1;
  }
  return code;
}

}  // namespace vornel::cli
