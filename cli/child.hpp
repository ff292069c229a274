// The command's process: started in a process group of its own, signalled
// as a group, reaped, and its output drained once run has gone.
#ifndef VORNEL_CLI_CHILD_HPP
#define VORNEL_CLI_CHILD_HPP

#include <sys/types.h>

#include <cstdint>

#include "relay.hpp"

namespace vornel::cli {

struct Child {
  pid_t pid = -1;  // also its process group
  int out = -1;    // the read end of its output, -1 once closed
  int status = 0;  // as waitpid gave it, once ended
  bool ended = false;
  bool noNull = false;  // it could not start: /dev/null could not be opened for its input
  bool pty = false;     // its output is a pseudo-terminal's, not a pipe's
  int noPty = 0;        // one was asked for and none could be had (this errno): a pipe
  int master = -1;      // the pseudo-terminal, where a relay reads it into out
  Relay relay;          // that relay
};

// The size a step's pseudo-terminal has.
struct PtySize {
  unsigned short rows;
  unsigned short cols;
};

// Runs argv with its standard output and error on one pipe (or, where pty
// is given and the system has one, one pseudo-terminal of that size, which
// is nobody's controlling terminal), in a group of its own, and /dev/null
// as its input where noInput. 0, or the errno that kept the program from
// starting (its process is then reaped).
int spawn(Child& c, char** argv, bool noInput = false, const PtySize* pty = nullptr);

// Gives c's pseudo-terminal a new size, and its group the SIGWINCH the
// kernel sends only to a terminal's foreground.
void resizePty(const Child& c, PtySize size);

// The step's command is over: its relay is to write what it read and
// leave (its pipe ends then), and then vornel reads the terminal itself
// again, to its end or, what the command left behind holding it, to the
// drain. So a line written just before the exit comes before the step's
// end line, as on a pipe.
void stopRelay(Child& c);
// Once the relay's pipe has ended: the relay reaped, and out the terminal.
void backToTerminal(Child& c);

// Whether a signal vornel catches though its caller ignored it (SIGCHLD,
// SIGWINCH) reaches the command ignored, as the caller left it: so where
// vornel sets it before exec; posix_spawn can only give it the default.
bool keepsCallersIgnored();

// Whether e says vornel itself is short of descriptors or processes, so
// that a step may start once another has ended.
bool isShortage(int e);

// What reap saw.
enum Seen { SeenNothing, SeenStopped, SeenEnded };
// Asks after c without waiting; stopped gets the signal that stopped it.
Seen reap(Child& c, int& stopped);

// Makes run the parent of what its commands leave when they end, where the
// system can, so that what is left of a group can be seen to go.
void adopt();

// Sends sig to every process of c's group.
void signal(const Child& c, int sig);
// Whether any process of c's group is left.
bool alive(const Child& c);

// Copies what still comes on c.out to standard output, through copy, in a
// process of its own that outlives run and leaves it free to return.
void drain(Child& c, void (*copy)(const char* p, std::size_t n, void* arg), void* arg);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_CHILD_HPP
