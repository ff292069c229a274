// What one run holds while its steps run: each step's result, the slots'
// views and kept output, the blocks that wait, the area's rows. The driver
// owns it; the area and the report read it.
#ifndef VORNEL_CLI_RUN_STATE_HPP
#define VORNEL_CLI_RUN_STATE_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ci.hpp"
#include "commands.hpp"
#include "control.hpp"
#include "driver.hpp"
#include "export.h"
#include "internal/internal.hpp"
#include "job.hpp"
#include "jobserver.hpp"
#include "keep.hpp"
#include "output.hpp"
#include "pass.hpp"
#include "tasks.hpp"
#include "view.hpp"

namespace vornel::cli {

enum State { NotRun, Running, Ok, Failed, Cancelled };

struct Result {
  State state = NotRun;
  int status = 0;         // the exit status it means, once failed
  int signal = 0;         // the signal that ended its command, or 0
  bool timedOut = false;  // its --timeout ended it
  int attempts = 0;
  std::int64_t began = 0;  // when its first attempt started
  std::int64_t ms = -1;    // every attempt's time
  std::string output;      // a failure's last output, for the JUnit report
  char why[96] = "";
};

// A block that waits for the steps before it (--keep-order).
struct Block {
  int id;
  Job job;
  std::unique_ptr<Kept> kept;
  bool ok;
  std::string why;
  std::int64_t end;
  bool last;
};

// Who has the screen now: vornel, which draws and writes there; a step at
// its prompt, for which all vornel would write there waits; or nobody,
// while vornel is in the background and writes plain lines only. Computed
// once a turn, and again where a hand-over may change it; everything that
// draws, holds or writes asks it.
enum class Screen : unsigned char { Vornel, Step, Nobody };

struct RunState {
  const std::vector<StepSpec>* steps;
  Plan plan;
  std::vector<Result> results;
  std::vector<int> failed;  // in the order they failed
  std::vector<std::unique_ptr<Job>> jobs;
  std::vector<std::unique_ptr<Kept>> kept;
  std::vector<Child> late;    // pipes still held by what a step left behind
  std::vector<Block> parked;  // in the order they ended
  int nextToWrite = 0;        // with --keep-order, the step whose block comes next
  std::size_t next = 0;
  bool stop = false;          // no more steps start
  Slots slots;                // make's job slots, when a jobserver is there
  bool waitsForSlot = false;  // a step waits for one
  bool short_ = false;        // a step waited for another to end: said once
  bool colour;
  bool cursor;      // the terminal takes the cursor's moves
  bool toTerminal;  // standard output is a terminal
  Screen screen;
  bool stopsOnWrite = false;       // in the background, a write would stop vornel (TOSTOP)
  const Conventions* ci;           // the CI runner whose log this is, or null
  std::vector<std::string> shown;  // each step's text as the log takes it: inert
  Masks masks;
  std::int64_t wallStart;  // when the run started, in Unix seconds
  PtySize ptySize;         // what a --pty step's terminal is
  bool ptyNoted = false;   // said once that a step writes into a pipe instead
  Writer out;              // standard output
  Passer passer;           // a step's output handed on to it by the kernel
  std::int64_t lastWrite;
  // The live area, on a terminal that takes the cursor's moves.
  internal::Paint* paint = nullptr;
  bool area = false;
  int rows = 0;                       // the rows it was drawn in, the cursor on the first
  std::int64_t rowCols[maxAreaRows];  // the columns each of them takes
  bool redraw = false;
  std::int64_t drawn = 0;  // when it was last drawn
  unsigned frame = 0;
  Tasks tasks;
};

// The live area (area.cpp): put away, the cursor shown where it started;
// drawn afresh.
void putAreaAway(RunState& m);
void drawAreaNow(RunState& m, std::int64_t now);

// A step in a slot (start.cpp): the next step started in slot k (false
// when none is left), the job slots no running step needs given back, the
// slots left empty filled while the jobserver gives them; the size a
// --pty step's terminal gets (false where vornel's own cannot be had).
bool start(RunState& m, int k);
// How an attempt to start a step in slot k went: Failed, it could not
// start, and its result says why; Deferred, vornel is short of descriptors
// or processes while others run, and the step waits for one to end.
enum class Launch { Running, Failed, Deferred, NoSlot };
Launch launch(RunState& m, int k, int id);
// Step id failed with status.
void failedWith(RunState& m, int id, int status);
void settleSlots(RunState& m);
void fillSlots(RunState& m);
bool ptySizeOf(PtySize& size);

// A step's block (blocks.cpp): written above the area or in the log, last
// when no attempt follows it; what waits, written in order (atEnd: all
// that is left); whether what vornel writes to the terminal waits now; and
// what waited, written once it need not.
void writeBlock(RunState& m, Job& j, Kept& kept, bool ok, const char* why, std::int64_t end,
                bool last);
void writeInOrder(RunState& m, bool atEnd);
bool held(const RunState& m);
void writeParked(RunState& m);

// What the run says of itself (report.cpp): a line of its own, the
// summary and the failures, the JUnit report, the step summary table, and
// for a share with no step the one line it writes.
void runMessage(RunState& m, bool ok, const char* format, ...) VORNEL_PRINTF(3, 4);
void writeSummary(RunState& m, std::int64_t ms);
void writeReport(const RunState& m, std::int64_t ms);
void writeStepSummary(const RunState& m);
int writeNoSteps(RunState& m);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_RUN_STATE_HPP
