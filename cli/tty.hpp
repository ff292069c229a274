// The controlling terminal, handed to a command that asks for it and taken
// back, as a job-control shell does.
#ifndef VORNEL_CLI_TTY_HPP
#define VORNEL_CLI_TTY_HPP

#include <sys/types.h>

namespace vornel::cli {

// run's group is the foreground of its controlling terminal.
bool foreground();
// Discards what was typed ahead, so that a stray Enter does not answer a
// prompt that is about to be shown.
void discardTyped();
// Makes group pg the terminal's foreground, keeping the terminal's
// settings to put back.
void give(pid_t pg);
// Takes the terminal back for run's group, with the settings it had.
void takeBack();

}  // namespace vornel::cli

#endif  // VORNEL_CLI_TTY_HPP
