// Several steps at once: each in a process group of its own, their output
// kept and shown as whole blocks as each ends.
#ifndef VORNEL_CLI_MANY_HPP
#define VORNEL_CLI_MANY_HPP

#include <vector>

#include "job.hpp"
#include "steps.hpp"

namespace vornel::cli {

struct Plan {
  Options opt;
  int jobs;       // at most this many at once
  bool failFast;  // no step starts after a failure; the running are ended
};

// Runs the steps; returns the exit status (or does not return: a signal
// that reached run takes vornel with it once the steps are gone).
int runMany(const std::vector<StepSpec>& steps, const Plan& plan);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_MANY_HPP
