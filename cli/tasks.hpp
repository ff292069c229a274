// The run's slots with their tasks, as one value: the array, and what the
// driver, the loop and job control ask of it.
#ifndef VORNEL_CLI_TASKS_HPP
#define VORNEL_CLI_TASKS_HPP

#include <cstddef>

#include "job.hpp"
#include "task.hpp"

namespace vornel::cli {

class Tasks {
 public:
  Tasks() = default;
  Tasks(Task* at, int n) : at_(at), n_(n) {}

  int size() const { return n_; }
  Task& operator[](int k) const { return at_[k]; }
  Task* begin() const { return at_; }
  Task* end() const { return at_ + n_; }

  // The running steps' views in the order the steps were given, whatever
  // slots they run in, so that a row stays where it is; returns how many.
  int runningInOrder(const Job** out) const;
  // Whether a step's command has the terminal now.
  bool anyHanded() const;
  // The slots with a step in them, but slot `except`.
  std::size_t busy(int except = -1) const;

 private:
  Task* at_ = nullptr;
  int n_ = 0;
};

}  // namespace vornel::cli

#endif  // VORNEL_CLI_TASKS_HPP
