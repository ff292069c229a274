// The terminal's one owner: whether vornel is its foreground, handing it to
// a command that asks for it and taking it back as a job-control shell
// does, the settings vornel changes and puts back, and the cursor's
// visibility. Nothing else calls tcsetattr or tcsetpgrp, or hides the
// cursor.
#ifndef VORNEL_CLI_TTY_HPP
#define VORNEL_CLI_TTY_HPP

#include <sys/types.h>

#include "internal/line.hpp"

namespace vornel::cli {

// run's group is the foreground of its controlling terminal.
bool foreground();
// vornel may draw on standard output now (move and hide the cursor, erase):
// it is the foreground of that terminal, or the terminal is not its
// controlling one. Asked before every draw.
bool mayDraw();
// Whether the terminal that standard output is stops a background job
// that writes to it (the user's `stty tostop`).
bool stopsBackgroundWrites();
// Discards what was typed ahead, so that a stray Enter does not answer a
// prompt that is about to be shown.
void discardTyped();
// Makes group pg the terminal's foreground, keeping the terminal's
// settings to put back.
void give(pid_t pg);
// Takes the terminal back for run's group, with the settings it had.
void takeBack();

// The cursor, shown or hidden on standard output's terminal: appends the
// escape only where it changes what the terminal shows.
void cursorShown(internal::Line& l, bool shown);

// While run draws on its controlling terminal (standard output is that
// terminal, and run its foreground): typing does not echo, so an Enter
// does not move the rows drawn, and a command that writes to the terminal
// itself stops as a background job does (TOSTOP). What is typed stays
// queued for whoever reads next.
void quiet();
// Puts back what quiet changed, where it is still as quiet left it.
void loud();

}  // namespace vornel::cli

#endif  // VORNEL_CLI_TTY_HPP
