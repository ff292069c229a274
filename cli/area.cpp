// The live area as the run draws it: its rows, their widths after a
// resize, the erase, the frame.
#include <cstdint>

#include "internal/line.hpp"
#include "run_state.hpp"
#include "terminal/env.hpp"
#include "tty.hpp"
#include "view.hpp"

namespace vornel::cli {

namespace in = internal;

// The rows the area takes on the screen now. A window narrowed since it
// was drawn either cut its rows (xterm), each still one row, or rewrapped
// those that no longer fit into several (tmux, VTE), keeping the cursor
// below them: the columns each row took tell how many, so that the erase
// goes up to the area's first row and no further, into no line above it.
int areaRowsNow(const RunState& m, std::int64_t width) {
  return rowsTaken(m.rowCols, m.rows, width, rowsRewrap());
}

int areaRowsNow(const RunState& m) {
  terminal::WindowSize ws{};
  return areaRowsNow(m, windowOf(ws) ? ws.Col : 0);
}

// Takes the area away, the cursor shown, where it started.
void putAreaAway(RunState& m) {
  if (m.rows == 0) {
    return;
  }
  in::Line l;
  eraseArea(l, areaRowsNow(m));
  cursorShown(l, true);
  m.rows = 0;
  m.redraw = true;
  m.out.send(l);
}

void drawAreaNow(RunState& m, std::int64_t now) {
  const Job* running[maxTasks];
  const int count = runningInOrder(m.tasks, m.n, running);
  Counts c{};
  for (const Result& r : m.results) {
    c.done += r.state == Ok || r.state == Failed || r.state == Cancelled ? 1 : 0;
    c.failed += r.state == Failed ? 1 : 0;
  }
  c.left = m.steps->size() - m.next;
  terminal::WindowSize ws{};
  const bool sized = windowOf(ws);
  in::Line area;
  in::Line l;
  eraseArea(l, m.rows > 0 ? areaRowsNow(m, sized ? ws.Col : 0) : 0);
  const int rows =
      sized ? drawArea(area, running, count, c, now, m.frame++, m.colour, ws.Col, ws.Row, m.rowCols)
            : 0;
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
