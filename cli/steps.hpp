// The steps of one run, as --step and --steps give them.
#ifndef VORNEL_CLI_STEPS_HPP
#define VORNEL_CLI_STEPS_HPP

#include <string>
#include <vector>

namespace vornel::cli {

struct StepSpec {
  std::string text;               // as shown: controls written visibly unless raw
  std::string command;            // for /bin/sh -c, where argv is empty
  std::vector<std::string> argv;  // the command run directly
};

// Adds a step; its text is made visible unless raw.
void addStep(std::vector<StepSpec>& steps, const char* text, std::size_t textLen,
             const char* command, std::size_t commandLen, bool raw);

// Reads steps from file ("-" for standard input), one a line as
// "TEXT: COMMAND"; blank lines and those starting with '#' are skipped.
// 0, or 2 after a line on stderr naming FILE:LINE.
int readSteps(const char* file, std::vector<StepSpec>& steps, bool raw);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_STEPS_HPP
