#include "keep.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vornel::cli {
namespace {

// An unlinked file in TMPDIR (or /tmp): gone when the descriptor is.
int temporary() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') {
    dir = "/tmp";
  }
  char path[4096];
  const int n = std::snprintf(path, sizeof path, "%s/vornel-XXXXXX", dir);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = mkstemp(path);
  if (fd < 0) {
    return -1;
  }
  unlink(path);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

}  // namespace

Kept::~Kept() {
  if (fd_ >= 0) {
    close(fd_);
  }
  std::free(spill_);
}

void Kept::add(const char* s, std::size_t n) {
  if (fd_ < 0 && fileError_ == 0 && memN_ + n <= head) {
    std::memcpy(mem_ + memN_, s, n);
    memN_ += n;
    return;
  }
  if (fileError_ == 0 && fd_ < 0) {
    fd_ = temporary();
    if (fd_ < 0) {
      fileError_ = errno != 0 ? errno : EIO;
    }
  }
  while (fileError_ == 0 && n > 0) {
    const ssize_t r = ::write(fd_, s, n);
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      fileError_ = r < 0 ? errno : ENOSPC;
      break;
    }
    s += r;
    n -= static_cast<std::size_t>(r);
  }
  if (n == 0) {
    return;
  }
  if (spill_ == nullptr) {
    spill_ = static_cast<char*>(std::malloc(spare));
  }
  const std::size_t room = spill_ == nullptr ? 0 : spare - spillN_;
  const std::size_t take = n < room ? n : room;
  if (take > 0) {
    std::memcpy(spill_ + spillN_, s, take);
    spillN_ += take;
  }
  dropped_ += n - take;
}

void Kept::reset() {
  memN_ = 0;
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  spillN_ = 0;
  dropped_ = 0;
}

bool Kept::replay(bool (*out)(void* arg, const char* s, std::size_t n), void* arg) {
  if (memN_ > 0 && !out(arg, mem_, memN_)) {
    return false;
  }
  if (fd_ >= 0) {
    if (lseek(fd_, 0, SEEK_SET) != 0) {
      return false;
    }
    static char buf[1024 * 1024];
    for (;;) {
      const ssize_t r = ::read(fd_, buf, sizeof buf);
      if (r < 0 && errno == EINTR) {
        continue;
      }
      if (r <= 0) {
        break;
      }
      if (!out(arg, buf, static_cast<std::size_t>(r))) {
        return false;
      }
    }
  }
  return spillN_ == 0 || out(arg, spill_, spillN_);
}

}  // namespace vornel::cli
