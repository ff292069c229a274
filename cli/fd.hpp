// The descriptors run makes for itself.
#ifndef VORNEL_CLI_FD_HPP
#define VORNEL_CLI_FD_HPP

namespace vornel::cli {

// A pipe at 3 or above, closed on exec, so that neither end can stand in
// for a closed standard descriptor nor reach a command.
bool pipeHigh(int p[2]);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_FD_HPP
