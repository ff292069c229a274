// A step's block as it is written: its end line and, shown, its output,
// above the area or in the log, at once or parked until the terminal is
// vornel's again; under --keep-order, in the order the steps were given.
#include <cstdint>
#include <string>

#include "ci.hpp"
#include "clean.hpp"
#include "commands.hpp"
#include "control.hpp"
#include "duration.hpp"
#include "internal/line.hpp"
#include "keep.hpp"
#include "outcome.hpp"
#include "run_state.hpp"
#include "view.hpp"

namespace vornel::cli {

namespace in = internal;

namespace {

// The last 64 KiB of what a step printed, for the report.
void keptTail(Kept& kept, std::string& out) {
  constexpr std::size_t most = std::size_t{64} * 1024;
  out.clear();
  kept.replay(
      [](void* arg, const char* p, std::size_t n) {
        auto& s = *static_cast<std::string*>(arg);
        if (p != nullptr) {
          s.append(p, n);
          if (s.size() > 2 * most) {
            s.erase(0, s.size() - most);
          }
        }
        return true;
      },
      &out);
  if (out.size() > most) {
    out.erase(0, out.size() - most);
  }
}

// A kept output shown again, or for the first time after its commands
// went to the log: none of its lines acts on the runner a second time.
void replay(Job& j, Kept& kept, std::uint64_t tail) {
  char token[33] = "";
  if (j.ci != nullptr && j.ci->replay == Replay::Stopped && j.commands.sawAny()) {
    freshToken(token);
    in::Line l;
    stopLine(l, token);
    raw(j, l.data(), l.size());
  }
  showKept(j, kept, tail);
  endLine(j);
  if (*token != '\0') {
    in::Line l;
    resumeLine(l, token);
    raw(j, l.data(), l.size());
  }
}

}  // namespace

// A step's block and end line, written above the area or in the log;
// last when no attempt follows it.
void writeBlock(RunState& m, Job& j, Kept& kept, bool ok, const char* why, std::int64_t end,
                bool last) {
  if (j.cursor && m.screen == Screen::Nobody) {
    j.cursor = false;  // in the background: a plain line, no cursor moved
  }
  const Show show = m.plan.opt.show;
  const bool shown = (!ok && show != ShowNever) || (ok && show == ShowAlways);
  if (m.area) {
    // Above the area: the step's line, then its output whole.
    putAreaAway(m);
    finish(j, ok, why, end);
    if (shown && !j.live) {
      showKept(j, kept, ok ? 0 : m.plan.opt.tail);
      endLine(j);
    }
  } else {
    if (shown && !j.live) {
      j.failed = !ok;
      char took[32];
      formatTook(took, sizeof took, end - j.start);
      openBlock(j, ok, why, took);
      replay(j, kept, ok ? 0 : m.plan.opt.tail);
    } else if (!ok && j.live && j.grouped && !j.ci->headers) {
      // A failure's output went into a fold as it came, its end unknown:
      // the fold closes, and its last lines come again in the open.
      endLine(j);
      endOwnStop(j);
      closeFold(j);
      j.failed = true;
      replay(j, kept, m.plan.opt.tail > 0 ? m.plan.opt.tail : 10);
    }
    finish(j, ok, why, end);
  }
  flush(j);
  if (m.plan.junit != nullptr && !ok && last) {
    std::string& tail = m.results[static_cast<std::size_t>(j.id)].output;
    keptTail(kept, tail);
    if (j.pty) {
      // As a terminal showed it, and no escape left as text.
      std::string shown;
      LineCleaner clean(
          [](void* arg, const char* p, std::size_t len) {
            static_cast<std::string*>(arg)->append(p, len);
            return true;
          },
          &shown, false);
      clean.feed(tail.data(), tail.size());
      clean.end();
      tail.swap(shown);
    }
  }
  kept.reset();
}

// --keep-order: the blocks that waited, in the order the steps were given,
// each once every step before it has ended; at the end, all that are left.
void writeInOrder(RunState& m, bool atEnd) {
  while (m.nextToWrite < static_cast<int>(m.results.size())) {
    const int id = m.nextToWrite;
    for (auto b = m.parked.begin(); b != m.parked.end();) {
      if (b->id == id) {
        writeBlock(m, b->job, *b->kept, b->ok, b->ok ? nullptr : b->why.c_str(), b->end, b->last);
        b = m.parked.erase(b);
      } else {
        ++b;
      }
    }
    const State st = m.results[static_cast<std::size_t>(id)].state;
    if (st == Running || (st == NotRun && !atEnd)) {
      return;
    }
    ++m.nextToWrite;
  }
}

// What vornel would write to the terminal that standard output is waits
// while a step's prompt has it, and in the background while a write would
// stop vornel (TOSTOP): stopped, vornel would hear of no step that ends
// meanwhile and time it to when it was brought back, and start no other.
// (Not while it passes a step's output on as it comes, which would pile
// up: that write stops vornel, and the step, as any job's.) Elsewhere
// nothing waits.
bool held(const RunState& m) {
  if (!m.toTerminal) {
    return false;
  }
  const bool passing = m.plan.liveOutput && m.plan.opt.show == ShowAlways;
  return m.screen == Screen::Step || (m.screen == Screen::Nobody && m.stopsOnWrite && !passing);
}

// The blocks that waited for a prompt, in the order their steps ended (or,
// with --keep-order, as their turn comes), once the terminal is back.
void writeParked(RunState& m) {
  m.out.hold(false);
  if (m.plan.keepOrder) {
    writeInOrder(m, false);
    return;
  }
  for (Block& b : m.parked) {
    writeBlock(m, b.job, *b.kept, b.ok, b.ok ? nullptr : b.why.c_str(), b.end, b.last);
  }
  m.parked.clear();
}

}  // namespace vornel::cli
