// The plain form, for logs: a begin line, heartbeats while the step is
// silent, folds for CI, and one end line.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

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

// "TEXT: why (3.2s)" and the line's end, as an end line says it.
void endWords(in::Line& l, const Job& j, const char* why, const char* took) {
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
}

Fold foldOf(const Job& j) {
  return Fold{j.text, static_cast<std::size_t>(j.textLen), j.id, j.wallStart};
}

// A header of the step's own, carrying its end line where it is known.
void header(Job& j, bool collapsed, const char* why, const char* took) {
  in::Line l;
  l.append(collapsed ? "--- " : "+++ ");
  if (took == nullptr) {
    l.append(j.text, static_cast<std::size_t>(j.textLen));
    l.append("\n");
  } else {
    endWords(l, j, why, took);
  }
  raw(j, l.data(), l.size());
  j.headed = true;
  j.collapsed = collapsed;
}

}  // namespace

bool windowOf(terminal::WindowSize& ws) { return terminal::querySize(STDOUT_FILENO, ws) == 0; }

bool writeBeginRow(Job& j) {
  const int fd = j.writer->handOff();
  if (fd < 0) {
    return false;
  }
  j.writer->record(begin(j, fd, "%.*s", j.textLen, j.text));
  return true;
}

void beginLine(Job& j) {
  if (j.ci != nullptr && j.ci->headers) {
    header(j, true, nullptr, nullptr);  // the whole step under it, apart from what came before
  }
  flush(j);
  writeBeginRow(j);
  j.lost = false;
  j.reflowed = false;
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
  if (j.ci == nullptr) {
    return;
  }
  if (j.ci->headers) {
    if (!j.headed) {
      header(j, true, nullptr, nullptr);
    }
  } else if (j.ci->open != nullptr) {
    in::Line l;
    j.ci->open(l, foldOf(j));
    raw(j, l.data(), l.size());
  }
  j.grouped = true;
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
  if (j.ci != nullptr && !j.grouped && !j.failed) {
    openGroup(j);
  }
  indented(j, p, n);
}

void openBlock(Job& j, bool ok, const char* why, const char* took) {
  if (j.ci != nullptr && j.ci->headers) {
    // Buildkite's groups run to the next header: each block gets one,
    // carrying its end line, a failure's expanded.
    header(j, ok, why, took);
    j.grouped = true;  // a header of its own: nothing more to open
    return;
  }
  if (ok && j.ci != nullptr) {
    openGroup(j);
  }
}

void closeFold(Job& j) {
  if (!j.grouped) {
    return;
  }
  j.grouped = false;
  if (j.ci->close != nullptr) {
    in::Line l;
    j.ci->close(l, foldOf(j));
    raw(j, l.data(), l.size());
  }
}

void endOwnStop(Job& j) {
  if (const char* token = j.commands.openStop()) {
    in::Line l;
    resumeLine(l, token);
    raw(j, l.data(), l.size());
    j.commands.resumed();
  }
}

void passCommand(void* arg, const char* p, std::size_t n) {
  auto& j = *static_cast<Job*>(arg);
  raw(j, p, n);
  raw(j, "\n", 1);
}

namespace {

// After a failure's end line, what the runner lists beside the log, or,
// on a runner of headers, the collapsed header it stands under expanded.
void annotate(Job& j, in::Line& l, const char* why, const char* took) {
  if (j.ci == nullptr) {
    return;
  }
  if (j.ci->headers && j.headed && j.collapsed) {
    l.append("^^^ +++\n");
  }
  if (j.ci->issue == nullptr) {
    return;
  }
  in::Line m;
  if (why != nullptr) {
    m.append(why);
  }
  if (*took != '\0') {
    m.append(why != nullptr ? " (" : "(");
    m.append(took);
    m.append(")");
  }
  j.ci->issue(l, foldOf(j), m.data(), m.size(), j.warning);
}

}  // namespace

void plainBegin(Job& j) {
  in::Line l;
  message(l, j.colour, in::EColorGood, "%.*s ...", j.textLen, j.text);
  send(j, l);
}

void finishPlain(Job& j, bool ok, const char* why, const char* took) {
  endLine(j);
  endOwnStop(j);
  closeFold(j);
  if (j.ci != nullptr && j.ci->headers && !j.headed) {
    header(j, ok, why, took);
  }
  in::Line l;
  in::status(l, j.colour, ok ? in::EColorGood : in::EColorBad, ok ? "ok" : "!!");
  l.append(" ");
  endWords(l, j, why, took);
  if (!ok) {
    annotate(j, l, why, took);
  }
  send(j, l);
}

void note(Job& j, const char* what) {
  in::Line l;
  message(l, j.colour, in::EColorWarn, "%.*s: %s", j.textLen, j.text, what);
  send(j, l);
}

}  // namespace vornel::cli
