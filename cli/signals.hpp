// Every signal run handles takes one path: caught, written to a pipe, and
// read by the loop.
#ifndef VORNEL_CLI_SIGNALS_HPP
#define VORNEL_CLI_SIGNALS_HPP

#include <signal.h>

namespace vornel::cli {

// Catches SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCHLD and SIGWINCH,
// but not one the caller ignores, and ignores SIGPIPE, so that a write to
// a reader that has gone is an error run handles. Signals are held off
// until ready(). False when the pipe cannot be made.
bool catchSignals();
// Lets the caught signals in.
void ready();
// In the background a write to the terminal under the user's TOSTOP stops
// vornel, as any background job; while the run has the terminal it must
// not, as vornel writes there while a step holds it.
void letStopsThrough(bool yes);
// The pipe's read end, for poll.
int signalFd();
// The next signal that arrived, or 0.
int nextSignal();
// "SIGINT" and the like for the signals people know by name, or null.
const char* signalName(int sig);
// Whether the caller had sig ignored.
bool ignored(int sig);

// In a child before it runs a program: the dispositions and mask run was
// given, with the job-control stops at their defaults, as a shell gives
// its jobs.
void childSignals();

// Set by a child between vfork and exec, which runs in vornel's memory
// while vornel waits, and cleared by vornel once it runs again: while it
// is set, the handler asks whose process it runs in, and does nothing in
// the child's (vornel sees the signal itself).
extern volatile sig_atomic_t borrowed;

// The same for a child between vfork and exec, which shares vornel's
// memory: only what exec leaves as vornel set it (SIGPIPE, the stops the
// caller ignored) and the mask; the handler does nothing there.
void execSignals();
// The same as posix_spawn's attributes: the signals to set to their
// defaults, and the mask.
void execDefaults(sigset_t& defaults, sigset_t& callersMask);

// Stops run with sig as a job stops, and returns when it is continued.
void stopSelf(int sig);

// Ends run by sig, without a core file; exits 128 + sig where sig does
// not end a process.
[[noreturn]] void dieOf(int sig);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_SIGNALS_HPP
