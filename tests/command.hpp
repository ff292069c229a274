// The vornel command, run as a child with its output captured.
#ifndef VORNEL_TESTS_COMMAND_HPP
#define VORNEL_TESTS_COMMAND_HPP

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace vtest {

struct Outcome {
  int status;  // the exit status, or -1
  std::string out;
  std::string err;
  int signal = 0;  // what ended it, or 0
  bool core = false;
};

struct Launch {
  std::vector<std::string> args;
  std::vector<std::string> env;  // extra NAME=VALUE settings
  int stdoutFd = -1;             // a pipe when -1; -2 closes it
  int stdinFd = -1;              // the test's own when -1
  // Signals for it, each after the given milliseconds since the last.
  std::vector<std::pair<int, int>> signals;
  bool ownGroup = false;    // in a process group of its own, as a shell's job
  bool toGroup = false;     // signals go to its whole group, as a terminal's do
  std::vector<int> ignore;  // signals it starts with ignored
  std::vector<int> block;   // signals it starts with blocked
  bool cores = false;       // core files allowed, as far as the hard limit lets
  int files = 0;            // RLIMIT_NOFILE, with nothing open but the standard three, or 0
};

Outcome vornel(const Launch& l);
Outcome vornel(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               int stdoutFd = -1, const std::vector<std::pair<int, int>>& signals = {});

// Starts the command with l's settings and returns its pid; out gets the
// read end of its standard output (when l.stdoutFd is -1).
pid_t start(const Launch& l, int* out);

std::string readAll(int fd);
// What a shell command prints; "" where it cannot run.
std::string shellOut(const std::string& command);
std::string words(const std::vector<std::string>& args);
// s's lines, without their newlines.
std::vector<std::string> lines(const std::string& s);

// A directory of the test's own, gone with it: pid files and gates.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string file(const char* name) const { return path_ + "/" + name; }
  std::string read(const char* name) const;
  pid_t pid(const char* name) const;

 private:
  std::string path_;
};

// A step's shell words that wait for the gate file at path.
std::string waitsFor(const std::string& path);
// Waits, a bounded while, for a gate file a step writes; false if it
// never comes.
bool gate(const std::string& path);
// Waits, a bounded while, for pid to end; its status, or -1 after killing
// it.
int ends(pid_t pid);

// Whether process pid is gone (or only a zombie), within about two seconds.
bool gone(pid_t pid);

}  // namespace vtest

#endif  // VORNEL_TESTS_COMMAND_HPP
