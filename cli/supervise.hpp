// The one loop that watches every step's command: its output, the signals
// that reach run, the clock, and the command stopping or ending.
#ifndef VORNEL_CLI_SUPERVISE_HPP
#define VORNEL_CLI_SUPERVISE_HPP

#include <cstddef>
#include <cstdint>

#include "child.hpp"
#include "job.hpp"
#include "keep.hpp"

namespace vornel::cli {

// The most tasks one loop watches.
constexpr int maxTasks = 64;

struct Task {
  Job* job;
  Kept* kept;
  Child child;
  std::int64_t deadline;  // when --timeout ends it, or 0
  std::int64_t killAt;    // when SIGKILL is due, or 0
  std::int64_t giveUpAt;  // after SIGKILL, when run stops waiting for the group
  std::int64_t nextFrame;
  bool timedOut;
  bool cleaning;  // ended by run: nothing of its group may be left
  bool handed;    // the terminal is the command's
  bool wantsTerminal;
  bool cancelled;  // ended by run after another step failed
  bool idle;       // over, with nothing more to run
  int id;          // the step's place in the order given
};

// What several steps add to the loop: the next step once one is over, and
// a clock of their own.
struct Pool {
  // Task k is over: ends its step and starts the next one in it, if any.
  // Returns whether k runs again. got is a signal that reached run, or 0.
  bool (*done)(void* arg, Task* tasks, int n, int k, int got);
  // Returns when it next needs to run, or -1.
  std::int64_t (*tick)(void* arg, Task* tasks, int n, std::int64_t now);
  // Takes away what it draws, before anything else reaches the terminal
  // (a note, a hand-over, a stop).
  void (*hide)(void* arg);
  // The window changed size.
  void (*resized)(void* arg);
  void* arg;
};

// Whether a step has the terminal now.
bool anyHanded(const Task* tasks, int n);

// Ends every running command as after a signal: SIGTERM to its group,
// SIGKILL after the grace. They count as cancelled.
void cancel(Task* tasks, int n);

// Shows the command's output as the step's, below its begin row.
void showOutput(Job& j, const char* p, std::size_t n);
// The same as a Kept replay's sink, with a Job as arg.
bool replayOut(void* arg, const char* p, std::size_t n);

// What a read of a task's output found.
enum Read { ReadMore, ReadNone, ReadDone };
// Reads what there is now, in large reads, showing or keeping it: ReadDone
// once the pipe is closed (at its end, or when run's reader has gone),
// ReadNone when nothing more is there yet, ReadMore when there may be.
Read readOut(Task& t);

// Runs until every task's command has ended and its output is read (or
// left to a drain); n is at most maxTasks. With a pool, a task that is over
// is handed to it, in the order the steps were given, and may run again.
// Returns the first signal that reached run, or 0.
int supervise(Task* tasks, int n, const Pool* pool = nullptr);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_SUPERVISE_HPP
