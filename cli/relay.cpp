// A step's pseudo-terminal gives at most its line discipline's 4 KiB a
// read, and a read that finds it empty waits for the kernel's worker to
// refill it and wakes the step's writer: one reader of several terminals
// pays for each in turn. A thread a terminal reads them side by side, as
// script(1) does in a process each, into a pipe that the loop reads in
// large pieces (or moves into the kept file in the kernel). At the step's
// end it is stopped and the terminal read as before, so that what the
// step left behind holding it still reaches the drain. The thread shares
// nothing with vornel but descriptors, and takes no signal.
#include "relay.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>

#include "fd.hpp"

namespace vornel::cli {

namespace {

struct Ends {
  int master;
  int out;   // the pipe's write end, the thread's to close
  int stop;  // the read end of the stop pipe, the thread's to close
};

// Writes all of p to fd; false once fd takes no more.
bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w <= 0) {
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Reads gathered while more is there at once, so that the pipe gets
// pieces, not 4 KiB; once stopped, writes what it read and leaves.
void copy(const Ends& e) {
  constexpr std::size_t size = std::size_t{64} * 1024;
  const std::unique_ptr<char[]> buf(new char[size]);
  for (;;) {
    pollfd fds[2] = {{e.master, POLLIN, 0}, {e.stop, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    const bool stop = fds[1].revents != 0;
    std::size_t at = 0;
    bool over = false;
    while (!stop && at + 4096 <= size) {
      const ssize_t n = ::read(e.master, buf.get() + at, size - at);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;  // nothing more at once
      }
      if (n <= 0) {
        over = true;  // EIO once no process holds the terminal's side
        break;
      }
      at += static_cast<std::size_t>(n);
    }
    if ((at > 0 && !writeAll(e.out, buf.get(), at)) || over || stop) {
      return;
    }
  }
}

void* run(void* arg) {
  const std::unique_ptr<Ends> e(static_cast<Ends*>(arg));
  copy(*e);
  close(e->out);
  close(e->stop);
  return nullptr;
}

}  // namespace

Relay startRelay(int master) {
  int data[2];
  if (!pipeHigh(data)) {
    return Relay{};
  }
  int stop[2];
  if (!pipeHigh(stop)) {
    close(data[0]);
    close(data[1]);
    return Relay{};
  }
  // The master stays non-blocking for the thread: it reads what is there
  // and polls for more.
  fcntl(master, F_SETFL, O_NONBLOCK);
  Relay r;
  auto* e = new Ends{master, data[1], stop[0]};
  // Every signal held off in the thread: vornel's arrive in the loop.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const bool started = pthread_create(&r.thread, nullptr, run, e) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!started) {
    delete e;
    close(data[0]);
    close(data[1]);
    close(stop[0]);
    close(stop[1]);
    return Relay{};
  }
  fcntl(data[0], F_SETFL, O_NONBLOCK);
  r.running = true;
  r.out = data[0];
  r.stop = stop[1];
  return r;
}

void stopRelay(Relay& r) {
  if (r.stop >= 0) {
    close(r.stop);
    r.stop = -1;
  }
}

void joinRelay(Relay& r) {
  stopRelay(r);
  if (r.running) {
    pthread_join(r.thread, nullptr);
    r.running = false;
  }
  r.out = -1;  // the caller's, closed by it
}

}  // namespace vornel::cli
