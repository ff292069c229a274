// vornel run: a command as a step.
#ifndef VORNEL_CLI_RUN_HPP
#define VORNEL_CLI_RUN_HPP

namespace vornel::cli {

// Runs `run`, whose own arguments start at argv[i]; returns the exit status
// (or does not return: a command that a signal ended takes vornel with it).
int run(int argc, char** argv, int i, bool raw);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_RUN_HPP
