// A step's output as its CI runner reads it: which of its lines are the
// runner's commands, the step's own stop of them, and the values it asks
// the runner to mask.
#ifndef VORNEL_CLI_COMMANDS_HPP
#define VORNEL_CLI_COMMANDS_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "ci.hpp"

namespace vornel::cli {

// The values steps asked the runner to mask, which vornel masks in what
// the runner does not: the JUnit report and the step summary.
class Masks {
 public:
  void add(const char* s, std::size_t n);
  // Every masked value in s as "***", the longest first.
  void apply(std::string& s) const;
  bool empty() const { return values_.empty(); }

 private:
  std::vector<std::string> values_;
};

// Called with each command line to pass to the log, its line end left off.
using PassLine = void (*)(void* arg, const char* p, std::size_t n);

// One step's output, line by line.
class CommandScan {
 public:
  // Reads output as it comes: each line the runner would act on, outside
  // the step's own stop, goes to pass (none where pass is null: the output
  // reaches the log as it is); each value it masks to masks.
  void feed(const Conventions& c, const char* p, std::size_t n, Masks& masks, PassLine pass,
            void* arg);
  // The output has ended: a last line without its end counts too.
  void end(const Conventions& c, Masks& masks, PassLine pass, void* arg);
  // The token of the step's own stop while it holds, or null.
  const char* openStop() const { return stopped_ ? stop_.c_str() : nullptr; }
  // Whether any line so far may act on the runner: a command, a fold, a
  // stop, or one too long to tell.
  bool sawAny() const { return saw_; }
  // The log was told the stop has ended.
  void resumed() { stopped_ = false; }

 private:
  void line(const Conventions& c, const char* p, std::size_t n, Masks& masks, PassLine pass,
            void* arg);

  std::string partial_;
  std::string stop_;
  bool stopped_ = false;
  bool overlong_ = false;  // the line so far is past any command's length
  bool saw_ = false;
};

// A replay with the runner's command and fold lines left out, for
// Replay::Dropped: bytes go on to out once their line is known.
class Dropping {
 public:
  Dropping(const Conventions& c, bool (*out)(void*, const char*, std::size_t), void* arg)
      : c_(c), out_(out), arg_(arg) {}
  // A Kept replay's sink, with a Dropping as arg.
  static bool sink(void* arg, const char* p, std::size_t n);
  // What is left of a last line.
  bool end();

 private:
  bool take(const char* p, std::size_t n);

  const Conventions& c_;
  bool (*out_)(void*, const char*, std::size_t);
  void* arg_;
  std::string partial_;
  bool overlong_ = false;
};

}  // namespace vornel::cli

#endif  // VORNEL_CLI_COMMANDS_HPP
