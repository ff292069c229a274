#include "driver.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "child.hpp"
#include "ci.hpp"
#include "control.hpp"
#include "duration.hpp"
#include "internal/duration.hpp"
#include "internal/internal.hpp"
#include "internal/line.hpp"
#include "jobserver.hpp"
#include "keep.hpp"
#include "loop.hpp"
#include "outcome.hpp"
#include "output.hpp"
#include "run_state.hpp"
#include "signals.hpp"
#include "text.hpp"
#include "tty.hpp"
#include "view.hpp"

namespace vornel::cli {
namespace {

namespace in = internal;

// How often the area is drawn, at most.
constexpr std::int64_t areaMs = 200;
// Output a frame past which the steps' pipes are read as it comes: less
// than the smallest pipe a system gives.
constexpr std::size_t eagerBytes = std::size_t{16} * 1024;

// The screen's owner, as this turn finds it: a step that holds the
// terminal; else vornel, unless it draws on a terminal whose foreground is
// not its own (it is in the background).
Screen whoHasScreen(const RunState& m) {
  if (m.tasks.anyHanded()) {
    return Screen::Step;
  }
  return !m.cursor || mayDraw() ? Screen::Vornel : Screen::Nobody;
}

// Task k is over: ends its step and starts the next one in it, if any.
// Returns whether k runs again. got is a signal that reached run, or 0.
bool done(RunState& m, int k, int got) {
  Task& t = m.tasks[k];
  Job& j = *t.job;
  const std::int64_t end = t.endedAt > 0 ? t.endedAt : in::now();
  readRest(t);
  if (t.child.out >= 0) {
    // Something the step started holds its pipe: what it writes is copied
    // once every step has ended.
    m.late.push_back(t.child);
    t.child.out = -1;
  }
  const int id = t.id;
  Result& r = m.results[static_cast<std::size_t>(id)];
  const bool signalled = got != 0 && t.life == Life::Signalled;
  const char* why = reason(t, signalled ? got : 0, r.why, sizeof r.why);
  const bool ok = why == nullptr;
  // A failure is tried again while attempts are left; one vornel ended
  // (cancelled, a signal) is not.
  const int attempts = 1 + m.plan.opt.retries;
  const bool again = !ok && !signalled && t.life != Life::Cancelling && !m.stop && got == 0 &&
                     r.attempts < attempts;
  char attempt[160];
  if (again) {
    // The last attempt's line is the step's, as without retries.
    std::snprintf(attempt, sizeof attempt, "%s (attempt %d of %d)", why, r.attempts, attempts);
    why = attempt;
  }
  j.warning = again;
  if ((m.plan.keepOrder && id != m.nextToWrite) || held(m)) {
    // An earlier step still runs, or a prompt has the terminal: this block
    // waits, kept, for its turn, and the slot gets a kept output of its
    // own.
    Block b{id, j, std::move(m.kept[static_cast<std::size_t>(k)]), ok, ok ? "" : why, end, !again};
    m.parked.push_back(std::move(b));
    m.kept[static_cast<std::size_t>(k)].reset(new Kept());
    m.kept[static_cast<std::size_t>(k)]->limit(m.plan.opt.keepLimit, m.plan.opt.keepLimitText);
    t.kept = m.kept[static_cast<std::size_t>(k)].get();
  } else {
    writeBlock(m, j, *t.kept, ok, why, end, !again);
  }
  m.lastWrite = in::now();
  r.ms = end - r.began;
  r.timedOut = t.life == Life::TimingOut;
  r.signal = WIFSIGNALED(t.child.status) && !r.timedOut ? WTERMSIG(t.child.status) : 0;
  const bool cancelled = t.life == Life::Cancelling || signalled;
  const int status = statusOf(t);
  if (again) {
    const Launch l = launch(m, k, t.id);  // t and j are the new attempt's now
    if (l == Launch::Running) {
      return true;
    }
    if (l == Launch::Failed) {
      return start(m, k);
    }
    // Deferred (or, never while this step held its slot, no slot): vornel
    // cannot start it again, and this attempt's failure stands.
  }
  if (ok) {
    r.state = Ok;
  } else if (cancelled) {
    r.state = Cancelled;
  } else {
    failedWith(m, id, status);
  }
  if (m.out.error() != 0 && !m.stop) {
    // Nowhere to show anything: end what runs, start nothing more.
    m.stop = true;
    cancel(m.tasks);
  }
  if (got != 0) {
    m.stop = true;
  }
  if (m.plan.keepOrder && !held(m)) {
    writeInOrder(m, false);
  }
  return start(m, k);
}

// On a terminal, the area at most five times a second; in a log a line
// every so often, naming what is still running.

// Who has the screen, noted; what changes when vornel goes to the
// background or comes back. In the background vornel moves no cursor,
// hides none and erases nothing: steps end as plain lines, as a background
// job's output is, and a step that asks for the terminal waits for fg.
// Asked on every turn of the loop (a SIGCONT, a resize, a hand-over all
// come through it), and a few times a second while in the background,
// since fg need not send anything.
void noteScreen(RunState& m) {
  const Screen now = whoHasScreen(m);
  const bool fg = now != Screen::Nobody;
  const bool was = m.screen != Screen::Nobody;
  m.screen = now;
  // Asked each turn in the background: the user may set it at the prompt.
  m.stopsOnWrite = !fg && stopsBackgroundWrites();
  if (fg == was) {
    return;
  }
  letStopsThrough(!fg);
  for (int k = 0; k < m.tasks.size(); ++k) {
    Job& j = *m.tasks[k].job;
    if (!idle(m.tasks[k]) && m.cursor) {
      j.cursor = fg;
      j.lost = true;  // the shell wrote below its begin row meanwhile
      j.reflowed = false;
    }
  }
  if (fg) {
    m.redraw = true;
    handToWaiting(m.tasks);
    m.screen = whoHasScreen(m);  // a step may have it now
  }
}

std::int64_t runClock(RunState& m, std::int64_t now) {
  if (m.screen == Screen::Nobody) {
    return now + areaMs;  // until fg, which need not send anything
  }
  if (m.area) {
    if (m.out.error() != 0 || m.screen == Screen::Step) {
      return -1;  // a step has the terminal: the area waits for it
    }
    if (m.redraw || now >= m.drawn + areaMs) {
      quiet();  // again after a hand-over or a stop
      drawAreaNow(m, now);
    }
    return m.drawn + areaMs;
  }
  const std::int64_t every = m.plan.opt.heartbeat;
  if (m.plan.ownHeartbeat || every <= 0 || m.out.error() != 0) {
    return -1;
  }
  if (now >= m.lastWrite + every) {
    in::Line names;
    for (int k = 0; k < m.tasks.size(); ++k) {
      const Task& t = m.tasks[k];
      if (idle(t) || t.child.ended) {
        continue;
      }
      char took[32];
      formatSoFar(took, sizeof took, now - t.job->start);
      names.append(names.size() > 0 ? ", " : "");
      names.append(t.job->text, static_cast<std::size_t>(t.job->textLen));
      names.append(" (");
      names.append(took);
      names.append(")");
    }
    if (names.size() > 0) {
      runMessage(m, true, "still running: %.*s", static_cast<int>(names.size()), names.data());
    }
    m.lastWrite = now;
  }
  return m.lastWrite + every;
}

// Hands the tasks that are over to done, in the order of their steps, so
// that of two that failed together the one given first is first. While a
// step has the terminal (its prompt) the others still end, are counted
// and make room for the next; only their lines wait, until it gives the
// terminal back.
void retire(RunState& m, int got, std::int64_t now) {
  const bool hold = held(m);
  if (!hold && (m.out.holding() || !m.parked.empty())) {
    writeParked(m);
  }
  m.out.hold(hold);
  for (;;) {
    int first = -1;
    for (int k = 0; k < m.tasks.size(); ++k) {
      Task& t = m.tasks[k];
      if (!idle(t) && isOver(t, now) && (first < 0 || t.id < m.tasks[first].id)) {
        first = k;
      }
    }
    if (first < 0) {
      return;
    }
    if (done(m, first, got)) {
      m.tasks[first].nextFrame = m.tasks[first].job->start;
    } else {
      m.tasks[first].life = Life::Idle;
    }
  }
}

// What the loop reported, decided on. Anything that writes to the terminal
// or hands it over takes the area away first.
void decide(RunState& m, const Event& e, unsigned& seen, int& got) {
  switch (e.what) {
    case Happened::Read:
    case Happened::SlotFree:
      break;
    case Happened::Resized:
      m.redraw = true;
      if (m.plan.opt.pty && ptySizeOf(m.ptySize)) {
        for (int k = 0; k < m.tasks.size(); ++k) {
          if (!idle(m.tasks[k])) {
            resizePty(m.tasks[k].child, m.ptySize);
          }
        }
      }
      break;
    case Happened::Signal:
      putAreaAway(m);
      if (e.signal == SIGTSTP) {
        suspend(m.tasks, SIGTSTP);
      } else {
        passOn(m.tasks, e.signal, seen, got);
      }
      break;
    case Happened::Stopped:
      putAreaAway(m);
      stopped(m.tasks, m.tasks[e.task], e.signal);
      break;
    case Happened::Ended: {
      Task& t = m.tasks[e.task];
      if (t.tty != Tty::Holds) {
        break;
      }
      putAreaAway(m);
      ended(m.tasks, t);
      m.screen = whoHasScreen(m);
      if (!held(m)) {
        m.out.hold(false);  // the terminal is vornel's again
      }
      // Ctrl-C or Ctrl-\ at its prompt reached only its group: it is the
      // run's, as a shell takes it for its whole foreground job.
      const int sig = WIFSIGNALED(t.child.status) ? WTERMSIG(t.child.status) : 0;
      if (sig == SIGINT || sig == SIGQUIT) {
        if (m.toTerminal) {
          // The cursor stands on the prompt's row, after the ^C the
          // terminal echoed: the notes go on rows of their own.
          in::Line nl;
          nl.append("\n");
          m.out.send(nl);
        }
        passOn(m.tasks, sig, seen, got);
      }
      break;
    }
  }
}

// On a terminal where vornel draws, nothing the steps write shows before
// the next frame: their pipes are read once a frame, not once a line, so
// that the loop wakes a few times a second however much they print. Not
// where output shows as it comes (a step at its prompt, --show=always).
bool lazy(const RunState& m) {
  if (!m.cursor || m.screen != Screen::Vornel) {
    return false;
  }
  for (int k = 0; k < m.tasks.size(); ++k) {
    if (!idle(m.tasks[k]) && m.tasks[k].job->live) {
      return false;
    }
  }
  return true;
}

// Runs until every step has ended and its output is read (or left to a
// drain). Returns the first signal that reached run, or 0.
int watch(RunState& m) {
  unsigned seen = 0;
  int got = 0;
  std::vector<Event> events;
  for (int k = 0; k < m.tasks.size(); ++k) {
    if (!idle(m.tasks[k])) {
      m.tasks[k].nextFrame = m.tasks[k].job->start;
    }
  }
  // Steps that print more than a little a frame are read as it comes, so
  // that no pipe fills and holds its step up.
  bool eager = true;  // until a frame shows how much they print
  std::size_t frameBytes = 0;
  std::int64_t frameEnd = in::now() + areaMs;
  std::int64_t drained = 0;
  for (;;) {
    const std::int64_t now = in::now();
    noteScreen(m);
    retire(m, got, now);
    settleSlots(m);
    fillSlots(m);
    std::int64_t next = runClock(m, now);
    bool running = false;
    for (int k = 0; k < m.tasks.size(); ++k) {
      Task& t = m.tasks[k];
      if (idle(t)) {
        continue;
      }
      running = true;
      // Over since retire looked: it is heard of at once.
      const std::int64_t at = isOver(t, now) ? now : clockOf(t, now);
      if (at > 0 && (next < 0 || at < next)) {
        next = at;
      }
    }
    if (!running) {
      return got;
    }
    events.clear();
    const std::int64_t pipesAt = lazy(m) && !eager ? drained + areaMs : now;
    if (pipesAt <= now) {
      drained = now;
    }
    const std::size_t read =
        waitFor(m.tasks, Wait{next, m.waitsForSlot ? m.slots.waitFd() : -1, pipesAt}, events);
    frameBytes += read;
    eager = eager || read >= eagerBytes;
    if (in::now() >= frameEnd) {
      eager = frameBytes >= eagerBytes;
      frameBytes = 0;
      frameEnd = in::now() + areaMs;
    }
    for (const Event& e : events) {
      decide(m, e, seen, got);
    }
  }
}

// What comes after every step has ended, copied as it comes. This runs in
// the drain process, after vornel has returned: the one writer of standard
// output that is not the Writer.
void lateCopy(const char* p, std::size_t n, void* arg) {
  auto& show = *static_cast<Show*>(arg);
  if (p != nullptr && show != ShowNever) {
    put(STDOUT_FILENO, p, n);
  }
}

}  // namespace

int drive(const std::vector<StepSpec>& steps, const Plan& plan) {
  if (fcntl(STDOUT_FILENO, F_GETFD) == -1) {
    say("cannot write to standard output: %s", std::strerror(errno));
    return 1;
  }
#ifdef F_SETPIPE_SZ
  // A pipe as large as the system gives: a block goes to the reader in
  // fewer, larger pieces, as a step's own pipe is read.
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1024 * 1024);
#endif
  RunState m;
  m.steps = &steps;
  m.plan = plan;
  int slots = plan.jobs < maxTasks ? plan.jobs : maxTasks;
  if (static_cast<std::size_t>(slots) > steps.size()) {
    slots = static_cast<int>(steps.size());
  }
  if ((slots > 1 || plan.jobserver) && !steps.empty()) {
    // Before vornel opens anything, so that descriptors make did not pass
    // on are never taken for vornel's own. One step takes no slot, but
    // may offer vornel's to the make it runs.
    const int most = m.slots.join(callersMakeflags(), plan.jobsGiven ? plan.jobs : 0);
    slots = most > 0 && most < slots ? most : slots;
    if (!m.slots.active() && plan.jobserver) {
      m.slots.serve(plan.jobs);
    }
  }
  m.results.resize(steps.size());
  in::Paint paint(STDOUT_FILENO);
  m.colour = paint.colour();
  m.paint = &paint;
  m.cursor = paint.cursor() && !underParallelMake(callersMakeflags());
  ptySizeOf(m.ptySize);
  m.toTerminal = isatty(STDOUT_FILENO) == 1;
  m.screen = whoHasScreen(m);
  m.area = m.cursor && !plan.onTheBeginRow;
  // A runner's log conventions are for the log, not a terminal.
  m.ci = m.cursor || ciRunner() == Runner::None ? nullptr : &ciConventions();
  m.wallStart = static_cast<std::int64_t>(std::time(nullptr));
  m.shown.reserve(steps.size());
  for (const StepSpec& s : steps) {
    in::Line l;
    inert(l, s.text.data(), s.text.size());
    m.shown.emplace_back(l.data(), l.size());
  }

