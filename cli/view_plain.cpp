// The plain form, for logs: a begin line, heartbeats while the step is
// silent, folds for CI, and one end line.
#include <unistd.h>

#include <cstdarg>

#include "ci.hpp"
#include "duration.hpp"
#include "internal/line.hpp"
#include "internal/width.hpp"
#include "output.hpp"
#include "terminal/env.hpp"
#include "view.hpp"

namespace vornel::cli {
namespace {

namespace in = internal;

// Appends a message line, its bullet as the engine draws it.
void message(in::Line& l, bool colour, in::EColor color, const char* format, ...)
    VORNEL_PRINTF(4, 5);
void message(in::Line& l, bool colour, in::EColor color, const char* format, ...) {
  va_list a;
  va_start(a, format);
  in::info(l, colour, color, format, a);
  va_end(a);
  l.append("\n");
}

int begin(Job& j, int fd, const char* format, ...) VORNEL_PRINTF(3, 4);
int begin(Job& j, int fd, const char* format, ...) {
  va_list a;
  va_start(a, format);
  const int e = in::Begin(fd, *j.paint, in::EColorGood, &j.endCol, format, a);
  va_end(a);
  return e;
}

}  // namespace

bool windowOf(terminal::WindowSize& ws) { return terminal::querySize(STDOUT_FILENO, ws) == 0; }

void beginLine(Job& j) {
  flush(j);
  const int fd = j.writer->handOff();
  if (fd >= 0) {
    j.writer->record(begin(j, fd, "%.*s", j.textLen, j.text));
  }
  j.lost = false;
  if (!j.cursor) {
    return;
  }
  terminal::WindowSize ws{};
  j.width = windowOf(ws) ? ws.Col : -1;
  // Whether the row the marker goes on starts a line of its own, which a
  // terminal that reflows leaves alone, or continues a wrapped one. At any
  // width its own columns are what they are at no width limit.
  in::Line line;
  line.append(" * ");
  line.append(j.text, static_cast<std::size_t>(j.textLen));
  line.append(" ...");
  j.oneRow =
      j.endCol == 0 || in::lastRow(line.data(), line.size(), std::int64_t{1} << 30) == j.endCol;
}

void heartbeat(Job& j, std::int64_t t) {
  char d[32];
  formatSoFar(d, sizeof d, t - j.start);
  in::Line l;
  message(l, j.colour, in::EColorGood, "%.*s: still running (%s)", j.textLen, j.text, d);
  send(j, l);
}

void openGroup(Job& j) {
  in::Line l;
  l.append("::group::");
  workflowData(l, j.text, static_cast<std::size_t>(j.textLen));
  l.append("\n");
  raw(j, l.data(), l.size());
  j.grouped = true;
}

void plainBegin(Job& j) {
  in::Line l;
  message(l, j.colour, in::EColorGood, "%.*s ...", j.textLen, j.text);
  send(j, l);
}

void finishPlain(Job& j, bool ok, const char* why, const char* took) {
  endLine(j);
  if (j.grouped) {
    raw(j, "::endgroup::\n", 13);
    j.grouped = false;
  }
  in::Line l;
  in::status(l, j.colour, ok ? in::EColorGood : in::EColorBad, ok ? "ok" : "!!");
  l.append(" ");
  l.append(j.text, static_cast<std::size_t>(j.textLen));
  if (why != nullptr) {
    l.append(": ");
    l.append(why);
  }
  if (*took != '\0') {
    l.append(" (");
    l.append(took);
    l.append(")");
  }
  l.append("\n");
  if (j.group && !ok) {
    // Listed on the run's page, beside the log.
    l.append(j.warning ? "::warning title=" : "::error title=");
    workflowProperty(l, j.text, static_cast<std::size_t>(j.textLen));
    l.append("::");
    in::Line m;
    if (why != nullptr) {
      m.append(why);
    }
    if (*took != '\0') {
      m.append(why != nullptr ? " (" : "(");
      m.append(took);
      m.append(")");
    }
    if (m.size() == 0) {
      m.append("failed");
    }
    workflowData(l, m.data(), m.size());
    l.append("\n");
  }
  send(j, l);
}

void note(Job& j, const char* what) {
  in::Line l;
  message(l, j.colour, in::EColorWarn, "%.*s: %s", j.textLen, j.text, what);
  send(j, l);
}

}  // namespace vornel::cli
