// The one driver of run: one step or many, each in a process group of its
// own, their output kept and shown as each ends. A single step is a plan
// of one; what differs is in the plan.
//
// Who owns what:
// - the driver (driver.cpp) owns the run: which step starts in which slot,
//   what each result is, what waits for a prompt, the exit status; what it
//   holds is RunState (run_state.hpp), which the live area (area.cpp) and
//   the report (report.cpp: the summary, JUnit, the step summary) read;
// - the loop (loop.cpp) watches the steps' pipes, the signal pipe and the
//   clock, and reports what happened; the driver decides, calling job
//   control (control.cpp), which signals, stops and continues the steps'
//   groups and hands the terminal over (tty.cpp holds its settings);
// - the Writer (output.hpp) owns standard output: every byte vornel writes
//   goes through it, but for the drain process after vornel has returned.
//
// A byte of a step's output: the command writes it into its pipe; the loop
// reads it into the step's kept output (keep.cpp: memory, then an unlinked
// file, by splice; past the limit a ring for the tail), or shows it at once
// through the Writer (--show=always alone, or a step that has the
// terminal), or, where nothing changes it, moves from the step's pipe to
// standard output by splice (pass.cpp). When the step ends, its block is
// replayed through the Writer (on a terminal through the line cleaner,
// clean.cpp), or from the file to standard output by sendfile where
// nothing is added to it. What a step leaves running after it ends is
// copied by a drain.
#ifndef VORNEL_CLI_DRIVER_HPP
#define VORNEL_CLI_DRIVER_HPP

#include <vector>

#include "job.hpp"
#include "shard.hpp"
#include "steps.hpp"

namespace vornel::cli {

struct Plan {
  Options opt;
  int jobs;        // at most this many at once
  bool jobsGiven;  // -j was given on vornel's own command line
  bool failFast;   // no step starts after a failure; the running are ended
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
  const char* junit;  // where the JUnit report goes, or null
  bool keepOrder;     // blocks in the order the steps were given
  bool jobserver;     // with no make's above, vornel's own job slots for its steps
  // One of a CI's parallel jobs: its share of allSteps, the k-th of n;
  // n is 1 where the run is not split.
  Share share;
  std::size_t allSteps;
};

// Runs the steps (none, for a share that holds none); returns the exit status (or does not return:
// a signal that reached run, or one that ended a step where the plan says so, takes vornel with it
// once the steps are gone).
int drive(const std::vector<StepSpec>& steps, const Plan& plan);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_DRIVER_HPP
