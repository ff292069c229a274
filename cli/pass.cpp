#include "pass.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "output.hpp"

namespace vornel::cli {

Passer::~Passer() {
  for (const int fd : {side_[0], side_[1], null_}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

#ifdef SPLICE_F_NONBLOCK

namespace {

// All n bytes of from into to, waiting out a full non-blocking output; 0,
// or the errno that stopped it.
int spliceAll(int from, int to, std::size_t n) {
  while (n > 0) {
    const ssize_t r = splice(from, nullptr, to, nullptr, n, SPLICE_F_MOVE);
    if (r > 0) {
      n -= static_cast<std::size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else if (r < 0 && errno == EAGAIN) {
      pollfd p{to, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      return r == 0 ? EIO : errno;
    }
  }
  return 0;
}

}  // namespace

long Passer::passOn(int pipe, Writer& out) {
  if (off_) {
    return -2;
  }
  if (side_[0] < 0) {
    null_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_ < 0 || pipe2(side_, O_CLOEXEC | O_NONBLOCK) != 0) {
      off_ = true;
      return -2;
    }
#ifdef F_SETPIPE_SZ
    fcntl(side_[1], F_SETPIPE_SZ, 1024 * 1024);
#endif
  }
  // The side pipe gets a copy without taking the bytes; the pipe's own go
  // on to the output; of the copy only the last byte is read, to know
  // where the line stands.
  const ssize_t n = tee(pipe, side_[1], std::size_t{1} << 20, SPLICE_F_NONBLOCK);
  if (n < 0 && errno == EINVAL) {
    off_ = true;  // not a pipe (a pseudo-terminal): read and write, as before
    return -2;
  }
  if (n <= 0) {
    return n;
  }
  const int fd = out.handOff();
  int e = fd < 0 ? 0 : spliceAll(pipe, fd, static_cast<std::size_t>(n));
  if (e == EINVAL) {
    off_ = true;  // an output splice cannot write: read and write, as before
  } else if (e != 0) {
    out.record(e);
  } else if (fd < 0) {
    // An earlier error: what the command writes is dropped, as the
    // Writer drops it.
    e = spliceAll(pipe, null_, static_cast<std::size_t>(n));
  }
  char last = 0;
  const bool copied = spliceAll(side_[0], null_, static_cast<std::size_t>(n) - 1) == 0 &&
                      read(side_[0], &last, 1) == 1;
  if (!copied || off_) {
    off_ = true;
    char drop[4096];
    while (read(side_[0], drop, sizeof drop) > 0) {
    }
    if (e == EINVAL) {
      return -2;
    }
  }
  // Not known: within a line, so that vornel's next line starts a new one.
  out.endedWith(copied ? last : 'x');
  return n;
}

#else

long Passer::passOn(int, Writer&) { return -2; }

#endif

}  // namespace vornel::cli
