// The steps as jobs: their groups signalled, stopped and continued with
// vornel, the terminal handed to one that asks for it and taken back, and
// each step's clock (its timeout, SIGKILL after --kill-after, its spinner
// and heartbeat). The driver calls these as the loop reports what
// happened; none of them calls back.
#ifndef VORNEL_CLI_CONTROL_HPP
#define VORNEL_CLI_CONTROL_HPP

#include <cstddef>
#include <cstdint>

#include "job.hpp"
#include "task.hpp"

namespace vornel::cli {

// The running steps' views in the order the steps were given, whatever
// slots they run in, so that a row stays where it is; returns how many.
int runningInOrder(const Task* tasks, int n, const Job** out);

// Whether a step has the terminal now.
bool anyHanded(const Task* tasks, int n);

// Ends every running command as after a signal: SIGTERM to its group,
// SIGKILL after the grace. They count as cancelled.
void cancel(Task* tasks, int n);

// The same as a Kept replay's sink, with a Job as arg.
bool replayOut(void* arg, const char* p, std::size_t n);

// Whether task t's command has ended and, if run ended it, its group is
// gone or given up on; SIGTERM to what it left, the first time it is asked.
bool isOver(Task& t, std::int64_t now);

// The task's clock: its timeout, SIGKILL after --kill-after, the spinner
// and the step's own heartbeat. Returns when it next needs to run, or -1.
std::int64_t clockOf(Task& t, std::int64_t now);

// A signal for run: passed on once to every command's group, with a line
// saying so; the same one again kills them. got keeps the first.
void passOn(Task* tasks, int n, int sig, unsigned& seen, int& got);

// Stops run with its commands, as one job, and picks up where it was when
// continued.
void suspend(Task* tasks, int n, int sig);

// Task t's command stopped with sig: a step that wants the terminal gets
// it, or waits for the step that has it; any other stop is the whole run's.
void stopped(Task* tasks, int n, Task& t, int sig);

// Hands the terminal to the first step that waits for it, where vornel has
// it to give and no step holds it.
void handToWaiting(Task* tasks, int n);

// Task t's command has ended: the terminal, if it had it, goes back to
// vornel, and to the next step that waited for it.
void ended(Task* tasks, int n, Task& t);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_CONTROL_HPP
