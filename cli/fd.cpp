#include "fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vornel::cli {
namespace {

// Above the standard three, close-on-exec; -1 (fd closed) where it cannot be.
int high(int fd) {
  if (fd > STDERR_FILENO) {
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) == 0) {
      return fd;
    }
    close(fd);
    return -1;
  }
  const int h = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return h;
}

}  // namespace

bool pipeHigh(int p[2]) {
  if (pipe(p) != 0) {
    return false;
  }
  p[0] = high(p[0]);
  p[1] = high(p[1]);
  if (p[0] >= 0 && p[1] >= 0) {
    return true;
  }
  const int e = errno;
  for (int k = 0; k < 2; ++k) {
    if (p[k] >= 0) {
      close(p[k]);
      p[k] = -1;
    }
  }
  errno = e;
  return false;
}

}  // namespace vornel::cli
