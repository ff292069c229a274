// One step as run shows it: what it is called, how it is drawn, and the
// output on its way to standard output.
#ifndef VORNEL_CLI_JOB_HPP
#define VORNEL_CLI_JOB_HPP

#include <cstddef>
#include <cstdint>

#include "internal/internal.hpp"

namespace vornel::cli {

enum Show { ShowFail, ShowAlways, ShowNever };

struct Options {
  Show show = ShowFail;
  std::int64_t heartbeat = 60000;  // milliseconds, 0 for none
  std::int64_t timeout = 0;        // milliseconds, 0 for none
  std::int64_t killAfter = 5000;   // milliseconds from SIGTERM to SIGKILL where run ends a group
  std::uint64_t keepLimit = std::uint64_t{1} << 30;  // bytes the kept output's file may hold
  std::uint64_t tail = 0;                            // lines shown after a failure, 0 for all
};

// What a step's view holds, plain data reset whole for each step that
// runs in a slot; run fills it in.
struct View {
  const char* text;
  int textLen;
  Options opt;
  bool cursor;  // the terminal form: the spinner, the marker on the begin row
  bool colour;
  bool group;  // GITHUB_ACTIONS folding
  internal::Paint* paint;

  std::int64_t start;
  std::int64_t endCol;  // where the begin row's text ends
  std::int64_t width;   // the terminal's width when the begin line was written
  bool oneRow;          // the begin line took one row
  bool lost;            // the begin row may have moved: no more frames on it
  bool spinning;        // a frame may stand on the begin row
  bool below;           // something was written below the begin row
  bool live;            // the output is shown as it comes
  bool indent;          // the output is indented under the step (the terminal form)
  bool failed;          // the output shown is a failure's: not folded away
  bool trackLast;       // last gets the last line of output kept
  bool lastOpen;        // that line has not ended yet
  std::uint16_t lastN;
  char last[240];
  unsigned char at;  // where the shown output stands: AtStart, AtMiddle, AtReturn
  bool grouped;
  int writeError;  // the first error writing to standard output, or 0
  unsigned frame;
  std::int64_t lastWrite;
};

// A step's view and its shown output on the way to standard output.
struct Job : View {
  // Shown output waits here for one write; no larger than a pipe's buffer,
  // so that the reader drains one piece while the next is read.
  char out[64 * 1024];
  std::size_t outN;
};

constexpr unsigned char AtStart = 0;   // after a newline
constexpr unsigned char AtMiddle = 1;  // within a line
constexpr unsigned char AtReturn = 2;  // after a carriage return

}  // namespace vornel::cli

#endif  // VORNEL_CLI_JOB_HPP
