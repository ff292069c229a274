// A slot's step as the loop and job control see it: its view, its kept
// output, its command, its clock and its life, one state at a time.
#ifndef VORNEL_CLI_TASK_HPP
#define VORNEL_CLI_TASK_HPP

#include <cstdint>

#include "child.hpp"
#include "job.hpp"
#include "keep.hpp"

namespace vornel::cli {

// A step's life in its slot, one state at a time. Once vornel ends it,
// the state says why, and nothing of its group may be left.
enum class Life : unsigned char {
  Idle,        // nothing runs in the slot: not started yet, or over
  Running,     // its command runs
  TimingOut,   // ended by vornel: its --timeout came
  Cancelling,  // ended by vornel: another step failed, or the output went
  Signalled,   // ended by vornel: a signal reached vornel and was passed on
};

// The terminal, as the step has it.
enum class Tty : unsigned char {
  Not,    // vornel's
  Holds,  // the step's command is its foreground
  Waits,  // the command asked for it and waits, stopped, for its turn
};

struct Task {
  Job* job;
  Kept* kept;
  Child child;
  std::int64_t deadline;  // when --timeout ends it, or 0
  std::int64_t killAt;    // when SIGKILL is due, or 0
  std::int64_t giveUpAt;  // after SIGKILL, when run stops waiting for the group
  std::int64_t nextFrame;
  std::int64_t endedAt;  // when its command was seen to end, or 0
  Life life;
  Tty tty;
  bool leftAsked;  // what its command left was sent SIGTERM
  int id;          // the step's place in the order given
};

inline bool idle(const Task& t) { return t.life == Life::Idle; }
inline bool ending(const Task& t) { return t.life >= Life::TimingOut; }

}  // namespace vornel::cli

#endif  // VORNEL_CLI_TASK_HPP
