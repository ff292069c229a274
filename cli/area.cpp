// The live area as the run draws it: the erase and the frame.
#include <cstdint>
#include <cstdio>

#include "internal/line.hpp"
#include "run_state.hpp"
#include "tty.hpp"
#include "view.hpp"

namespace vornel::cli {

namespace in = internal;

// Takes the area away, the cursor shown, where it started.
void putAreaAway(RunState& m) {
  if (m.rows == 0) {
    return;
  }
  in::Line l;
  eraseArea(l);
  cursorShown(l, true);
  m.rows = 0;
  m.redraw = true;
  m.out.send(l);
}

void drawAreaNow(RunState& m, std::int64_t now) {
  const Job* running[maxTasks];
  const int count = m.tasks.runningInOrder(running);
  Counts c{};
  for (const Result& r : m.results) {
    c.done += r.state == Ok || r.state == Failed || r.state == Cancelled ? 1 : 0;
    c.failed += r.state == Failed ? 1 : 0;
  }
  c.left = m.steps->size() - m.next;
  terminal::WindowSize ws{};
  const bool sized = windowOf(ws);
  const int was = m.rows > 0 ? rowsTaken(m.rowCols, m.rows, sized ? ws.Col : 0) : 0;
  in::Line area;
  const int rows =
      sized ? drawArea(area, running, count, c, now, m.frame++, m.colour, ws.Col, ws.Row, m.rowCols)
            : 0;
  in::Line l;
  if (m.rows > 0) {
    eraseArea(l);
  }
  // Only what the rewrap added: rows of steps that ended stay freed below.
  const int freed = was - (m.rows > rows ? m.rows : rows);
  if (freed > 0 && rows > 0) {
    // Narrowed, the old rows may have been rewrapped into more (tmux,
    // screen, VTE): the new area ends where they did, the rows freed above
    // it. Left below it, those rows would be rewrapped with the area by a
    // later narrowing and push its first rows into the history. Where the
    // terminal cut them instead (xterm), the move stops at the screen's
    // bottom, and the rows freed are above the area too.
    char down[32];
    const int k = std::snprintf(down, sizeof down, "\033[%dB", freed);
    l.append(down, static_cast<std::size_t>(k));
  }
  cursorShown(l, rows == 0);  // hidden while the area stands, so it does not flicker
  l.append(area.data(), area.size());
  m.rows = rows;
  if (l.size() > 0) {
    m.out.send(l);
  }
  m.drawn = now;
  m.redraw = false;
}

}  // namespace vornel::cli
