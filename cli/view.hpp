// How a step is drawn: on a terminal, frames and the marker on the begin
// row; elsewhere, plain lines.
#ifndef VORNEL_CLI_VIEW_HPP
#define VORNEL_CLI_VIEW_HPP

#include <cstddef>
#include <cstdint>

#include "internal/line.hpp"
#include "terminal/windowsize.hpp"

#include "job.hpp"

namespace vornel::cli {

// The spinner's frames, one a draw.
inline char spinnerFrame(unsigned n) { return "|/-\\"[n % 4]; }

// Standard output's window: false where it has none.
bool windowOf(terminal::WindowSize& ws);

// The begin line, as begin writes it, noting where its row ends.
void beginLine(Job& j);
// The begin row alone, written again where the cursor is; false when
// standard output takes nothing more.
bool writeBeginRow(Job& j);

// The terminal form.
// Draws the next spinner frame and the time so far on the begin row.
void spin(Job& j, std::int64_t now);
// Takes the frame away, leaving the cursor below the begin row.
void eraseFrame(Job& j);
// The step's last line: the marker on the begin row where it still can
// go there, else a line naming the step again.
void finishTerminal(Job& j, bool ok, const char* note);

// The plain form.
// " * TEXT ...", a line of its own.
void plainBegin(Job& j);
// A line every so often, so that a log shows the step is alive.
void heartbeat(Job& j, std::int64_t now);
// Opens the runner's fold of output that is shown as it comes, before its
// end is known.
void openGroup(Job& j);
// Shows the command's output as the step's, below its begin row: the
// frame taken away first, a fold opened where the log folds it.
void showOutput(Job& j, const char* p, std::size_t n);
// Before a block shown once its step has ended: a fold for a success, or
// on Buildkite a header carrying the end line, a failure's expanded.
void openBlock(Job& j, bool ok, const char* why, const char* took);
// Closes the fold a block was shown in, if one is open.
void closeFold(Job& j);
// Where the step's output stopped the runner's commands and never resumed
// them, in output shown as it came: its stop ends with it, so that what
// vornel writes next is read.
void endOwnStop(Job& j);
// A PassLine for the step's commands: to the log at once, a line of its own.
void passCommand(void* arg, const char* p, std::size_t n);
// " [ ok ] TEXT (3.2s)" or " [ !! ] TEXT: why (3.2s)".
void finishPlain(Job& j, bool ok, const char* why, const char* took);

// The live area, for several steps on a terminal.
struct Counts {
  std::size_t done;  // ended, failed or not
  std::size_t failed;
  std::size_t left;  // not started yet
};
// Notes the last line of output with something on it, written visibly.
void noteLast(Job& j, const char* p, std::size_t n);
// Appends what takes away the area, the cursor on its first row, leaving
// the cursor there.
void eraseArea(internal::Line& l);
// The most rows an area has: a row a step, one for the steps not shown,
// and the counts.
constexpr int maxAreaRows = maxTasks + 2;
// Appends an area for the n running jobs, drawn from the cursor and the
// cursor left back on its first row; returns the rows it takes, and the
// columns each takes in cols.
int drawArea(internal::Line& l, const Job* const* jobs, int n, const Counts& c, std::int64_t now,
             unsigned frame, bool colour, std::int64_t width, std::int64_t height,
             std::int64_t* cols);
// The rows that rows of the columns given take once rewrapped to `width`.
int rowsTaken(const std::int64_t* cols, int rows, std::int64_t width);

// A message line about the step: " * TEXT: what".
void note(Job& j, const char* what);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_VIEW_HPP
