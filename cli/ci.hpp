// What a CI runner reads in a log: one row a runner, in one table. The
// driver and the views ask the row, never the runner's name.
#ifndef VORNEL_CLI_CI_HPP
#define VORNEL_CLI_CI_HPP

#include <cstddef>
#include <cstdint>

#include "internal/line.hpp"

namespace vornel::cli {

enum class Runner { None, GitHub, GitLab, Azure, Buildkite, CircleCI };

// A fold of the log and what it is named for.
struct Fold {
  const char* text;  // the step's text, already inert
  std::size_t len;
  int id;                  // the step's place in the order given
  std::int64_t wallStart;  // when it started, in Unix seconds
};

// What a line of a step's output is to the runner.
enum class Said : unsigned char {
  Text,     // nothing the runner acts on
  Command,  // it acts on it: passed to the log once, as it comes
  Fold,     // a fold's start or end: never passed on out of place
  Stop,     // the runner reads no command until the line that resumes
};

// How a replayed or repeated output is kept from acting a second time.
enum class Replay : unsigned char {
  AsIs,     // the runner reads no command in a step's output
  Stopped,  // between a stop line and its resume line, fresh each time
  Dropped,  // its command and fold lines left out
};

struct Conventions {
  Runner runner;
  const char* variable;  // the runner's own marker and its value
  const char* value;
  // A fold of a block, opened and closed; null where the runner has none
  // (a runner of headers folds by them).
  void (*open)(internal::Line& l, const Fold& f);
  void (*close)(internal::Line& l, const Fold& f);
  // A failure (or, for an attempt another follows, a warning) listed
  // beside the log; null where the runner lists none.
  void (*issue)(internal::Line& l, const Fold& f, const char* what, std::size_t n, bool warning);
  // Each end line under a header of its own, which names the step and
  // runs to the next one: "--- " for a collapsed one, "+++ " expanded.
  bool headers;
  const char* summaryHeader;  // a line before the summary, or null
  // What a line of output is; for Said::Stop, the resume token. Null
  // where no line of output is a command.
  Said (*said)(const char* p, std::size_t n, const char** token, std::size_t* tokenLen);
  // A value a Command line asks the runner to mask, or false.
  bool (*mask)(const char* p, std::size_t n, internal::Line& value);
  // Whether the runner ends a line at CR too.
  bool splitsAtCR;
  // Appends TEXT so that nothing in it starts a command or a fold: CR and
  // LF as spaces, and each marker broken by a visible space.
  void (*inert)(internal::Line& l, const char* s, std::size_t n);
  Replay replay;
  // Whether it reads anything in a log: a runner without (CircleCI) is a
  // row for its parallel jobs alone.
  bool readsLog;
  // Which of its parallel jobs this is, and of how many; null where it
  // runs none. jobBase: the index of the first job, 0 or 1.
  const char* jobIndex;
  const char* jobTotal;
  int jobBase;
};

// The row of the runner whose log vornel writes to, by its own variable,
// the first that applies; the row of Runner::None where none does. Read
// once, the first time it is asked.
const Conventions& ciConventions();
inline Runner ciRunner() { return ciConventions().runner; }
// The first runner, in the table's order, whose marker is set and that
// runs parallel jobs; null where none is. Not cached: it is asked once.
const Conventions* parallelRunner();
// Any runner's row, for tests.
const Conventions& conventionsOf(Runner r);

// Appends s as a workflow command's message may hold it, and as a
// property's value (where ':' and ',' end it too).
void workflowData(internal::Line& l, const char* s, std::size_t n);
void workflowProperty(internal::Line& l, const char* s, std::size_t n);
// Appends s as an Azure logging command's data may hold it.
void azureData(internal::Line& l, const char* s, std::size_t n);

// The lines of a Stopped replay: "::stop-commands::TOKEN" and "::TOKEN::",
// a token no step can guess.
void stopLine(internal::Line& l, const char* token);
void resumeLine(internal::Line& l, const char* token);
void freshToken(char (&token)[33]);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_CI_HPP
