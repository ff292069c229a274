/*
 * Makes pipes whose ends are duplicated to descriptors above standard error, the originals being
 * closed straight after.
 */
#include "fd.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace vornel::cli {
namespace {

int high(int fd) {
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
  return p[0] >= 0 && p[1] >= 0;
}

}  // namespace vornel::cli
