// A step started in a slot: its view readied, a job slot held for it,
// its command spawned (on a pseudo-terminal of the size it gets, with
// --pty), or why it did not start; and the slots filled and given back.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "child.hpp"
#include "ci.hpp"
#include "control.hpp"
#include "internal/duration.hpp"
#include "internal/internal.hpp"
#include "internal/line.hpp"
#include "jobserver.hpp"
#include "outcome.hpp"
#include "run_state.hpp"
#include "terminal/env.hpp"
#include "text.hpp"
#include "tty.hpp"
#include "view.hpp"

namespace vornel::cli {

namespace in = internal;

namespace {

// Steps started and not yet ended.
int runningNow(const RunState& m) {
  int n = 0;
  for (const Result& r : m.results) {
    n += r.state == Running ? 1 : 0;
  }
  return n;
}

// Readies slot k's job for step id: its view afresh, its output buffer
// empty (it was flushed when the last step there ended).
void prepare(RunState& m, Job& j, int id) {
  j = Job{};
  j.writer = &m.out;
  const std::string& shown = m.shown[static_cast<std::size_t>(id)];
  j.text = shown.data();
  j.textLen = static_cast<int>(shown.size());
  j.opt = m.plan.opt;
  if (!m.plan.ownHeartbeat) {
    j.opt.heartbeat = 0;  // one line names them all
  }
  // In the area a step's own lines are written whole when it ends, as one
  // step's are after its output: the marker at the right edge of its line.
  j.cursor = m.cursor && m.screen != Screen::Nobody;
  j.below = m.area;
  j.indent = m.cursor;
  j.live = m.plan.liveOutput && m.plan.opt.show == ShowAlways;
  j.trackLast = m.area && m.plan.opt.show != ShowNever;
  j.colour = m.colour;
  j.ci = m.ci;
  j.masks = &m.masks;
  // A failure's tail is repeated outside the fold, and reported.
  j.keepLive = j.live && (m.ci != nullptr || m.plan.junit != nullptr);
  // Nothing to change in the bytes: no indent, no runner's commands, no
  // copy kept.
  const bool passes = j.live && !j.indent && m.ci == nullptr && !j.keepLive && !j.trackLast;
  j.pass = passes ? &m.passer : nullptr;
  j.id = id;
  j.wallStart = static_cast<std::int64_t>(std::time(nullptr));
  j.paint = m.paint;
  j.start = in::now();
  j.width = -1;
  j.oneRow = true;
  j.lastWrite = j.start;
}

// The step summary's word for a command that could not start: the whole
// reason for a step's shell, the short one for a command named directly.
const char* whyNotStarted(const in::Line& name, int e, bool shell) {
  static char why[96];
  if (!shell) {
    return e == ENOENT || e == ENOTDIR ? "command not found" : "cannot run";
  }
  std::snprintf(why, sizeof why, "cannot run %.*s: %s", static_cast<int>(name.size()), name.data(),
                std::strerror(e));
  return why;
}

// Whether slot k may start a step now: beside the steps running in other
// slots, the first runs on vornel's own slot, each more on one taken from
// make's jobserver.
bool haveSlot(RunState& m, int k) {
  if (!m.slots.active()) {
    return true;
  }
  return m.slots.held() >= m.tasks.busy(k) || m.slots.take();
}

}  // namespace

// Counted, first in time among the failures; with --fail-fast, the others
// end.
void failedWith(RunState& m, int id, int status) {
  Result& r = m.results[static_cast<std::size_t>(id)];
  r.state = Failed;
  r.status = status;
  m.failed.push_back(id);
  if (m.plan.failFast && !m.stop) {
    m.stop = true;
    cancel(m.tasks);
  }
}

// Starts step id in slot k.
Launch launch(RunState& m, int k, int id) {
  if (!haveSlot(m, k)) {
    return Launch::NoSlot;
  }
  Job& j = *m.jobs[static_cast<std::size_t>(k)];
  Kept& kept = *m.kept[static_cast<std::size_t>(k)];
  kept.reset();
  prepare(m, j, id);
  Task& t = m.tasks[k];
  t = Task{};
  t.job = &j;
  t.kept = &kept;
  t.id = id;
  Result& r = m.results[static_cast<std::size_t>(id)];
  const StepSpec& s = (*m.steps)[static_cast<std::size_t>(id)];
  std::vector<std::string> words = s.argv;
  if (words.empty()) {
    words = {"/bin/sh", "-c", s.command};
  }
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) {
    argv.push_back(&w[0]);
  }
  argv.push_back(nullptr);
  const int e =
      spawn(t.child, argv.data(), !m.plan.callersInput, m.plan.opt.pty ? &m.ptySize : nullptr);
  j.pty = t.child.pty;
  if (j.pty) {
    j.pass = nullptr;  // the kernel moves no bytes from a pseudo-terminal
  }
  if (t.child.noPty != 0 && !m.ptyNoted) {
    m.ptyNoted = true;
    putAreaAway(m);  // on a row of its own, not one the next frame takes
    say("--pty: no pseudo-terminal to be had (%s); the steps write into pipes",
        std::strerror(t.child.noPty));
  }
  if (e != 0 && isShortage(e) && runningNow(m) > 0) {
    // vornel's own lack: the step waits for a running one to end, and
    // this slot stays empty, so that fewer run at once.
    if (!m.short_) {
      m.short_ = true;
      putAreaAway(m);
      runMessage(m, false, "fewer steps run at once: vornel cannot start more (%s)",
                 std::strerror(e));
    }
    return Launch::Deferred;
  }
  if (m.area) {
    m.redraw = true;  // its row is its begin line
  } else if (m.plan.onTheBeginRow) {
    beginLine(j);
  } else {
    plainBegin(j);
  }
  m.lastWrite = j.start;
  ++r.attempts;
  if (r.attempts == 1) {
    r.began = j.start;
  }
  if (e != 0 && (isShortage(e) || t.child.noNull)) {
    // vornel's own lack, not the command's: named as such.
    const char* what = t.child.noNull ? "/dev/null: " : "";
    std::snprintf(r.why, sizeof r.why, "vornel cannot start it: %s%s", what, std::strerror(e));
    say("cannot start %.*s: %s%s", j.textLen, j.text, what, std::strerror(e));
    finish(j, false, r.why, in::now());
    r.ms = in::now() - r.began;
    failedWith(m, id, 126);
    t.life = Life::Idle;
    return Launch::Failed;
  }
  if (e != 0) {
    in::Line seen;  // the command as messages name it
    visible(seen, words[0].c_str());
    in::Line name;
    inert(name, seen.data(), seen.size());
    const int status = notStarted(j, name, e);
    std::snprintf(r.why, sizeof r.why, "%s", whyNotStarted(name, e, s.argv.empty()));
    r.ms = in::now() - r.began;
    failedWith(m, id, status);
    t.life = Life::Idle;
    return Launch::Failed;
  }
  r.state = Running;
  t.life = Life::Running;
  if (j.opt.timeout > 0) {
    t.deadline = j.start + j.opt.timeout;  // each attempt has its own
  }
  return Launch::Running;
}

