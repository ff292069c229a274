// How a step is drawn: on a terminal, frames and the marker on the begin
// row; elsewhere, plain lines.
#ifndef VORNEL_CLI_VIEW_HPP
#define VORNEL_CLI_VIEW_HPP

#include <cstdint>

#include "job.hpp"

namespace vornel::cli {

// The begin line, as begin writes it, noting where its row ends.
void beginLine(Job& j);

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
// Opens the fold of the shown output, under GITHUB_ACTIONS.
void openGroup(Job& j);
// " [ ok ] TEXT (3.2s)" or " [ !! ] TEXT: why (3.2s)".
void finishPlain(Job& j, bool ok, const char* why, const char* took);

// A message line about the step: " * TEXT: what".
void note(Job& j, const char* what);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_VIEW_HPP
