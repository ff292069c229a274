#include "fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vornel::cli {
namespace {

// Above the standard three, close-on-exec (set already where the pipe
// was made so); -1 (fd closed) where it cannot be.
int high(int fd, bool cloexec) {
  if (fd > STDERR_FILENO) {
    if (cloexec || fcntl(fd, F_SETFD, FD_CLOEXEC) == 0) {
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
#ifdef __linux__
  const bool cloexec = true;
  if (pipe2(p, O_CLOEXEC) != 0) {
    return false;
  }
#else
  const bool cloexec = false;
  if (pipe(p) != 0) {
    return false;
  }
#endif
  p[0] = high(p[0], cloexec);
  p[1] = high(p[1], cloexec);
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