  if (steps.empty()) {
    return writeNoSteps(m);
  }
  for (int k = 0; k < slots; ++k) {
    m.jobs.emplace_back(new Job());
    m.kept.emplace_back(new Kept());
    m.kept.back()->limit(plan.opt.keepLimit, plan.opt.keepLimitText);
  }
  if (!catchSignals()) {
    say("cannot run steps: %s", std::strerror(errno));
    return 126;
  }
  adopt();
  const std::int64_t began = in::now();
  m.lastWrite = began;
  std::vector<Task> tasks(static_cast<std::size_t>(slots));
  m.tasks = Tasks(tasks.data(), slots);
  if (m.cursor) {
    quiet();
  }
  int got = 0;
  for (int k = 0; k < slots; ++k) {
    if (!start(m, k)) {
      tasks[static_cast<std::size_t>(k)].life = Life::Idle;
    }
  }
  ready();
  if (m.screen == Screen::Nobody) {
    letStopsThrough(true);
  }
  got = watch(m);
  const std::int64_t over = in::now();  // not when fg let what waited out
  // The run is over: what waited in the background goes out now, the
  // kernel stopping vornel there until fg.
  m.stopsOnWrite = false;
  if (m.out.holding() || !m.parked.empty()) {
    writeParked(m);
  }
  if (plan.keepOrder) {
    writeInOrder(m, true);
  }
  putAreaAway(m);
  loud();
  if (plan.summaryLine) {
    writeSummary(m, over - began);
  }
  writeStepSummary(m);
  if (plan.junit != nullptr) {
    writeReport(m, over - began);
  }
  Show show = plan.opt.show;
  for (Child& c : m.late) {
    if (m.out.error() != 0) {
      close(c.out);
    } else if (plan.liveOutput) {
      drain(c, lateOut, m.jobs.front().get());  // indented under the step, as its output was
    } else {
      drain(c, lateCopy, &show);
    }
  }

  reportWrite(m.out.error());
  if (got != 0) {
    dieOf(got);
  }
  const bool timedOut =
      !m.failed.empty() && m.results[static_cast<std::size_t>(m.failed.front())].timedOut;
  if (timedOut && m.out.error() == EPIPE) {
    return 124;  // the status that comes first, with the reader gone
  }
  if (const int gone = readerGone(m.out.error())) {
    return gone;
  }
  if (!m.failed.empty()) {
    const Result& first = m.results[static_cast<std::size_t>(m.failed.front())];
    if (plan.diesOfItsSignal && first.signal != 0) {
      dieOf(first.signal);
    }
    return first.status;
  }
  return m.out.error() != 0 ? 1 : 0;
}

}  // namespace vornel::cli
