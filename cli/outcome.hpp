// How a step's command ended, and the step's last lines that say so.
#ifndef VORNEL_CLI_OUTCOME_HPP
#define VORNEL_CLI_OUTCOME_HPP

#include <cstddef>
#include <cstdint>

#include "control.hpp"
#include "internal/line.hpp"
#include "job.hpp"
#include "keep.hpp"
#include "loop.hpp"

namespace vornel::cli {

// Why a step failed ("exit 2", "SIGTERM", "timed out after 5s",
// "cancelled"), or null; got is a signal that reached run, or 0.
const char* reason(const Task& t, int got, char* buf, std::size_t size);

// The exit status the step's end means: its code, 128+N for a signal, 124
// after its timeout.
int statusOf(const Task& t);

// The rest of the output once the command has ended: what is there now is
// read; the pipe stays open where something the command started holds it.
void readRest(Task& t);

// A failed step's kept output, or its last `tail` lines (0 for all) with a
// line saying how many came before.
void showKept(Job& j, Kept& kept, std::uint64_t tail);

// The step's end, as the form it is drawn in writes it.
void finish(Job& j, bool ok, const char* why, std::int64_t t);

// A command that could not start is still a step, ended failed: why gets
// the reason, and stderr a line. Returns 127 or 126.
int notStarted(Job& j, const internal::Line& name, int e);

// Says why standard output could not be written, unless its reader went.
void reportWrite(int error);
// Where run's reader has gone (EPIPE): dies of SIGPIPE, as a writer would,
// or, where SIGPIPE is ignored, says so and returns 1. 0 otherwise.
int readerGone(int error);

// What comes after the command has gone, as a drain copies it.
void lateOut(const char* p, std::size_t n, void* arg);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_OUTCOME_HPP
