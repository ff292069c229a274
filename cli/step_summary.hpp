// GitHub's step summary: a Markdown table of the run's steps, appended to
// the file GITHUB_STEP_SUMMARY names.
#ifndef VORNEL_CLI_STEP_SUMMARY_HPP
#define VORNEL_CLI_STEP_SUMMARY_HPP

#include <cstddef>
#include <cstdint>

#include "internal/line.hpp"

namespace vornel::cli {

class Masks;

// One row of the step summary.
struct Row {
  const char* text;
  std::size_t textLen;
  const char* result;  // "ok", "exit 2", "cancelled", "not run"...
  std::int64_t ms;     // the time it took; < 0 where it did not run
};

// Appends s as a table cell shows it as written: every character that can
// end the cell or take part in Markdown or HTML escaped.
void cell(internal::Line& l, const char* s, std::size_t n);

// Appends one table of rows (none where n is 0), masked values as "***",
// then the line after, if any, to the file GITHUB_STEP_SUMMARY names, if
// it names one, in one write. One line on stderr where it cannot.
void stepSummary(const Row* rows, std::size_t n, const Masks& masks, const char* after);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_STEP_SUMMARY_HPP
