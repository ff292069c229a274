// A thread that reads a step's pseudo-terminal into a pipe, so that the
// loop reads it as any step's pipe.
#ifndef VORNEL_CLI_RELAY_HPP
#define VORNEL_CLI_RELAY_HPP

#include <pthread.h>

namespace vornel::cli {

struct Relay {
  pthread_t thread{};
  bool running = false;
  int out = -1;   // the pipe's read end, non-blocking; -1 with no relay
  int stop = -1;  // closed to have it write what it read and leave
};

// Starts one on master, which stays the caller's; out -1 where none can
// be had. It copies until no process holds the terminal's side, or until
// stopped.
Relay startRelay(int master);
// Has it write what it read and leave; its pipe then ends.
void stopRelay(Relay& r);
// Waits for it to have left (its pipe ended or stopped).
void joinRelay(Relay& r);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_RELAY_HPP
