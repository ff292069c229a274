// The one driver of run: one step or many, each in a process group of its
// own, their output kept and shown as each ends. A single step is a plan
// of one; what differs is in the plan.
#ifndef VORNEL_CLI_DRIVER_HPP
#define VORNEL_CLI_DRIVER_HPP

#include <vector>

#include "job.hpp"
#include "steps.hpp"

namespace vornel::cli {

struct Plan {
  Options opt;
  int jobs;       // at most this many at once
  bool failFast;  // no step starts after a failure; the running are ended
  // A plan of one, as a command run on its own: the caller's input (else
  // /dev/null), a heartbeat naming the step (else one naming every step
  // still running), on a terminal the spinner and marker on the begin row
  // (else the live area), dying of the signal that ended the command (else
  // its status, 128+N), and no summary line.
  bool callersInput;
  bool liveOutput;  // --show=always as it comes, late output indented as the step's
  bool ownHeartbeat;
  bool onTheBeginRow;
  bool diesOfItsSignal;
  bool summaryLine;
};

// Runs the steps; returns the exit status (or does not return: a signal
// that reached run, or one that ended a step where the plan says so,
// takes vornel with it once the steps are gone).
int drive(const std::vector<StepSpec>& steps, const Plan& plan);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_DRIVER_HPP
