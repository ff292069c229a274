#include "loop.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "internal/duration.hpp"
#include "output.hpp"
#include "pass.hpp"
#include "signals.hpp"
#include "view.hpp"

namespace vornel::cli {

namespace in = internal;

namespace {

char buf[1024 * 1024];

}  // namespace

Read readOut(Task& t, std::size_t* got) {
  Job& j = *t.job;
  // A pseudo-terminal read here, with no relay between (none could be had,
  // or the step is over): a few KiB a read, and nothing the kernel moves.
  const bool terminal = t.child.pty && t.child.master < 0;
  // Shown output in pieces of a pipe's buffer, so that the reader drains
  // one while the next is read; kept output in as few reads as can be.
  const std::size_t want = j.live ? std::size_t{64} * 1024 : sizeof buf;
  // The lines a runner takes for its commands go to the log as they come,
  // unless the output itself does.
  const bool scan = j.ci != nullptr && j.ci->said != nullptr;
  const PassLine pass = j.live ? nullptr : passCommand;
  // Kept output no row shows, and no runner reads, goes from the pipe to
  // the kept file in the kernel, once it goes to the file at all.
  const bool move = !terminal && !j.live && j.opt.show != ShowNever && !j.trackLast && !scan;
  Read r = ReadMore;
  for (int k = 0; k < 16 && r == ReadMore; ++k) {
    long moved = move ? t.kept->moveFrom(t.child.out) : -2;
    if (moved == -2 && j.pass != nullptr) {
      moved = j.pass->passOn(t.child.out, *j.writer);
    }
    const ssize_t n = moved != -2 ? moved : ::read(t.child.out, buf, want);
    // In the loop, a piece shorter than asked for took all there was: no
    // read more to meet EAGAIN (poll tells of the rest).
    const bool whole = moved != -2 ? moved >= 1024L * 1024 : static_cast<std::size_t>(n) == want;
    const Read after = got == nullptr || whole || terminal ? ReadMore : ReadNone;
    if (n > 0 && got != nullptr) {
      *got += static_cast<std::size_t>(n);
    }
    if (moved > 0) {
      if (j.pass != nullptr) {
        j.below = true;
        j.lastWrite = in::now();
      }
      r = after;
      continue;
    }
    if (n > 0) {
      r = after;
      if (scan) {
        j.commands.feed(*j.ci, buf, static_cast<std::size_t>(n), *j.masks, pass, &j);
      }
      if (j.live) {
        showOutput(j, buf, static_cast<std::size_t>(n));
        if (j.keepLive) {
          t.kept->add(buf, static_cast<std::size_t>(n));
        }
      } else if (j.opt.show != ShowNever) {
        t.kept->add(buf, static_cast<std::size_t>(n));
        if (j.trackLast) {
          noteLast(j, buf, static_cast<std::size_t>(n));
        }
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      r = ReadNone;
    } else {
      close(t.child.out);
      t.child.out = -1;
      r = ReadDone;
      if (scan) {
        j.commands.end(*j.ci, *j.masks, pass, &j);
      }
    }
  }
  // A runner's commands reach its log as they come, not at the step's end.
  if ((j.live || scan) && j.writer->waiting()) {
    flush(j);
    j.lastWrite = in::now();
  }
  if (j.writer->error() == EPIPE && t.child.out >= 0) {
    // run's reader has gone: the command meets a closed pipe, as it would
    // without run.
    close(t.child.out);
    t.child.out = -1;
    r = ReadDone;
  }
  return r;
}

std::size_t waitFor(Tasks tasks, const Wait& w, std::vector<Event>& events) {
  const std::int64_t due = w.due;
  const int slotFd = w.slotFd;
  std::size_t got = 0;
  const int n = tasks.size() < maxTasks ? tasks.size() : maxTasks;
  // Only the descriptors open now: poll refuses more entries than the
  // process may open.
  pollfd fds[maxTasks + 2];
  int entry[maxTasks];  // task k's entry, or -1
  nfds_t used = 1;
  fds[0] = {signalFd(), POLLIN, 0};
  const nfds_t slot = slotFd >= 0 ? used++ : 0;
  if (slot != 0) {
    fds[slot] = {slotFd, POLLIN, 0};
  }
  const std::int64_t now = in::now();
  const bool pipes = w.pipesAt <= now;
  for (int k = 0; k < n; ++k) {
    const Task& t = tasks[k];
    entry[k] = -1;
    if (pipes && !idle(t) && t.child.out >= 0) {
      entry[k] = static_cast<int>(used);
      fds[used++] = {t.child.out, POLLIN, 0};
    }
  }
  const std::int64_t until = pipes || (due >= 0 && due < w.pipesAt) ? due : w.pipesAt;
  const std::int64_t wait = until < 0 ? -1 : until > now ? until - now : 0;
  const int timeout = wait > (1 << 30) ? 1 << 30 : static_cast<int>(wait);
  if (poll(fds, used, timeout) < 0 && errno != EINTR && errno != EAGAIN) {
    return 0;
  }
  if (slot != 0 && (fds[slot].revents & POLLIN) != 0) {
    events.push_back({Happened::SlotFree, -1, 0});
  }
  bool child = false;
  for (int sig; (sig = nextSignal()) != 0;) {
    if (sig == SIGCHLD) {
      child = true;
    } else if (sig == SIGWINCH) {
      events.push_back({Happened::Resized, -1, 0});
    } else {
      events.push_back({Happened::Signal, -1, sig});
    }
  }
  for (int k = 0; k < n; ++k) {
    Task& t = tasks[k];
    if (entry[k] >= 0 && t.child.out >= 0 &&
        (fds[entry[k]].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      events.push_back({Happened::Read, k, 0});
      if (readOut(t, &got) == ReadDone) {
        child = true;  // the command may be gone too
      }
    }
  }
  if (!child) {
    return got;
  }
  for (int k = 0; k < n; ++k) {
    Task& t = tasks[k];
    int sig = 0;
    const Seen s = idle(t) ? SeenNothing : reap(t.child, sig);
    if (s == SeenStopped) {
      events.push_back({Happened::Stopped, k, sig});
    } else if (s == SeenEnded) {
      t.endedAt = in::now();
      events.push_back({Happened::Ended, k, 0});
    }
  }
  return got;
}

}  // namespace vornel::cli
