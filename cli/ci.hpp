// What CI reads: GitHub Actions' workflow commands and its step summary.
#ifndef VORNEL_CLI_CI_HPP
#define VORNEL_CLI_CI_HPP

#include <cstddef>
#include <cstdint>

#include "internal/line.hpp"

namespace vornel::cli {

// The CI runner whose log vornel writes to, by its own variable, the first
// that applies: GITHUB_ACTIONS, GITLAB_CI, TF_BUILD (Azure Pipelines),
// BUILDKITE. Read once, the first time it is asked.
enum class Runner { None, GitHub, GitLab, Azure, Buildkite };
Runner ciRunner();
inline bool onGitHubActions() { return ciRunner() == Runner::GitHub; }

// Appends s as an Azure logging command's data may hold it: %, ;, ], CR
// and LF escaped as Azure's agent reads them back.
void azureData(internal::Line& l, const char* s, std::size_t n);
// Appends a GitLab section's name for step id named s: only the letters,
// digits, '_', '.' and '-' GitLab allows, unique in the run, never empty.
void gitlabSection(internal::Line& l, int id, const char* s, std::size_t n);

// Appends s as a workflow command's message may hold it: '%', CR and LF
// escaped, so that nothing in it starts a command of its own.
void workflowData(internal::Line& l, const char* s, std::size_t n);
// The same for a property's value, where ':' and ',' end it too.
void workflowProperty(internal::Line& l, const char* s, std::size_t n);

// One row of the step summary.
struct Row {
  const char* text;
  std::size_t textLen;
  const char* result;  // "ok", "exit 2", "cancelled", "not run"...
  std::int64_t ms;     // the time it took; < 0 where it did not run
};

// Appends one Markdown table of rows to the file GITHUB_STEP_SUMMARY names,
// if it names one, in one write. One line on stderr where it cannot.
void stepSummary(const Row* rows, std::size_t n);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_CI_HPP
