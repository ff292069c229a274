/*
 * Answers questions about the slots by scanning the array at each call, so no stored answer can go
 * stale when a task changes.
 */
#include "tasks.hpp"

namespace vornel::cli {

int Tasks::runningInOrder(const Job** out) const {
  int ids[maxTasks];
  int count = 0;
  for (int k = 0; k < n_ && k < maxTasks; ++k) {
    const Task& t = at_[k];
    if (idle(t) || t.child.ended) {
      continue;
    }
    // Insertion by id: with 2 and 5 placed, 3 moves 5 up and lands between them. The caller's
    // array needs room for maxTasks entries.
    int at = count++;
    for (; at > 0 && ids[at - 1] > t.id; --at) {
      ids[at] = ids[at - 1];
      out[at] = out[at - 1];
    }
    ids[at] = t.id;
    out[at] = t.job;
  }
  return count;
}

bool Tasks::anyHanded() const {
  for (int k = 0; k < n_; ++k) {
    if (!idle(at_[k]) && at_[k].tty == Tty::Holds) {
      return true;
    }
  }
  return false;
}

std::size_t Tasks::busy(int except) const {
  std::size_t n = 0;
  for (int k = 0; k < n_; ++k) {
    n += k != except && !idle(at_[k]) ? 1 : 0;
  }
  return n;
}

}  // namespace vornel::cli
