// What the run says of itself: the summary line and the failures, the
// JUnit report, GitHub's step summary, and a share with no step.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "duration.hpp"
#include "internal/duration.hpp"
#include "internal/line.hpp"
#include "junit.hpp"
#include "outcome.hpp"
#include "run_state.hpp"
#include "step_summary.hpp"

namespace vornel::cli {

namespace in = internal;

// Once standard output has failed the message is dropped, so callers need not check first. ok
// chooses the colour and nothing else.
void runMessage(RunState& m, bool ok, const char* format, ...) {
  if (m.out.error() != 0) {
    return;
  }
  in::Line l;
  va_list a;
  va_start(a, format);
  in::info(l, m.colour, ok ? in::EColorGood : in::EColorBad, format, a);
  va_end(a);
  l.append("\n");
  m.out.send(l);
  m.lastWrite = in::now();
}

// " * 6 steps in 12.3s: 4 ok, 1 failed, 1 cancelled", then each failure.
void writeSummary(RunState& m, std::int64_t ms) {
  // State values index both count and names below, so a new or reordered state has to be carried
  // into both arrays.
  std::size_t count[5] = {};
  for (const Result& r : m.results) {
    ++count[r.state];
  }
  char took[32];
  formatSoFar(took, sizeof took, ms);
  char counts[160];
  // snprintf returns the length it wanted, not what fitted, so at can pass the end of counts. Each
  // append below tests it first, and once the text is cut nothing more is added.
  int at = std::snprintf(counts, sizeof counts, "%zu ok", count[Ok]);
  // " (after 3 attempts)", or " (1 after 3 attempts)": the steps that
  // passed only on a retry, beside the count they are in.
  const char* open = " (";
  // With --retries 2 this looks at attempts 2 and 3. Five steps ok, two of them on the second
  // attempt and one on the third, give "5 ok (2 after 2 attempts, 1 after 3 attempts)".
  for (int n = 2; n <= 1 + m.plan.opt.retries; ++n) {
    std::size_t after = 0;
    for (const Result& r : m.results) {
      after += r.state == Ok && r.attempts == n ? 1 : 0;
    }
    if (after > 0 && at > 0 && static_cast<std::size_t>(at) < sizeof counts) {
      at += after == count[Ok]
                ? std::snprintf(counts + at, sizeof counts - static_cast<std::size_t>(at),
                                "%safter %d attempts", open, n)
                : std::snprintf(counts + at, sizeof counts - static_cast<std::size_t>(at),
                                "%s%zu after %d attempts", open, after, n);
      open = ", ";
    }
  }
  // open turns into a comma once a bracket has been written, so it also tells whether one needs
  // closing.
  if (*open == ',' && at > 0 && static_cast<std::size_t>(at) < sizeof counts) {
    at += std::snprintf(counts + at, sizeof counts - static_cast<std::size_t>(at), ")");
  }
  const char* names[] = {"not run", "", "", "failed", "cancelled"};
  for (const State s : {Failed, Cancelled, NotRun}) {
    if (count[s] > 0 && at > 0 && static_cast<std::size_t>(at) < sizeof counts) {
      at += std::snprintf(counts + at, sizeof counts - static_cast<std::size_t>(at), ", %zu %s",
                          count[s], names[s]);
    }
  }
  // A step that was cancelled or did not run makes the line bad too, not just a failed one.
  const bool ok = count[Ok] == m.results.size();
  if (m.ci != nullptr && m.ci->summaryHeader != nullptr) {
    in::Line header;
    header.append(m.ci->summaryHeader);  // a group of its own, open
    m.out.send(header);
  }
  const Share& share = m.plan.share;
  if (share.n > 1) {
    runMessage(m, ok, "shard %u of %u: %zu of %zu steps in %s: %s", share.k, share.n,
               m.results.size(), m.plan.allSteps, took, counts);
  } else {
    runMessage(m, ok, "%zu steps in %s: %s", m.results.size(), took, counts);
  }
  for (const int id : m.failed) {
    if (m.out.error() != 0) {
      return;
    }
    const std::string& text = m.shown[static_cast<std::size_t>(id)];
    in::Line l;
    in::status(l, m.colour, in::EColorBad, "!!");
    l.append(" ");
    l.append(text.data(), text.size());
    l.append(": ");
    l.append(m.results[static_cast<std::size_t>(id)].why);
    l.append("\n");
    m.out.send(l);
  }
}

// The cases point into m's steps and results instead of copying them, so neither may change until
// writeJUnit returns.
void writeReport(const RunState& m, std::int64_t ms) {
  std::vector<Case> cases;
  cases.reserve(m.results.size());
  for (std::size_t i = 0; i < m.results.size(); ++i) {
    const Result& r = m.results[i];
    const Case::Ending e = r.state == Ok       ? Case::Passed
                           : r.state == Failed ? Case::Failed
                           : r.state == NotRun ? Case::NotRun
                                               : Case::Cancelled;
    const std::string& text = (*m.steps)[i].text;
    // Steps may share a text, so each case carries how many earlier ones had the same: three steps
    // with the text "test" get 0, 1 and 2.
    int same = 0;
    for (std::size_t k = 0; k < i; ++k) {
      same += (*m.steps)[k].text == text ? 1 : 0;
    }
    cases.push_back(Case{&text, same, e, r.why, r.ms, &r.output});
  }
  char name[64] = "vornel";
  if (m.plan.share.n > 1) {
    std::snprintf(name, sizeof name, "vornel shard %u of %u", m.plan.share.k, m.plan.share.n);
  }
  writeJUnit(m.plan.junit, cases.data(), cases.size(), Suite{ms, m.wallStart, &m.masks, name});
}

void writeStepSummary(const RunState& m) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < m.results.size(); ++i) {
    const Result& r = m.results[i];
    const StepSpec& s = (*m.steps)[i];
    // A step that did not run gets -1 as its time, which keeps it apart from one that ended within
    // 0 ms.
    const char* result = r.state == Ok ? "ok" : r.state == NotRun ? "not run" : r.why;
    rows.push_back(Row{s.text.data(), s.text.size(), result, r.state == NotRun ? -1 : r.ms});
  }
  const Share& share = m.plan.share;
  char after[160];
  // With 4 of 10 steps in shard 2 of 3, this says 6 are in other shards. The unsigned subtraction
  // relies on the share being part of allSteps.
  if (share.n > 1) {
    std::snprintf(after, sizeof after,
                  "Shard %u of %u: %zu of %zu steps here, %zu in other shards.", share.k, share.n,
                  rows.size(), m.plan.allSteps, m.plan.allSteps - rows.size());
  }
  stepSummary(rows.data(), rows.size(), m.masks, share.n > 1 ? after : nullptr);
}

// A share that holds no step: one line, and the reports of none.
int writeNoSteps(RunState& m) {
  const std::size_t all = m.plan.allSteps;
  runMessage(m, true, "shard %u of %u: no steps here, %zu in other shards", m.plan.share.k,
             m.plan.share.n, all);
  // Both reports come before readerGone, which may end the process by SIGPIPE and so not return.
  writeStepSummary(m);
  if (m.plan.junit != nullptr) {
    writeReport(m, 0);
  }
  reportWrite(m.out.error());
  if (const int gone = readerGone(m.out.error())) {
    return gone;
  }
  return m.out.error() != 0 ? 1 : 0;
}

}  // namespace vornel::cli
