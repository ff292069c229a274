#include "control.hpp"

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

// A line about the step while it runs, below its begin row.
void noteBelow(Task& t, const char* what) {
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

namespace {

// The command asked for the terminal: it gets it, and everything it wrote
// so far is shown, so that its prompt is seen.
void handOver(Task& t) {
  Job& j = *t.job;
  discardTyped();         // before the prompt shows: what is typed after it counts
  j.writer->hold(false);  // the terminal is the step's from here, its output first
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
  t.tty = Tty::Holds;
}

}  // namespace

// Stops run with its commands, as one job, and picks up where it was when
// continued.
void suspend(Tasks tasks, int sig) {
  for (int k = 0; k < tasks.size(); ++k) {
    Task& t = tasks[k];
    if (idle(t) || t.child.ended) {
      continue;
    }
    flush(*t.job);
    if (t.tty == Tty::Holds) {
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
  for (int k = 0; k < tasks.size(); ++k) {
    Task& t = tasks[k];
    if (idle(t) || t.child.ended) {
      continue;
    }
    Job& j = *t.job;
    if (fg && t.tty != Tty::Not) {
      if (t.tty == Tty::Holds) {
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

void stopped(Tasks tasks, Task& t, int sig) {
  const bool terminal = sig == SIGTTIN || sig == SIGTTOU;
  if (terminal && t.tty != Tty::Holds && tasks.anyHanded()) {
    // Another step has the terminal: this one waits, stopped, for its turn.
    t.tty = Tty::Waits;
    return;
  }
  if (terminal && t.tty != Tty::Holds && foreground()) {
    handOver(t);
    signal(t.child, SIGCONT);
    return;
  }
  if (t.tty != Tty::Holds) {
    t.tty = terminal ? Tty::Waits : Tty::Not;
  }
  suspend(tasks, sig == SIGSTOP ? SIGTSTP : sig);
}

namespace {

const char* again(int sig) {
  return sig == SIGINT ? "press Ctrl-C again to kill" : "the same signal again kills it";
}

}  // namespace

// A signal for run: passed on once to every command's group; the same one
// again kills them.
void passOn(Tasks tasks, int sig, unsigned& seen, int& got) {
  const unsigned bit = 1u << sig;
  const bool twice = (seen & bit) != 0;
  seen |= bit;
  for (int k = 0; k < tasks.size(); ++k) {
    Task& t = tasks[k];
    if (idle(t)) {
      continue;
    }
    if (t.life == Life::Running) {
      t.life = Life::Signalled;
    }
    if (t.child.ended) {
      continue;
    }
    signal(t.child, twice ? SIGKILL : sig);
    if (!twice && t.killAt == 0) {
      t.killAt = in::now() + t.job->opt.killAfter;  // what does not end by it, ends by SIGKILL
    }
    if (got == 0) {
      char what[96];
      std::snprintf(what, sizeof what, "%s passed on; %s", signalName(sig), again(sig));
      noteBelow(t, what);
    }
  }
  if (got == 0) {
    got = sig;
  }
}

// The clock's part: timeouts, SIGKILL after the grace, frames and
// heartbeats. Returns when it next needs to run.
std::int64_t clockOf(Task& t, std::int64_t now) {
  Job& j = *t.job;
  std::int64_t next = -1;
  const auto due = [&](std::int64_t at) {
    if (at > 0 && (next < 0 || at < next)) {
      next = at;
    }
  };
  if (t.deadline > 0 && t.life != Life::TimingOut && now >= t.deadline && !t.child.ended) {
    t.life = Life::TimingOut;
    signal(t.child, SIGTERM);
    t.killAt = now + t.job->opt.killAfter;
  }
  if (t.killAt > 0 && now >= t.killAt) {
    signal(t.child, SIGKILL);
    t.killAt = 0;
    t.giveUpAt = now + 1000;
  }
  if (t.life != Life::TimingOut) {
    due(t.deadline);
  }
  due(t.killAt);
  if (t.child.ended) {
    due(now + lingerMs);  // watching the group go
    return next;
  }
  if (j.writer->error() != 0 || t.tty == Tty::Holds) {
    return next;
  }
  if (j.cursor && !j.below && !j.lost) {
    if (now >= t.nextFrame && mayDraw()) {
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
bool isOver(Task& t, std::int64_t now) {
  if (!t.child.ended) {
    return false;
  }
  if (!ending(t) || !alive(t.child)) {
    return true;
  }
  if (!t.leftAsked && t.giveUpAt == 0) {
    signal(t.child, SIGTERM);  // what it left behind
    t.leftAsked = true;
    if (t.killAt == 0) {
      t.killAt = now + t.job->opt.killAfter;
    }
  }
  return t.giveUpAt > 0 && now >= t.giveUpAt;
}

bool replayOut(void* arg, const char* p, std::size_t n) {
  auto& j = *static_cast<Job*>(arg);
  if (p == nullptr) {
    flush(j);  // what follows goes straight to standard output
  } else {
    showOutput(j, p, n);
  }
  return j.writer->error() == 0;
}

void cancel(Tasks tasks) {
  const std::int64_t now = in::now();
  for (int k = 0; k < tasks.size(); ++k) {
    Task& t = tasks[k];
    if (idle(t) || t.child.ended || ending(t)) {
      continue;
    }
    t.life = Life::Cancelling;
    signal(t.child, SIGTERM);
    t.killAt = now + t.job->opt.killAfter;
  }
}

void handToWaiting(Tasks tasks) {
  if (tasks.anyHanded() || !foreground()) {
    return;
  }
  for (int w = 0; w < tasks.size(); ++w) {
    Task& next = tasks[w];
    if (!idle(next) && !next.child.ended && next.tty == Tty::Waits) {
      handOver(next);  // the first that waited for it
      signal(next.child, SIGCONT);
      return;
    }
  }
}

void ended(Tasks tasks, Task& t) {
  if (t.tty != Tty::Holds) {
    return;
  }
  takeBack();
  t.tty = Tty::Not;
  handToWaiting(tasks);
}

}  // namespace vornel::cli
