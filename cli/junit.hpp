// A JUnit XML report of a run, as GitLab, Jenkins, Azure and Buildkite
// read it: one <testsuite>, a <testcase> a step.
#ifndef VORNEL_CLI_JUNIT_HPP
#define VORNEL_CLI_JUNIT_HPP

#include <cstddef>
#include <cstdint>
#include <string>

namespace vornel::cli {

class Masks;

struct Case {
  enum Ending { Passed, Failed, Cancelled, NotRun };
  const std::string* text;
  int same;  // how many steps before it have its text: its classname's number
  Ending ending;
  const char* reason;         // a failure's, as its end line says it
  std::int64_t ms;            // < 0 where it did not run
  const std::string* output;  // a failure's last output, or null
};

// Appends s as XML holds it, whatever it holds: markup escaped, controls
// other than tab, LF and CR taken out, U+FFFE and U+FFFF taken out, bytes
// that are not UTF-8 replaced by U+FFFD; in an attribute, tab, LF and CR
// as character references too.
void xmlEscaped(std::string& out, const char* s, std::size_t n, bool attribute);

// Appends ms as a report's time: seconds with three decimals ("0.062").
void junitSeconds(std::string& out, std::int64_t ms);

// The run as a report names it.
struct Suite {
  std::int64_t ms;       // how long it took
  std::int64_t started;  // when, in Unix seconds
  const Masks* masks;    // values written as "***"
  const char* name;      // the suite's name
};

// Whether a report can be written to path: 0, or the errno that stops it
// (its directory missing, or no file to be made in it).
int reportCannotGo(const char* path);

// Writes the report beside path and renames it there, so that no reader
// meets half of one; false, with one line on stderr, where it cannot.
bool writeJUnit(const char* path, const Case* cases, std::size_t n, const Suite& suite);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_JUNIT_HPP
