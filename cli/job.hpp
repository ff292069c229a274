// One step as run shows it: what it is called, how it is drawn, and the
// output on its way to standard output.
#ifndef VORNEL_CLI_JOB_HPP
#define VORNEL_CLI_JOB_HPP

#include <cstddef>
#include <cstdint>

#include "commands.hpp"
#include "internal/internal.hpp"

namespace vornel::cli {

class Passer;

// The most steps that run at once, and so the most tasks one loop watches.
constexpr int maxTasks = 64;

enum Show { ShowFail, ShowAlways, ShowNever };

struct Options {
  Show show = ShowFail;
  std::int64_t heartbeat = 60000;  // milliseconds, 0 for none
  std::int64_t timeout = 0;        // milliseconds, 0 for none
  std::int64_t killAfter = 5000;   // milliseconds from SIGTERM to SIGKILL where run ends a group
  std::uint64_t keepLimit = std::uint64_t{1} << 30;  // bytes the kept output's file may hold
  const char* keepLimitText = nullptr;               // as the user wrote it, or null
  std::uint64_t tail = 0;                            // lines shown after a failure, 0 for all
  int retries = 0;                                   // more attempts for a failing step
  bool pty = false;                                  // each step's output is a pseudo-terminal's
};

class Writer;

// A step's view: plain data, reset whole for each step that runs in a
// slot; run fills it in.
struct Job {
  Writer* writer;  // where its lines and shown output go
  const char* text;
  int textLen;
  Options opt;
  bool cursor;  // the terminal form: the spinner, the marker on the begin row
  bool colour;
  const Conventions* ci;   // the CI runner whose log this is, or null
  Masks* masks;            // the values the run's steps masked
  int id;                  // the step's place in the order given
  std::int64_t wallStart;  // when it started, in Unix seconds
  internal::Paint* paint;

  std::int64_t start;
  std::int64_t endCol;   // where the begin row's text ends
  std::int64_t width;    // the terminal's width when the begin line was written
  bool oneRow;           // the begin line took one row
  bool lost;             // the begin row may have moved: no more frames on it
  bool reflowed;         // lost to a window too narrow for it, not to the shell
  bool spinning;         // a frame may stand on the begin row
  bool below;            // something was written below the begin row
  bool live;             // the output is shown as it comes
  bool indent;           // the output is indented under the step (the terminal form)
  bool failed;           // the output shown is a failure's: not folded away
  bool trackLast;        // last gets the last line of output kept
  bool lastOpen;         // that line has not ended yet
  unsigned char escape;  // where an escape sequence in it stands, across reads
  std::uint16_t lastN;
  char last[240];
  bool grouped;    // a fold of the runner's is open, to close at the end
  bool headed;     // under a header of the step's own, on a runner of headers
  bool collapsed;  // that header is a collapsed one
  bool keepLive;   // output shown as it comes is kept too, for a failure's tail
  bool pty;        // its output came from a pseudo-terminal: lines in their last state
  Passer* pass;    // where output shown as it comes is handed on by the kernel, or null
  bool warning;    // a failed attempt another follows: a warning for CI, not an error
  CommandScan commands;
  unsigned frame;
  std::int64_t lastWrite;
};

}  // namespace vornel::cli

#endif  // VORNEL_CLI_JOB_HPP
