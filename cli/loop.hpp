// The one loop over the steps' pipes, the signal pipe and the clock. It
// reads what comes (keeping or showing it as the step's) and reaps the
// commands, and reports what happened; the driver decides what follows.
#ifndef VORNEL_CLI_LOOP_HPP
#define VORNEL_CLI_LOOP_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "task.hpp"
#include "tasks.hpp"

namespace vornel::cli {

enum class Happened {
  Read,      // output of task came, and was kept or shown
  Stopped,   // task's command stopped, by signal
  Ended,     // task's command ended
  Signal,    // signal reached vornel (not SIGCHLD or SIGWINCH)
  Resized,   // the window changed size
  SlotFree,  // make's jobserver may have a slot free
};

struct Event {
  Happened what;
  int task;    // or -1
  int signal;  // or 0
};

// What a turn of the loop waits for.
struct Wait {
  std::int64_t due;      // the time something is due, or -1 for none
  int slotFd;            // a jobserver's descriptor to watch, or -1
  std::int64_t pipesAt;  // no step's pipe is watched before this time
};

// Waits until something happens on the tasks that are not idle, on the
// slot's descriptor, or until the time is due; appends what happened, in
// order, to events. An empty list means the time came. Returns the bytes
// of output read.
std::size_t waitFor(Tasks tasks, const Wait& w, std::vector<Event>& events);

// What a read of a task's output found.
enum Read { ReadMore, ReadNone, ReadDone };
// Reads what there is now, in large reads, showing or keeping it: ReadDone
// once the pipe is closed (at its end, or when run's reader has gone),
// ReadNone when nothing more is there yet, ReadMore when there may be.
// In the loop (got given) a short read ends it, and got counts the bytes.
Read readOut(Task& t, std::size_t* got = nullptr);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_LOOP_HPP
