// make's job slots, shared by every job of a build: a pipe holding one
// byte per slot free. A job runs its first command on a slot of its own
// and takes a byte for each more it runs at once, writing that same byte
// back when the command ends.
#ifndef VORNEL_CLI_JOBSERVER_HPP
#define VORNEL_CLI_JOBSERVER_HPP

#include <string>
#include <vector>

namespace vornel::cli {

// Where MAKEFLAGS says the slots are.
struct JobserverAuth {
  enum Kind { None, Fds, Fifo, Unknown } kind = None;
  int read = -1;  // Fds: descriptors inherited from make
  int write = -1;
  std::string path;  // Fifo: make 4.4's named pipe
};

// The last --jobserver-auth= (or make 4.1's --jobserver-fds=) in the
// words of MAKEFLAGS before its variables: None when there is none,
// Unknown when it names neither form.
JobserverAuth parseMakeflags(const char* makeflags);

// MAKEFLAGS as vornel was given it (or null), read once.
const char* callersMakeflags();

// Under a parallel make (a jobserver, or -j in MAKEFLAGS) the terminal is
// shared with make's other jobs.
bool underParallelMake(const char* makeflags);

class Slots {
 public:
  Slots() = default;
  ~Slots();
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  // Joins the jobserver MAKEFLAGS names, if any. One that is named but
  // cannot be used is one warning line, and the run goes on without it,
  // as make runs a sub-make it cannot reach: one step at a time, unless
  // `given` (-j on vornel's own command line, or 0) says how many.
  // Returns the most steps at once that leaves, or 0 for no bound.
  int join(const char* makeflags, int given);
  // Becomes the jobserver for n at once: n-1 bytes in a pipe of its own,
  // named in MAKEFLAGS for the steps, which inherit its descriptors.
  // False, with a warning, when the pipe cannot be made.
  bool serve(int n);

  bool active() const { return read_ >= 0; }
  // Readable when a slot may have been given back.
  int waitFd() const { return read_; }
  // One slot, without waiting; false when none is free now.
  bool take();
  // Gives back slots until `keep` are held.
  void giveBackTo(std::size_t keep);
  std::size_t held() const { return held_.size(); }

 private:
  void put(char byte);

  int read_ = -1;             // vornel's own, not blocking, closed on exec
  int write_ = -1;            // where bytes go back
  int served_[2] = {-1, -1};  // the pipe it serves, inherited by the steps
  std::vector<char> held_;
};

}  // namespace vornel::cli

#endif  // VORNEL_CLI_JOBSERVER_HPP