// Gives back the slots no running step needs.
void settleSlots(RunState& m) {
  const std::size_t busy = m.tasks.busy();
  m.slots.giveBackTo(busy > 0 ? busy - 1 : 0);
}

// Starts the next step in slot k, if one is left; false when none is.
bool start(RunState& m, int k) {
  while (m.next < m.steps->size() && !m.stop) {
    const int id = static_cast<int>(m.next++);
    const Launch l = launch(m, k, id);
    if (l == Launch::Running) {
      return true;
    }
    if (l == Launch::Deferred || l == Launch::NoSlot) {
      --m.next;
      m.waitsForSlot = l == Launch::NoSlot;
      return false;
    }
  }
  return false;
}

// The size a --pty step's terminal gets: vornel's terminal's where
// standard output is one, else COLUMNS by LINES where both are set (read
// once), else 80 by 24. false where it cannot be had now.
bool ptySizeOf(PtySize& size) {
  terminal::WindowSize ws{};
  if (windowOf(ws) && ws.Col > 0 && ws.Row > 0) {
    size = PtySize{static_cast<unsigned short>(ws.Row), static_cast<unsigned short>(ws.Col)};
    return true;
  }
  static const PtySize given = [] {
    const char* c = std::getenv("COLUMNS");
    const char* l = std::getenv("LINES");
    const long cols = c != nullptr ? std::strtol(c, nullptr, 10) : 0;
    const long rows = l != nullptr ? std::strtol(l, nullptr, 10) : 0;
    const bool set = cols > 0 && cols < 10000 && rows > 0 && rows < 10000;
    return set ? PtySize{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols)}
               : PtySize{24, 80};
  }();
  size = given;
  return false;
}

// Starts what waits for a slot in the slots left empty, while make's
// jobserver gives them.
void fillSlots(RunState& m) {
  if (!m.waitsForSlot) {
    return;
  }
  m.waitsForSlot = false;
  for (int k = 0; k < m.tasks.size() && !m.waitsForSlot; ++k) {
    if (idle(m.tasks[k]) && start(m, k)) {
      m.tasks[k].nextFrame = m.tasks[k].job->start;
    }
  }
}

}  // namespace vornel::cli
