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
#include "tasks.hpp"

namespace vornel::cli {

// Ends every running command as after a signal: SIGTERM to its group,
// SIGKILL after the grace. They count as cancelled.
void cancel(Tasks tasks);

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
void passOn(Tasks tasks, int sig, unsigned& seen, int& got);

// Stops run with its commands, as one job, and picks up where it was when
// continued.
void suspend(Tasks tasks, int sig);

// Task t's command stopped with sig: a step that wants the terminal gets
// it, or waits for the step that has it; any other stop is the whole run's.
void stopped(Tasks tasks, Task& t, int sig);

// Hands the terminal to the first step that waits for it, where vornel has
// it to give and no step holds it.
void handToWaiting(Tasks tasks);

// Task t's command has ended: the terminal, if it had it, goes back to
// vornel, and to the next step that waited for it.
void ended(Tasks tasks, Task& t);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_CONTROL_HPP
