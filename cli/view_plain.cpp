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

namespace {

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

}  // namespace

void openGroup(Job& j) {
  in::Line l;
  switch (static_cast<Runner>(j.ci)) {
    case Runner::GitHub:
      l.append("::group::");
      workflowData(l, j.text, static_cast<std::size_t>(j.textLen));
      break;
    case Runner::GitLab: {
      // Collapsed, and timed by GitLab from the step's own start and end.
      char at[32];
      std::snprintf(at, sizeof at, "%lld", static_cast<long long>(j.wallStart));
      l.append("\033[0Ksection_start:");
      l.append(at);
      l.append(":");
      gitlabSection(l, j.id, j.text, static_cast<std::size_t>(j.textLen));
      l.append("[collapsed=true]\r\033[0K");
      l.append(j.text, static_cast<std::size_t>(j.textLen));
      break;
    }
    case Runner::Azure:
      l.append("##[group]");
      l.append(j.text, static_cast<std::size_t>(j.textLen));
      break;
    case Runner::Buildkite:
      l.append("--- ");
      l.append(j.text, static_cast<std::size_t>(j.textLen));
      break;
    case Runner::None:
      return;
  }
  l.append("\n");
  raw(j, l.data(), l.size());
  j.grouped = true;
  j.streamed = true;
}

void openBlock(Job& j, bool ok, const char* why, const char* took) {
  if (j.ci == static_cast<int>(Runner::Buildkite)) {
    // Buildkite's groups run to the next header: each block gets one,
    // carrying its end line, a failure's expanded.
    in::Line l;
    l.append(ok ? "--- " : "+++ ");
    endWords(l, j, why, took);
    raw(j, l.data(), l.size());
    j.grouped = true;  // a header of its own: nothing more to open
    j.streamed = false;
    return;
  }
  if (ok && j.ci != 0) {
    openGroup(j);
    j.streamed = false;
  }
}

namespace {

void closeGroup(Job& j) {
  if (!j.grouped) {
    return;
  }
  j.grouped = false;
  in::Line l;
  switch (static_cast<Runner>(j.ci)) {
    case Runner::GitHub:
      l.append("::endgroup::\n");
      break;
    case Runner::GitLab: {
      char at[32];
      std::snprintf(at, sizeof at, "%lld", static_cast<long long>(std::time(nullptr)));
      l.append("\033[0Ksection_end:");
      l.append(at);
      l.append(":");
      gitlabSection(l, j.id, j.text, static_cast<std::size_t>(j.textLen));
      l.append("\r\033[0K\n");
      break;
    }
    case Runner::Azure:
      l.append("##[endgroup]\n");
      break;
    case Runner::Buildkite:
    case Runner::None:
      break;
  }
  raw(j, l.data(), l.size());
}

// After a failure's end line, what the runner lists beside the log, or,
// on Buildkite, the group of a failure streamed under a collapsed header
// opened after the fact.
void annotate(Job& j, in::Line& l, const char* why, const char* took) {
  in::Line m;
  if (why != nullptr) {
    m.append(why);
  }
  if (*took != '\0') {
    m.append(why != nullptr ? " (" : "(");
    m.append(took);
    m.append(")");
  }
  switch (static_cast<Runner>(j.ci)) {
    case Runner::GitHub:
      if (m.size() == 0) {
        m.append("failed");
      }
      l.append(j.warning ? "::warning title=" : "::error title=");
      workflowProperty(l, j.text, static_cast<std::size_t>(j.textLen));
      l.append("::");
      workflowData(l, m.data(), m.size());
      l.append("\n");
      break;
    case Runner::Azure:
      l.append(j.warning ? "##vso[task.logissue type=warning]" : "##vso[task.logissue type=error]");
      azureData(l, j.text, static_cast<std::size_t>(j.textLen));
      if (m.size() > 0) {
        l.append(": ");
        azureData(l, m.data(), m.size());
      }
      l.append("\n");
      break;
    case Runner::Buildkite:
      if (j.streamed) {
        l.append("^^^ +++\n");
      }
      break;
    case Runner::GitLab:
    case Runner::None:
      break;
  }
  j.streamed = false;
}

}  // namespace

void plainBegin(Job& j) {
  in::Line l;
  message(l, j.colour, in::EColorGood, "%.*s ...", j.textLen, j.text);
  send(j, l);
}

void finishPlain(Job& j, bool ok, const char* why, const char* took) {
  endLine(j);
  closeGroup(j);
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
