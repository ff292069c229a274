#include "supervise.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "internal/duration.hpp"
#include "output.hpp"
#include "signals.hpp"
#include "tty.hpp"
#include "view.hpp"

namespace vornel::cli {
namespace {

namespace in = internal;

// How often the spinner is drawn, at most.
constexpr std::int64_t frameMs = 200;
// How often a group being ended is looked at.
constexpr std::int64_t lingerMs = 20;

// The pool of the loop that runs, if any.
const Pool* active = nullptr;

void hide() {
  if (active != nullptr) {
    active->hide(active->arg);
  }
}

// A line about the step while it runs, below its begin row.
void tell(Task& t, const char* what) {
  hide();
  Job& j = *t.job;
  endLine(j);
  flush(j);
  if (j.cursor) {
    eraseFrame(j);
  }
  j.below = true;
  note(j, what);
  j.lastWrite = in::now();
}

}  // namespace

Read readOut(Task& t) {
  static char buf[1024 * 1024];
  Job& j = *t.job;
  // Shown output in pieces of a pipe's buffer, so that the reader drains
  // one while the next is read; kept output in as few reads as can be.
  const std::size_t want = j.live ? std::size_t{64} * 1024 : sizeof buf;
  Read r = ReadMore;
  for (int k = 0; k < 16 && r == ReadMore; ++k) {
    const ssize_t n = ::read(t.child.out, buf, want);
    if (n > 0) {
      if (j.live) {
        showOutput(j, buf, static_cast<std::size_t>(n));
      } else if (j.opt.show != ShowNever) {
        t.kept->add(buf, static_cast<std::size_t>(n));
        if (j.trackLast) {
          noteLast(j, buf, static_cast<std::size_t>(n));
        }
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      r = ReadNone;
    } else {
      close(t.child.out);
      t.child.out = -1;
      r = ReadDone;
    }
  }
  if (j.live && j.outN > 0) {
    flush(j);
    j.lastWrite = in::now();
  }
  if (j.writeError == EPIPE && t.child.out >= 0) {
    // run's reader has gone: the command meets a closed pipe, as it would
    // without run.
    close(t.child.out);
    t.child.out = -1;
    r = ReadDone;
  }
  return r;
}

namespace {

// The command asked for the terminal: it gets it, and everything it wrote
// so far is shown, so that its prompt is seen.
void handOver(Task& t) {
  hide();
  Job& j = *t.job;
  discardTyped();  // before the prompt shows: what is typed after it counts
  flush(j);
  if (j.cursor) {
    eraseFrame(j);
  }
  t.kept->replay(replayOut, &j);
  t.kept->reset();
  j.live = true;
  j.below = true;  // what the command writes to the terminal itself moves the rows too
  flush(j);
  loud();
  give(t.child.pid);
  t.handed = true;
  t.wantsTerminal = false;
}

// Stops run with its commands, as one job, and picks up where it was when
// continued.
void suspend(Task* tasks, int n, int sig) {
  hide();
  for (int k = 0; k < n; ++k) {
    Task& t = tasks[k];
    if (t.idle || t.child.ended) {
      continue;
    }
    flush(*t.job);
    if (t.handed) {
      takeBack();
    } else {
      signal(t.child, SIGTSTP);
    }
    if (t.job->cursor) {
      eraseFrame(*t.job);
    }
  }
  loud();  // the terminal as it was found, for the shell
  stopSelf(sig);
  const bool fg = foreground();
  for (int k = 0; k < n; ++k) {
    Task& t = tasks[k];
    if (t.idle || t.child.ended) {
      continue;
    }
    Job& j = *t.job;
    if (fg && (t.handed || t.wantsTerminal)) {
      if (t.handed) {
        give(t.child.pid);
      } else {
        handOver(t);
      }
    } else if (j.cursor && !j.below) {
      // Whatever the shell wrote meanwhile, the begin row is now the last.
      beginLine(j);
      quiet();
    }
    signal(t.child, SIGCONT);
  }
}

void stopped(Task* tasks, int n, Task& t, int sig) {
  const bool terminal = sig == SIGTTIN || sig == SIGTTOU;
  if (terminal && !t.handed && anyHanded(tasks, n)) {
    // Another step has the terminal: this one waits, stopped, for its turn.
    t.wantsTerminal = true;
    return;
  }
  if (terminal && !t.handed && foreground()) {
    handOver(t);
    signal(t.child, SIGCONT);
    return;
  }
  t.wantsTerminal = terminal;
  suspend(tasks, n, sig == SIGSTOP ? SIGTSTP : sig);
}

const char* again(int sig) {
  return sig == SIGINT ? "press Ctrl-C again to kill" : "the same signal again kills it";
}

// A signal for run: passed on once to every command's group; the same one
// again kills them.
void received(Task* tasks, int n, int sig, unsigned& seen, int& got) {
  const unsigned bit = 1u << sig;
  const bool twice = (seen & bit) != 0;
  seen |= bit;
  for (int k = 0; k < n; ++k) {
    Task& t = tasks[k];
    if (t.idle) {
      continue;
    }
    t.cleaning = true;
    if (t.child.ended) {
      continue;
    }
    signal(t.child, twice ? SIGKILL : sig);
    if (got == 0) {
      char what[96];
      std::snprintf(what, sizeof what, "%s passed on; %s", signalName(sig), again(sig));
      tell(t, what);
    }
  }
  if (got == 0) {
    got = sig;
  }
}

// The clock's part: timeouts, SIGKILL after the grace, frames and
// heartbeats. Returns when it next needs to run.
std::int64_t tick(Task& t, std::int64_t now) {
  Job& j = *t.job;
  std::int64_t next = -1;
  const auto due = [&](std::int64_t at) {
    if (at > 0 && (next < 0 || at < next)) {
      next = at;
    }
  };
  if (t.deadline > 0 && !t.timedOut && now >= t.deadline && !t.child.ended) {
    t.timedOut = true;
    t.cleaning = true;
    signal(t.child, SIGTERM);
    t.killAt = now + t.job->opt.killAfter;
  }
  if (t.killAt > 0 && now >= t.killAt) {
    signal(t.child, SIGKILL);
    t.killAt = 0;
    t.giveUpAt = now + 1000;
  }
  if (!t.timedOut) {
    due(t.deadline);
  }
  due(t.killAt);
  if (t.child.ended) {
    due(now + lingerMs);  // watching the group go
    return next;
  }
  if (j.writeError != 0 || t.handed) {
    return next;
  }
  if (j.cursor && !j.below) {
    if (now >= t.nextFrame) {
      flush(j);
      spin(j, now);
      t.nextFrame = now + frameMs;
    }
    due(t.nextFrame);
  } else if (!j.cursor && j.opt.heartbeat > 0) {
    if (now >= j.lastWrite + j.opt.heartbeat) {
      heartbeat(j, now);
      j.lastWrite = now;
    }
    due(j.lastWrite + j.opt.heartbeat);
  }
  return next;
}

// The command has ended and, if run ended it, its group is gone or given
// up on.
bool over(Task& t, std::int64_t now) {
  if (!t.child.ended) {
    return false;
  }
  if (!t.cleaning || !alive(t.child)) {
    return true;
  }
  if (t.killAt == 0 && t.giveUpAt == 0) {
    signal(t.child, SIGTERM);  // what it left behind
    t.killAt = now + t.job->opt.killAfter;
  }
  return t.giveUpAt > 0 && now >= t.giveUpAt;
}

}  // namespace

bool replayOut(void* arg, const char* p, std::size_t n) {
  auto& j = *static_cast<Job*>(arg);
  if (p == nullptr) {
    flush(j);  // what follows goes straight to standard output
  } else {
    showOutput(j, p, n);
  }
  return j.writeError == 0;
}

void showOutput(Job& j, const char* p, std::size_t n) {
  if (n == 0) {
    return;
  }
  if (!j.below && j.cursor) {
    flush(j);
    eraseFrame(j);
  }
  j.below = true;
  if (j.group && !j.grouped && !j.failed) {
    openGroup(j);
  }
  indented(j, p, n);
}

bool anyHanded(const Task* tasks, int n) {
  for (int k = 0; k < n; ++k) {
    if (!tasks[k].idle && tasks[k].handed) {
      return true;
    }
  }
  return false;
}

void cancel(Task* tasks, int n) {
  const std::int64_t now = in::now();
  for (int k = 0; k < n; ++k) {
    Task& t = tasks[k];
    if (t.idle || t.child.ended || t.cleaning) {
      continue;
    }
    t.cancelled = true;
    t.cleaning = true;
    signal(t.child, SIGTERM);
    t.killAt = now + t.job->opt.killAfter;
  }
}

namespace {

// Hands the tasks that are over to the pool, in the order of their steps,
// so that of two that failed together the one given first is first.
void retire(Task* tasks, int n, const Pool& pool, int got, std::int64_t now) {
  for (;;) {
    int first = -1;
    for (int k = 0; k < n; ++k) {
      Task& t = tasks[k];
      if (!t.idle && over(t, now) && (first < 0 || t.id < tasks[first].id)) {
        first = k;
      }
    }
    if (first < 0) {
      return;
    }
    tasks[first].idle = true;
    if (pool.done(pool.arg, tasks, n, first, got)) {
      tasks[first].idle = false;
      tasks[first].nextFrame = tasks[first].job->start;
    }
  }
}

}  // namespace

int supervise(Task* tasks, int n, const Pool* pool) {
  n = n < maxTasks ? n : maxTasks;
  active = pool;
  unsigned seen = 0;
  int got = 0;
  for (int k = 0; k < n; ++k) {
    if (!tasks[k].idle) {
      tasks[k].nextFrame = tasks[k].job->start;
    }
  }
  for (;;) {
    const std::int64_t now = in::now();
    std::int64_t next = -1;
    if (pool != nullptr) {
      retire(tasks, n, *pool, got, now);
      next = pool->tick(pool->arg, tasks, n, now);
    }
    bool running = false;
    // Only the descriptors open now: poll refuses more entries than the
    // process may open.
    pollfd fds[maxTasks + 1];
    int entry[maxTasks];  // task k's entry, or -1
    nfds_t used = 1;
    fds[0] = {signalFd(), POLLIN, 0};
    for (int k = 0; k < n; ++k) {
      Task& t = tasks[k];
      entry[k] = -1;
      if (t.idle || over(t, now)) {
        if (pool != nullptr && !t.idle) {
          // Over since the pool was asked: it hears of it at once.
          running = true;
          next = now;
        }
        continue;
      }
      running = true;
      const std::int64_t at = tick(t, now);
      if (at > 0 && (next < 0 || at < next)) {
        next = at;
      }
      if (t.child.out >= 0) {
        entry[k] = static_cast<int>(used);
        fds[used++] = {t.child.out, POLLIN, 0};
      }
    }
    if (!running) {
      break;
    }
    const std::int64_t wait = next < 0 ? -1 : next > now ? next - now : 0;
    const int timeout = wait > (1 << 30) ? 1 << 30 : static_cast<int>(wait);
    if (poll(fds, used, timeout) < 0 && errno != EINTR && errno != EAGAIN) {
      break;
    }
    bool child = false;
    for (int sig; (sig = nextSignal()) != 0;) {
      if (sig == SIGCHLD) {
        child = true;
      } else if (sig == SIGTSTP) {
        suspend(tasks, n, SIGTSTP);
      } else if (sig == SIGWINCH) {
        if (pool != nullptr) {
          pool->resized(pool->arg);
        }
      } else {
        received(tasks, n, sig, seen, got);
      }
    }
    for (int k = 0; k < n; ++k) {
      Task& t = tasks[k];
      if (t.child.out >= 0 && entry[k] >= 0 &&
          (fds[entry[k]].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && readOut(t) == ReadDone) {
        child = true;  // the command may be gone too
      }
    }
    if (!child) {
      continue;
    }
    for (int k = 0; k < n; ++k) {
      Task& t = tasks[k];
      int sig = 0;
      const Seen s = t.idle ? SeenNothing : reap(t.child, sig);
      if (s == SeenStopped) {
        stopped(tasks, n, t, sig);
      } else if (s == SeenEnded && t.handed) {
        takeBack();
        t.handed = false;
        for (int w = 0; w < n; ++w) {
          Task& next = tasks[w];
          if (!next.idle && !next.child.ended && next.wantsTerminal && foreground()) {
            handOver(next);  // the next that waited for it
            signal(next.child, SIGCONT);
            break;
          }
        }
      }
    }
  }
  active = nullptr;
  return got;
}

}  // namespace vornel::cli
